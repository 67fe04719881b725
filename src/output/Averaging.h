#pragma once
#include "run/Run.h"

namespace kv {

void startPeriodSums(Run& run);
void startHourSums(Run& run);
void accumulateHour(Run& run);
void updateHighFive(Run& run, int32_t KARG);
void printPeriodOfRecord(Run& run);
void printHighFiveTables(Run& run);

}  // namespace kv
