#pragma once
// The joint frequency of hours by wind direction sector, wind speed class and stability class,
// with calms apart: the table from which wind roses and long-term averages are made. One count
// serves every program: the met file maker counts the day records as the model reads them, the
// run summary the hours of a run, so that both give the same table of the same hours.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/ResultFiles.h"
#include "met/MetFile.h"

namespace kvtool {

constexpr int kWindSectors = 16;  // 22.5 degrees each, the first centred on north
constexpr int kSpeedClasses = 6;  // 0-3, 4-6, 7-10, 11-16, 17-21, above 21 knots
constexpr int kWindStabilities =
    6;  // classes 1 to 6; class 7 is counted as 6, as the model uses it
constexpr std::array<const char*, kSpeedClasses> kSpeedClassNames = {"0-3",   "4-6",   "7-10",
                                                                     "11-16", "17-21", ">21"};

// A speed in m/s in whole knots (1 knot = 0.514444 m/s), rounded half up.
int32_t wholeKnots(double speed);
// The sector (0 to 15) of the direction the wind blows from, sector 0 from 348.75 to below 11.25.
// The direction is first brought into 0 to 360, so that any finite direction has its sector.
int sectorOf(double from);
// The speed class (0 to 5) of a speed in whole knots.
int speedClassOf(int32_t knots);
// The model's calm test of an hour: a speed below 1.009 m/s and the same rounded calm flow
// vector as the hour before.
bool isModelCalm(float speed, float calmFlow, float calmFlowBefore);

// One hour as the table counts it.
struct WindHour {
  double WD = 0;      // direction the wind blows from (deg)
  double QU = 0;      // wind speed (m/s)
  int32_t KST = 6;    // stability class; above 6 counted as 6, below 1 as 1
  bool calm = false;  // counted among the calms only
};

struct WindFrequencies {
  // hours[class - 1][sector][speed class]
  std::array<std::array<std::array<int64_t, kSpeedClasses>, kWindSectors>, kWindStabilities>
      hours{};
  int64_t calms = 0;
  int64_t total = 0;  // every hour counted, calms included
};

// The table of the hours in order; total counts every hour, calms the calm ones.
WindFrequencies countWinds(std::span<const WindHour> hours);

// The table of the day records in file order. Directions are those the model makes of the
// transport flow vector (plus 180, less 360 above 360); the first hour is never a calm, as the
// first hour of a run is not. Throws ToolError for a class outside 1 to 7 or a value that is not
// finite, naming the record and the hour.
WindFrequencies windFrequencies(std::span<const kv::MetDayRecord> days);

// CSV, one row per class, sector and speed class, then the calms:
// stability_class,sector,from_deg,speed_kn,hours,fraction
std::string windFrequencyCsv(const WindFrequencies& f);

}  // namespace kvtool
