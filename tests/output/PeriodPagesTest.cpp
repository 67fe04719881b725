#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PageLines.h"
#include "output/Averaging.h"
#include "output/ConcentrationFiles.h"
#include "output/PeriodPages.h"
#include "support/RunProgram.h"

namespace {

using outtest::append;
using outtest::blanks;
using outtest::printed;
using outtest::Rec;
using outtest::ReportRun;
using outtest::rj;

// The end of an averaging period as the run driver takes it: the sums become averages, then the
// pages, the card images and the averaging-period record.
void endPeriod(kv::Run& run) {
  kv::averagePeriodSums(run);
  kv::printPeriodPages(run, run.units.print);
  if (run.config.IOPT(24) != 0) kv::writeCardImages(run);
  if (run.config.IOPT(23) != 0) kv::writePeriodRecord(run);
}

// Every output of the period switched off: only the division remains.
void quiet(kv::Run& run) {
  run.config.IOPT(17) = 1;
  run.config.IOPT(18) = 1;
  run.config.IOPT(23) = 0;
  run.config.IOPT(24) = 0;
}

struct DivisorCase {
  int NAVG, NCALM, NDIV;
};

// NDIV = max(INT(0.75 NAVG + 0.99), NAVG - NCALM), worked out by hand.
class PeriodDivisor : public ::testing::TestWithParam<DivisorCase> {};

TEST_P(PeriodDivisor, SumsBecomeAveragesAndNothingIsPrinted) {
  const DivisorCase& c = GetParam();
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 2);
  quiet(run);
  run.clock.NAVG = c.NAVG;
  run.met.NCALM = c.NCALM;
  const float sum = 360.0E-6f;
  for (int IR = 1; IR <= 2; ++IR) {
    run.results.PTOTAL(IR) = sum * static_cast<float>(IR);
    for (int J = 1; J <= 26; ++J) run.results.PCONTR(IR, J) = static_cast<float>(J) * 1.0E-6f;
  }
  endPeriod(run);
  const auto D = static_cast<float>(c.NDIV);
  for (int IR = 1; IR <= 2; ++IR) {
    EXPECT_EQ(run.results.PTOTAL(IR), sum * static_cast<float>(IR) / D);
    for (int J = 1; J <= 26; ++J) {
      EXPECT_EQ(run.results.PCONTR(IR, J), static_cast<float>(J) * 1.0E-6f / D);
    }
  }
  EXPECT_EQ(r.report(), "");
}

INSTANTIATE_TEST_SUITE_P(Calms, PeriodDivisor,
                         ::testing::Values(DivisorCase{24, 0, 24}, DivisorCase{24, 4, 20},
                                           DivisorCase{24, 5, 19}, DivisorCase{24, 7, 18},
                                           DivisorCase{24, 10, 18}, DivisorCase{8, 1, 7},
                                           DivisorCase{8, 3, 6}, DivisorCase{3, 1, 3},
                                           DivisorCase{1, 1, 1}, DivisorCase{12, 5, 9}));

// A 24-hour period of day 123 that began at hour 7.
void setPeriod(kv::Run& run) {
  run.clock.IYR = 88;
  run.clock.JDAY = 123;
  run.clock.IPSTRT = 7;
  run.clock.NAVG = 24;
}

std::vector<std::string> periodHeading() {
  return {Rec('0').at(22,
                      "24-HOUR AVERAGE SO2  CONTRIBUTION(MICROGRAMS/M**3) FROM SIGNIFICANT "
                      "POINT SOURCES" +
                          blanks(5) + "88/123  START HOUR:  7"),
          Rec(), Rec().at(5, "RANK")};
}

struct BandCase {
  int NSIGP;
  std::vector<std::pair<int, int>> bands;
};

class PeriodBands : public ::testing::TestWithParam<BandCase> {};

