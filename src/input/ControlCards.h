#pragma once
#include "run/Run.h"

namespace kv {

// Title, control and option cards: fills RunConfig and RunClock, applies the valley overrides,
// prints the title block, the general-information lines and the option list.
void readControlCards(Run& run);
// Valley mode: the message naming the options and parameters the model has set.
void printValleyOverrides(Run& run);

}  // namespace kv
