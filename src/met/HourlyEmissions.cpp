#include "met/HourlyEmissions.h"

namespace kv {

void skipEmissionHours(Run&) {}

void readHourEmissions(Run&) {}

}  // namespace kv
