#pragma once
// Hourly concentration series at monitors, as a user has them: a CSV table with a header, either
// one column per monitor (date,hour,M1,M2,...) or one line per value (date,hour,receptor,value).
// Dates are ISO (YYYY-MM-DD), hours 1 to 24 ending at the hour (local standard time), values in
// micrograms per cubic metre or parts per billion; an empty cell is a missing hour.
#include <cstdint>
#include <string>
#include <vector>

namespace kveval {

struct HourlySeries {
  std::string name;      // the file, as messages name it
  int64_t firstDay = 0;  // day number (days since 1970-01-01) of the first day held
  int64_t days = 0;      // whole days held, from firstDay on
  std::vector<std::string> monitors;
  std::vector<std::vector<double>> values;  // per monitor, 24 per day from firstDay; NaN missing
  // The monitor's values, or nullptr when the table has no such monitor.
  const std::vector<double>* of(const std::string& monitor) const;
};

// Micrograms per cubic metre in one part per billion of a gas of this molar mass (g/mol) at
// 25 degrees C and 1013.25 hPa, where a mole of air fills 24.45 litres.
double microgramsPerPpb(double molarMass);

// Reads the table; every value is multiplied by `toMicrograms`. A fault names the line and the
// column.
HourlySeries parseSeries(const std::string& text, const std::string& name, double toMicrograms);

}  // namespace kveval
