#pragma once
#include "dispersion/SourceBearings.h"
#include "run/Run.h"

namespace kv {

// What the hourly computation keeps from hour to hour beside the run's state. Large and made
// once: the caller allocates it next to its Run for the whole run and hands it to every hour.
struct DispersionWork {
  SourceBearings bearings;
};

// Concentrations of the hour from every source at every receptor: TOTALL, CONTR, PTOTAL, PCONTR,
// the plume table, and the partial-concentration records that the file writer puts on unit 10.
void hourlyConcentrations(Run& run, DispersionWork& work);

}  // namespace kv
