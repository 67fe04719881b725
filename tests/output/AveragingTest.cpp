#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageLines.h"
#include "output/Averaging.h"

namespace {

using outtest::append;
using outtest::blanks;
using outtest::printed;
using outtest::Rec;
using outtest::ReportRun;
using outtest::rj;

// Averaging times 1, 3, 8, 24 and NAV5 (NHI5 5 unless NAV5 is 0, 1, 3, 8 or 24).
void setAveragingTimes(kv::Run& run, int NAV5) {
  const int t[5] = {1, 3, 8, 24, NAV5};
  for (int k = 1; k <= 5; ++k) run.config.IAVT(k) = t[k - 1];
  run.config.NHI5 = (NAV5 == 0 || NAV5 == 1 || NAV5 == 3 || NAV5 == 8 || NAV5 == 24) ? 4 : 5;
  run.config.NAV5 = NAV5;
}

// One hour of day JDAY 5 at hour of day IHR with `value` at every receptor, the wind from WD.
void hour(kv::Run& run, int IHR, float value, bool calm = false, int IFV = 0, float WD = 0) {
  run.clock.JDAY = 5;
  run.clock.IHR = IHR;
  kv::Hour h;
  h.met.ICALM = calm ? 1 : 0;
  h.met.WD = WD;
  run.day.IFV(IHR) = IFV;
  for (int J = 1; J <= run.receptors.NREC; ++J) run.results.TOTALL(J) = value;
  kv::accumulateHour(run, h);
}

TEST(Averaging, ThreeHoursGiveTheirMeanWithTheStampOfTheThird) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 1);
  setAveragingTimes(run, 0);
  hour(run, 1, 10.0f);
  hour(run, 2, 20.0f);
  hour(run, 3, 30.0f);
  const auto& av = run.averages;
  EXPECT_EQ(av.HI5V(1, 1, 2), 20.0f);  // (10 + 20 + 30) / 3
  EXPECT_EQ(av.HI5D(1, 1, 2), 5);
  EXPECT_EQ(av.HI5H(1, 1, 2), 3);
  EXPECT_EQ(av.HI5V(2, 1, 2), 0.0f);
  EXPECT_EQ(av.SUMAV(1, 2), 0.0f);
  // The 1-hour table holds every hour, highest first.
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(av.HI5V(n, 1, 1), 10.0f * static_cast<float>(4 - n));
    EXPECT_EQ(av.HI5H(n, 1, 1), 4 - n);
  }
  EXPECT_EQ(av.HI5H(4, 1, 1), 0);
  EXPECT_EQ(av.PORSUM(1), 60.0f);
  // The 8-hour block is still running.
  EXPECT_EQ(av.SUMAV(1, 3), 60.0f);
  EXPECT_EQ(av.N8, 3);
}

TEST(Averaging, EqualValuesEnterBehindAndTheFifthKeepsItsPlace) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 1);
  setAveragingTimes(run, 0);
  auto& av = run.averages;
  auto offer = [&](float A, int day, int IHR) {
    av.SUMAV(1, 1) = A;
    av.JDHI = day;
    run.clock.IHR = IHR;
    kv::updateHighFive(run, 1);
    EXPECT_EQ(av.SUMAV(1, 1), 0.0f);
  };
  offer(30, 1, 1);
  offer(50, 1, 2);
  offer(10, 1, 3);
  offer(40, 1, 4);
  offer(20, 1, 5);
  offer(40, 2, 6);  // equal to the second: enters at rank 3
  offer(20, 2, 7);  // equal to the fifth (now 20 of hour 5): does not enter
  offer(5, 2, 8);
  const float v[5] = {50, 40, 40, 30, 20};
  const int d[5] = {1, 1, 2, 1, 1};
  const int h[5] = {2, 4, 6, 1, 5};
  for (int n = 1; n <= 5; ++n) {
    EXPECT_EQ(av.HI5V(n, 1, 1), v[n - 1]) << n;
    EXPECT_EQ(av.HI5D(n, 1, 1), d[n - 1]) << n;
    EXPECT_EQ(av.HI5H(n, 1, 1), h[n - 1]) << n;
  }
}

struct BlockCase {
  int K;       // averaging-time slot
  int length;  // hours of the block
  int NAV5;
  int calm;     // calm hours, the first of the block
  int divisor;  // worked out by hand: non-calm hours, at least 3, 6, 18 or NMINU
};

class BlockDivisor : public ::testing::TestWithParam<BlockCase> {};

