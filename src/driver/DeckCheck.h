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

// A file given for a unit must be of the kind the unit reads, and a file the run would replace
// must not be another unit's or text (but for the card images): a command line in another order
// than the run takes its files stops here, saying which kind each file looks like. A file
// missing, empty or damaged is left to its reader, which names what it found. A run and a check
// both look before they read the file, or open any file for writing. With `otherUnitsOnly` a file
// the run reads is refused here only when it looks like another unit's; what else is wrong with
// it (a table of text, say) its reader names, with the program that makes the file.
void checkFileKind(Run& run, int unit, bool otherUnitsOnly = false);

}  // namespace kv
