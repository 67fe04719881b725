#include "output/RestartFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "output/SegmentChecks.h"
#include "records/ConcentrationRecords.h"
#include "records/FileKinds.h"
#include "records/RestartRecord.h"
#include "records/Stop.h"

namespace kv {

namespace {

// The restart record carries the model's tables whole.
static_assert(kRestartReceptors == kMaxReceptors && kRestartTimes == kAveragingTimes);
// On disk the record is the leading byte and its blocks; the end mark may follow.
constexpr size_t kRestartFileBytes = 1 + framedBytes(kRestartBytes);

// Checks that unit 14 can hold a restart record before the record layer opens it, so that a
// missing or empty file is reported as such rather than as an unreadable one.
void checkRestartFile(const std::string& path, int32_t IDAY) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  const std::string expected = "expected the restart record of " + std::to_string(kRestartBytes) +
                               " bytes left by the segment that completed day " +
                               std::to_string(IDAY);
  if (!std::filesystem::exists(status)) {
    stopWithDiagnostic(unitName(14, path) + ": " + expected + ", found no such file");
  }
  if (!std::filesystem::is_regular_file(status)) {
    stopWithDiagnostic(unitName(14, path) + ": " + expected + ", found something not a file");
  }
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return;  // the record layer reports the file it cannot open
  if (size == 0) stopWithDiagnostic(unitName(14, path) + ": " + expected + ", found an empty file");
  if (size < kRestartFileBytes) {
    stopWithDiagnostic(unitName(14, path) + ": " + expected + " (a file of at least " +
                       std::to_string(kRestartFileBytes) + " bytes), found a file of " +
                       std::to_string(size) + " bytes, too short to hold it");
  }
}

// ---------------------------------------------------------------------------------------------
// A continued segment takes the earlier segments' state only when every field of the restart
// record is one a run can leave and fits this run's deck: a record of another run, of another
// deck or damaged would otherwise go on into wrong tables without a word.

// The first day this segment computes: the control card's for a first segment, the day after the
// completed ones for a continued segment.
int32_t firstDayOfSegment(const Run& run) {
  return run.clock.IDAY > 0 ? run.clock.IDAY + 1 : run.clock.JDAY;
}

void checkSegmentCard(Run& run) {
  const RunClock& clk = run.clock;
  if (clk.IDAY < 0 || clk.IDAY > kRestartLastDay) {
    refuseSegment(
        run, "IDAY (DAYS PREVIOUSLY COMPLETED) ON THE SEGMENTED-RUN CARD IS " + valueText(clk.IDAY),
        "IT MUST BE 0 FOR A FIRST SEGMENT, OR THE LAST DAY THE EARLIER SEGMENTS "
        "COMPLETED, 1 TO " +
            valueText(kRestartLastDay));
  }
  const int32_t first = firstDayOfSegment(run);
  if (clk.IDAYS < first) {
    refuseSegment(run,
                  "IDAYS (LAST DAY TO BE COMPLETED IN THIS RUN) ON THE SEGMENTED-RUN CARD IS " +
                      valueText(clk.IDAYS),
                  "THIS SEGMENT BEGINS WITH DAY " + valueText(first) +
                      "; IDAYS MUST BE THAT DAY OR A LATER ONE");
  }
}

// A completed day is as many periods as it takes to cover 24 hours.
int64_t hoursPerCompletedDay(int32_t NAVG) {
  return static_cast<int64_t>((kHoursPerDay + NAVG - 1) / NAVG) * NAVG;
}

void checkRestartScalars(Run& run, const RestartRecord& r) {
  const std::string onRecord = " ON THE RESTART RECORD IS ";
  const int32_t IDAY = r.IDAY;
  if (!(r.STDAY >= 1.0f && r.STDAY <= static_cast<float>(IDAY) && r.STDAY == std::floor(r.STDAY))) {
    refuseSegment(
        run, "STDAY (FIRST DAY OF THE PERIOD OF RECORD)" + onRecord + valueText(r.STDAY),
        "IT MUST BE A WHOLE DAY FROM 1 TO THE LAST DAY COMPLETED, IDAY = " + valueText(IDAY));
  }
  if (!(r.STHR >= 1.0f && r.STHR <= static_cast<float>(kHoursPerDay) &&
        r.STHR == std::floor(r.STHR))) {
    refuseSegment(run, "STHR (FIRST HOUR OF THE PERIOD OF RECORD)" + onRecord + valueText(r.STHR),
                  "IT MUST BE A WHOLE HOUR FROM 1 TO 24");
  }
  // Every completed day ran its periods over whole days, from STDAY to IDAY.
  const auto STDAY = static_cast<int32_t>(r.STDAY);
  const int32_t NAVG = run.clock.NAVG;
  const int64_t perDay = hoursPerCompletedDay(NAVG);
  const int64_t hours = (static_cast<int64_t>(IDAY) - STDAY + 1) * perDay;
  if (r.NHRS != hours) {
    refuseSegment(run, "NHRS (HOURS PROCESSED SO FAR)" + onRecord + valueText(r.NHRS),
                  "DAYS " + valueText(STDAY) + " TO " + valueText(IDAY) + " OF " +
                      std::to_string(perDay) + " HOURS (NAVG = " + valueText(NAVG) + ") MAKE " +
                      std::to_string(hours));
  }
  if (r.NCALMR < 0 || r.NCALMR > r.NHRS) {
    refuseSegment(run, "NCALMR (CALM HOURS SO FAR)" + onRecord + valueText(r.NCALMR),
                  "IT MUST BE FROM 0 TO THE HOURS PROCESSED, NHRS = " + valueText(r.NHRS));
  }
  if (r.NCALMR > 0 && !run.config.calmProcessing()) {
    refuseSegment(run, "NCALMR (CALM HOURS SO FAR)" + onRecord + valueText(r.NCALMR),
                  "THIS RUN DOES NOT USE CALM PROCESSING (OPTION 26): THE EARLIER SEGMENTS DID");
  }
}

constexpr const char* kMoreReceptors = ": THE EARLIER SEGMENTS HAD MORE";

void checkRestartSums(Run& run, const RestartRecord& r) {
  const int32_t NREC = run.receptors.NREC;
  for (int32_t J = 1; J <= kRestartReceptors; ++J) {
    const float v = r.PORSUM[static_cast<size_t>(J - 1)];
    const std::string found = "PORSUM(" + valueText(J) + ") (PERIOD-OF-RECORD SUM OF RECEPTOR " +
                              valueText(J) + ") ON THE RESTART RECORD IS " + valueText(v);
    if (!(std::isfinite(v) && v >= 0.0f)) {
      refuseSegment(run, found, "IT MUST BE A FINITE SUM OF CONCENTRATIONS, 0 OR MORE");
    }
    if (J > NREC && v != 0.0f) {
      refuseSegment(run, found, "THE DECK HAS " + valueText(NREC) + " RECEPTORS" + kMoreReceptors);
    }
  }
}

// Entry (n, J, K) of the five-highest tables: its value in order below the ranks above it, its
// day and hour those of the block that put it there, or all three zero where no block did.
void checkRestartEntry(Run& run, const RestartRecord& r, int32_t n, int32_t J, int32_t K) {
  const RunConfig& cfg = run.config;
  const size_t e = RestartRecord::at(n, J, K);
  const std::string entry = "(" + valueText(n) + "," + valueText(J) + "," + valueText(K) + ")";
  const std::string of = " OF RANK " + valueText(n) + ", RECEPTOR " + valueText(J) +
                         ", AVERAGING TIME " + valueText(K) + ") ON THE RESTART RECORD IS ";
  const float V = r.HI5V[e];
  const std::string value = "HI5V" + entry + " (HIGH-FIVE VALUE" + of + valueText(V);
  if (!(std::isfinite(V) && V >= 0.0f)) {
    refuseSegment(run, value, "IT MUST BE A FINITE CONCENTRATION, 0 OR MORE");
  }
  if (n > 1 && V > r.HI5V[e - 1]) {
    refuseSegment(run, value,
                  "IT MUST NOT EXCEED THE VALUE OF RANK " + valueText(n - 1) + ", " +
                      valueText(r.HI5V[e - 1]) + ": THE FIVE HIGHEST ARE KEPT IN ORDER");
  }
  if (V != 0.0f && J > run.receptors.NREC) {
    refuseSegment(run, value,
                  "THE DECK HAS " + valueText(run.receptors.NREC) + " RECEPTORS" + kMoreReceptors);
  }
  // With the final tables deleted this run keeps the entries as they came.
  if (V != 0.0f && !cfg.deleteFinalTables() && K > cfg.NHI5) {
    refuseSegment(run, value,
                  "THE DECK'S HIGH-FIVE TABLES HAVE " + valueText(cfg.NHI5) +
                      " AVERAGING TIMES: THE EARLIER SEGMENTS HAD MORE");
  }
  const bool empty = V == 0.0f;
  const int32_t D = r.HI5D[e];
  // A value was put there by a block of the days the earlier segments completed.
  if (empty ? D != 0 : (D < 1 || D > r.IDAY)) {
    refuseSegment(run, "HI5D" + entry + " (DAY OF THE HIGH-FIVE VALUE" + of + valueText(D),
                  empty ? std::string("THE ENTRY HOLDS NO VALUE, SO ITS DAY MUST BE 0")
                        : "IT MUST BE A DAY THE EARLIER SEGMENTS COMPLETED, 1 TO IDAY = " +
                              valueText(r.IDAY));
  }
  const int32_t H = r.HI5H[e];
  const bool calmMark = K > 1 && cfg.calmProcessing();
  const int32_t hour = calmMark && H > kRestartCalmMark ? H - kRestartCalmMark : H;
  if (empty ? H != 0 : (hour < 1 || hour > kHoursPerDay)) {
    refuseSegment(run, "HI5H" + entry + " (HOUR OF THE HIGH-FIVE VALUE" + of + valueText(H),
                  empty ? std::string("THE ENTRY HOLDS NO VALUE, SO ITS HOUR MUST BE 0")
                  : calmMark
                      ? std::string("IT MUST BE AN HOUR, 1 TO 24, OR 101 TO 124 WITH THE CALM MARK")
                      : std::string("IT MUST BE AN HOUR, 1 TO 24"));
  }
}

void checkRestartTables(Run& run, const RestartRecord& r) {
  for (int32_t K = 1; K <= kRestartTimes; ++K) {
    for (int32_t J = 1; J <= kRestartReceptors; ++J) {
      for (int32_t n = 1; n <= kRestartRanks; ++n) checkRestartEntry(run, r, n, J, K);
    }
  }
}

// The deck must continue the run the record ends: from the day after it, with periods left.
void checkContinuation(Run& run) {
  const RunClock& clk = run.clock;
  if (clk.JDAY != clk.IDAY + 1) {
    refuseSegment(run,
                  "THE CONTROL CARD BEGINS THIS SEGMENT WITH DAY " + valueText(clk.JDAY) +
                      " (JDAY), AND THE EARLIER SEGMENTS COMPLETED DAY " + valueText(clk.IDAY) +
                      " (IDAY)",
                  "A CONTINUED SEGMENT BEGINS WITH THE DAY AFTER THE LAST DAY COMPLETED");
  }
  const int64_t done = static_cast<int64_t>(clk.IDAY) * (kHoursPerDay / clk.NAVG);
  if (done >= clk.NPER) {
    refuseSegment(run,
                  "THE " + valueText(clk.IDAY) + " DAYS COMPLETED (IDAY) HOLD " +
                      std::to_string(done) + " AVERAGING PERIODS, AND THE RUN HAS " +
                      valueText(clk.NPER) + " (NPER)",
                  "NO PERIOD IS LEFT FOR THIS SEGMENT");
  }
}

// "; the file looks like ..." for a file that is another of the system's kinds (a command line
// in another order), else nothing.
std::string looksLike(const std::string& path) {
  const FileLook l = lookAtFile(path);
  if (!isSystemKind(l.kind) || kindFitsUnit(l.kind, 14)) return "";
  return "; the file looks like " + l.what;
}

void readRestartRecord(Run& run, int32_t& IDAYSV) {
  const std::string& path = run.units.nameOf(14);
  checkRestartFile(path, run.clock.IDAY);
  RecordFile& file = run.units.input(14);
  RecordBuffer& rec = run.units.scratch;
  if (!file.read(rec)) {
    stopWithDiagnostic(unitName(14, path) + ": expected the restart record of " +
                       std::to_string(kRestartBytes) + " bytes, found no record");
  }
  if (rec.size() != kRestartBytes) {
    stopWithDiagnostic(unitName(14, path) + ": expected the restart record of " +
                       std::to_string(kRestartBytes) + " bytes, found a record of " +
                       std::to_string(rec.size()) + " bytes" + looksLike(path));
  }
  const auto r = std::make_unique<RestartRecord>();
  getRestartRecord(rec, *r);
  // The record is never rewritten through this connection: the end of the segment writes a new
  // file beside it and renames it into place.
  file.close();
  IDAYSV = r->IDAY;
  if (IDAYSV != run.clock.IDAY) return;
  checkRestartScalars(run, *r);
  checkRestartSums(run, *r);
  checkRestartTables(run, *r);
  Averages& av = run.averages;
  av.PORSUM.a = r->PORSUM;
  av.NHRS = r->NHRS;
  run.config.STDAY = r->STDAY;
  run.config.STHR = r->STHR;
  av.HI5V.a = r->HI5V;
  run.met.NCALMR = r->NCALMR;
  av.HI5D.a = r->HI5D;
  av.HI5H.a = r->HI5H;
}

void buildRestartRecord(Run& run, RecordBuffer& rec) {
  const Averages& av = run.averages;
  const auto r = std::make_unique<RestartRecord>();
  r->IDAY = run.clock.IDAY;
  r->PORSUM = av.PORSUM.a;
  r->NHRS = av.NHRS;
  r->STDAY = run.config.STDAY;
  r->STHR = run.config.STHR;
  r->HI5V = av.HI5V.a;
  r->NCALMR = run.met.NCALMR;
  r->HI5D = av.HI5D.a;
  r->HI5H = av.HI5H.a;
  putRestartRecord(rec, *r);
}

}  // namespace

