#pragma once
#include "run/Run.h"

namespace kv {

// Check-only run: reads and validates the whole deck and the input files it names (met file,
// hourly emissions, restart record), prints the input pages as a normal run would, and reports
// what it found. Computes nothing and never connects an output file. Stops through RunStop on
// the first error, like a run.
void checkDeck(Run& run);

}  // namespace kv
