/*
 * Prints the pages of one averaging period from PTOTAL and PCONTR. NAVG only labels the headings:
 * no division happens here, so both tables must hold finished averages before the call. Receptor
 * ranks are worked out afresh from the period totals, independently of the hourly ones.
 */
#include "output/PeriodPages.h"

#include <algorithm>

#include "output/ReportPages.h"

namespace kv {

namespace {

void contributionHeading(const Run& run, PrintFile& print, std::string_view POLNAM) {
  static const RecordLayout P1(
      "('0',T22,I2,'-HOUR AVERAGE ',A4,' CONTRIBUTION(MICROGRAMS/M**3) FROM SIGNIFICANT POINT "
      "SOURCES',5X,I2,'/',I3,'  START HOUR: ',I2//1X,T5,'RANK')");
  const RunClock& clk = run.clock;
  printTitleLines(run, print);
  print.write(P1, {clk.NAVG, POLNAM, clk.IYR, clk.JDAY, clk.IPSTRT});
}

// Unlike the hourly pages, NSIGP = 0 prints nothing here, not even a title, because the heading is
// written inside the loop.
void contributionPages(const Run& run, PrintFile& print, std::string_view POLNAM) {
  const int32_t NSIGP = run.sources.NSIGP;
  for (int32_t first = 1; first <= NSIGP; first += kBandWidth) {
    // The heading's last line carries "RANK", which the band's rank numbers overprint.
    contributionHeading(run, print, POLNAM);
    const int32_t last = std::min(first + kBandWidth - 1, NSIGP);
    // Passing false avoids a second RANK line. Nothing may be printed between the heading and this
    // call, or the rank numbers would overprint the wrong line.
    printBand(run, print, run.results.PCONTR, run.results.PTOTAL, first, last, false);
  }
}

void summaryPage(const Run& run, PrintFile& print, std::string_view POLNAM) {
  static const RecordLayout P2(
      "('0',T25,I2,'-HOUR AVERAGE ',A4,' SUMMARY CONCENTRATION TABLE(MICROGRAMS/M**3)',5X,I2,'/',"
      "I3,'  START HOUR: ',I2//1X)");
  const RunClock& clk = run.clock;
  printTitleLines(run, print);
  print.write(P2, {clk.NAVG, POLNAM, clk.IYR, clk.JDAY, clk.IPSTRT});
  printSummaryHeading(print);
  ReceptorRanks IRANK;
  rankReceptors(run.results.PTOTAL.first(run.receptors.NREC), IRANK);
  printSummaryLines(run, print, run.results.PCONTR, run.results.PTOTAL, IRANK);
}

}  // namespace

void printPeriodPages(const Run& run, PrintFile& print) {
  const std::string_view POLNAM = pagePollutantName(run.config.IPOL);
  if (!run.config.deletePeriodContributions()) contributionPages(run, print, POLNAM);
  if (!run.config.deletePeriodSummary()) summaryPage(run, print, POLNAM);
}

}  // namespace kv
