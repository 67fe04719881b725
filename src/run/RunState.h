#pragma once
// What changes as the run goes: the clock of the loops, the plume rise kept from hour to hour,
// the current day's weather and the calm and summary counters, the sums of the hour and the
// period, the block sums and five-highest tables.
#include <cstdint>

#include "run/Averages.h"
#include "run/MetState.h"
#include "run/Results.h"
#include "run/RunConfig.h"
#include "run/SourceTable.h"

namespace kv {

struct RunState {
  RunClock clock;
  PlumeTable plume;
  DayMet day;
  MetState met;
  Results results;
  Averages averages;
  // The progress line on standard error, only when it is a terminal: where the days began.
  struct Progress {
    bool show = false;
    int32_t firstDay = 0;
    int32_t firstPeriods = 0;
  } progress;
};

}  // namespace kv
