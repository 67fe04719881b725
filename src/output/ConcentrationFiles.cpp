#include "output/ConcentrationFiles.h"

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
#include "run/Plausibility.h"

namespace kv {

namespace {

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

// Unit 12 or 13 of a continued segment: the earlier segments' file, of this deck's periods and
// receptors, holding the header, the receptor record and exactly `records` records after them
// (24 hourly records, or the periods, of each completed day); the new records follow them.
void continueFile(Run& run, int unit, RecordFile& file, long records) {
  const std::string name =
      unit == 12 ? "UNIT 12 (HOURLY CONCENTRATIONS)" : "UNIT 13 (AVERAGING-PERIOD CONCENTRATIONS)";
  const std::string where = unitName(unit, file.path());
  RecordBuffer& rec = run.units.scratch;
  const long total = records + 2;
  auto read = [&](long k) {
    if (!file.read(rec)) {
      stopWithDiagnostic(where + ": " + std::to_string(total) +
                         " records were to be skipped, the file holds only " + std::to_string(k));
    }
  };
  read(0);
  if (rec.size() != kFileHeaderBytes) {
    stopWithDiagnostic(where + ", record 1: expected the file header of " +
                       std::to_string(kFileHeaderBytes) + " bytes, found a record of " +
                       std::to_string(rec.size()) + " bytes");
  }
  FileHeader h;
  getFileHeader(rec, h);
  const RunClock& clk = run.clock;
  if (h.NAVG != clk.NAVG) {
    refuseSegment(run, name + " OF THE EARLIER SEGMENTS HAS NAVG = " + valueText(h.NAVG),
                  "THE DECK HAS NAVG = " + valueText(clk.NAVG) +
                      ": A CONTINUED SEGMENT HAS THE PERIODS OF THE EARLIER ONES");
  }
  read(1);
  std::array<float, kMaxReceptors> XR{}, YR{};
  const int32_t NREC = getReceptorRecord(rec, XR, YR);
  const ReceptorTable& rt = run.receptors;
  if (NREC != rt.NREC) {
    refuseSegment(run,
                  name + " OF THE EARLIER SEGMENTS HOLDS NREC = " + valueText(NREC) + " RECEPTORS",
                  "THE DECK HAS " + valueText(rt.NREC) +
                      ": A CONTINUED SEGMENT HAS THE RECEPTORS OF THE EARLIER ONES");
  }
  if (rec.size() != receptorRecordBytes(static_cast<size_t>(NREC))) {
    stopWithDiagnostic(where + ", record 2: expected the receptor record of " +
                       std::to_string(receptorRecordBytes(static_cast<size_t>(NREC))) +
                       " bytes for NREC = " + std::to_string(NREC) + ", found a record of " +
                       std::to_string(rec.size()) + " bytes");
  }
  // The positions the same cards give are the same to the bit.
  for (int32_t J = 1; J <= NREC; ++J) {
    const float x = XR[static_cast<size_t>(J - 1)], y = YR[static_cast<size_t>(J - 1)];
    if (std::bit_cast<uint32_t>(x) != std::bit_cast<uint32_t>(rt.rec(J).XR) ||
        std::bit_cast<uint32_t>(y) != std::bit_cast<uint32_t>(rt.rec(J).YR)) {
      refuseSegment(run,
                    name + " OF THE EARLIER SEGMENTS HAS RECEPTOR " + valueText(J) + " AT (" +
                        valueText(x) + ", " + valueText(y) + ")",
                    "THE DECK PUTS IT AT (" + valueText(rt.rec(J).XR) + ", " +
                        valueText(rt.rec(J).YR) +
                        "): A CONTINUED SEGMENT HAS THE RECEPTORS OF THE EARLIER ONES");
    }
  }
  // The records are copied into this segment's file, whose statistics read them: each must hold
  // numbers.
  std::array<float, kMaxReceptors> values{};
  for (long k = 2; k < total; ++k) {
    read(k);
    int32_t JDAY = 0, hour = 0;
    getConcentrationRecord(rec, JDAY, hour,
                           std::span<float>(values.data(), static_cast<size_t>(NREC)));
    for (int32_t J = 1; J <= NREC; ++J) {
      const float v = values[static_cast<size_t>(J - 1)];
      if (std::isfinite(v)) continue;
      stopWithDiagnostic(where + ", record " + std::to_string(k + 1) + ": day " +
                         std::to_string(JDAY) + ", hour " + std::to_string(hour) +
                         ": the concentration at receptor " + std::to_string(J) + " is " +
                         shortestRealText(v) + "; an earlier segment's record must hold numbers");
    }
  }
  // Records beyond those of the completed days would be overwritten by this segment's.
  if (file.read(rec)) {
    refuseSegment(run,
                  name + " HOLDS MORE THAN THE " + std::to_string(total) + " RECORDS OF THE " +
                      valueText(clk.IDAY) + " DAYS COMPLETED",
                  "IT IS NOT THE FILE THE EARLIER SEGMENTS LEFT, OR THEY RAN PAST DAY " +
                      valueText(clk.IDAY));
  }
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

void checkContinuedFiles(Run& run) {
  const RunClock& clk = run.clock;
  if (clk.IDAY <= 0) return;
  if (run.config.writeHourly()) {
    continueFile(run, 12, run.units.input(12), long{kHoursPerDay} * clk.IDAY);
  }
  if (run.config.writePeriod()) {
    continueFile(run, 13, run.units.input(13), static_cast<long>(clk.NPDONE));
  }
}

void startOutputFiles(Run& run) {
  const RunClock& clk = run.clock;
  // Unit 10 starts afresh in every segment. Its header goes with any non-zero switch, as every
  // later record of the file does, so that the file never lacks its header.
  if (run.config.writePartial()) writeHeader(run, run.units.output(10));
  if (run.config.writeHourly()) {
    if (clk.IDAY > 0) {
      continueFile(run, 12, run.units.update(12), long{kHoursPerDay} * clk.IDAY);
    } else {
      RecordFile& file = run.units.output(12);
      writeHeader(run, file);
      writeReceptorRecord(run, file);
    }
  }
  if (run.config.writePeriod()) {
    if (clk.IDAY > 0) {
      continueFile(run, 13, run.units.update(13), static_cast<long>(clk.NPDONE));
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

void endOutputFiles(Run& run) {
  if (run.config.writePartial()) run.units.output(10).end();
  if (run.config.writeHourly()) run.units.output(12).end();
  if (run.config.writePeriod()) run.units.output(13).end();
}

}  // namespace kv
