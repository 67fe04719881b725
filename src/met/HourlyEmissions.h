#pragma once
#include "run/Run.h"

namespace kv {

void skipEmissionHours(Run& run);  // continued segment: the hours earlier segments used
void readHourEmissions(Run& run);  // this hour's rates from unit 15, date checked

}  // namespace kv
