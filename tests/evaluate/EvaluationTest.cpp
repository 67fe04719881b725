// The statistics of the evaluation on tiny series worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "Evaluation.h"
#include "Series.h"
#include "common/TableText.h"

namespace {

using kveval::kNone;

TEST(BlockAverages, CountOnlyWithThreeQuartersOfTheirHours) {
  std::vector<double> day(24, 2.0);
  day[0] = kNone;  // block 1-3 keeps 2 of 3 hours: 67 %, missing
  day[4] = kNone;
  day[5] = kNone;  // block 4-6 keeps 1 of 3
  day[6] = 5.0;    // block 7-9: (5 + 2 + 2) / 3
  const std::vector<double> three = kveval::blockAverages(day, 3);
  ASSERT_EQ(three.size(), 8u);
  EXPECT_TRUE(std::isnan(three[0]));
  EXPECT_TRUE(std::isnan(three[1]));
  EXPECT_DOUBLE_EQ(three[2], 3.0);
  EXPECT_DOUBLE_EQ(three[3], 2.0);
  // 21 of 24 hours: valid, the mean of the hours present; 17 of 24 (71 %): missing; 18: valid.
  EXPECT_DOUBLE_EQ(kveval::blockAverages(day, 24)[0], (20 * 2.0 + 5.0) / 21);
  std::vector<double> sparse(24, kNone);
  for (int h = 0; h < 17; ++h) sparse[h] = 1.0;
  EXPECT_TRUE(std::isnan(kveval::blockAverages(sparse, 24)[0]));
  sparse[17] = 4.0;
  EXPECT_DOUBLE_EQ(kveval::blockAverages(sparse, 24)[0], 21.0 / 18);
  // One-hour blocks are the hours themselves.
  const std::vector<double> one = kveval::blockAverages(day, 1);
  EXPECT_TRUE(std::isnan(one[0]));
  EXPECT_DOUBLE_EQ(one[6], 5.0);
}

TEST(RobustHighest, CoxAndTikvartByHand) {
  struct Case {
    std::vector<double> values;
    int n;
    double rhc;
  } cases[] = {
      // C(3) = 6, mean of the 2 highest 9: 6 + 3 ln 4.
      {{2, 10, 4, 8, 6}, 3, 6 + 3 * std::log(4.0)},
      // n larger than the number of values: n = 2, C(2) = 3, mean of the highest 5: 3 + 2 ln 2.5.
      {{5, 3}, 26, 3 + 2 * std::log(2.5)},
      // One value: the value itself (ln 1 = 0).
      {{7}, 26, 7},
      // Ties: C(3) = 4 and the mean of the two highest 4.
      {{4, 1, 4, 4}, 3, 4},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(kveval::robustHighest(c.values, c.n), c.rhc, 1e-12);
  }
  EXPECT_TRUE(std::isnan(kveval::robustHighest({}, 26)));
}

TEST(PairedFigures, ByHand) {
  // Means 1.5 and 1.25; standard deviations sqrt(1.25) and sqrt(0.6875) (divided by 4); squared
  // differences 1 + 0 + 4 + 0; within a factor of two: (1,2), (2,2) and the two zeros.
  const kveval::PairedFigures f = kveval::pairedFigures({{1, 2}, {2, 2}, {3, 1}, {0, 0}});
  EXPECT_DOUBLE_EQ(f.meanObserved, 1.5);
  EXPECT_DOUBLE_EQ(f.meanPredicted, 1.25);
  EXPECT_NEAR(f.fbMean, 0.25 / 1.375, 1e-12);
  const double so = std::sqrt(1.25), sp = std::sqrt(0.6875);
  EXPECT_NEAR(f.fbSd, (so - sp) / (0.5 * (so + sp)), 1e-12);
  EXPECT_NEAR(f.nmse, 1.25 / (1.5 * 1.25), 1e-12);
  EXPECT_DOUBLE_EQ(f.fac2, 0.75);
  EXPECT_NEAR(f.r, 1.5 / std::sqrt(5 * 2.75), 1e-12);
  // No pairs: nothing; no spread: no correlation; an observed zero with a prediction: outside.
  EXPECT_TRUE(std::isnan(kveval::pairedFigures({}).fbMean));
  const kveval::PairedFigures flat = kveval::pairedFigures({{0, 1}, {0, 3}});
  EXPECT_TRUE(std::isnan(flat.r));
  EXPECT_DOUBLE_EQ(flat.fac2, 0.0);
  EXPECT_DOUBLE_EQ(flat.fbMean, -2.0);
}

TEST(Bootstrap, PercentilesAreNearestRanks) {
  std::vector<double> v(1000);
  std::iota(v.begin(), v.end(), 1.0);
  std::reverse(v.begin(), v.end());
  v.push_back(kNone);  // a sample without a value is left out
  EXPECT_EQ(kveval::percentileInterval(v), std::make_pair(25.0, 975.0));
  std::vector<double> forty(40);
  std::iota(forty.begin(), forty.end(), 1.0);
  EXPECT_EQ(kveval::percentileInterval(forty), std::make_pair(1.0, 39.0));
  EXPECT_TRUE(std::isnan(kveval::percentileInterval({kNone}).first));
}

TEST(Bootstrap, DrawsAreFixedBySeedAndCoverTheDays) {
  const auto a = kveval::drawDays(5, 200, 7), b = kveval::drawDays(5, 200, 7);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, kveval::drawDays(5, 200, 8));
  std::vector<int> seen(5, 0);
  for (const auto& sample : a) {
    ASSERT_EQ(sample.size(), 5u);
    for (const uint32_t d : sample) ++seen.at(d);
  }
  for (const int n : seen) EXPECT_GT(n, 100);  // 1000 draws of 5 days: about 200 each
}

