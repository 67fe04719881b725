#include "output/HourlyPages.h"

#include <algorithm>
#include <array>

#include "output/ReportPages.h"

namespace kv {

namespace {

void contributionHeading(const Run& run, PrintFile& print, std::string_view POLNAM) {
  static const RecordLayout L2(
      "('0',T30,A4,' CONTRIBUTION(MICROGRAMS/M**3) FROM SIGNIFICANT POINT SOURCES ',5X,I2,'/',"
      "I4,' : HOUR ',I2//)");
  static const RecordLayout L3(
      "('0',T5,'VALLEY:',T14,A4,' 24-HR AVERAGE CONTRIBUTION ','(MICROGRAMS/M**3) ',"
      "'FROM SIGNIFICANT POINT SOURCES ',5X,'(WIND DIRECTION (DEG) = ',F5.1,')')");
  const RunClock& clk = run.clock;
  if (run.config.valley()) {
    print.write(L3, {POLNAM, run.met.WDIR(clk.IHR)});
  } else {
    print.write(L2, {POLNAM, clk.IYR, clk.JDAY, clk.IHR});
  }
}

void summaryHeading(const Run& run, PrintFile& print, std::string_view POLNAM) {
  static const RecordLayout L16(
      "('0',T25,A4,' SUMMARY CONCENTRATION TABLE(MICROGRAMS/M**3) ',5X,I2,'/',I4,' : HOUR ',I2/"
      "1X)");
  static const RecordLayout L17(
      "('0',T9,'VALLEY:',T19,A4,' 24-HR AVERAGE SUMMARY ','CONCENTRATION TABLE',"
      "' (MICROGRAMS/M**3) ',5X,'(WIND DIRECTION (DEG) = ',F5.1,')')");
  const RunClock& clk = run.clock;
  if (run.config.valley()) {
    print.write(L17, {POLNAM, run.met.WDIR(clk.IHR)});
  } else {
    print.write(L16, {POLNAM, clk.IYR, clk.JDAY, clk.IHR});
  }
}

void hourMetLines(const Run& run, PrintFile& print) {
  static const RecordLayout L4(
      "(1X,T2,'HOUR   THETA    SPEED   MIXING   TEMP   STABILITY'/1X,T9,"
      "'(DEG)    (M/S) HEIGHT(M)   (K)     CLASS'/1X)");
  static const RecordLayout L5("(1X,T3,I2,4F9.2,6X,I1//)");
  const int32_t IHR = run.clock.IHR;
  const DayMet& d = run.day;
  print.write(L4, {});
  print.write(L5, {IHR, d.THETA(IHR), d.QU(IHR), d.QHL(IHR), d.TEMP(IHR), d.IKST(IHR)});
}

void finalHeightLines(const Run& run, PrintFile& print) {
  static const RecordLayout L6("(13X,10I11)");
  static const RecordLayout L7("(' FINAL HT (M) ',10F11.2)");
  static const RecordLayout L8("(' DIST FIN HT (KM)',10F11.3)");
  static constexpr std::array<int32_t, 10> kColumnNumbers{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const int32_t NPT = run.sources.NPT;
  print.write(L6, {std::span<const int32_t>(kColumnNumbers)});
  print.write(L7, {std::span<const float>(run.plume.HFIN.first(NPT))});
  print.write(L8, {std::span<const float>(run.plume.XFIN.first(NPT))});
}

void contributionPages(const Run& run, PrintFile& print, std::string_view POLNAM) {
  const int32_t NSIGP = run.sources.NSIGP;
  printTitleLines(run, print);
  contributionHeading(run, print, POLNAM);
  if (!run.config.deleteHourlyContributionMet()) hourMetLines(run, print);
  if (!run.config.deleteHourlyContributionRise()) finalHeightLines(run, print);
  for (int32_t first = 1; first <= NSIGP; first += kBandWidth) {
    // Every band after the first is a page of its own, without the weather and heights again.
    if (first > 1) {
      printTitleLines(run, print);
      contributionHeading(run, print, POLNAM);
    }
    const int32_t last = std::min(first + kBandWidth - 1, NSIGP);
    printBand(run, print, run.results.CONTR, run.results.TOTALL, first, last, true);
  }
}

void summaryPage(const Run& run, PrintFile& print, std::string_view POLNAM) {
  printTitleLines(run, print);
  summaryHeading(run, print, POLNAM);
  if (!run.config.deleteHourlySummaryMet()) hourMetLines(run, print);
  if (!run.config.deleteHourlySummaryRise()) finalHeightLines(run, print);
  printSummaryHeading(print);
  ReceptorRanks IRANK;
  rankReceptors(run.results.TOTALL.first(run.receptors.NREC), IRANK);
  printSummaryLines(run, print, run.results.CONTR, run.results.TOTALL, IRANK);
}

}  // namespace

void printHourlyPages(const Run& run, PrintFile& print) {
  const std::string_view POLNAM = pagePollutantName(run.config.IPOL);
  if (!run.config.deleteHourlyContributions()) contributionPages(run, print, POLNAM);
  if (!run.config.deleteHourlySummary()) summaryPage(run, print, POLNAM);
}

void printUnreliablePairs(PrintFile& print, int32_t times) {
  static const RecordLayout kBothAbove(
      "('O','BOTH H AND Z ARE ABOVE THE MIXING HEIGHT SO A RELIABLE COMPUTATION CAN NOT BE "
      "MADE.')");
  for (int32_t k = 0; k < times; ++k) print.write(kBothAbove, {});
}

}  // namespace kv