// Every hour gives 3 g/m3, so the block average is 3 x length / divisor; a calm hour in the
// block adds 100 to the stored hour.
TEST_P(BlockDivisor, CalmHoursLowerTheDivisorDownToItsFloor) {
  const BlockCase& c = GetParam();
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 2);
  setAveragingTimes(run, c.NAV5);
  run.config.IOPT(26) = 1;
  for (int h = 1; h <= c.length; ++h) hour(run, h, 3.0f, h <= c.calm);
  const auto& av = run.averages;
  for (int J = 1; J <= 2; ++J) {
    EXPECT_EQ(av.HI5V(1, J, c.K), static_cast<float>(3 * c.length) / static_cast<float>(c.divisor));
    EXPECT_EQ(av.HI5D(1, J, c.K), 5);
    EXPECT_EQ(av.HI5H(1, J, c.K), c.length + (c.calm > 0 ? 100 : 0));
    EXPECT_EQ(av.SUMAV(J, c.K), 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockDivisor,
                         ::testing::Values(BlockCase{2, 3, 0, 1, 3}, BlockCase{2, 3, 0, 3, 3},
                                           BlockCase{3, 8, 0, 0, 8}, BlockCase{3, 8, 0, 1, 7},
                                           BlockCase{3, 8, 0, 3, 6}, BlockCase{3, 8, 0, 5, 6},
                                           BlockCase{4, 24, 0, 4, 20}, BlockCase{4, 24, 0, 10, 18},
                                           BlockCase{5, 12, 12, 2, 10}, BlockCase{5, 12, 12, 5, 9},
                                           BlockCase{5, 12, 12, 12, 9}, BlockCase{5, 2, 2, 2, 2},
                                           BlockCase{5, 5, 5, 5, 4}));

// A run that starts at hour 7 ends its 3-hour blocks at hours 9 and 12 and its 8-hour block at
// hour 14: blocks count hours processed, not hours of the day.
TEST(Averaging, BlocksCountHoursProcessed) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 1);
  setAveragingTimes(run, 0);
  for (int k = 1; k <= 8; ++k) hour(run, 6 + k, static_cast<float>(k));
  const auto& av = run.averages;
  EXPECT_EQ(av.HI5V(1, 1, 2), 5.0f);  // (4 + 5 + 6) / 3
  EXPECT_EQ(av.HI5H(1, 1, 2), 12);
  EXPECT_EQ(av.HI5V(2, 1, 2), 2.0f);  // (1 + 2 + 3) / 3
  EXPECT_EQ(av.HI5H(2, 1, 2), 9);
  EXPECT_EQ(av.HI5V(1, 1, 3), 4.5f);  // 36 / 8
  EXPECT_EQ(av.HI5H(1, 1, 3), 14);
  EXPECT_EQ(av.N3, 2);
  EXPECT_EQ(av.N8, 0);
  EXPECT_EQ(av.N24, 8);
}

// NAV5 = 8 is one of the standard times: no fifth table and no fifth running sum.
TEST(Averaging, StandardNav5KeepsNoFifthSum) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 1);
  setAveragingTimes(run, 8);
  for (int h = 1; h <= 8; ++h) hour(run, h, 2.0f);
  EXPECT_EQ(run.averages.SUMAV(1, 5), 0.0f);
  EXPECT_EQ(run.averages.HI5V(1, 1, 5), 0.0f);
  EXPECT_EQ(run.averages.NU, 0);
  EXPECT_EQ(run.averages.HI5V(1, 1, 3), 2.0f);
}

TEST(Averaging, ZeroHoursLeaveZeroEntries) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 1);
  setAveragingTimes(run, 12);
  for (int h = 1; h <= 24; ++h) hour(run, h, 0.0f);
  for (int k = 1; k <= 5; ++k) {
    for (int n = 1; n <= 5; ++n) {
      EXPECT_EQ(run.averages.HI5V(n, 1, k), 0.0f);
      EXPECT_EQ(run.averages.HI5D(n, 1, k), 0);
      EXPECT_EQ(run.averages.HI5H(n, 1, k), 0);
    }
  }
}

struct CarryCase {
  int IOPT19, IOPT26;
  int IFVPRV;    // after the hour
  float PORSUM;  // after the hour
};

class FlowVectorCarry : public ::testing::TestWithParam<CarryCase> {};

