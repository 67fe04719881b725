#pragma once
#include "records/PrintFile.h"
#include "run/Run.h"

namespace kv {

// The hour's contribution pages and summary page.
void printHourlyPages(const Run& run, PrintFile& print);

// One line for each pair of the hour whose plume and receptor both lay above the mixing height.
void printUnreliablePairs(PrintFile& print, int32_t times);

}  // namespace kv
