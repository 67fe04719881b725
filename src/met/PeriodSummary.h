#pragma once
#include "run/Run.h"

namespace kv {

void startPeriodSummary(Run& run);
void addHourToSummary(Run& run, int32_t IHM);
void printPeriodSummary(Run& run);
// Direction (deg clockwise from north, in (0, 360], 0 only for the zero vector) of the vector
// with east component X and north component Y.
float resultantDirection(float X, float Y);

}  // namespace kv
