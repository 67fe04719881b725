#pragma once
#include "run/Run.h"

namespace kv {

// Check-only run: reads and validates the whole deck and the input files it names, prints the
// input pages as a normal run would, and reports what it found. Before anything is computed the
// run checks: each file is of the kind its unit takes (and a file the run would replace is not
// another unit's), the restart record and the earlier segments' units 12 and 13 of a continued
// segment, and then, walking the run's days, periods and hours as the run does, every day record
// of the meteorology file (its date, classes and values) or every meteorology card, and the
// emission record of every hour. Computes nothing and never connects an output file. Stops
// through RunStop on the first error, with the run's own message.
void checkDeck(Run& run);

}  // namespace kv
