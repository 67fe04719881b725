#pragma once
#include "run/Hour.h"
#include "run/Run.h"

namespace kv {

void skipEmissionHours(Run& run);  // continued segment: the hours earlier segments used
// The hour's rates from unit 15 into `hour.rates`, the record's date checked against the hour's:
// the steps below, in the hour's turn.
void readHourEmissions(Run& run, Hour& hour);

// The first hour's look at unit 15 (a text table is refused).
void openHourEmissions(Run& run);
// The next record of unit 15 into `hour` (its rates, the date it carries, its record number);
// false at the end of the file. Reads ahead of the hour's turn as well.
bool readEmissionRecord(Run& run, Hour& hour);
// In the hour's turn: IDATE, the record's date against the hour's, every rate checked.
void enterHourEmissions(Run& run, const Hour& hour);
// In the hour's turn: the stop at the end of unit 15 where the hour's record was expected.
[[noreturn]] void stopAtEmissionEnd(Run& run, const Hour& hour);

}  // namespace kv
