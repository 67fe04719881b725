#include "output/ConcentrationFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "records/ConcentrationRecords.h"
#include "records/RestartRecord.h"
#include "records/Stop.h"

namespace kv {

namespace {

// The restart record carries the model's tables whole.
static_assert(kRestartReceptors == kMaxReceptors && kRestartTimes == kAveragingTimes);
// On disk the record is the leading byte and its blocks; the end mark may follow.
constexpr size_t kRestartFileBytes = 1 + framedBytes(kRestartBytes);

std::string unitName(int unit, const std::string& path) {
  return "unit " + std::to_string(unit) + " (" + path + ")";
}

// NPER, NAVG and the three title cards: the first record of units 10, 12 and 13.
void writeHeader(Run& run, RecordFile& file) {
  FileHeader h;
  h.NPER = run.clock.NPER;
  h.NAVG = run.clock.NAVG;
  h.TITLE = run.config.TITLE;
  putFileHeader(run.units.scratch, h);
  file.write(run.units.scratch);
}

// The receptors' positions, as the receptor records hold them.
struct Positions {
  std::array<float, kMaxReceptors> XR, YR;
  size_t n = 0;
  explicit Positions(const ReceptorTable& rt) : n(static_cast<size_t>(rt.NREC)) {
    for (int J = 1; J <= rt.NREC; ++J) {
      XR[static_cast<size_t>(J - 1)] = rt.rec(J).XR;
      YR[static_cast<size_t>(J - 1)] = rt.rec(J).YR;
    }
  }
  std::span<const float> x() const { return std::span<const float>(XR).first(n); }
  std::span<const float> y() const { return std::span<const float>(YR).first(n); }
};

// NREC, XR(1..NREC), YR(1..NREC): the second record of units 12 and 13.
void writeReceptorRecord(Run& run, RecordFile& file) {
  const Positions p(run.receptors);
  putReceptorRecord(run.units.scratch, p.x(), p.y());
  file.write(run.units.scratch);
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
  const auto r = std::make_unique<RestartRecord>();
  getRestartRecord(rec, *r);
  Averages& av = run.averages;
  IDAYSV = r->IDAY;
  av.PORSUM.a = r->PORSUM;
  av.NHRS = r->NHRS;
  run.config.STDAY = r->STDAY;
  run.config.STHR = r->STHR;
  av.HI5V.a = r->HI5V;
  run.met.NCALMR = r->NCALMR;
  av.HI5D.a = r->HI5D;
  av.HI5H.a = r->HI5H;
  // The record is never rewritten through this connection: the end of the segment writes a new
  // file beside it and renames it into place.
  file.close();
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

// Keeps the one record of a statement in a fixed buffer, so that a card image can go to two
// places without building a string for every card.
class CardImage : public RecordSink {
 public:
  void record(std::string_view t) override {
    len_ = std::min(t.size(), buf_.size());
    std::memcpy(buf_.data(), t.data(), len_);
  }
  std::string_view text() const { return std::string_view(buf_.data(), len_); }

 private:
  std::array<char, 133> buf_{};
  size_t len_ = 0;
};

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
  const RunClock& clk = run.clock;
  // Unit 10 starts afresh in every segment. Its header goes with any non-zero switch, as every
  // later record of the file does, so that the file never lacks its header.
  if (run.config.writePartial()) writeHeader(run, run.units.output(10));
  if (run.config.writeHourly()) {
    if (clk.IDAY > 0) {
      // The header, the receptor record and 24 hourly records per completed day.
      run.units.update(12).skip(24L * clk.IDAY + 2);
    } else {
      RecordFile& file = run.units.output(12);
      writeHeader(run, file);
      writeReceptorRecord(run, file);
    }
  }
  if (run.config.writePeriod()) {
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
  const Positions p(run.receptors);
  putPeriodReceptors(run.units.scratch, run.sources.NPT, p.x(), p.y());
  run.units.output(10).write(run.units.scratch);
}

void writePartialHour(Run& run) {
  HourPartials& kept = run.results.partials;
  const RunClock& clk = run.clock;
  const auto NPT = static_cast<size_t>(run.sources.NPT);
  RecordBuffer& rec = run.units.scratch;
  // In receptor order, as the hour computed them.
  for (int32_t J = 1; J <= run.receptors.NREC; ++J) {
    if (!kept.kept(J)) continue;
    kept.kept(J) = false;
    putPartialRecord(rec, clk.IYR, clk.JDAY, clk.IHR, J,
                     std::span<const float>(&kept.CPART(1, J), NPT));
    run.units.output(10).write(rec);
  }
}

void writeHourRecord(Run& run) {
  putConcentrationRecord(run.units.scratch, run.clock.JDAY, run.clock.IHR,
                         run.results.TOTALL.first(run.receptors.NREC));
  run.units.output(12).write(run.units.scratch);
}

void writeCardImages(Run& run) {
  static const RecordLayout P3("('CNTL',1X,3F10.3,20X,I4,2F10.1)");
  CardImage card;
  for (int32_t IR = 1; IR <= run.receptors.NREC; ++IR) {
    const Receptor& r = run.receptors.rec(IR);
    const float CMICRO = run.results.PTOTAL(IR) * 1.0E6f;
    P3.write(card, {r.XR, r.YR, CMICRO, IR, r.ZR, r.ZG});
    // Each card goes first to the report, where its "C" is taken as carriage control so that the
    // echo reads "NTL", then to the card-image file.
    run.units.print.record(card.text());
    run.units.writeCardImage(card.text());
  }
}

void writePeriodRecord(Run& run) {
  putConcentrationRecord(run.units.scratch, run.clock.JDAY, run.clock.IPSTRT,
                         run.results.PTOTAL.first(run.receptors.NREC));
  run.units.output(13).write(run.units.scratch);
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
  if (run.config.writePartial()) run.units.output(10).end();
  if (run.config.writeHourly()) run.units.output(12).end();
  if (run.config.writePeriod()) run.units.output(13).end();
}

}  // namespace kv
