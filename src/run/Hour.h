#pragma once
// One hour as a value: where it lies in the run, its weather and its emission rates. The met
// floor makes it from the day's slots (and, with hourly emissions, the hour's emission record);
// the dispersion computes it on any thread; the hour's turn enters it into the run.
#include <cstdint>

#include "run/Capacities.h"
#include "run/MetState.h"

namespace kv {

// The emission rate of the selected pollutant of every source in the hour (g/s), indexed by
// source number: the card rates, or those of the hour's record with hourly emissions.
using EmissionRates = Table1<float, kMaxSources>;

struct Hour {
  int32_t IH = 0;    // hour index of the period's loop (past 24 for a period past midnight)
  int32_t IHR = 0;   // hour of day 1 to 24
  int32_t JDAY = 0;  // Julian day of the hour
  HourMet met;
  EmissionRates rates;
  // With hourly emissions: the date the hour's emission record carries and its record number on
  // unit 15, which the checks of the hour name.
  int32_t emissionDate = 0;
  int32_t emissionRecord = 0;
};

}  // namespace kv
