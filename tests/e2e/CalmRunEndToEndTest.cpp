// A calm-processing run from a met file through the whole program: one stack, two receptors, two
// days of 24-hour periods with a 12-hour fifth averaging time (tests/decks/e2e-calm.deck and
// e2e-calm.table). The hourly totals on unit 12 are checked against values worked out
// independently (python3 tests/e2e/independent.py --calm); the averages are then worked out here
// from those hourly values with the divisors counted by hand below, and the period summary rows,
// the period-of-record table and the five-highest tables are checked line for line.
//
// Calm hours (speed below 1.009 and the same rounded flow vector as the hour before): day 1 hours
// 5, 6 and 14; day 2 hours 1, 2 and 3 (the same direction as hour 24 of day 1) and 21. Day 2 hour
// 10 has a speed of exactly 1.009 and hour 20 a speed of 0.5 with a new direction: neither is
// calm, although the daily listing marks hour 10.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FramedFile.h"
#include "support/ReportLines.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

struct Hour {
  int day, hour;
  bool calm;
  double chi[2];  // g/m3 at receptors 1 and 2
};

// clang-format off
const Hour kHours[48] = {
    {1,  1, false, {3.71920938e-10, 2.39316751e-06}},
    {1,  2, false, {3.63390706e-10, 2.37422728e-06}},
    {1,  3, false, {2.82768298e-07, 2.56288185e-05}},
    {1,  4, false, {2.82768298e-07, 2.56288185e-05}},
    {1,  5, true, {0.00000000e+00, 0.00000000e+00}},
    {1,  6, true, {0.00000000e+00, 0.00000000e+00}},
    {1,  7, false, {3.11411750e-05, 5.26010917e-05}},
    {1,  8, false, {1.48627019e-04, 3.81232057e-05}},
    {1,  9, false, {1.17739059e-04, 1.73562203e-05}},
    {1, 10, false, {1.07738080e-04, 1.56507504e-05}},
    {1, 11, false, {2.18402784e-05, 6.76627951e-06}},
    {1, 12, false, {1.98604503e-05, 6.15116187e-06}},
    {1, 13, false, {9.95168739e-05, 1.42543868e-05}},
    {1, 14, true, {0.00000000e+00, 0.00000000e+00}},
    {1, 15, false, {1.37585157e-04, 3.12489829e-05}},
    {1, 16, false, {1.45740851e-04, 3.44459295e-05}},
    {1, 17, false, {4.66858328e-05, 5.37908818e-05}},
    {1, 18, false, {3.75804048e-05, 5.55429106e-05}},
    {1, 19, false, {1.17094260e-06, 2.49649675e-05}},
    {1, 20, false, {8.80406674e-07, 2.58501987e-05}},
    {1, 21, false, {1.05543518e-09, 2.95374048e-06}},
    {1, 22, false, {4.19952434e-10, 2.49480763e-06}},
    {1, 23, false, {3.99598105e-10, 2.45272099e-06}},
    {1, 24, false, {3.80788706e-10, 2.41255680e-06}},
    {2,  1, true, {0.00000000e+00, 0.00000000e+00}},
    {2,  2, true, {0.00000000e+00, 0.00000000e+00}},
    {2,  3, true, {0.00000000e+00, 0.00000000e+00}},
    {2,  4, false, {2.95933347e-07, 2.59993831e-05}},
    {2,  5, false, {2.13903677e-05, 5.26416661e-05}},
    {2,  6, false, {2.19078847e-05, 5.30072939e-05}},
    {2,  7, false, {3.29546347e-05, 5.34702231e-05}},
    {2,  8, false, {1.50350053e-04, 3.81964601e-05}},
    {2,  9, false, {1.18085118e-04, 1.73621538e-05}},
    {2, 10, false, {2.11138555e-04, 6.96122079e-05}},
    {2, 11, false, {2.18415098e-05, 6.76627951e-06}},
    {2, 12, false, {1.98614234e-05, 6.15116187e-06}},
    {2, 13, false, {9.97336465e-05, 1.42580011e-05}},
    {2, 14, false, {1.31544919e-04, 1.95099637e-05}},
    {2, 15, false, {1.38724048e-04, 3.12919146e-05}},
    {2, 16, false, {1.47148021e-04, 3.45010994e-05}},
    {2, 17, false, {4.88807200e-05, 5.45111907e-05}},
    {2, 18, false, {3.97444928e-05, 5.64506372e-05}},
    {2, 19, false, {1.21621656e-06, 2.52655209e-05}},
    {2, 20, false, {0.00000000e+00, 2.05375291e-05}},
    {2, 21, true, {0.00000000e+00, 0.00000000e+00}},
    {2, 22, false, {4.48927267e-06, 4.46804806e-05}},
    {2, 23, false, {4.09989252e-06, 4.35220209e-05}},
    {2, 24, false, {3.74295109e-06, 4.23892270e-05}},
};
// clang-format on

