#include "output/Averaging.h"

namespace kv {

void startPeriodSums(Run&) {}

void startHourSums(Run&) {}

void accumulateHour(Run&) {}

void updateHighFive(Run&, int32_t) {}

void printPeriodOfRecord(Run&) {}

void printHighFiveTables(Run&) {}

}  // namespace kv
