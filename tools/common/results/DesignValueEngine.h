#pragma once
// The design value of one receptor under one air-quality standard, from plain hourly arrays of
// one or more years: the averaging time's values formed hour by hour with the background, the
// form's statistic per year (or over the years pooled), the mean or the highest over the years,
// the valid days behind it and, from the values by source group, each group's share taken at the
// very hours that make the value.
//
// Averages follow the model's own counting: the L-hour values are clock-hour blocks of the
// calendar day (hours 1-3, 4-6, ... for 3 hours); a 1- and 3-hour value counts a calm hour as
// a value (the model's zero, plus the background), an 8- or 24-hour value and the year's mean
// leave calm hours out and divide by the hours left, but by at least three quarters of the
// block (6 of 8, 18 of 24). A block with fewer than three quarters of its hours in the run has
// no value; a day is valid when the run holds at least 18 of its hours. Equal values rank in
// time order, the earlier first.
#include <cstdint>
#include <span>
#include <vector>

#include "common/RunFiles.h"
#include "common/results/Standards.h"

namespace kvtool {

// One year of one receptor: arrays of the same length, one entry per hour of the run in order.
struct YearHours {
  int32_t year = 0;                    // four-digit
  std::span<const HourStamp> stamps;   // Julian day and hour (1 to 24)
  std::span<const uint8_t> calm;       // 1 for a calm hour; empty: none
  std::span<const double> values;      // the run's value in the standard's unit; NaN where the
                                       // model did not evaluate the receptor
  std::span<const double> background;  // in the standard's unit; empty: none
  std::span<const double> parts;       // the run's value by source group, `groups` per hour
                                       // (hour-major) in the standard's unit; empty: no shares
};

// The statistic of one year, or of the years pooled.
struct YearValue {
  int32_t year = 0;
  bool has = false;           // false where the year has fewer values than the rank
  double value = 0;           // in the standard's unit, unrounded
  int32_t rank = 0;           // the rank behind the value; 0 for the annual mean
  int64_t validDays = 0;      // days with at least 18 of their hours in the run
  int64_t ranked = 0;         // values the rank was taken among (days for daily forms, hours for
                              // the annual mean)
  HourStamp first, last;      // the hours the value covers
  double background = 0;      // the background's part of the value
  std::vector<double> parts;  // each group's part of the value (empty without parts)
};

struct DesignValueResult {
  bool evaluated = true;  // false where the model did not evaluate the receptor in some hour
  bool has = false;       // false where a year had no value
  double value = 0;       // the design value in the standard's unit, unrounded
  bool pooled = false;    // the form ranks the years' values together (pooledValue)
  YearValue pooledValue;
  std::vector<YearValue> years;    // each year's own statistic (valid days only when pooled)
  size_t lowest = 0, highest = 0;  // the years with the lowest and highest value
  // The design value taken apart: the background, each group, and the rest ("other sources").
  double background = 0;
  std::vector<double> parts;
  double otherSources = 0;
  double limit = 0;  // the standard's, for pass()
  // At or below the limit, compared unrounded.
  bool pass() const { return has && value <= limit; }
};

// The years are each ranked on their own and their statistic averaged over them when the
// standard spans several years, or the highest year taken when it holds each year on its own;
// the expected-exceedances form ranks the values of all N years together and takes the
// (N+1)-th. `groups` is the number of source groups per hour in `parts`.
DesignValueResult designValue(const Standard& s, std::span<const YearHours> years,
                              size_t groups = 0);

}  // namespace kvtool
