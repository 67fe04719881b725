#pragma once
#include "run/Run.h"

namespace kv {

void checkMetIdentifiers(Run& run);     // identifiers card against the unit 11 header
void skipMetDays(Run& run);             // IDAY = JDAY - 1; skip to the start day on the file path
void readValleyMet(Run& run);           // valley temperature and wind directions, and their page
void readMetDay(Run& run);              // one day record of unit 11
void periodMet(Run& run);               // the period's meteorology, listing and summary
void setHourMet(Run& run, int32_t IH);  // HourMet and the calm flag of hour index IH

}  // namespace kv
