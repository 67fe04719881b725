#pragma once
// Hourly emissions as continuous emission monitors give them: a CSV table with a header naming
// the columns, one line per source and hour (date,hour,source,rate[,exit_temp_k,
// exit_velocity_ms]), ISO dates with four-digit years, sources by name. From it come the hourly
// emission records, the card values the run refers the hours to, and how far the exit velocity
// that the model implies strays from the measured one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvemis {

struct SourceHours {
  std::string name;
  std::vector<float> rate;              // g/s, per hour of the table
  std::vector<double> exitTemperature;  // K, per hour; NaN where not given
  std::vector<double> exitVelocity;     // m/s, per hour; NaN where not given
};

struct HourlyTable {
  std::vector<int32_t> dates;        // per hour, in time order: year (two digits) x 100000 +
                                     // Julian day x 100 + hour, as the emission record carries
  std::vector<std::string> labels;   // per hour: "YYYY-MM-DD hour H"
  std::vector<SourceHours> sources;  // in the order of their first line
  bool temperatures = false, velocities = false;
};

// Whether the text is such a table: its first line that is not blank or a comment begins with
// the column "date".
bool isHourlyTable(const std::string& text);

// Reads the table. The columns are found by the header's names: date, hour, source (or stack),
// the rate (rate, rate_gs, so2_gs or part_gs: exactly one), and optionally exit_temp_k and
// exit_velocity_ms. Every hour from the first to the last must have a line for every source;
// a fault names the line and the column.
HourlyTable readHourlyTable(const std::string& text, const std::string& name);

// The values of the source cards the hours refer to.
struct CardValues {
  std::string name;
  double rate = 0, exitTemperature = 0, exitVelocity = 0;
};

enum class Reference { kMean, kMedian };

// The card values a table suggests: the mean (or median) of each source's hours; a temperature or
// velocity the table does not give is 0.
std::vector<CardValues> referenceValues(const HourlyTable& t, Reference how);

// With hourly emissions the model scales a stack's exit velocity (and its buoyancy flux) by the
// hour's rate over the card's rate. The ratio of that implied velocity to the measured one, over
// the hours that have a measured velocity above 0: its 5th, 50th and 95th percentiles (nearest
// rank).
struct VelocityStray {
  std::string name;
  size_t hours = 0;
  double p5 = 0, median = 0, p95 = 0;
};
std::optional<VelocityStray> velocityStray(const SourceHours& s, const CardValues& card);

// The hours and sources in the given order (by name) for the emission file; every source of the
// table must be in `order` and every name of `order` in the table.
std::vector<std::vector<float>> ratesInOrder(const HourlyTable& t,
                                             const std::vector<std::string>& order,
                                             const std::string& what);

}  // namespace kvemis
