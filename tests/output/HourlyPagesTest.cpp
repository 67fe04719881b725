#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageLines.h"
#include "output/HourlyPages.h"
#include "output/ReportPages.h"

namespace {

using outtest::append;
using outtest::blanks;
using outtest::printed;
using outtest::Rec;
using outtest::ReportRun;
using outtest::rj;

// Hour 5 of day 123 of 1988.
void setHour(kv::Run& run) {
  run.clock.IYR = 88;
  run.clock.JDAY = 123;
  run.clock.IHR = 5;
}

std::vector<std::string> hourHeading(const std::string& POLNAM) {
  return {
      Rec('0').at(30, POLNAM + " CONTRIBUTION(MICROGRAMS/M**3) FROM SIGNIFICANT POINT SOURCES " +
                          blanks(5) + "88/ 123 : HOUR  5"),
      Rec(), Rec()};
}

struct BandCase {
  int NSIGP;
  std::vector<std::pair<int, int>> bands;  // first and last rank of each page's band
};

class HourlyBands : public ::testing::TestWithParam<BandCase> {};

// Only the band that reaches NSIGP has the totals; every further band starts a page with the
// titles and the heading again.
TEST_P(HourlyBands, PagesFollowTheBandTable) {
  const BandCase& c = GetParam();
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setTitles(run);
  outtest::setReceptors(run, 2);
  outtest::setContributions(run, run.results.CONTR, c.NSIGP);
  setHour(run);
  run.config.IOPT(12) = 1;
  run.config.IOPT(13) = 1;
  run.config.IOPT(14) = 1;
  run.results.TOTALL(1) = 12.5E-6f;
  run.results.TOTALL(2) = kv::kNotEvaluated;
  kv::printHourlyPages(run, run.units.print);

  // The marker overflows its total column.
  const std::vector<std::string> totals = {"     9.876    12.500", "     9.876**********"};
  std::vector<std::string> expected;
  for (auto [first, last] : c.bands) {
    append(expected, outtest::titleRecords());
    append(expected, hourHeading("SO2 "));
    append(expected, outtest::bandRecords(first, last, last == c.NSIGP, true, 2, totals));
  }
  EXPECT_EQ(r.report(), printed(expected));
}

INSTANTIATE_TEST_SUITE_P(Nsigp, HourlyBands,
                         ::testing::Values(BandCase{1, {{1, 1}}}, BandCase{10, {{1, 10}}},
                                           BandCase{11, {{1, 10}, {11, 11}}},
                                           BandCase{20, {{1, 10}, {11, 20}}},
                                           BandCase{21, {{1, 10}, {11, 20}, {21, 21}}},
                                           BandCase{25, {{1, 10}, {11, 20}, {21, 25}}}));

// With twelve sources the final heights take two lines, each with its label, under one line of
// column numbers.
TEST(HourlyPages, WeatherAndFinalHeightLines) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setTitles(run);
  outtest::setReceptors(run, 1);
  outtest::setContributions(run, run.results.CONTR, 1);
  setHour(run);
  run.sources.NPT = 12;
  for (int i = 1; i <= 12; ++i) {
    run.plume.HFIN(i) = 100.0f + 0.25f * static_cast<float>(i);
    run.plume.XFIN(i) = 0.125f * static_cast<float>(i);
  }
  run.day.THETA(5) = 247.5f;
  run.day.QU(5) = 3.25f;
  run.day.QHL(5) = 850.0f;
  run.day.TEMP(5) = 288.15f;
  run.day.IKST(5) = 4;
  run.config.IOPT(14) = 1;
  run.results.TOTALL(1) = 30.25E-6f;
  kv::printHourlyPages(run, run.units.print);

  std::string columns, heights1, heights2, dist1, dist2;
  for (int i = 1; i <= 10; ++i) columns += rj(11, i);
  const char* h[12] = {"100.25", "100.50", "100.75", "101.00", "101.25", "101.50",
                       "101.75", "102.00", "102.25", "102.50", "102.75", "103.00"};
  const char* x[12] = {"0.125", "0.250", "0.375", "0.500", "0.625", "0.750",
                       "0.875", "1.000", "1.125", "1.250", "1.375", "1.500"};
  for (int i = 0; i < 10; ++i) heights1 += rj(11, h[i]), dist1 += rj(11, x[i]);
  for (int i = 10; i < 12; ++i) heights2 += rj(11, h[i]), dist2 += rj(11, x[i]);

  std::vector<std::string> expected = outtest::titleRecords();
  append(expected, hourHeading("SO2 "));
  append(expected, {Rec().at(2, "HOUR   THETA    SPEED   MIXING   TEMP   STABILITY"),
                    Rec().at(9, "(DEG)    (M/S) HEIGHT(M)   (K)     CLASS"), Rec(),
                    Rec().at(3, " 5   247.50     3.25   850.00   288.15      4"), Rec(), Rec(),
                    Rec().at(14, columns), Rec().at(2, "FINAL HT (M) ").at(15, heights1),
                    Rec().at(2, "FINAL HT (M) ").at(15, heights2),
                    Rec().at(2, "DIST FIN HT (KM)").at(18, dist1),
                    Rec().at(2, "DIST FIN HT (KM)").at(18, dist2)});
  append(expected, outtest::bandRecords(1, 1, true, true, 1, {"     9.876    30.250"}));
  EXPECT_EQ(r.report(), printed(expected));
}

