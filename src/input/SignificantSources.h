#pragma once
#include "run/Run.h"

namespace kv {

// Ranking by potential impact, the emission-by-height table, the user's list and the order of
// significance (IMPS, ISRANK, NSIGP, QCARD).
void selectSignificantSources(Run& run);

}  // namespace kv
