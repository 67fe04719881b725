#pragma once
#include "run/Run.h"

namespace kv {

// Ring receptors, elevation cards, receptor cards up to "ENDR", and the receptor table.
void readReceptors(Run& run);

}  // namespace kv