std::string twoDays(double second) {
  std::string t = "date,hour,A\n";
  for (int d = 1; d <= 2; ++d) {
    for (int h = 1; h <= 24; ++h) {
      t += "1975-03-0" + std::to_string(d) + "," + std::to_string(h) + "," +
           kveval::numberText(d == 1 ? 10.0 : second) + "\n";
    }
  }
  return t;
}

// Two days: measured 10 every hour; predicted 10 on the first day and 20 on the second. A
// sample holds the first day twice (FB 0, RHC ratio 1), both days (FB -0.4; the 26th highest
// of 48 is 10 and the 25 highest average 19.6, so the ratio is 1 + 0.96 ln 38.5) or the second
// twice (FB -2/3, ratio 2), each at least a quarter of the time: the interval spans the extremes.
TEST(Bootstrap, IntervalsFromResampledDays) {
  const kveval::HourlySeries obs = kveval::parseSeries(twoDays(10), "obs", 1);
  const kveval::HourlySeries pred = kveval::parseSeries(twoDays(20), "pred", 1);
  kveval::Options o;
  o.averagingHours = {1};
  const kveval::Evaluation e = kveval::evaluate(obs, {{"m", pred}}, o);
  const kveval::GroupResult& g = e.models[0].groups[0];
  EXPECT_EQ(g.monitor, "network");
  EXPECT_NEAR(g.fbMean.value, -0.4, 1e-12);
  EXPECT_NEAR(g.fbMean.low, -2.0 / 3, 1e-12);
  EXPECT_NEAR(g.fbMean.high, 0.0, 1e-12);
  const double both = 1 + 0.96 * std::log(38.5);
  EXPECT_NEAR(g.rhcRatio.value, both, 1e-12);
  EXPECT_NEAR(g.rhcRatio.low, 1.0, 1e-12);
  EXPECT_NEAR(g.rhcRatio.high, both, 1e-12);
  EXPECT_NEAR(g.fac2.value, 1.0, 1e-12);  // 20 / 10 is within a factor of two
}