// Receptor IR of outtest::setReceptors on a summary line, with its two totals and its rank.
std::string summaryLine(int IR, const std::string& signif, const std::string& all, int rank) {
  const char* x[4] = {"1.50", "3.00", "4.50", "6.00"};
  const char* y[4] = {"-0.25", "-0.50", "-0.75", "-1.00"};
  const char* zg[4] = {"101.0", "102.0", "103.0", "104.0"};
  const size_t k = static_cast<size_t>(IR - 1);
  return Rec().at(2, rj(8, IR) + "    " + rj(4, "R" + std::to_string(IR)) + "EAST" + rj(10, x[k]) +
                         rj(10, y[k]) + rj(12, "2.0") + rj(20, zg[k]) + rj(15, signif) +
                         rj(15, all) + rj(15, rank));
}

// The marker ranks first and prints as asterisks; equal totals rank in receptor order.
TEST(HourlyPages, SummaryPageRanksTheTotals) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setTitles(run);
  outtest::setReceptors(run, 4);
  setHour(run);
  run.config.IOPT(11) = 1;
  run.config.IOPT(15) = 1;
  run.config.IOPT(16) = 1;
  const float totals[4] = {5.0E-6f, kv::kNotEvaluated, 5.0E-6f, 7.0E-6f};
  for (int IR = 1; IR <= 4; ++IR) {
    run.results.TOTALL(IR) = totals[IR - 1];
    run.results.CONTR(IR, 26) = 1.0E-6f * static_cast<float>(IR);
  }
  kv::printHourlyPages(run, run.units.print);

  std::vector<std::string> expected = outtest::titleRecords();
  append(expected, {Rec('0').at(25, "SO2  SUMMARY CONCENTRATION TABLE(MICROGRAMS/M**3) " +
                                        blanks(5) + "88/ 123 : HOUR  5"),
                    Rec()});
  append(expected, outtest::summaryHeading());
  append(expected,
         {summaryLine(1, "1.0000", "5.0000", 3), summaryLine(2, "2.0000", outtest::stars(15), 1),
          summaryLine(3, "3.0000", "5.0000", 4), summaryLine(4, "4.0000", "7.0000", 2)});
  EXPECT_EQ(r.report(), printed(expected));
  const int ranks[4] = {3, 1, 4, 2};
  kv::ReceptorRanks IRANK;
  kv::rankReceptors(run.results.TOTALL.first(4), IRANK);
  for (int IR = 1; IR <= 4; ++IR) EXPECT_EQ(IRANK(IR), ranks[IR - 1]);
}

// Valley pages name the wind direction of the direction number in IHR instead of date and hour,
// and the summary heading has no empty line after it.
TEST(HourlyPages, ValleyHeadingsShowTheWindDirection) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setTitles(run);
  outtest::setReceptors(run, 1);
  outtest::setContributions(run, run.results.CONTR, 1);
  run.config.IPOL = 4;
  run.config.IOPT(27) = 1;
  for (int k : {12, 13, 15, 16}) run.config.IOPT(k) = 1;
  run.clock.IHR = 3;
  run.met.WDIR(3) = 270.0f;
  run.results.TOTALL(1) = 4.5E-6f;
  run.results.CONTR(1, 26) = 4.5E-6f;
  kv::printHourlyPages(run, run.units.print);

  std::vector<std::string> expected = outtest::titleRecords();
  expected.push_back(Rec('0')
                         .at(5, "VALLEY:")
                         .at(14,
                             "PART 24-HR AVERAGE CONTRIBUTION "
                             "(MICROGRAMS/M**3) FROM SIGNIFICANT POINT "
                             "SOURCES      (WIND DIRECTION (DEG) = "
                             "270.0)"));
  append(expected, outtest::bandRecords(1, 1, true, true, 1, {"     4.500     4.500"}));
  append(expected, outtest::titleRecords());
  expected.push_back(Rec('0')
                         .at(9, "VALLEY:")
                         .at(19,
                             "PART 24-HR AVERAGE SUMMARY CONCENTRATION "
                             "TABLE (MICROGRAMS/M**3)      (WIND "
                             "DIRECTION (DEG) = 270.0)"));
  append(expected, outtest::summaryHeading());
  expected.push_back(summaryLine(1, "4.5000", "4.5000", 1));
  EXPECT_EQ(r.report(), printed(expected));
}

TEST(HourlyPages, BothPagesOffPrintNothing) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 2);
  run.config.IOPT(11) = 1;
  run.config.IOPT(14) = 1;
  kv::printHourlyPages(run, run.units.print);
  EXPECT_EQ(r.report(), "");
}

// Each pair of the hour with plume and receptor both above the mixing height is a line of its
// own; the carriage control of the line is the letter O, single spacing.
TEST(UnreliablePairs, OneLineForEachPair) {
  for (const int times : {0, 1, 3}) {
    SCOPED_TRACE(times);
    ReportRun r;
    kv::printUnreliablePairs(r.run().units.print, times);
    const std::vector<std::string> line(
        static_cast<size_t>(times),
        "OBOTH H AND Z ARE ABOVE THE MIXING HEIGHT SO A RELIABLE COMPUTATION CAN NOT BE MADE.");
    EXPECT_EQ(r.report(), printed(line));
  }
}

}  // namespace
