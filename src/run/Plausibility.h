#pragma once
// The plausible ranges of the input values. A value outside its range is one the formulas can
// take, so the run computes with it as given, but it is more likely a slip (a misplaced decimal
// point, a unit mixed up) than a stack or a weather of this world: the run warns on standard error,
// a check lists the warning on its report too, and --strict stops the run at the first. The table
// is the one place of these limits, for the model and for the programs that write its decks.
// (Values the formulas cannot take at all stop the run where they are read.)
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "run/Run.h"

namespace kv {

enum class Plausible : uint8_t {
  kStackHeight,
  kExitVelocity,
  kExitTemperature,
  kStackDiameter,
  kEmissionRate,
  kDistanceFromCentre,  // of a source or receptor from the centre of all the other points
  kWindSpeed,
  kTemperature,
  kMixingHeight,
};

struct PlausibleRange {
  Plausible what;
  const char* name;        // the quantity as the report names it
  const char* reportUnit;  // its unit in the report's words
  const char* unit;        // and on standard error
  float low, high;         // plausible from low to high, both included
};

constexpr float kNoLimit = std::numeric_limits<float>::infinity();

// In the order of Plausible. The valley preset of the mixing height (9999 m) is the model's own
// value, not an input, and is not checked.
constexpr std::array<PlausibleRange, 9> kPlausibleRanges{{
    {Plausible::kStackHeight, "STACK HEIGHT", "M", "m", -kNoLimit, 500.0f},
    {Plausible::kExitVelocity, "STACK EXIT VELOCITY", "M/SEC", "m/s", -kNoLimit, 60.0f},
    {Plausible::kExitTemperature, "STACK EXIT TEMPERATURE", "K", "K", -kNoLimit, 1500.0f},
    {Plausible::kStackDiameter, "STACK DIAMETER", "M", "m", -kNoLimit, 20.0f},
    {Plausible::kEmissionRate, "EMISSION RATE", "G/SEC", "g/s", -kNoLimit, 10000.0f},
    {Plausible::kDistanceFromCentre, "DISTANCE FROM THE CENTRE OF THE OTHER POINTS", "KM", "km",
     -kNoLimit, 100.0f},
    {Plausible::kWindSpeed, "WIND SPEED", "M/SEC", "m/s", -kNoLimit, 50.0f},
    {Plausible::kTemperature, "TEMPERATURE", "K", "K", 200.0f, 330.0f},
    {Plausible::kMixingHeight, "MIXING HEIGHT", "M", "m", -kNoLimit, 6000.0f},
}};

constexpr const PlausibleRange& plausibleRange(Plausible what) {
  return kPlausibleRanges[static_cast<size_t>(what)];
}

constexpr bool isPlausible(Plausible what, float v) {
  const PlausibleRange& r = plausibleRange(what);
  return v >= r.low && v <= r.high;
}

// The plausible range in words: "above 500 m" is what lies outside it ("ABOVE 500 M" with
// `report`), or "outside 200 to 330 K".
std::string implausibleText(const PlausibleRange& r, bool report);

// The text in upper or lower case (ASCII letters only).
std::string upperText(std::string_view text);
std::string lowerText(std::string_view text);

// The shortest text that reads back as the same 32-bit real ("600", "1e+30").
std::string shortestRealText(float v);

// Where an implausible value was found, in the words of the report (after the quantity's name:
// " OF POINT SOURCE   1") and of a diagnostic ("unit 5, card 7: point source 1 (STACK 1),
// columns 45-52").
struct PlausibilityPlace {
  std::string_view report;
  std::string_view diagnostic;
};

// The warning of a value outside its range: on standard error; on the report too in a check;
// with --strict the report line and the diagnostic of the stop. Call it only for a value that
// isPlausible refuses. With `once` (the values of the weather, hour after hour) only the first of
// the quantity in a run is listed; every one is counted.
void warnImplausible(Run& run, Plausible what, float value, const PlausibilityPlace& where,
                     bool once = false);

// A value of the hour (the weather of a file record or card, an hourly emission rate) against its
// range, listed once in a run. `place()` gives the two texts of the hour's place (a pair of
// strings); it is called only for a value to be listed, so that the hours of a year cost a
// comparison each and nothing else.
template <class Place>
void checkHourValue(Run& run, Plausible what, float v, Place&& place) {
  if (isPlausible(what, v)) return;
  PlausibilityState& state = run.config.plausibility;
  if ((state.listedOnce & (1u << static_cast<unsigned>(what))) != 0) {
    state.warnings += 1;
    return;
  }
  const auto [report, diagnostic] = place();
  warnImplausible(run, what, v, {report, diagnostic}, true);
}

// The weather of one hour: wind speed, temperature and mixing height.
template <class Place>
void checkHourWeather(Run& run, float speed, float temperature, float mixingHeight, Place&& place) {
  checkHourValue(run, Plausible::kWindSpeed, speed, place);
  checkHourValue(run, Plausible::kTemperature, temperature, place);
  checkHourValue(run, Plausible::kMixingHeight, mixingHeight, place);
}

}  // namespace kv
