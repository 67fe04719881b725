#pragma once
#include "run/Run.h"

namespace kv {

// The hour's contribution pages and summary page.
void printHourlyPages(Run& run);

}  // namespace kv