// Every page, the first too, starts with the titles and the heading whose last line carries
// "RANK" for the rank numbers to overprint.
TEST_P(PeriodBands, PagesFollowTheBandTable) {
  const BandCase& c = GetParam();
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setTitles(run);
  outtest::setReceptors(run, 2);
  setPeriod(run);
  quiet(run);
  run.config.IOPT(17) = 0;
  // The sums of 24 hours: each average is what the band records expect.
  outtest::setContributions(run, run.results.PCONTR, c.NSIGP);
  for (int IR = 1; IR <= 2; ++IR) {
    for (int J = 1; J <= 26; ++J) run.results.PCONTR(IR, J) *= 24.0f;
  }
  run.results.PTOTAL(1) = 24.0f * 12.5E-6f;
  run.results.PTOTAL(2) = kv::kNotEvaluated;
  endPeriod(run);

  const std::vector<std::string> totals = {"     9.876    12.500", "     9.876**********"};
  std::vector<std::string> expected;
  for (auto [first, last] : c.bands) {
    append(expected, outtest::titleRecords());
    append(expected, periodHeading());
    append(expected, outtest::bandRecords(first, last, last == c.NSIGP, false, 2, totals));
  }
  EXPECT_EQ(r.report(), printed(expected));
}

INSTANTIATE_TEST_SUITE_P(Nsigp, PeriodBands,
                         ::testing::Values(BandCase{10, {{1, 10}}},
                                           BandCase{11, {{1, 10}, {11, 11}}},
                                           BandCase{12, {{1, 10}, {11, 12}}},
                                           BandCase{20, {{1, 10}, {11, 20}}},
                                           BandCase{21, {{1, 10}, {11, 20}, {21, 21}}}));

// A 24-hour period with 7 calm hours (divisor 18) of NREC receptors whose only output is the
// summary page.
void summaryOnly(kv::Run& run, int NREC) {
  outtest::setTitles(run);
  outtest::setReceptors(run, NREC);
  setPeriod(run);
  quiet(run);
  run.config.IOPT(18) = 0;
  run.met.NCALM = 7;
}

// Period averages of 24 hours with 7 calm hours (divisor 18): receptors 1 and 3 equal, receptor
// 2 the marker, which ranks first and prints as asterisks.
TEST(PeriodPages, SummaryPageRanksTheAverages) {
  ReportRun r;
  kv::Run& run = r.run();
  summaryOnly(run, 4);
  const float sums[4] = {18 * 2.5E-6f, kv::kNotEvaluated, 18 * 2.5E-6f, 18 * 4.0E-6f};
  for (int IR = 1; IR <= 4; ++IR) {
    run.results.PTOTAL(IR) = sums[IR - 1];
    run.results.PCONTR(IR, 26) = 18 * 1.0E-6f;
  }
  endPeriod(run);

  std::vector<std::string> expected = outtest::titleRecords();
  append(expected, {Rec('0').at(25,
                                "24-HOUR AVERAGE SO2  SUMMARY CONCENTRATION "
                                "TABLE(MICROGRAMS/M**3)" +
                                    blanks(5) + "88/123  START HOUR:  7"),
                    Rec(), Rec()});
  append(expected, outtest::summaryHeading());
  const char* x[4] = {"1.50", "3.00", "4.50", "6.00"};
  const char* y[4] = {"-0.25", "-0.50", "-0.75", "-1.00"};
  const char* zg[4] = {"101.0", "102.0", "103.0", "104.0"};
  const char* all[4] = {"2.5000", "***************", "2.5000", "4.0000"};
  const int rank[4] = {3, 1, 4, 2};
  for (size_t k = 0; k < 4; ++k) {
    const int IR = static_cast<int>(k) + 1;
    expected.push_back(Rec().at(2, rj(8, IR) + "    " + rj(4, "R" + std::to_string(IR)) + "EAST" +
                                       rj(10, x[k]) + rj(10, y[k]) + rj(12, "2.0") + rj(20, zg[k]) +
                                       rj(15, "1.0000") + rj(15, all[k]) + rj(15, rank[k])));
  }
  EXPECT_EQ(r.report(), printed(expected));
}

// The pages only print: printed twice from the same averages, into two print files, they are
// the same pages, and the averages are still what the division left (a printer that divided
// again would print 1/18 of them the second time).
TEST(PeriodPages, PrintingChangesNothing) {
  ReportRun r;
  kv::Run& run = r.run();
  summaryOnly(run, 2);
  run.results.PTOTAL(1) = 18 * 2.5E-6f;
  run.results.PTOTAL(2) = 18 * 4.0E-6f;
  kv::averagePeriodSums(run);
  auto pages = [&] {
    std::FILE* f = std::tmpfile();
    {
      kv::PrintFile print(f);
      kv::printPeriodPages(run, print);
      print.finish();
    }
    std::rewind(f);
    std::string bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(f);
    return bytes;
  };
  const std::string once = pages();
  EXPECT_EQ(pages(), once);
  EXPECT_NE(once.find("2.5000"), std::string::npos);
  EXPECT_NE(once.find("4.0000"), std::string::npos);
  EXPECT_EQ(run.results.PTOTAL(1), 18 * 2.5E-6f / 18.0f);
}

