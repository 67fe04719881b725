#pragma once
// Checks of the weather and emission input shared by a run and a check.
#include <cstdint>
#include <string>

#include "records/MetRecords.h"
#include "run/Run.h"

namespace kv {

// The input files of the weather and the emissions (units 11 and 15) are record files that
// companion programs make from text tables. A table given in the file's place is refused before
// the record layer reads it, with a message that says what it is and which program makes the file.

// Stops the run when the file bound to `unit` is a regular file that begins with text: `what`
// names the file ("meteorology file"), `table` what such a table holds ("hourly weather"), `tool`
// the program that makes the file from it. Anything else is left to the record layer.
void refuseTextTable(Run& run, int unit, const char* what, const char* table, const char* tool);

// "unit 11 (met.bin), record 2: day 1, hour 5": an hour of the day record just read from unit 11.
std::string tapePlace(Run& run, int32_t day, int32_t hour);

// The weather of every hour of a day record against its plausible ranges (run/Plausibility),
// each quantity listed once in a run; `day` is the record's day.
void checkDayWeather(Run& run, const MetDayRecord& d, int32_t day);

}  // namespace kv
