#pragma once
// Everything a run knows: one instance, built by main and handed by reference to every
// operation. Plain data; fixed capacities allocated once.
#include "records/Units.h"
#include "run/Averages.h"
#include "run/MetState.h"
#include "run/ReceptorTable.h"
#include "run/Results.h"
#include "run/RunConfig.h"
#include "run/SourceTable.h"

namespace kv {

struct Run {
  RunConfig config;
  RunClock clock;
  SourceTable sources;
  PlumeTable plume;
  ReceptorTable receptors;
  DayMet day;
  HourMet hour;
  MetState met;
  Results results;
  Averages averages;
  Units units;
  // The progress line on standard error, only when it is a terminal: where the days began.
  struct Progress {
    bool show = false;
    int32_t firstDay = 0;
    int32_t firstPeriods = 0;
  } progress;

  explicit Run(std::FILE* in = stdin, std::FILE* out = stdout) : units(in, out) {}
};

}  // namespace kv
