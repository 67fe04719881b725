#include "met/PeriodSummary.h"

namespace kv {

void startPeriodSummary(Run&) {}

void addHourToSummary(Run&, int32_t) {}

void printPeriodSummary(Run&) {}

float resultantDirection(float, float) { return 0; }

}  // namespace kv