// Receptor 7 at east 1.5, north -2.25, 0 m above ground at elevation 350, with a one-hour average
// of 1.23E-5 g/m3: the card holds "CNTL", 1.500, -2.250 and 12.300 in columns 6-35, 7 in 56-59,
// 0.0 in 60-69 and 350.0 in 70-79. The report echoes it single-spaced, its "C" taken as carriage
// control. The unit 13 record follows: day, start hour, the averages.
TEST(PeriodPages, CardImageAndPeriodRecord) {
  const auto dir = kvtest::scratchDir("period-cards");
  ReportRun r;
  kv::Run& run = r.run();
  run.units.setArguments({(dir / "cards.txt").string(), (dir / "period.bin").string()});
  outtest::setReceptors(run, 7);
  setPeriod(run);
  run.clock.NAVG = 1;
  quiet(run);
  run.config.IOPT(23) = 1;
  run.config.IOPT(24) = 1;
  auto& rec = run.receptors.rec(7);
  rec.XR = 1.5f;
  rec.YR = -2.25f;
  rec.ZR = 0.0f;
  rec.ZG = 350.0f;
  for (int IR = 1; IR <= 6; ++IR) run.results.PTOTAL(IR) = 0.0f;
  run.results.PTOTAL(2) = kv::kNotEvaluated;
  run.results.PTOTAL(7) = 1.23E-5f;
  endPeriod(run);
  run.units.output(13).end();

  const std::string card7 =
      "CNTL      1.500    -2.250    12.300" + blanks(20) + "   7       0.0     350.0";
  ASSERT_EQ(card7.size(), 79u);
  std::string cards, echo;
  for (int IR = 1; IR <= 7; ++IR) {
    std::string c;
    if (IR == 7) {
      c = card7;
    } else {
      const char* x[6] = {"1.500", "3.000", "4.500", "6.000", "7.500", "9.000"};
      const char* y[6] = {"-0.250", "-0.500", "-0.750", "-1.000", "-1.250", "-1.500"};
      const size_t k = static_cast<size_t>(IR - 1);
      // The marker overflows the average's field.
      c = "CNTL " + rj(10, x[k]) + rj(10, y[k]) + (IR == 2 ? "**********" : "     0.000") +
          blanks(20) + rj(4, IR) + "       2.0" + rj(10, std::to_string(100 + IR) + ".0");
    }
    cards += c + "\r\n";
    echo += c.substr(1) + "\r\n";
  }
  EXPECT_EQ(r.report(), echo);
  EXPECT_EQ(kvtest::readFile(dir / "cards.txt"), cards);

  kv::RecordFile f;
  f.openRead((dir / "period.bin").string(), 13);
  kv::RecordBuffer b;
  ASSERT_TRUE(f.read(b));
  EXPECT_EQ(b.remaining(), 8u + 4u * 7u);
  EXPECT_EQ(b.getInt(), 123);
  EXPECT_EQ(b.getInt(), 7);
  float avg[7];
  b.get(std::span<float>(avg));
  EXPECT_EQ(avg[1], kv::kNotEvaluated);
  EXPECT_EQ(avg[6], 1.23E-5f);
  EXPECT_FALSE(f.read(b));
}

// The marker divided by a 24-hour divisor is still written as a number, about 4.2E29.
TEST(PeriodPages, MarkerIsDividedLikeAnyAverage) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 1);
  quiet(run);
  run.clock.NAVG = 24;
  run.results.PTOTAL(1) = kv::kNotEvaluated;
  endPeriod(run);
  EXPECT_EQ(run.results.PTOTAL(1), kv::kNotEvaluated / 24.0f);
  EXPECT_NEAR(run.results.PTOTAL(1), 4.1666E29f, 1.0E25f);
}

}  // namespace