void readRestart(Run& run) {
  RunClock& clk = run.clock;
  run.units.card.readList({clk.IDAY, clk.IDAYS});
  static const RecordLayout kDays(
      "(//1X,' THE NUMBER OF   DAYS  PREVIOUSLY COMPLETED EQUAL ',I3,' AND THE LAST   DAY  TO "
      "BE COMPLETED IN THIS RUN IS ',I3)");
  run.units.print.write(kDays, {clk.IDAY, clk.IDAYS});
  checkSegmentCard(run);
  if (clk.IDAY == 0) return;

  int32_t IDAYSV = 0;
  readRestartRecord(run, IDAYSV);
  if (IDAYSV != clk.IDAY) {
    static const RecordLayout kMismatch("('0','***DAYS DO NOT MATCH, IDAY = ',I4,', IDAYS = ',I4)");
    run.units.print.write(kMismatch, {clk.IDAY, IDAYSV});
    stopRun();
  }
  checkContinuation(run);
}

void writeRestart(Run& run) {
  RecordBuffer& rec = run.units.scratch;
  buildRestartRecord(run, rec);
  // The next segment depends on this record: it goes to a new file beside unit 14's, which the end
  // of the segment puts in place only after units 10, 12, 13 and 1, so that a failure at any
  // point leaves the previous record as it was.
  RecordFile& file = run.units.output(14);
  file.write(rec);
  file.end();

  static const RecordLayout kDone(
      "('0',' THIS SEGMENT OF A SEGMENTED RUN HAS COMPLETED',I5,' (IDAY) DAYS.')");
  run.units.print.write(kDone, {run.clock.IDAY});
}

}  // namespace kv
