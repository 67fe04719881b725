#include "driver/DeckCheck.h"

#include <array>
#include <span>
#include <string>

#include "driver/RunDriver.h"
#include "met/MetFile.h"
#include "met/MetInput.h"
#include "records/EmissionRecord.h"
#include "records/Stop.h"

namespace kv {

namespace {

// The file must reach the start day as a run would (a file that starts after it stops with the
// run's message), and every day record from there on must be whole; returns the number of days
// the file holds, those before the start day included.
int32_t countMetDays(Run& run) {
  skipMetDays(run);
  RecordFile& file = run.units.input(11);
  RecordBuffer& rec = run.units.scratch;
  MetDayRecord day;
  int32_t days = static_cast<int32_t>(file.recordNumber() - 1);
  while (file.read(rec)) {
    getMetDay(rec, day);
    ++days;
  }
  return days;
}

// Meteorological cards: one per hour the periods cover, eight values each.
int32_t countMetCards(Run& run) {
  const int32_t hours = run.clock.NPER * run.clock.NAVG;
  int32_t IYRM = 0, IHM = 0, IKST = 0;
  float DAYM = 0, QU = 0, TEMP = 0, THETA = 0, QHL = 0;
  for (int32_t h = 0; h < hours; ++h) {
    run.units.card.readList({IYRM, DAYM, IHM, IKST, QU, TEMP, THETA, QHL});
  }
  return (hours + kHoursPerDay - 1) / kHoursPerDay;
}

// Hourly emission records: each must carry a date and a rate for every source.
int32_t countEmissionHours(Run& run) {
  RecordFile& file = run.units.input(15);
  RecordBuffer& rec = run.units.scratch;
  int32_t hours = 0;
  int32_t IDATE = 0;
  std::array<float, kMaxSources> rates;
  const auto NPT = static_cast<size_t>(run.sources.NPT);
  while (file.read(rec)) {
    getEmissionRecord(rec, IDATE, std::span<float>(rates).first(NPT));
    ++hours;
  }
  return hours;
}

}  // namespace

void checkDeck(Run& run) {
  printBannerPage(run);
  readRunDescription(run);

  int32_t days = 0;
  if (run.config.valley()) {
    readValleyMet(run);
    days = (run.clock.NPER + kHoursPerDay - 1) / kHoursPerDay;
  } else if (run.config.metFromCards()) {
    days = countMetCards(run);
  } else {
    days = countMetDays(run);
  }
  std::string found = "DECK IS VALID: " + std::to_string(run.sources.NPT) + " SOURCES, " +
                      std::to_string(run.receptors.NREC) + " RECEPTORS, " +
                      std::to_string(days) + " DAYS OF MET DATA";
  if (run.config.hourlyEmissions()) {
    found += ", " + std::to_string(countEmissionHours(run)) + " HOURS OF EMISSIONS";
  }
  static const RecordLayout kFound("('0',A)");
  run.units.print.write(kFound, {std::string_view(found)});
}

}  // namespace kv