// One day at two monitors, hours 1-6 only (the others missing): 3-hour blocks count only with all
// three hours; the Q-Q pairs rank each side on its own, ties kept, as many as the shorter side.
TEST(Evaluate, MissingBlocksTiesAndQuantilePairs) {
  const std::string observed =
      "date,hour,A,B\n"
      "1975-01-01,1,3,1\n1975-01-01,2,3,1\n1975-01-01,3,3,1\n"
      "1975-01-01,4,6,\n1975-01-01,5,,\n1975-01-01,6,6,2\n";
  const std::string predicted =
      "date,hour,receptor,value\n"
      "1975-01-01,1,A,1\n1975-01-01,2,A,2\n1975-01-01,3,A,3\n"
      "1975-01-01,4,A,4\n1975-01-01,5,A,4\n1975-01-01,6,A,4\n"
      "1975-01-01,1,B,2\n1975-01-01,2,B,2\n1975-01-01,3,B,2\n";
  kveval::Options o;
  o.averagingHours = {1, 3};
  o.draws = 10;
  const kveval::Evaluation e = kveval::evaluate(kveval::parseSeries(observed, "obs", 1),
                                                {{"m", kveval::parseSeries(predicted, "p", 1)}}, o);
  ASSERT_EQ(e.models[0].groups.size(), 6u);  // per averaging time: network, A, B
  const kveval::GroupResult& a1 = e.models[0].groups[1];
  EXPECT_EQ(a1.monitor, "A");
  EXPECT_EQ(a1.hoursObserved, 5u);
  EXPECT_EQ(a1.hoursPredicted, 6u);
  EXPECT_EQ(a1.pairs, 5u);
  using P = std::vector<std::pair<double, double>>;
  EXPECT_EQ(a1.qq, (P{{6, 4}, {6, 4}, {3, 4}, {3, 3}, {3, 2}}));
  const kveval::GroupResult& a3 = e.models[0].groups[4];
  EXPECT_EQ(a3.hours, 3);
  EXPECT_EQ(a3.blocksObserved, 1u);  // hours 4-6 hold two of three
  EXPECT_EQ(a3.blocksPredicted, 2u);
  EXPECT_EQ(a3.qq, (P{{3, 4}}));
  const kveval::GroupResult& b3 = e.models[0].groups[5];
  EXPECT_EQ(b3.blocksObserved, 1u);
  EXPECT_EQ(b3.pairs, 1u);
  // The network pools both monitors' blocks: 3 (A), 1 (B) measured; 2, 4 (A), 2 (B) predicted.
  const kveval::GroupResult& n3 = e.models[0].groups[3];
  EXPECT_EQ(n3.blocksObserved, 2u);
  EXPECT_EQ(n3.blocksPredicted, 3u);
  EXPECT_EQ(n3.qq, (P{{3, 4}, {1, 2}}));
  EXPECT_EQ(n3.highestPredicted, (std::vector<double>{4, 2}));
  EXPECT_NEAR(n3.rhcObserved, 1 + 2 * std::log(2.5), 1e-12);
}

TEST(Series, WideAndTidyTablesAndTheirFaults) {
  const kveval::HourlySeries ppb =
      kveval::parseSeries("date,hour,A\n1975-01-02,24,10\n", "t", kveval::microgramsPerPpb(64.066));
  EXPECT_EQ(ppb.days, 1);
  EXPECT_NEAR(ppb.of("A")->at(23), 10 * 64.066 / 24.45, 1e-12);
  EXPECT_TRUE(std::isnan(ppb.of("A")->at(0)));
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"day,hour,A\n", "t: line 1, column 1 (header)"},
      {"date,hour,A\n1975-02-30,1,3\n", "t: line 2, column 1 (date): '1975-02-30' is not a date"},
      {"date,hour,A\n1975-01-01,25,3\n", "t: line 2, column 2 (hour): 25 is out of range"},
      {"date,hour,A\n1975-01-01,1,-3\n", "t: line 2, column 3 (value): -3 is below 0"},
      {"date,hour,receptor,value\n1975-01-01,1,A,3\n1975-01-01,1,A,4\n",
       "t: line 3, column 4 (value): this hour of A is already on line 2"},
      {"date,hour,A,A\n", "monitor A is named twice"},
  };
  for (const Bad& b : bad) {
    try {
      kveval::parseSeries(b.text, "t", 1);
      ADD_FAILURE() << b.text;
    } catch (const kvtool::ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
