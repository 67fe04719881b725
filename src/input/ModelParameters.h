#pragma once
#include "run/Run.h"

namespace kv {

// The model parameter card: anemometer height, wind-profile exponents, terrain factors, ZMIN.
void readModelParameters(Run& run);

}  // namespace kv
