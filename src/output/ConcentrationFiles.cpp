#include "output/ConcentrationFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "records/Stop.h"

namespace kv {

namespace {

// IDAY, PORSUM(180), NHRS, STDAY, STHR, HI5V(5,180,5), NCALMR, HI5D(5,180,5), HI5H(5,180,5).
constexpr size_t kHighFiveEntries = 5 * kMaxReceptors * kAveragingTimes;
constexpr size_t kRestartBytes = 4 + 4 * kMaxReceptors + 4 + 4 + 4 + 3 * 4 * kHighFiveEntries + 4;
static_assert(kRestartBytes == 54740);
// On disk the record is the leading byte and 428 blocks (427 full ones of 128 bytes and one of
// 84), each with a length byte at both ends; the end mark may follow.
constexpr size_t kRestartBlocks = (kRestartBytes + 127) / 128;
constexpr size_t kRestartFileBytes = 1 + kRestartBytes + 2 * kRestartBlocks;
static_assert(kRestartFileBytes == 55597);

std::string unitName(int unit, const std::string& path) {
  return "unit " + std::to_string(unit) + " (" + path + ")";
}

// NPER, NAVG and the three title cards: the first record of units 10, 12 and 13.
void writeHeader(Run& run, RecordFile& file) {
  RecordBuffer& rec = run.units.scratch;
  rec.clear();
  rec.put(run.clock.NPER);
  rec.put(run.clock.NAVG);
  rec.putText(std::string_view(run.config.TITLE.data(), run.config.TITLE.size()));
  file.write(rec);
}

void putCoordinates(Run& run, RecordBuffer& rec) {
  const ReceptorTable& rt = run.receptors;
  for (int J = 1; J <= rt.NREC; ++J) rec.put(rt.rec(J).XR);
  for (int J = 1; J <= rt.NREC; ++J) rec.put(rt.rec(J).YR);
}

// NREC, XR(1..NREC), YR(1..NREC): the second record of units 12 and 13.
void writeReceptorRecord(Run& run, RecordFile& file) {
  RecordBuffer& rec = run.units.scratch;
  rec.clear();
  rec.put(run.receptors.NREC);
  putCoordinates(run, rec);
  file.write(rec);
}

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
                       std::to_string(rec.size()) + " bytes");
  }
  Averages& av = run.averages;
  IDAYSV = rec.getInt();
  rec.get(std::span<float>(av.PORSUM.data(), kMaxReceptors));
  av.NHRS = rec.getInt();
  run.config.STDAY = rec.getReal();
  run.config.STHR = rec.getReal();
  rec.get(std::span<float>(av.HI5V.data(), kHighFiveEntries));
  run.met.NCALMR = rec.getInt();
  rec.get(std::span<int32_t>(av.HI5D.data(), kHighFiveEntries));
  rec.get(std::span<int32_t>(av.HI5H.data(), kHighFiveEntries));
  // The record is never rewritten through this connection: the end of the segment writes a new
  // file beside it and renames it into place.
  file.close();
}

void buildRestartRecord(Run& run, RecordBuffer& rec) {
  const Averages& av = run.averages;
  rec.clear();
  rec.put(run.clock.IDAY);
  rec.put(std::span<const float>(av.PORSUM.data(), kMaxReceptors));
  rec.put(av.NHRS);
  rec.put(run.config.STDAY);
  rec.put(run.config.STHR);
  rec.put(std::span<const float>(av.HI5V.data(), kHighFiveEntries));
  rec.put(run.met.NCALMR);
  rec.put(std::span<const int32_t>(av.HI5D.data(), kHighFiveEntries));
  rec.put(std::span<const int32_t>(av.HI5H.data(), kHighFiveEntries));
}

}  // namespace

void readRestart(Run& run) {
  RunClock& clk = run.clock;
  run.units.card.readList({clk.IDAY, clk.IDAYS});
  static const RecordLayout kDays(
      "(//1X,' THE NUMBER OF   DAYS  PREVIOUSLY COMPLETED EQUAL ',I3,' AND THE LAST   DAY  TO "
      "BE COMPLETED IN THIS RUN IS ',I3)");
  run.units.print.write(kDays, {clk.IDAY, clk.IDAYS});
  if (clk.IDAY == 0) return;

  int32_t IDAYSV = 0;
  readRestartRecord(run, IDAYSV);
  if (IDAYSV != clk.IDAY) {
    static const RecordLayout kMismatch("('0','***DAYS DO NOT MATCH, IDAY = ',I4,', IDAYS = ',I4)");
    run.units.print.write(kMismatch, {clk.IDAY, IDAYSV});
    stopRun();
  }
}

void startOutputFiles(Run& run) {
  const auto& IOPT = run.config.IOPT;
  const RunClock& clk = run.clock;
  // Unit 10 starts afresh in every segment. Its header goes with any non-zero switch, as every
  // later record of the file does, so that the file never lacks its header.
  if (IOPT(21) != 0) writeHeader(run, run.units.output(10));
  if (IOPT(22) != 0) {
    if (clk.IDAY > 0) {
      // The header, the receptor record and 24 hourly records per completed day.
      run.units.update(12).skip(24L * clk.IDAY + 2);
    } else {
      RecordFile& file = run.units.output(12);
      writeHeader(run, file);
      writeReceptorRecord(run, file);
    }
  }
  if (IOPT(23) != 0) {
    if (clk.IDAY > 0) {
      run.units.update(13).skip(static_cast<long>(clk.NPDONE) + 2);
    } else {
      RecordFile& file = run.units.output(13);
      writeHeader(run, file);
      writeReceptorRecord(run, file);
    }
  }
}

void writePeriodReceptors(Run& run) {
  RecordBuffer& rec = run.units.scratch;
  rec.clear();
  rec.put(run.receptors.NREC);
  rec.put(run.sources.NPT);
  putCoordinates(run, rec);
  run.units.output(10).write(rec);
}

void writeHourRecord(Run& run) {
  RecordBuffer& rec = run.units.scratch;
  rec.clear();
  rec.put(run.clock.JDAY);
  rec.put(run.clock.IHR);
  rec.put(std::span<const float>(run.results.TOTALL.first(run.receptors.NREC)));
  run.units.output(12).write(rec);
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

void endOutputFiles(Run& run) {
  const auto& IOPT = run.config.IOPT;
  if (IOPT(21) != 0) run.units.output(10).end();
  if (IOPT(22) != 0) run.units.output(12).end();
  if (IOPT(23) != 0) run.units.output(13).end();
}

}  // namespace kv
