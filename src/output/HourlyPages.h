#pragma once
#include "driver/Run.h"

namespace kv {

// The hour's contribution pages and summary page.
void printHourlyPages(Run& run);

}  // namespace kv
