#pragma once
#include "records/MetRecords.h"
#include "run/Hour.h"
#include "run/Run.h"

namespace kv {

void checkMetIdentifiers(Run& run);  // identifiers card against the unit 11 header
void skipMetDays(Run& run);          // IDAY = JDAY - 1; skip to the start day on the file path
void readValleyMet(Run& run);        // valley temperature and wind directions, and their page
void readMetDay(Run& run);           // one day record of unit 11
void periodMet(Run& run);            // the period's meteorology, listing and summary

// A day record read already (ahead of its day) entered in its place, as readMetDay enters the
// record it reads: checked, its calm hours listed, its date compared, its slots taken.
void enterMetDay(Run& run, const MetDayRecord& d);
// The stop at the end of unit 11 where the current day's record was expected.
[[noreturn]] void stopAtMetEnd(Run& run);
// The slots of a day record read ahead, as readMetDay will make them, and its Julian day; false
// (and nothing made) when the record would stop the run, which it will do in its place.
bool dayAhead(const RunConfig& config, const MetDayRecord& d, DayMet& day, int32_t& JDAY);

// Hour index IH of a period as a value, from the slots of `day` (whose Julian day is JDAY): its
// place (the hour of day, and the Julian day, which on the card path moves on at midnight), its
// weather with CTER of its class, the calm flag (the calm test compares the hour's flow vector
// with `previousFlow`, that of the hour before) and the card rates of the sources. Changes
// nothing.
Hour hourMet(const Deck& deck, const DayMet& day, int32_t JDAY, int32_t IH, int32_t previousFlow);
// The card rates of the sources, as hourMet gives them to every hour.
void cardRates(const Deck& deck, EmissionRates& rates);
// hourMet without the rates, in `h`: its place and weather alone (the rates are left as they
// are).
void hourWeather(const Deck& deck, const DayMet& day, int32_t JDAY, int32_t IH,
                 int32_t previousFlow, Hour& h);
// The hour's turn: the clock takes the hour's place (IH, IHR, JDAY) and a calm hour is counted
// in the period's and the run's calm hours.
void enterHourClock(RunState& state, const Hour& hour);

}  // namespace kv
