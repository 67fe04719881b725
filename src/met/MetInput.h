#pragma once
#include "run/Hour.h"
#include "run/Run.h"

namespace kv {

void checkMetIdentifiers(Run& run);  // identifiers card against the unit 11 header
void skipMetDays(Run& run);          // IDAY = JDAY - 1; skip to the start day on the file path
void readValleyMet(Run& run);        // valley temperature and wind directions, and their page
void readMetDay(Run& run);           // one day record of unit 11
void periodMet(Run& run);            // the period's meteorology, listing and summary

// Hour index IH of the current period as a value, from the current day's slots: its place (the
// hour of day, and the Julian day, which on the card path moves on at midnight), its weather
// with CTER of its class, the calm flag (the calm test compares the hour's flow vector with
// `previousFlow`, that of the hour before) and the card rates of the sources. Changes nothing.
Hour hourMet(const Deck& deck, const RunState& state, int32_t IH, int32_t previousFlow);
// The hour's turn: the clock takes the hour's place (IH, IHR, JDAY) and a calm hour is counted
// in the period's and the run's calm hours.
void enterHourClock(RunState& state, const Hour& hour);

}  // namespace kv
