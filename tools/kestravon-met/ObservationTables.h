#pragma once
// The tables of observations that the meteorology file is made from: hourly surface observations
// in the project's own CSV or in the station CSV of airport-observation downloads (told apart by
// the header line), and twice-daily mixing heights. Reading converts every value to the units of
// the rules (degrees, m/s, K, tenths, feet, m) and checks its physical range; each row keeps its
// line so that every later fault can name it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Calendar.h"

namespace kvmet {

enum Quantity : size_t {
  kDirection,    // degrees, the direction the wind blows from
  kSpeed,        // m/s
  kTemperature,  // K
  kCover,        // tenths
  kCeiling,      // feet; kNoCeiling when there is none
  kMixing,       // m
  kMixing2,      // m
  kQuantities
};

// A column of a table: its 1-based position on the header line and its name; position 0 when the
// table has no such column.
struct Column {
  int number = 0;
  std::string name;
};

// Hours are counted from hour 1 of 1970-01-01 local standard time: day number x 24 + hour - 1,
// the hour (1 to 24) ending at that time.
int64_t hourIndex(const Date& d, int32_t hour);
Date dateOfHour(int64_t index);
int32_t hourOfDay(int64_t index);
// "1991-04-12 hour 5".
std::string hourText(int64_t index);

struct ObservedHour {
  int64_t hour = 0;
  int line = 0;  // the line of the row, or of the report chosen for the hour
  std::array<std::optional<double>, kQuantities> values;
};

struct ObservationTable {
  std::string name;         // the table's name in messages
  bool stationCsv = false;  // the station format, not the project's own
  Column time;              // the date (project CSV) or valid (station CSV) column
  std::array<Column, kQuantities> columns;
  std::vector<ObservedHour> hours;  // in time order, at most one per hour
};

// Reads either format; `utcOffsetMinutes` turns the station format's UTC times into local
// standard time. Throws ToolError naming the line and column of any fault.
ObservationTable readObservations(const std::string& text, const std::string& name,
                                  int32_t utcOffsetMinutes);

struct TwiceDailyRow {
  int64_t day = 0;  // day number (days since 1970-01-01)
  int line = 0;
  std::optional<double> morning, afternoon;
};

struct TwiceDailyTable {
  std::string name;
  Column date, morning, afternoon;
  std::vector<TwiceDailyRow> rows;  // in date order, one per day
};

// CSV with the columns date, morning_m and afternoon_m (other columns ignored).
TwiceDailyTable readTwiceDaily(const std::string& text, const std::string& name);

}  // namespace kvmet