// The calm test of the next hour needs this hour's flow vector even when no tables are kept.
TEST_P(FlowVectorCarry, PreviousFlowVectorIsCarried) {
  const CarryCase& c = GetParam();
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 1);
  if (c.IOPT19 != 1) setAveragingTimes(run, 0);
  run.config.IOPT(19) = c.IOPT19;
  run.config.IOPT(26) = c.IOPT26;
  run.met.IFVPRV = 9999;
  hour(run, 4, 7.0f, false, 37);
  EXPECT_EQ(run.met.IFVPRV, c.IFVPRV);
  EXPECT_EQ(run.averages.PORSUM(1), c.PORSUM);
  EXPECT_EQ(run.averages.HI5V(1, 1, 1), c.IOPT19 == 1 ? 0.0f : 7.0f);
}

INSTANTIATE_TEST_SUITE_P(Options, FlowVectorCarry,
                         ::testing::Values(CarryCase{0, 0, 37, 7.0f}, CarryCase{0, 1, 37, 7.0f},
                                           CarryCase{1, 1, 37, 7.0f}, CarryCase{1, 0, 9999, 0.0f}));

struct RecordCase {
  int IOPT26, NHRS, NCALMR, divisor;
};

class PeriodOfRecordDivisor : public ::testing::TestWithParam<RecordCase> {};

TEST_P(PeriodOfRecordDivisor, CalmHoursLowerTheDivisor) {
  const RecordCase& c = GetParam();
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 1);
  run.config.IOPT(26) = c.IOPT26;
  run.averages.NHRS = c.NHRS;
  run.met.NCALMR = c.NCALMR;
  run.averages.PORSUM(1) = 1368.0f;
  kv::averagePeriodOfRecord(run);
  kv::printPeriodOfRecord(run, run.units.print);
  EXPECT_EQ(run.averages.PORSUM(1), 1368.0f / static_cast<float>(c.divisor));
}

INSTANTIATE_TEST_SUITE_P(Calms, PeriodOfRecordDivisor,
                         ::testing::Values(RecordCase{0, 24, 0, 24}, RecordCase{1, 24, 10, 18},
                                           RecordCase{1, 24, 4, 20}, RecordCase{1, 48, 10, 38},
                                           RecordCase{1, 8, 5, 6},
                                           // Every hour of a long run calm: divided by 1.
                                           RecordCase{1, 30, 30, 1}));

// Three receptors averaging 2.00, 5.00 and 5.00 micrograms over 24 hours with 10 calm ones
// (divisor 18): the tie goes to receptor 2.
TEST(Averaging, PeriodOfRecordTable) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setTitles(run);
  outtest::setReceptors(run, 3);
  run.config.IOPT(26) = 1;
  run.config.STDAY = 1.0f;
  run.config.STHR = 1.0f;
  run.met.DAYEND = 123.0f;
  run.clock.IPEND = 24;
  run.averages.NHRS = 24;
  run.met.NCALMR = 10;
  const float avg[3] = {2.0E-6f, 5.0E-6f, 5.0E-6f};
  for (int J = 1; J <= 3; ++J) run.averages.PORSUM(J) = avg[J - 1] * 18.0f;
  run.receptors.rec(3).RFLAG[1] = '*';  // left over from elsewhere: cleared, never printed
  kv::averagePeriodOfRecord(run);
  kv::printPeriodOfRecord(run, run.units.print);

  std::vector<std::string> expected = {Rec('0').at(30, "KESTRAVON (DATED 92290)"),
                                       Rec(),
                                       Rec().at(2, "FIRST TITLE CARD").at(81, "X"),
                                       Rec().at(2, "SECOND TITLE CARD"),
                                       Rec().at(2, "THIRD TITLE"),
                                       Rec().at(98, "# CALMS FOR PERIOD:   10")};
  append(expected,
         {Rec('0').at(9, "      RECEPTORS"), Rec(),
          Rec()
              .at(2,
                  "RECEPTOR    IDENTIFICATION  EAST     NORTH     RECEPTOR HT     RECEPTOR "
                  "GROUND LEVEL")
              .at(99, "AVG CONC FOR PERIOD"),
          Rec()
              .at(30, "COORD")
              .at(39, "COORD  ABV LOCAL GRD LVL       ELEVATION")
              .at(94, "DAY  1.HR 1. TO DAY123.HR24."),
          Rec()
              .at(31, "(USER UNITS)        (METERS)         (USER HT UNITS)")
              .at(100, "(MICROGRAMS/M**3)"),
          Rec()});
  const char* x[3] = {"1.50", "3.00", "4.50"};
  const char* y[3] = {"-0.25", "-0.50", "-0.75"};
  const char* conc[3] = {"2.00", "5.00", "5.00"};
  for (size_t k = 0; k < 3; ++k) {
    const int J = static_cast<int>(k) + 1;
    expected.push_back(Rec()
                           .at(3, rj(3, J) + blanks(10) + rj(4, "R" + std::to_string(J)) + "EAST" +
                                      blanks(5) + rj(8, x[k]) + "  " + rj(8, y[k]) + rj(10, "2.0") +
                                      rj(20, std::to_string(100 + J) + ".0"))
                           .at(110, (J == 2 ? "*" : " ") + rj(7, conc[k])));
  }
  EXPECT_EQ(r.report(), printed(expected));
  for (int J = 1; J <= 3; ++J) {
    EXPECT_EQ(run.receptors.rec(J).RFLAG[0], ' ');
    EXPECT_EQ(run.receptors.rec(J).RFLAG[1], ' ');
  }
  EXPECT_EQ(run.averages.HREND, 24.0f);
}

