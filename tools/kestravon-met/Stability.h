#pragma once
// Pasquill stability classes from surface observations by Turner's method: a net radiation index
// from the sun's altitude, the cloud cover and the ceiling, then the class from the index and the
// wind speed in whole knots.
#include <cstdint>

#include "Sun.h"

namespace kvmet {

// A ceiling that is not there ("none", no broken or overcast layer): above every limit.
constexpr double kNoCeiling = 1e300;

// Night runs from one hour before sunset to one hour after sunrise, both ends included; all day
// in polar night, never in polar day.
bool isNight(double hour, const SunTimes& sun);

// 4 above 60 degrees, 3 above 35, 2 above 15, else 1.
int32_t insolationClass(double altitude);

// NRI: 0 under a full cover below 7000 ft, day or night; at night -2 with at most 4/10, else -1;
// by day the insolation class, less 2 for a ceiling below 7000 ft or 1 below 16000 ft and 1 more
// for a full cover, when more than 5/10 are covered, and never below 1.
int32_t netRadiationIndex(bool night, double altitude, int32_t coverTenths, double ceilingFt);

// The class (1 to 7) of Turner's table for a speed in whole knots and an NRI from -2 to 4.
int32_t turnerClass(int32_t knots, int32_t nri);

}  // namespace kvmet
