#pragma once
// The sun at the station: the low-precision solar position (fractional year, equation of time,
// declination, hour angle), good to a minute or two of time, which is all that the stability
// classes and the mixing-height scheme need. Everything is computed in double.
#include <cstdint>

namespace kvmet {

struct Station {
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
  double utcOffset = 0;  // hours that local standard time is ahead of UTC (west negative)
};

// gamma = 2 pi / N x (day - 1 + (hour - 12) / 24), radians; N the days of the year.
double fractionalYear(int32_t julianDay, int32_t daysOfYear, double hour);
double equationOfTimeMinutes(double gamma);
double declinationRadians(double gamma);

// The solar altitude (degrees above the horizon) at `hour` o'clock local standard time.
double solarAltitude(const Station& s, int32_t julianDay, int32_t daysOfYear, double hour);

// Sunrise and sunset of a day in hours of local standard time: the times at which the zenith
// angle is 90.833 degrees (refraction and the sun's radius), from the day's noon declination
// and equation of time. In polar day or night there is neither.
struct SunTimes {
  bool polarDay = false;
  bool polarNight = false;
  double sunrise = 0;
  double sunset = 0;
  bool hasSunriseAndSunset() const { return !polarDay && !polarNight; }
};
SunTimes sunTimes(const Station& s, int32_t julianDay, int32_t daysOfYear);

}  // namespace kvmet
