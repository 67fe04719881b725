#pragma once
// The background air added to a run's values hour by hour before any averaging or ranking:
// none, a constant, a table by season and hour of the day (4 x 24), or an hourly file. The
// tables are CSV files:
//
//   season,hour,UNIT       96 rows: winter (December to February), spring, summer, autumn,
//                          hours 1 to 24 as the model numbers them (hour 1 ends at 01:00)
//   date,hour,UNIT         one row per hour: 1988-01-01,1,12.5
//
// where UNIT is "value" (the standard's own unit), "ppb", "ppm" or "ug/m3".
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/RunFiles.h"
#include "common/results/Standards.h"

namespace kvtool {

struct Background {
  enum class Kind { None, Constant, Seasonal, Hourly };
  Kind kind = Kind::None;
  std::string text;                       // as given: "none", "12ppb", the file's name
  std::optional<ConcentrationUnit> unit;  // empty: the standard's unit
  double constant = 0;
  std::array<double, 96> seasonal{};           // season * 24 + hour - 1
  std::unordered_map<int64_t, double> hourly;  // dayKey(year, month, day) * 100 + hour
};

// "none", a number with an optional unit ("10", "12.5ppb", "30ug/m3"), or a CSV file of one of
// the two forms above. A fault names the file and line.
Background parseBackground(const std::string& arg);
Background parseBackgroundTable(const std::string& text, const std::string& path);

struct CalendarDate {
  int32_t year = 0, month = 0, day = 0;
};
CalendarDate dateOf(int32_t year, int32_t JDAY);
std::string dateText(const CalendarDate& d);  // "1988-02-29"
// 0 winter (December to February), 1 spring, 2 summer, 3 autumn.
int32_t seasonOf(int32_t month);

// The background of every hour of a year's run in the standard's unit; a file that does not
// cover an hour is refused, naming the first hour missing.
std::vector<double> backgroundHours(const Background& b, int32_t year,
                                    std::span<const HourStamp> stamps, const Standard& s,
                                    const Pollutant& p);

}  // namespace kvtool
