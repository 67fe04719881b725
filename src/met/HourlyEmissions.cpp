#include "met/HourlyEmissions.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "met/MetChecks.h"
#include "records/EmissionRecord.h"
#include "records/Stop.h"
#include "run/Plausibility.h"

namespace kv {

namespace {

// IYR x 100000 + JDAY x 100 + IHR in 32-bit arithmetic; a wild year wraps instead of being
// undefined.
int32_t packDate(int32_t IYR, int32_t JDAY, int32_t IHR) {
  const uint32_t v = static_cast<uint32_t>(IYR) * 100000u + static_cast<uint32_t>(JDAY) * 100u +
                     static_cast<uint32_t>(IHR);
  return static_cast<int32_t>(v);
}

void refuseEmissionTable(Run& run) {
  refuseTextTable(run, 15, "hourly emission file", "hourly emissions", "kestravon-emis");
}

// "unit 15 (emis.bin), record 3: source 2 (bytes 9-12 of the record)": a rate of the record just
// read.
std::string ratePlace(Run& run, const Hour& hour, int source) {
  RecordFile& file = run.units.input(15);
  return "unit 15 (" + file.path() + "), record " + std::to_string(hour.emissionRecord) +
         ": source " + std::to_string(source) + " (bytes " + std::to_string(4 * source + 1) + "-" +
         std::to_string(4 * source + 4) + " of the record)";
}

// A rate the formulas cannot take: a NaN or infinity would spread through every concentration of
// the hour, a negative rate would give negative concentrations.
void checkRates(Run& run, const Hour& hour) {
  for (int i = 1; i <= run.sources.NPT; ++i) {
    const float q = hour.rates(i);
    if (std::isfinite(q) && q >= 0.0f) {
      checkHourValue(run, Plausible::kEmissionRate, q, [&] {
        char report[96];
        std::snprintf(report, sizeof report,
                      " OF SOURCE%4d ON HOURLY EMISSION RECORD FOR DAY%4d, HOUR%3d", i, hour.JDAY,
                      hour.IHR);
        return std::pair<std::string, std::string>(report, ratePlace(run, hour, i));
      });
      continue;
    }
    if (std::isfinite(q)) {
      const std::string text = upperText(shortestRealText(q));
      static const RecordLayout kNegative(
          "(' NEGATIVE EMISSION RATE (',A,' G/SEC) FOR SOURCE',I4,' ON HOURLY EMISSION RECORD "
          "FOR DAY',I4,', HOUR',I3)");
      run.units.print.write(kNegative, {std::string_view(text), i, hour.JDAY, hour.IHR});
      stopAfterMessage(ratePlace(run, hour, i) + ": its emission rate is " + shortestRealText(q) +
                       " g/s; it must not be negative");
    }
    static const RecordLayout kNonFinite(
        "(' NON-FINITE EMISSION RATE (',A,') FOR SOURCE',I4,' ON HOURLY EMISSION RECORD FOR DAY',"
        "I4,', HOUR',I3)");
    const char* text = std::isnan(q) ? "NAN" : (q > 0 ? "INFINITY" : "-INFINITY");
    run.units.print.write(kNonFinite, {text, i, hour.JDAY, hour.IHR});
    stopAfterMessage(ratePlace(run, hour, i) + ": its emission rate is " + shortestRealText(q) +
                     "; it must be a number");
  }
}

}  // namespace

void skipEmissionHours(Run& run) {
  if (!run.config.hourlyEmissions() || run.clock.IDAY <= 0) return;
  refuseEmissionTable(run);
  run.units.input(15).skip(long{kHoursPerDay} * run.clock.IDAY);
}

void openHourEmissions(Run& run) {
  refuseEmissionTable(run);
}

bool readEmissionRecord(Run& run, Hour& hour) {
  RecordFile& file = run.units.input(15);
  RecordBuffer& rec = run.units.scratch;
  if (!file.read(rec)) return false;
  getEmissionRecord(rec, hour.emissionDate, hour.rates.first(run.sources.NPT));
  hour.emissionRecord = static_cast<int32_t>(file.recordNumber());
  return true;
}

void enterHourEmissions(Run& run, const Hour& hour) {
  run.met.IDATE = packDate(run.clock.IYR, hour.JDAY, hour.IHR);
  if (hour.emissionDate != run.met.IDATE) {
    static const RecordLayout kDate(
        "(' DATE BEING PROCESSED IS= ',I8/1X,'DATE OF HOURLY POINT EMISSION RECORD IS =',I8/1X,"
        "'***PLEASE CHECK EMISSION RECORDS***')");
    run.units.print.write(kDate, {run.met.IDATE, hour.emissionDate});
    stopRun();
  }
  checkRates(run, hour);
}

void stopAtEmissionEnd(Run& run, const Hour& hour) {
  run.met.IDATE = packDate(run.clock.IYR, hour.JDAY, hour.IHR);
  stopWithDiagnostic("unit 15 (" + run.units.input(15).path() +
                     "): end of file where the emission record of " +
                     std::to_string(run.met.IDATE) + " was expected");
}

void readHourEmissions(Run& run, Hour& hour) {
  // The first hour of the run (no date yet) opens the file.
  if (run.met.IDATE == 0) openHourEmissions(run);
  if (!readEmissionRecord(run, hour)) stopAtEmissionEnd(run, hour);
  enterHourEmissions(run, hour);
}

}  // namespace kv
