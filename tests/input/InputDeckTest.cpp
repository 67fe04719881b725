// The input phase over a whole deck: 25 sources, the user's list, a ring and receptor cards.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DeckFixture.h"
#include "input/ControlCards.h"
#include "input/ModelParameters.h"
#include "input/PointSources.h"
#include "input/Receptors.h"
#include "input/SignificantSources.h"

namespace kv::test {
namespace {

using Lines = std::vector<std::string>;

std::string readDeck(const char* name) {
  const std::string path = std::string(KV_SOURCE_DIR) + "/tests/decks/" + name;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  std::string text;
  if (f == nullptr) return text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// Source I of the deck: XS = I, YS = 2I, QSO2 = I g/s, QPART = 0.5 g/s, HSTACK = 4I m (4.5 m for
// source 1 and 24.5 m for source 6, so that no printed impact lies near a rounding tie), exit at
// 280 K (so HEFF = HSTACK and F = 0), SELEV = 10I. CHIMAX = I x A(J) x HSTACK^B(J) / 3 with the
// class J of HSTACK (source 5, at 20 m, is in class 2), worked out in double precision.
const char* const kSourceRows[] = {
    "  1 SRC 1             1.00     2.00        1.00        0.50     4.5   280.0     1.5    12.0   "
    "   2066.26     4.50    10.00     0.00",
    "  2 SRC 2             2.00     4.00        2.00        0.50     8.0   280.0     1.5    12.0   "
    "   1324.67     8.00    20.00     0.00",
    "  3 SRC 3             3.00     6.00        3.00        0.50    12.0   280.0     1.5    12.0   "
    "    891.24    12.00    30.00     0.00",
    "  4 SRC 4             4.00     8.00        4.00        0.50    16.0   280.0     1.5    12.0   "
    "    672.79    16.00    40.00     0.00",
    "  5 SRC 5             5.00    10.00        5.00        0.50    20.0   280.0     1.5    12.0   "
    "    540.90    20.00    50.00     0.00",
    "  6 SRC 6             6.00    12.00        6.00        0.50    24.5   280.0     1.5    12.0   "
    "    435.53    24.50    60.00     0.00",
    "  7 SRC 7             7.00    14.00        7.00        0.50    28.0   280.0     1.5    12.0   "
    "    390.79    28.00    70.00     0.00",
    "  8 SRC 8             8.00    16.00        8.00        0.50    32.0   280.0     1.5    12.0   "
    "    344.55    32.00    80.00     0.00",
    "  9 SRC 9             9.00    18.00        9.00        0.50    36.0   280.0     1.5    12.0   "
    "    309.18    36.00    90.00     0.00",
    " 10 SRC 10           10.00    20.00       10.00        0.50    40.0   280.0     1.5    12.0   "
    "    280.63    40.00   100.00     0.00",
    " 11 SRC 11           11.00    22.00       11.00        0.50    44.0   280.0     1.5    12.0   "
    "    257.08    44.00   110.00     0.00",
    " 12 SRC 12           12.00    24.00       12.00        0.50    48.0   280.0     1.5    12.0   "
    "    237.31    48.00   120.00     0.00",
    " 13 SRC 13           13.00    26.00       13.00        0.50    52.0   280.0     1.5    12.0   "
    "    221.08    52.00   130.00     0.00",
    " 14 SRC 14           14.00    28.00       14.00        0.50    56.0   280.0     1.5    12.0   "
    "    207.63    56.00   140.00     0.00",
    " 15 SRC 15           15.00    30.00       15.00        0.50    60.0   280.0     1.5    12.0   "
    "    195.85    60.00   150.00     0.00",
    " 16 SRC 16           16.00    32.00       16.00        0.50    64.0   280.0     1.5    12.0   "
    "    185.43    64.00   160.00     0.00",
    " 17 SRC 17           17.00    34.00       17.00        0.50    68.0   280.0     1.5    12.0   "
    "    176.15    68.00   170.00     0.00",
    " 18 SRC 18           18.00    36.00       18.00        0.50    72.0   280.0     1.5    12.0   "
    "    167.93    72.00   180.00     0.00",
    " 19 SRC 19           19.00    38.00       19.00        0.50    76.0   280.0     1.5    12.0   "
    "    160.66    76.00   190.00     0.00",
    " 20 SRC 20           20.00    40.00       20.00        0.50    80.0   280.0     1.5    12.0   "
    "    154.05    80.00   200.00     0.00",
    " 21 SRC 21           21.00    42.00       21.00        0.50    84.0   280.0     1.5    12.0   "
    "    148.01    84.00   210.00     0.00",
    " 22 SRC 22           22.00    44.00       22.00        0.50    88.0   280.0     1.5    12.0   "
    "    142.48    88.00   220.00     0.00",
    " 23 SRC 23           23.00    46.00       23.00        0.50    92.0   280.0     1.5    12.0   "
    "    137.39    92.00   230.00     0.00",
    " 24 SRC 24           24.00    48.00       24.00        0.50    96.0   280.0     1.5    12.0   "
    "    132.68    96.00   240.00     0.00",
    " 25 SRC 25           25.00    50.00       25.00        0.50   100.0   280.0     1.5    12.0   "
    "    128.36   100.00   250.00     0.00",
};
const char* const kRankingRows[] = {
    "         1           2066.26       1", "         2           1324.67       2",
    "         3            891.24       3", "         4            672.79       4",
    "         5            540.90       5",
};
const char* const kHeightRows[] = {
    " 0 -  5      1.00         0.003", " 6 - 10      2.00         0.009",
    "11 - 15      3.00         0.018", "16 - 20      9.00         0.046",
    "21 - 25      6.00         0.065", "26 - 30      7.00         0.086",
    "31 - 35      8.00         0.111", "36 - 40     19.00         0.169",
    "41 - 45     11.00         0.203", "46 - 50     12.00         0.240",
    "51 - 55     13.00         0.280", "56 - 60     29.00         0.369",
    "61 - 65     16.00         0.418", "66 - 70     17.00         0.471",
    "71 - 75     18.00         0.526", "76 - 80     39.00         0.646",
    "81 - 85     21.00         0.711", "86 - 90     22.00         0.778",
    "91 - 95     23.00         0.849", "96 -100     49.00         1.000",
};
const char* const kReceptorRows[] = {
    "   1           10, 5.0        0.868     4.924       0.0                 0.0",
    "   2           20, 5.0        1.710     4.698       0.0                 0.0",
    "   3           30, 5.0        2.500     4.330       0.0                 0.0",
    "   4           40, 5.0        3.214     3.830       0.0                 0.0",
    "   5           50, 5.0        3.830     3.214       0.0                 0.0",
    "   6           60, 5.0        4.330     2.500       0.0                 0.0",
    "   7           70, 5.0        4.698     1.710       0.0                 0.0",
    "   8           80, 5.0        4.924     0.868       0.0                 0.0",
    "   9           90, 5.0        5.000     0.000       0.0                 0.0",
    "  10          100, 5.0        4.924    -0.868       0.0                 0.0",
    "  11          110, 5.0        4.698    -1.710       0.0                 0.0",
    "  12          120, 5.0        4.330    -2.500       0.0                 0.0",
    "  13          130, 5.0        3.830    -3.214       0.0                 0.0",
    "  14          140, 5.0        3.214    -3.830       0.0                 0.0",
    "  15          150, 5.0        2.500    -4.330       0.0                 0.0",
    "  16          160, 5.0        1.710    -4.698       0.0                 0.0",
    "  17          170, 5.0        0.868    -4.924       0.0                 0.0",
    "  18          180, 5.0        0.000    -5.000       0.0                 0.0",
    "  19          190, 5.0       -0.868    -4.924       0.0                 0.0",
    "  20          200, 5.0       -1.710    -4.698       0.0                 0.0",
    "  21          210, 5.0       -2.500    -4.330       0.0                 0.0",
    "  22          220, 5.0       -3.214    -3.830       0.0                 0.0",
    "  23          230, 5.0       -3.830    -3.214       0.0                 0.0",
    "  24          240, 5.0       -4.330    -2.500       0.0                 0.0",
    "  25          250, 5.0       -4.698    -1.710       0.0                 0.0",
    "  26          260, 5.0       -4.924    -0.868       0.0                 0.0",
    "  27          270, 5.0       -5.000    -0.000       0.0                 0.0",
    "  28          280, 5.0       -4.924     0.868       0.0                 0.0",
    "  29          290, 5.0       -4.698     1.710       0.0                 0.0",
    "  30          300, 5.0       -4.330     2.500       0.0                 0.0",
    "  31          310, 5.0       -3.830     3.214       0.0                 0.0",
    "  32          320, 5.0       -3.214     3.830       0.0                 0.0",
    "  33          330, 5.0       -2.500     4.330       0.0                 0.0",
    "  34          340, 5.0       -1.710     4.698       0.0                 0.0",
    "  35          350, 5.0       -0.868     4.924       0.0                 0.0",
    "  36          360, 5.0       -0.000     5.000       0.0                 0.0",
    "  37          GATE            1.250    -3.500       1.5                12.0",
    "  38          FENCE          -0.500     0.750       0.0                 0.0",
    "  39          SCHOOL          7.000     8.000      10.0                30.0",
};

// The `count` lines that start `offset` lines after the first line equal to `anchor`.
Lines blockAfter(const Lines& lines, const std::string& anchor, size_t offset, size_t count) {
  const int at = find(lines, anchor);
  EXPECT_GE(at, 0) << anchor;
  if (at < 0 || static_cast<size_t>(at) + offset + count > lines.size()) return {};
  const auto first = lines.begin() + at + static_cast<long>(offset);
  return Lines(first, first + static_cast<long>(count));
}

TEST(InputDeck, TwentyFiveSourcesRingAndReceptorCards) {
  Deck deck(readDeck("input-25-sources.deck"));
  kv::Run& run = deck.run();
  ASSERT_FALSE(deck.stops([](kv::Run& r) {
    readControlCards(r);
    readModelParameters(r);
    readPointSources(r);
    selectSignificantSources(r);
    readReceptors(r);
  }));
  const SourceTable& st = run.sources;
  ASSERT_EQ(st.NPT, 25);
  ASSERT_EQ(st.NSIGP, 5);
  // The user lists sources 3 and 25; ranks 3 to 5 come from the top of the ranking, 1, 2, 3.
  const int IMPS[] = {3, 25, 1, 2, 3};
  for (int j = 1; j <= 5; ++j) EXPECT_EQ(st.IMPS(j), IMPS[j - 1]) << j;
  EXPECT_EQ(st.src(3).ISRANK, 5);
  EXPECT_EQ(st.src(25).ISRANK, 2);
  EXPECT_EQ(st.src(1).ISRANK, 3);
  EXPECT_EQ(st.src(2).ISRANK, 4);
  EXPECT_EQ(st.src(4).ISRANK, 0);
  ASSERT_EQ(run.receptors.NREC, 39);

  const Lines lines = deck.lines();
  const Lines sources = blockAfter(lines, "\f" + Line().at(40, "POINT SOURCE INFORMATION").str(), 7,
                                   std::size(kSourceRows));
  EXPECT_EQ(sources, Lines(std::begin(kSourceRows), std::end(kSourceRows)));
  // The line after the last source row starts the ranking table.
  EXPECT_EQ(blockAfter(lines, kSourceRows[24], 1, 2),
            (Lines{"", Line().at(3, "SIGNIFICANT S02  POINT SOURCES")}));
  EXPECT_EQ(
      blockAfter(lines, Line().at(3, "SIGNIFICANT S02  POINT SOURCES"), 5, std::size(kRankingRows)),
      Lines(std::begin(kRankingRows), std::end(kRankingRows)));
  const std::string heightHeading =
      Line().at(6, "TOTAL S02  EMISSION AND CUMULATIVE FRACTION ACCORDING TO HEIGHT");
  Lines heights(std::begin(kHeightRows), std::end(kHeightRows));
  heights.push_back("");
  heights.push_back("TOTAL      325.00");
  heights.push_back("");
  heights.push_back(Line().at(23, "ADDITIONAL INFORMATION ON SOURCES."));
  heights.push_back("");
  heights.push_back(
      "  USER SPECIFIED   2 (NPT) SIGNIFICANT POINT SOURCES AS LISTED BY POINT SOURCE NUMBER:");
  heights.push_back("     3   25");
  heights.push_back("");
  heights.push_back("  EMISSION INFORMATION FOR   25 (NPT) POINT SOURCES HAS BEEN INPUT");
  heights.push_back("  5 SIGNIFICANT POINT SOURCES(NSIGP) ARE TO BE USED FOR THIS RUN");
  heights.push_back(
      " THE ORDER OF SIGNIFICANCE(IMPS) FOR 25 OR LESS POINT SOURCES USED IN THIS RUN AS LISTED "
      "BY POINT SOURCE NUMBER:");
  heights.push_back("     3   25    1    2    3");
  heights.push_back("");
  heights.push_back(Line().at(21, "RECEPTOR INFORMATION"));
  EXPECT_EQ(blockAfter(lines, heightHeading, 5, heights.size()), heights);
  Lines receptors(std::begin(kReceptorRows), std::end(kReceptorRows));
  const Lines printed = blockAfter(
      lines,
      " RECEPTOR    IDENTIFICATION  EAST     NORTH     RECEPTOR HT     RECEPTOR GROUND LEVEL", 4,
      receptors.size());
  EXPECT_EQ(printed, receptors);
  EXPECT_EQ(lines.back(), receptors.back());
}

}  // namespace
}  // namespace kv::test
