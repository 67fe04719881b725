/*
 * Turns gap-filled hourly winds into the speeds and flow vectors of the file. writeWinds makes one
 * pass in order, because a calm copies the vectors of the hour written before it, and so a run of
 * calms repeats the last real wind.
 */
#include "Winds.h"

#include <cmath>

#include "Pcg32.h"

namespace kvmet {

double normaliseDegrees(double deg) {
  double d = std::fmod(deg, 360.0);
  if (d < 0) d += 360.0;
  // A tiny negative remainder plus 360 can round to 360 itself, which must become 0.
  return d >= 360.0 ? 0.0 : d;
}

float flowVectorOf(double from) {
  const double fv = from >= 180.0 ? from - 180.0 : from + 180.0;
  const float f = static_cast<float>(fv);
  return f >= 360.0f ? 0.0f : f;
}

bool inWholeTens(double from) {
  return std::fmod(from, 10.0) == 0.0;
}

std::vector<WrittenWind> writeWinds(std::span<const HourWind> hours, std::optional<uint64_t> seed) {
  std::optional<Pcg32> rng;
  if (seed) rng.emplace(*seed, kDirectionStream);
  std::vector<WrittenWind> out;
  out.reserve(hours.size());
  WrittenWind before;  // the first hour's calm takes flow vector 0
  for (const HourWind& h : hours) {
    WrittenWind w;
    if (h.speed == 0.0) {
      w = before;
      w.speed = kLowestSpeed;
      w.calm = true;
      w.light = false;
    } else {
      w.light = h.speed < kLowestSpeed;
      w.speed = w.light ? kLowestSpeed : static_cast<float>(h.speed);
      const double from = normaliseDegrees(h.from);
      w.calmFlow = flowVectorOf(from);
      w.flow = w.calmFlow;
      if (rng) {
        // Drawn before the test, so that a filled direction does not shift the offsets of later
        // hours.
        const int32_t offset = directionOffset(*rng);
        if (h.reported && inWholeTens(from)) w.flow = flowVectorOf(normaliseDegrees(from + offset));
      }
    }
    out.push_back(w);
    before = w;
  }
  return out;
}

}  // namespace kvmet