struct Entry {
  std::string value;  // as printed, F9.2
  char cflag;
  std::string stamp;  // "(day,hr)" or "(dir)"
};

// A five-highest row: receptor, position, then the five entries; the first two carry the
// receptor's two flag columns.
std::string highFiveRow(int J, const std::string& x, const std::string& y, const char* flags,
                        const std::vector<Entry>& e, bool valley) {
  std::string s = "  " + rj(3, J) + "(" + rj(7, x) + "," + rj(7, y) + ")";
  for (size_t n = 0; n < 5; ++n) {
    const std::string lead = n < 2 ? blanks(valley ? 3 : 1) + flags[n] : blanks(valley ? 4 : 2);
    s += lead + rj(9, e[n].value) + e[n].cflag + " " + e[n].stamp;
  }
  return Rec().at(2, s);
}

std::vector<std::string> columnLine(const std::string& label) {
  return {Rec().at(3, label).at(38, "1").at(59, "2").at(80, "3").at(101, "4").at(122, "5"), Rec()};
}

std::vector<std::string> plainHeading(const std::string& hours) {
  std::vector<std::string> h = {
      Rec('0').at(
          41, "FIVE HIGHEST " + hours + "-HOUR S02  CONCENTRATIONS((ENDING ON JULIAN DAY, HOUR)"),
      Rec().at(55, "(MICROGRAMS/M**3)"), Rec()};
  append(h, columnLine("RECEPTOR "));
  return h;
}

const Entry kEmpty{"0.00", ' ', "(  0, 0)"};

// Two receptors; the 1-hour table has receptor 2 highest in rank 1 and receptor 1 in rank 2, so
// the two "*" marks fall on different rows. The other tables are empty: both marks on receptor 1.
TEST(Averaging, HighFiveTablesPlain) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 2);
  setAveragingTimes(run, 0);
  auto& av = run.averages;
  const float v1[5] = {12.5E-6f, 10.25E-6f, 3.0E-6f, 0, 0};
  const float v2[5] = {20.0E-6f, 1.5E-6f, 0, 0, 0};
  for (int n = 1; n <= 5; ++n) {
    av.HI5V(n, 1, 1) = v1[n - 1];
    av.HI5D(n, 1, 1) = v1[n - 1] > 0 ? 123 : 0;
    av.HI5H(n, 1, 1) = v1[n - 1] > 0 ? n + 20 : 0;
    av.HI5V(n, 2, 1) = v2[n - 1];
    av.HI5D(n, 2, 1) = v2[n - 1] > 0 ? 7 : 0;
    av.HI5H(n, 2, 1) = v2[n - 1] > 0 ? n : 0;
  }
  kv::printHighFiveTables(run, run.units.print);

  std::vector<std::string> expected = plainHeading(" 1");
  expected.push_back(highFiveRow(1, "1.50", "-0.25", " *",
                                 {{"12.50", ' ', "(123,21)"},
                                  {"10.25", ' ', "(123,22)"},
                                  {"3.00", ' ', "(123,23)"},
                                  kEmpty,
                                  kEmpty},
                                 false));
  expected.push_back(highFiveRow(
      2, "3.00", "-0.50", "* ",
      {{"20.00", ' ', "(  7, 1)"}, {"1.50", ' ', "(  7, 2)"}, kEmpty, kEmpty, kEmpty}, false));
  for (const char* hours : {" 3", " 8", "24"}) {
    append(expected, plainHeading(hours));
    expected.push_back(
        highFiveRow(1, "1.50", "-0.25", "**", {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}, false));
    expected.push_back(
        highFiveRow(2, "3.00", "-0.50", "  ", {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}, false));
  }
  EXPECT_EQ(r.report(), printed(expected));
  EXPECT_EQ(run.receptors.rec(1).RFLAG[0], ' ');
  EXPECT_EQ(run.receptors.rec(1).RFLAG[1], ' ');
  EXPECT_EQ(run.receptors.rec(2).RFLAG[0], ' ');
}

