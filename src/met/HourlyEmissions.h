#pragma once
#include "run/Hour.h"
#include "run/Run.h"

namespace kv {

void skipEmissionHours(Run& run);  // continued segment: the hours earlier segments used
// The hour's rates from unit 15 into `hour.rates`, the record's date checked against the hour's.
void readHourEmissions(Run& run, Hour& hour);

}  // namespace kv
