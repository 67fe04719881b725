#pragma once
// The winds of the meteorology file: flow vectors, calms and light winds as the model's calm test
// expects them, and the randomisation of directions reported in whole tens of degrees.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kvmet {

// An angle in degrees brought into [0, 360).
double normaliseDegrees(double deg);
// The flow vector stored for a direction the wind blows from: the direction toward which it
// blows, in [0, 360).
float flowVectorOf(double from);
// A direction such as 270 or 360, as a wind vane reports to the nearest ten degrees.
bool inWholeTens(double from);

// The lowest speed written: the model's stack-top wind has a floor of 1 m/s anyway, and 1.0 with
// the flow vector of the hour before is what its calm test recognises.
constexpr float kLowestSpeed = 1.0f;

// One hour's wind after gap filling. A speed of 0 is a reported calm, whose direction is not used.
struct HourWind {
  double speed = 0;       // m/s
  double from = 0;        // degrees, the direction the wind blows from
  bool reported = false;  // the direction was observed, not filled
};

struct WrittenWind {
  float speed = 0;     // m/s as written
  float calmFlow = 0;  // the flow vector of the calm test: never randomised
  float flow = 0;      // the flow vector of transport: randomised
  bool calm = false;   // a reported calm
  bool light = false;  // a wind below 1.0 m/s that is not a calm, raised to 1.0
};

// The winds in file order. A calm is written as 1.0 m/s with both flow vectors of the hour
// before (0 for the first hour); a light wind as 1.0 m/s with its own direction. Each hour that is
// not a calm draws one offset from -4 to +5 degrees from PCG32 seeded with `seed`, and a reported
// direction in whole tens takes it in its transport flow vector; without a seed nothing is drawn.
std::vector<WrittenWind> writeWinds(std::span<const HourWind> hours, std::optional<uint64_t> seed);

}  // namespace kvmet