// With calm processing the 3-hour table starts a page, names the C-flags and shows "C" after
// each value whose block held a calm hour, and its hour without the 100 that the stored hour
// keeps: printing changes nothing. The 1-hour table keeps the plain heading.
TEST(Averaging, HighFiveTablesWithCalms) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 1);
  setAveragingTimes(run, 0);
  run.config.NHI5 = 2;  // only the first two tables, to keep the lines few
  run.config.IOPT(26) = 1;
  run.config.IPOL = 4;
  run.clock.JDAY = 5;
  // Hours 1-3 (hour 2 calm) average 4.5 micrograms; hours 4-6 average 6.25, none calm.
  const float h[6] = {3.0E-6f, 4.5E-6f, 6.0E-6f, 6.25E-6f, 6.25E-6f, 6.25E-6f};
  for (int k = 1; k <= 6; ++k) hour(run, k, h[k - 1], k == 2);
  EXPECT_EQ(run.averages.HI5H(2, 1, 2), 103);
  kv::printHighFiveTables(run, run.units.print);
  EXPECT_EQ(run.averages.HI5H(2, 1, 2), 103);
  EXPECT_EQ(run.averages.HI5H(1, 1, 2), 6);

  std::vector<std::string> expected = {
      Rec('0').at(41, "FIVE HIGHEST  1-HOUR PART CONCENTRATIONS((ENDING ON JULIAN DAY, HOUR)"),
      Rec().at(55, "(MICROGRAMS/M**3)"), Rec()};
  append(expected, columnLine("RECEPTOR "));
  expected.push_back(highFiveRow(1, "1.50", "-0.25", "**",
                                 {{"6.25", ' ', "(  5, 4)"},
                                  {"6.25", ' ', "(  5, 5)"},
                                  {"6.25", ' ', "(  5, 6)"},
                                  {"6.00", ' ', "(  5, 3)"},
                                  {"4.50", ' ', "(  5, 2)"}},
                                 false));
  append(expected,
         {Rec('1').at(29, "FIVE HIGHEST  3-HOUR PARTCONCENTRATIONS((ENDING ON JULIAN DAY, HOUR)"),
          Rec().at(55, "(MICROGRAMS/M**3)"),
          Rec().at(36, "C-FLAG IDENTIFIES CONCENTRATIONS AFFECTED BY CALM HOURS"), Rec()});
  append(expected, columnLine("RECEPTOR "));
  expected.push_back(highFiveRow(
      1, "1.50", "-0.25", "**",
      {{"6.25", ' ', "(  5, 6)"}, {"4.50", 'C', "(  5, 3)"}, kEmpty, kEmpty, kEmpty}, false));
  EXPECT_EQ(r.report(), printed(expected));
}

// Valley mode: one table of the per-direction values, each showing its wind direction.
TEST(Averaging, ValleyTableShowsWindDirections) {
  ReportRun r;
  kv::Run& run = r.run();
  outtest::setReceptors(run, 1);
  run.config.IOPT(27) = 1;
  run.config.NHI5 = 1;
  run.config.IAVT(1) = 24;
  const float wd[3] = {45.0f, 90.0f, 270.0f};
  const float c[3] = {3.0E-6f, 1.0E-6f, 2.0E-6f};
  for (int k = 0; k < 3; ++k) {
    hour(run, 1, c[k], false, 0, wd[k]);
  }
  EXPECT_EQ(run.averages.HI5D(1, 1, 1), 450);
  EXPECT_EQ(run.averages.N3, 0);
  kv::averagePeriodOfRecord(run);                 // valley: only clears the flags
  kv::printPeriodOfRecord(run, run.units.print);  // and prints nothing
  kv::printHighFiveTables(run, run.units.print);

  std::vector<std::string> expected = {
      Rec('1').at(33, "VALLEY: FIVE HIGHEST 24-HOUR S02  CONCENTRATIONS (WIND DIRECTION)"),
      Rec().at(55, "(MICROGRAMS/M**3)"), Rec()};
  append(expected, columnLine("RECEPTOR"));
  expected.push_back(highFiveRow(1, "1.50", "-0.25", "**",
                                 {{"3.00", ' ', "( 45.0)"},
                                  {"2.00", ' ', "(270.0)"},
                                  {"1.00", ' ', "( 90.0)"},
                                  {"0.00", ' ', "(  0.0)"},
                                  {"0.00", ' ', "(  0.0)"}},
                                 true));
  EXPECT_EQ(r.report(), printed(expected));
}

}  // namespace
