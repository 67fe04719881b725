#pragma once
#include "run/Run.h"

namespace kv {

// Title, control and option cards: fills RunConfig and RunClock, applies the valley overrides,
// prints the title block, the general-information lines and the option list.
void readControlCards(Run& run);
// The title block: the program line and the three title cards. It opens the input pages and the
// final tables.
void printRunTitle(PrintFile& print, const RunConfig& config);
// Valley mode: the message naming the options and parameters the model has set.
void printValleyOverrides(Run& run);

}  // namespace kv
