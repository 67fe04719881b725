#pragma once
#include "records/PrintFile.h"
#include "run/Hour.h"
#include "run/Run.h"

namespace kv {

void startPeriodSums(Run& run);
// The hour's totals into the block and period-of-record sums and the five-highest tables.
void accumulateHour(Run& run, const Hour& hour);
void updateHighFive(Run& run, int32_t KARG);

// End of an averaging period: PTOTAL and PCONTR divided by the period's divisor, the larger of
// its non-calm hours and three quarters of its length.
void averagePeriodSums(Run& run);
// Before the final tables: the receptors' marks blank, and (not in valley mode) HREND and the
// period-of-record sums divided into averages.
void averagePeriodOfRecord(Run& run);

// The final tables, of what averagePeriodOfRecord and the high-five tables hold.
void printPeriodOfRecord(const Run& run, PrintFile& print);
void printHighFiveTables(const Run& run, PrintFile& print);

}  // namespace kv