fs::path decks() {
  return fs::path(KV_SOURCE_DIR) / "tests" / "decks";
}

using kvtest::intAt;

std::vector<Bytes> records(const Bytes& f) {
  return kvtest::framedRecords(f);
}

std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}
std::string fmtI(const char* f, int v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}
// A concentration held in g/m3 printed through the 6P scale factor: the product of a 32-bit
// value and 10^6 is exact in double precision, so printf rounds what the layout rounds.
std::string micro(const char* f, float v) {
  return fmt(f, static_cast<double>(v) * 1e6);
}
std::string rstrip(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A block of hours as the averaging counts them: hours first..first+length-1 of the run (0-based
// run hours), its divisor and whether a calm hour lay in it.
struct Block {
  int first, length, divisor;
  bool calm;
};

struct Entry {
  float value;
  int day, hour;
  bool calm;
};

class CalmRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kvtest::scratchDir("e2e-calm");
    const auto maker = kvtest::runProgram(
        "kestravon-met", {(decks() / "e2e-calm.table").string(), "met.bin"}, "", dir_);
    ASSERT_EQ(maker.status, 0) << maker.err;
    const auto r = kvtest::runProgram("kestravon", {"met.bin", "hourly.bin"},
                                      kvtest::readFile(decks() / "e2e-calm.deck"), dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    lines_ = kvtest::splitLines(r.out);
    const auto recs = records(kvtest::readFile(dir_ / "hourly.bin"));
    ASSERT_EQ(recs.size(), 50u);
    for (size_t h = 0; h < 48; ++h) {
      const Bytes& rec = recs[h + 2];
      ASSERT_EQ(rec.size(), 16u);
      day_[h] = intAt(rec, 0);
      hour_[h] = intAt(rec, 4);
      for (size_t J = 0; J < 2; ++J) total_[h][J] = std::bit_cast<float>(intAt(rec, 8 + 4 * J));
    }
  }

  // The average of a block at receptor J as the program forms it: a running 32-bit sum divided
  // by the block's divisor.
  float average(const Block& b, size_t J) const {
    float sum = 0.0f;
    for (int h = b.first; h < b.first + b.length; ++h) sum += total_[h][J];
    return sum / static_cast<float>(b.divisor);
  }

  // The five highest entries of a list of blocks: a later block enters only above a strictly
  // smaller entry, so equal values keep the order of the blocks.
  std::vector<Entry> highFive(const std::vector<Block>& blocks, size_t J) const {
    std::vector<Entry> e;
    for (const Block& b : blocks) {
      const int last = b.first + b.length - 1;
      e.push_back({average(b, J), day_[last], hour_[last], b.calm});
    }
    std::stable_sort(e.begin(), e.end(),
                     [](const Entry& a, const Entry& b) { return a.value > b.value; });
    e.resize(5, Entry{0.0f, 0, 0, false});
    return e;
  }

  size_t find(const std::string& text, size_t from = 0) const {
    for (size_t k = from; k < lines_.size(); ++k) {
      if (lines_[k].find(text) != std::string::npos) return k;
    }
    ADD_FAILURE() << "no line with: " << text;
    return lines_.size();
  }

  fs::path dir_;
  std::vector<std::string> lines_;
  int day_[48]{}, hour_[48]{};
  float total_[48][2]{};
};

const char* const kNames[2] = {"NEAR    ", "FAR     "};
const double kEast[2] = {1.5, 4.0}, kNorth[2] = {0.1, -0.2};

TEST_F(CalmRun, HourlyTotalsMatchTheIndependentValues) {
  for (size_t h = 0; h < 48; ++h) {
    EXPECT_EQ(day_[h], kHours[h].day);
    EXPECT_EQ(hour_[h], kHours[h].hour);
    for (size_t J = 0; J < 2; ++J) {
      const double want = kHours[h].chi[J];
      if (kHours[h].calm || want == 0.0) {
        EXPECT_EQ(total_[h][J], 0.0f) << "hour " << h + 1;
      } else {
        EXPECT_LE(std::fabs(total_[h][J] - want), 1e-5 * want) << "hour " << h + 1;
      }
    }
  }
}

TEST_F(CalmRun, PeriodSummaryDividesByTheNonCalmHours) {
  // Day 1 has 3 calm hours: 21 of 24 (above the floor of 18); day 2 has 4: 20.
  const int divisor[2] = {21, 20};
  for (int p = 0; p < 2; ++p) {
    const std::string heading =
        std::string(23, ' ') +
        "24-HOUR AVERAGE SO2  SUMMARY CONCENTRATION TABLE(MICROGRAMS/M**3)     88/  " +
        std::to_string(p + 1) + "  START HOUR:  1";
    size_t k = find(heading);
    ASSERT_LT(k, lines_.size());
    EXPECT_EQ(lines_[k], heading);
    float avg[2];
    for (size_t J = 0; J < 2; ++J) avg[J] = average({24 * p, 24, divisor[p], false}, J);
    for (size_t J = 0; J < 2; ++J) {
      const int rank = (avg[J] > avg[1 - J] || (avg[J] == avg[1 - J] && J == 0)) ? 1 : 2;
      // (' ',I8,2A1,2X,2A4,2F10.2,F12.1,F20.1,6P,2F15.4,I15)
      const std::string want = fmtI("%8d", static_cast<int>(J) + 1) + "    " + kNames[J] +
                               fmt("%10.2f", kEast[J]) + fmt("%10.2f", kNorth[J]) +
                               fmt("%12.1f", 0.0) + fmt("%20.1f", 0.0) + micro("%15.4f", 0.0f) +
                               micro("%15.4f", avg[J]) + fmtI("%15d", rank);
      k = find(fmtI("%8d", static_cast<int>(J) + 1) + "    " + kNames[J], k);
      ASSERT_LT(k, lines_.size());
      EXPECT_EQ(lines_[k], want);
    }
  }
}

TEST_F(CalmRun, PeriodOfRecordCountsTheCalmsAndDividesBy41) {
  // 48 hours, more than 24: the divisor is 48 - 7 calm hours, with no floor.
  const size_t k = find("# CALMS FOR PERIOD:");
  ASSERT_LT(k + 9, lines_.size());
  EXPECT_EQ(lines_[k], std::string(96, ' ') + "# CALMS FOR PERIOD:    7");
  EXPECT_EQ(lines_[k + 4].substr(0, 8), "RECEPTOR");
  EXPECT_EQ(lines_[k + 5].substr(92), "DAY  1.HR 1. TO DAY  2.HR24.");
  float avg[2];
  for (size_t J = 0; J < 2; ++J) avg[J] = average({0, 48, 41, false}, J);
  const size_t best = avg[1] > avg[0] ? 1 : 0;
  for (size_t J = 0; J < 2; ++J) {
    // (1X,T3,I3,10X,2A4,5X,F8.2,2X,F8.2,F10.1,F20.1,T110,A1,6P,F7.2)
    std::string want = " " + fmtI("%3d", static_cast<int>(J) + 1) + std::string(10, ' ') +
                       kNames[J] + std::string(5, ' ') + fmt("%8.2f", kEast[J]) + "  " +
                       fmt("%8.2f", kNorth[J]) + fmt("%10.1f", 0.0) + fmt("%20.1f", 0.0);
    want.resize(108, ' ');
    want += (J == best ? "*" : " ") + micro("%7.2f", avg[J]);
    EXPECT_EQ(lines_[k + 8 + J], want);
  }
}

// The blocks of each averaging time over the 48 hours, with their divisors:
// 3-hour blocks always divide by 3; 8-hour blocks by the non-calm hours, at least 6; 24-hour
// blocks at least 18; 12-hour blocks at least NMINU = INT(12 x 0.75 + 0.99) = 9.
std::vector<Block> blocksOf(int length) {
  // calm hours as 0-based run hours
  const std::vector<int> calms = {4, 5, 13, 24, 25, 26, 44};
  const int floorOf = length == 3 ? 3 : length == 8 ? 6 : length == 24 ? 18 : 9;
  std::vector<Block> v;
  for (int first = 0; first + length <= 48; first += length) {
    int n = 0;
    for (int c : calms) n += c >= first && c < first + length ? 1 : 0;
    v.push_back({first, length, length == 3 ? 3 : std::max(length - n, floorOf), n > 0});
  }
  return v;
}

TEST_F(CalmRun, BlockDivisorsCountedByHand) {
  // Day 1 hours 1-8 hold two calm hours (7), day 2 hours 1-8 three (5, raised to 6); the
  // 12-hour block of day 2 hours 1-12 holds three calm hours: 9, which is also the floor.
  const auto b8 = blocksOf(8);
  EXPECT_EQ(b8[0].divisor, 6);
  EXPECT_EQ(b8[1].divisor, 7);
  EXPECT_EQ(b8[2].divisor, 8);
  EXPECT_EQ(b8[3].divisor, 6);
  EXPECT_EQ(b8[5].divisor, 7);
  const auto b12 = blocksOf(12);
  EXPECT_EQ(b12[0].divisor, 10);
  EXPECT_EQ(b12[1].divisor, 11);
  EXPECT_EQ(b12[2].divisor, 9);
  EXPECT_EQ(b12[3].divisor, 11);
  const auto b24 = blocksOf(24);
  EXPECT_EQ(b24[0].divisor, 21);
  EXPECT_EQ(b24[1].divisor, 20);
}

TEST_F(CalmRun, FiveHighestTablesWithCalmFlags) {
  struct Table {
    int hours;
    std::string heading;
  };
  const std::string calmHeading = "CONCENTRATIONS((ENDING ON JULIAN DAY, HOUR)";
  const Table tables[] = {
      {1, std::string(39, ' ') + "FIVE HIGHEST  1-HOUR S02  " + calmHeading},
      {3, "\f" + std::string(27, ' ') + "FIVE HIGHEST  3-HOUR S02 " + calmHeading},
      {8, "\f" + std::string(27, ' ') + "FIVE HIGHEST  8-HOUR S02 " + calmHeading},
      {24, "\f" + std::string(27, ' ') + "FIVE HIGHEST 24-HOUR S02 " + calmHeading},
      {12, "\f" + std::string(27, ' ') + "FIVE HIGHEST 12-HOUR S02 " + calmHeading},
  };
  size_t k = find("AVG CONC FOR PERIOD");
  for (const Table& t : tables) {
    SCOPED_TRACE(t.hours);
    k = find(t.heading, k);
    ASSERT_LT(k + 7, lines_.size());
    EXPECT_EQ(lines_[k], t.heading);
    // The 1-hour table keeps the plain heading: no C-flag line, and no calm mark on its entries.
    const bool calmVariant = t.hours != 1;
    if (calmVariant) {
      EXPECT_EQ(lines_[k + 2],
                std::string(34, ' ') + "C-FLAG IDENTIFIES CONCENTRATIONS AFFECTED BY CALM HOURS");
    }
    std::vector<Block> blocks;
    if (t.hours == 1) {
      for (int h = 0; h < 48; ++h) blocks.push_back({h, 1, 1, false});
    } else {
      blocks = blocksOf(t.hours);
    }
    const std::vector<Entry> e[2] = {highFive(blocks, 0), highFive(blocks, 1)};
    const size_t star1 = e[1][0].value > e[0][0].value ? 1 : 0;
    const size_t star2 = e[1][1].value > e[0][1].value ? 1 : 0;
    const size_t row0 = k + (calmVariant ? 6 : 5);
    for (size_t J = 0; J < 2; ++J) {
      // (' ',2X,I3,'(',F7.2,',',F7.2,')',2(1X,A1,6P,F9.2,A1,1X,'(',I3,',',I2,')'),
      //  3(2X,6P,F9.2,A1,1X,'(',I3,',',I2,')'))
      std::string want = "  " + fmtI("%3d", static_cast<int>(J) + 1) + "(" +
                         fmt("%7.2f", kEast[J]) + "," + fmt("%7.2f", kNorth[J]) + ")";
      for (size_t n = 0; n < 5; ++n) {
        const Entry& x = e[J][n];
        if (n < 2) {
          const bool star = n == 0 ? J == star1 : J == star2;
          want += std::string(" ") + (star ? "*" : " ");
        } else {
          want += "  ";
        }
        want += micro("%9.2f", x.value) + (x.calm ? "C" : " ") + " (" + fmtI("%3d", x.day) + "," +
                fmtI("%2d", x.hour) + ")";
      }
      EXPECT_EQ(lines_[row0 + J], rstrip(want));
    }
  }
}

}  // namespace
