#pragma once
#include "records/PrintFile.h"
#include "run/Run.h"

namespace kv {

// The period contribution pages and the period summary page of the averages that
// averagePeriodSums left in PTOTAL and PCONTR.
void printPeriodPages(const Run& run, PrintFile& print);

}  // namespace kv
