#pragma once
#include "run/Run.h"

namespace kv {

// Concentrations of the hour from every source at every receptor: TOTALL, CONTR, PTOTAL, PCONTR,
// the plume table, and the partial-concentration records that the file writer puts on unit 10.
void hourlyConcentrations(Run& run);

}  // namespace kv
