#pragma once
#include "records/PrintFile.h"
#include "run/Run.h"

namespace kv {

// The hour's contribution pages and summary page.
void printHourlyPages(const Run& run, PrintFile& print);

}  // namespace kv
