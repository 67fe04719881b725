#include "met/HourlyEmissions.h"

#include <array>
#include <cmath>
#include <span>
#include <string>

#include "records/EmissionRecord.h"
#include "records/Stop.h"

namespace kv {

namespace {

// IYR x 100000 + JDAY x 100 + IHR in 32-bit arithmetic; a wild year wraps instead of being
// undefined.
int32_t packDate(int32_t IYR, int32_t JDAY, int32_t IHR) {
  const uint32_t v = static_cast<uint32_t>(IYR) * 100000u + static_cast<uint32_t>(JDAY) * 100u +
                     static_cast<uint32_t>(IHR);
  return static_cast<int32_t>(v);
}

}  // namespace

void skipEmissionHours(Run& run) {
  if (!run.config.hourlyEmissions() || run.clock.IDAY <= 0) return;
  run.units.input(15).skip(long{kHoursPerDay} * run.clock.IDAY);
}

void readHourEmissions(Run& run) {
  RunClock& clk = run.clock;
  SourceTable& st = run.sources;
  const int32_t IPOL = run.config.IPOL;
  run.met.IDATE = packDate(clk.IYR, clk.JDAY, clk.IHR);

  RecordFile& file = run.units.input(15);
  RecordBuffer& rec = run.units.scratch;
  if (!file.read(rec)) {
    stopWithDiagnostic("unit 15 (" + file.path() + "): end of file where the emission record of " +
                       std::to_string(run.met.IDATE) + " was expected");
  }
  int32_t IDATEQ = 0;
  std::array<float, kMaxSources> rates;
  getEmissionRecord(rec, IDATEQ, std::span<float>(rates).first(static_cast<size_t>(st.NPT)));
  for (int i = 1; i <= st.NPT; ++i) st.src(i).Q(IPOL) = rates[static_cast<size_t>(i - 1)];

  if (IDATEQ != run.met.IDATE) {
    static const RecordLayout kDate(
        "(' DATE BEING PROCESSED IS= ',I8/1X,'DATE OF HOURLY POINT EMISSION RECORD IS =',I8/1X,"
        "'***PLEASE CHECK EMISSION RECORDS***')");
    run.units.print.write(kDate, {run.met.IDATE, IDATEQ});
    stopRun();
  }
  // A NaN or infinite rate would spread through every concentration of the hour.
  for (int i = 1; i <= st.NPT; ++i) {
    const float q = st.src(i).Q(IPOL);
    if (std::isfinite(q)) continue;
    static const RecordLayout kNonFinite(
        "(' NON-FINITE EMISSION RATE (',A,') FOR SOURCE',I4,' ON HOURLY EMISSION RECORD FOR DAY',"
        "I4,', HOUR',I3)");
    const char* text = std::isnan(q) ? "NAN" : (q > 0 ? "INFINITY" : "-INFINITY");
    run.units.print.write(kNonFinite, {text, i, clk.JDAY, clk.IHR});
    stopRun();
  }
}

}  // namespace kv
