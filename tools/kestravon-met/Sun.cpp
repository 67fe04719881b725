/*
 * Works out how high the sun stands at a given hour and when it rises and sets on a given day.
 * Both paths turn the date into the angle of fractionalYear, feed it to the series for declination
 * and equation of time, and solve the same spherical triangle: solarAltitude for the zenith angle,
 * sunTimes for the hour angle. Station angles are degrees, series arguments radians.
 */
#include "Sun.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvmet {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRad = kPi / 180.0;
constexpr double kSunriseZenith = 90.833;

// True solar time in minutes at `hour` o'clock local standard time.
double trueSolarMinutes(const Station& s, double hour, double eqTime) {
  // At 75 degrees west with offset -5 the last two terms cancel (-300 + 300), leaving clock time
  // plus the equation of time.
  return 60.0 * hour + eqTime + 4.0 * s.longitude - 60.0 * s.utcOffset;
}

}  // namespace

double fractionalYear(int32_t julianDay, int32_t daysOfYear, double hour) {
  return 2.0 * kPi / daysOfYear * (julianDay - 1 + (hour - 12.0) / 24.0);
}

double equationOfTimeMinutes(double g) {
  return 229.18 * (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g) -
                   0.014615 * std::cos(2 * g) - 0.040849 * std::sin(2 * g));
}

double declinationRadians(double g) {
  return 0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) - 0.006758 * std::cos(2 * g) +
         0.000907 * std::sin(2 * g) - 0.002697 * std::cos(3 * g) + 0.00148 * std::sin(3 * g);
}

double solarAltitude(const Station& s, int32_t julianDay, int32_t daysOfYear, double hour) {
  const double g = fractionalYear(julianDay, daysOfYear, hour);
  const double decl = declinationRadians(g);
  // Solar noon, 720 minutes, gives hour angle 0; the morning is negative.
  const double hourAngle = trueSolarMinutes(s, hour, equationOfTimeMinutes(g)) / 4.0 - 180.0;
  const double lat = s.latitude * kRad;
  const double cosZenith =
      std::sin(lat) * std::sin(decl) + std::cos(lat) * std::cos(decl) * std::cos(hourAngle * kRad);
  // Rounding can carry the cosine just past 1, where acos would return NaN.
  return 90.0 - std::acos(std::clamp(cosZenith, -1.0, 1.0)) / kRad;
}

SunTimes sunTimes(const Station& s, int32_t julianDay, int32_t daysOfYear) {
  const double g = fractionalYear(julianDay, daysOfYear, 12.0);
  const double decl = declinationRadians(g);
  const double lat = s.latitude * kRad;
  // cos(hour angle) at which the sun's upper limb touches the horizon.
  const double cosH = (std::cos(kSunriseZenith * kRad) - std::sin(lat) * std::sin(decl)) /
                      (std::cos(lat) * std::cos(decl));
  SunTimes t;
  // Outside -1 to 1 acos has no value, so both cases return first, with sunrise and sunset left at
  // 0.
  if (cosH > 1.0) {
    t.polarNight = true;
    return t;
  }
  if (cosH < -1.0) {
    t.polarDay = true;
    return t;
  }
  const double h = std::acos(cosH) / kRad;
  const double eqTime = equationOfTimeMinutes(g);
  // Minutes of UTC, then hours of local standard time.
  const double rise = 720.0 - 4.0 * (s.longitude + h) - eqTime;
  const double set = 720.0 - 4.0 * (s.longitude - h) - eqTime;
  t.sunrise = rise / 60.0 + s.utcOffset;
  t.sunset = set / 60.0 + s.utcOffset;
  return t;
}

}  // namespace kvmet
