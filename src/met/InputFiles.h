#pragma once
// The input files of the weather and the emissions (units 11 and 15) are record files that
// companion programs make from text tables. A table given in the file's place is refused before
// the record layer reads it, with a message that says what it is and which program makes the file.
#include "run/Run.h"

namespace kv {

// Stops the run when the file bound to `unit` is a regular file that begins with text: `what`
// names the file ("meteorology file"), `table` what such a table holds ("hourly weather"), `tool`
// the program that makes the file from it. Anything else is left to the record layer.
void refuseTextTable(Run& run, int unit, const char* what, const char* table, const char* tool);

}  // namespace kv
