#pragma once
#include "run/Run.h"

namespace kv {

// Source cards up to "ENDP", the screening estimate and the point-source table.
void readPointSources(Run& run);

}  // namespace kv
