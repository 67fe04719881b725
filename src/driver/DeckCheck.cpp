#include "driver/DeckCheck.h"

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <utility>

#include "driver/RunDriver.h"
#include "met/MetChecks.h"
#include "met/MetFile.h"
#include "met/MetInput.h"
#include "records/EmissionRecord.h"
#include "records/Stop.h"
#include "run/Plausibility.h"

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
    checkDayWeather(run, day, days);
  }
  return days;
}

// Meteorological cards: one per hour the periods cover, eight values each.
int32_t countMetCards(Run& run) {
  const int32_t hours = run.clock.NPER * run.clock.NAVG;
  int32_t IYRM = 0, IHM = 0, IKST = 0;
  float DAYM = 0, QU = 0, TEMP = 0, THETA = 0, QHL = 0;
  for (int32_t h = 0; h < hours; ++h) {
    run.units.card.readListOnOneCard("meteorological card",
                                     {IYRM, DAYM, IHM, IKST, QU, TEMP, THETA, QHL});
    checkHourWeather(run, QU, TEMP, QHL, [&] {
      const int32_t day = static_cast<int32_t>(DAYM);
      char report[64];
      std::snprintf(report, sizeof report, " ON MET. CARD FOR DAY%4d, HOUR%3d", day, IHM);
      return std::pair<std::string, std::string>(
          report, "unit 5, card " + std::to_string(run.units.card.cardNumber()) +
                      ": the meteorological card of day " + std::to_string(day) + ", hour " +
                      std::to_string(IHM));
    });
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
  // Every warning of an implausible value is a line of the check's report too.
  run.config.plausibility.onReport = true;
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
  if (const int32_t n = run.config.plausibility.warnings; n > 0) {
    static const RecordLayout kImplausible(
        "(1X,I6,' IMPLAUSIBLE VALUES, SEE THE WARNINGS ABOVE; --STRICT STOPS ON THE FIRST')");
    run.units.print.write(kImplausible, {n});
  }
}

}  // namespace kv
