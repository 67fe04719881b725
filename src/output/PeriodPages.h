#pragma once
#include "run/Run.h"

namespace kv {

// Divides the period sums into averages, then prints the period pages and writes the card images
// (unit 1) and the averaging-period record (unit 13).
void printPeriodPages(Run& run);

}  // namespace kv
