#include "output/PeriodPages.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "output/ReportPages.h"

namespace kv {

namespace {

// The larger of the non-calm hours and three quarters of the period rounded up, so that a
// period of many calm hours is not averaged over a handful of hours.
int32_t periodDivisor(int32_t NAVG, int32_t NCALM) {
  const auto N75 = static_cast<int32_t>(0.75 * static_cast<double>(NAVG) + 0.99);
  return std::max(N75, NAVG - NCALM);
}

void averagePeriodSums(Run& run, int32_t NDIV) {
  Results& res = run.results;
  const auto D = static_cast<float>(NDIV);
  for (int32_t IR = 1; IR <= run.receptors.NREC; ++IR) {
    res.PTOTAL(IR) = res.PTOTAL(IR) / D;
    run.averages.SCRATCH(IR) = res.PTOTAL(IR);
    for (int32_t J = 1; J <= kContrColumns; ++J) res.PCONTR(IR, J) = res.PCONTR(IR, J) / D;
  }
}

void contributionHeading(Run& run, std::string_view POLNAM) {
  static const RecordLayout P1(
      "('0',T22,I2,'-HOUR AVERAGE ',A4,' CONTRIBUTION(MICROGRAMS/M**3) FROM SIGNIFICANT POINT "
      "SOURCES',5X,I2,'/',I3,'  START HOUR: ',I2//1X,T5,'RANK')");
  const RunClock& clk = run.clock;
  printTitleLines(run);
  run.units.print.write(P1, {clk.NAVG, POLNAM, clk.IYR, clk.JDAY, clk.IPSTRT});
}

void contributionPages(Run& run, std::string_view POLNAM) {
  const int32_t NSIGP = run.sources.NSIGP;
  for (int32_t first = 1; first <= NSIGP; first += kBandWidth) {
    // The heading's last line carries "RANK", which the band's rank numbers overprint.
    contributionHeading(run, POLNAM);
    const int32_t last = std::min(first + kBandWidth - 1, NSIGP);
    printBand(run, run.results.PCONTR, run.results.PTOTAL, first, last, false);
  }
}

void summaryPage(Run& run, std::string_view POLNAM) {
  static const RecordLayout P2(
      "('0',T25,I2,'-HOUR AVERAGE ',A4,' SUMMARY CONCENTRATION TABLE(MICROGRAMS/M**3)',5X,I2,'/',"
      "I3,'  START HOUR: ',I2//1X)");
  const RunClock& clk = run.clock;
  printTitleLines(run);
  run.units.print.write(P2, {clk.NAVG, POLNAM, clk.IYR, clk.JDAY, clk.IPSTRT});
  printSummaryHeading(run);
  rankReceptors(run, run.averages.SCRATCH.first(run.receptors.NREC));
  printSummaryLines(run, run.results.PCONTR, run.results.PTOTAL);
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

void cardImages(Run& run) {
  static const RecordLayout P3("('CNTL',1X,3F10.3,20X,I4,2F10.1)");
  CardImage card;
  for (int32_t IR = 1; IR <= run.receptors.NREC; ++IR) {
    const Receptor& r = run.receptors.rec(IR);
    const float CMICRO = run.results.PTOTAL(IR) * 1.0E6f;
    P3.write(card, {r.XR, r.YR, CMICRO, IR, r.ZR, r.ZG});
    // On the report the card's "C" is taken as carriage control, so the echo reads "NTL".
    run.units.print.record(card.text());
    run.units.writeCardImage(card.text());
  }
}

void periodRecord(Run& run) {
  RecordBuffer& rec = run.units.scratch;
  rec.clear();
  rec.put(run.clock.JDAY);
  rec.put(run.clock.IPSTRT);
  rec.put(std::span<const float>(run.results.PTOTAL.first(run.receptors.NREC)));
  run.units.output(13).write(rec);
}

}  // namespace

void printPeriodPages(Run& run) {
  const auto& IOPT = run.config.IOPT;
  const std::string_view POLNAM = pagePollutantName(run.config.IPOL);
  averagePeriodSums(run, periodDivisor(run.clock.NAVG, run.met.NCALM));
  if (IOPT(17) != 1) contributionPages(run, POLNAM);
  if (IOPT(18) != 1) summaryPage(run, POLNAM);
  if (IOPT(24) != 0) cardImages(run);
  if (IOPT(23) != 0) periodRecord(run);
}

}  // namespace kv
