/*
 * Reduces one hour's sun, sky and wind to a stability class in two steps. netRadiationIndex folds
 * the night flag, the solar altitude, the cover and the ceiling into one index, and turnerClass
 * looks that index up against the wind speed. No state is kept between calls.
 */
#include "Stability.h"

#include <algorithm>
#include <array>

namespace kvmet {

namespace {

constexpr double kLowCeilingFt = 7000.0;
constexpr double kMiddleCeilingFt = 16000.0;
constexpr int32_t kFullCover = 10;

}  // namespace

bool isNight(double hour, const SunTimes& sun) {
  if (sun.polarNight) return true;
  if (sun.polarDay) return false;
  // Night is both ends of the same day, hence the "or": with sunrise at 6 and sunset at 18 it is
  // up to 7 and from 17 on.
  return hour >= sun.sunset - 1.0 || hour <= sun.sunrise + 1.0;
}

int32_t insolationClass(double altitude) {
  if (altitude > 60.0) return 4;
  if (altitude > 35.0) return 3;
  if (altitude > 15.0) return 2;
  return 1;
}

int32_t netRadiationIndex(bool night, double altitude, int32_t coverTenths, double ceilingFt) {
  if (coverTenths == kFullCover && ceilingFt < kLowCeilingFt) return 0;
  if (night) return coverTenths <= 4 ? -2 : -1;
  int32_t nri = insolationClass(altitude);
  if (coverTenths <= 5) return nri;
  if (ceilingFt < kLowCeilingFt) {
    nri -= 2;
  } else if (ceilingFt < kMiddleCeilingFt) {
    nri -= 1;
  }
  // A full cover below 7000 ft has already returned 0, so at most 2 come off in all.
  if (coverTenths == kFullCover) nri -= 1;
  return std::max(nri, 1);
}

int32_t turnerClass(int32_t knots, int32_t nri) {
  // Rows by speed (0-1, 2-3, 4-5, 6, 7, 8-9, 10, 11, 12 and more knots); columns NRI 4 down to -2.
  static constexpr std::array<std::array<int32_t, 7>, 9> kTable = {{
      {1, 1, 2, 3, 4, 6, 7},
      {1, 2, 2, 3, 4, 6, 7},
      {1, 2, 3, 4, 4, 5, 6},
      {2, 2, 3, 4, 4, 5, 6},
      {2, 2, 3, 4, 4, 4, 5},
      {2, 3, 3, 4, 4, 4, 5},
      {3, 3, 4, 4, 4, 4, 5},
      {3, 3, 4, 4, 4, 4, 4},
      {3, 4, 4, 4, 4, 4, 4},
  }};
  static constexpr std::array<int32_t, 13> kRowOfKnots = {0, 0, 1, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8};
  const size_t row = kRowOfKnots[static_cast<size_t>(std::clamp(knots, 0, 12))];
  // Column 0 is NRI 4: 5 knots at NRI 3 is row 2, column 1, class 2.
  const size_t column = static_cast<size_t>(4 - std::clamp(nri, -2, 4));
  return kTable[row][column];
}

}  // namespace kvmet
