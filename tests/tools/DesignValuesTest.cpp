// The design-value statistics against values worked out by hand on tiny hourly series: block
// averages and their divisors with calm hours, the model's order of equal values, zero and
// unevaluated receptors, daily maxima and percentiles, counts, running averages, the period mean,
// the sources' shares and the dates of a leap year.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/DesignValues.h"
#include "support/RunProgram.h"
#include "tools/DumpFixtures.h"

namespace {

using kvtool::DesignValue;

// A deck of NREC receptors with the given options; nothing else is read by the statistics.
kvtool::RunDeck deckOf(int NREC, int NAV5 = 0, bool calms = false) {
  kvtool::RunDeck d;
  d.IYR = 88;
  d.NAV5 = NAV5;
  if (calms) d.IOPTS[26] = 1;
  for (int j = 1; j <= NREC; ++j) {
    const std::string name = "R" + std::to_string(j);
    d.receptors.push_back({name, static_cast<float>(j), 0, 0, 0, name});
  }
  return d;
}

// Hours from hour 1 of day 1 on, values in micrograms per cubic metre per receptor.
kvtool::ConcentrationSeries seriesOf(const std::vector<std::vector<float>>& ug) {
  kvtool::ConcentrationSeries s;
  s.NREC = static_cast<int32_t>(ug.front().size());
  for (size_t h = 0; h < ug.size(); ++h) {
    s.stamps.push_back({static_cast<int32_t>(1 + h / 24), static_cast<int32_t>(1 + h % 24)});
    for (float v : ug[h]) s.values.push_back(v * 1.0e-6f);
  }
  return s;
}

struct Stats {
  kvtool::ConcentrationSeries series;
  kvtool::HourlyInput in;
  std::vector<DesignValue> rows;
  Stats(const kvtool::RunDeck& deck, const std::vector<std::vector<float>>& ug,
        const std::vector<uint8_t>& calm = {}, const kvtool::StatisticsRequest& req = {},
        const std::string& partialFile = "")
      : series(seriesOf(ug)) {
    in.hourly = &series;
    in.restarts = {0};
    in.calm = calm.empty() ? std::vector<uint8_t>(series.records(), 0) : calm;
    rows = kvtool::hourlyDesignValues(deck, in, req);
    if (!partialFile.empty()) {
      kvtool::PartialFiles partial;
      partial.parts.push_back({partialFile, {}});
      kvtool::addShares(deck, series, partial, rows);
    }
  }
  const DesignValue& row(int J, const std::string& stat, int hours,
                         const std::string& window = "block") const {
    for (const auto& r : rows) {
      if (r.J == J && r.statistic == stat && r.hours == hours && r.window == window) return r;
    }
    ADD_FAILURE() << "no row " << J << " " << stat << " " << hours << " " << window;
    static DesignValue none;
    return none;
  }
};

// The model's arithmetic: a 32-bit sum from zero, divided in 32 bits, times 1.0E6 in 32 bits.
float modelAverage(const std::vector<float>& ug, float divisor) {
  float s = 0.0f;
  for (float v : ug) s = s + v * 1.0e-6f;
  return (s / divisor) * 1.0e6f;
}

std::vector<std::vector<float>> hoursOf(const std::vector<float>& one) {
  std::vector<std::vector<float>> h;
  for (float v : one) h.push_back({v});
  return h;
}

TEST(DesignValues, ThreeHourBlockIsTheMeanEndingAtItsThirdHour) {
  const Stats s(deckOf(1), hoursOf({10, 20, 30}));
  const DesignValue& d = s.row(1, "highest", 3);
  EXPECT_EQ(d.value, modelAverage({10, 20, 30}, 3.0f));
  EXPECT_NEAR(d.value, 20.0f, 1e-4);
  ASSERT_TRUE(d.stamped);
  EXPECT_EQ(d.at.JDAY, 1);
  EXPECT_EQ(d.at.IHR, 3);
  EXPECT_FALSE(d.calm);
  // Only one complete block: the second-highest is an empty entry, zero without a day.
  EXPECT_EQ(s.row(1, "second-highest", 3).value, 0.0f);
  EXPECT_FALSE(s.row(1, "second-highest", 3).stamped);
  // The 1-hour values are the hours themselves.
  EXPECT_EQ(s.row(1, "highest", 1).at.IHR, 3);
  EXPECT_EQ(s.row(1, "second-highest", 1).at.IHR, 2);
}

// Equal values keep the order in which they came: the earlier stays ahead.
TEST(DesignValues, AnEqualLaterValueStaysBehind) {
  kvtool::StatisticsRequest req;
  req.ranks = {3};
  const Stats s(deckOf(1), hoursOf({5, 7, 7, 3, 7}), {}, req);
  EXPECT_EQ(s.row(1, "highest", 1).at.IHR, 2);
  EXPECT_EQ(s.row(1, "second-highest", 1).at.IHR, 3);
  EXPECT_EQ(s.row(1, "rank-3", 1).at.IHR, 5);
}

struct CalmCase {
  int hours;                   // block length
  std::vector<int> calmHours;  // 1-based hours of the block that are calm
  float divisor;
};

// Calm hours have zero concentration; the divisor counts the others, but at least 6 of 8, 18 of
// 24 and, for a 12-hour fifth time, 9 of 12; the 3-hour block always divides by 3.
TEST(DesignValues, CalmHoursLeaveTheDivisorWithItsFloor) {
  const CalmCase cases[] = {
      {8, {1, 2, 3}, 6.0f},
      {8, {4}, 7.0f},
      {8, {1, 2, 3, 4}, 6.0f},
      {24, {}, 24.0f},
      {24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 18.0f},
      {3, {2}, 3.0f},
      {12, {1, 2, 3, 4, 5}, 9.0f},
      {12, {6}, 11.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hours) + " hours, " + std::to_string(c.calmHours.size()) +
                 " calm");
    std::vector<float> ug(24, 0.0f);
    std::vector<uint8_t> calm(24, 0);
    for (int h = 0; h < 24; ++h) ug[static_cast<size_t>(h)] = 4.0f + static_cast<float>(h);
    for (int h : c.calmHours) {
      calm[static_cast<size_t>(h - 1)] = 1;
      ug[static_cast<size_t>(h - 1)] = 0.0f;
    }
    // Every block ranked, so that the first one, which holds the calm hours, is among them.
    kvtool::StatisticsRequest all;
    for (int n = 3; n <= 24; ++n) all.ranks.push_back(n);
    const Stats s(deckOf(1, 12, true), hoursOf(ug), calm, all);
    std::vector<float> block(ug.begin(), ug.begin() + c.hours);
    const float want = modelAverage(block, c.divisor);
    bool found = false;
    for (const auto& r : s.rows) {
      if (r.hours == c.hours && r.window == "block" && r.stamped && r.at.IHR == c.hours &&
          r.statistic.rfind("daily", 0) != 0) {
        EXPECT_EQ(r.value, want);
        EXPECT_EQ(r.calm, !c.calmHours.empty());
        found = true;
      }
    }
    EXPECT_TRUE(found) << "the first block is not among the ranked values";
  }
}

TEST(DesignValues, ZeroAndUnevaluatedReceptors) {
  std::vector<std::vector<float>> ug(24, {0.0f, 9.9999e36f, 2.0f});
  kvtool::StatisticsRequest req;
  req.thresholds = {1.0, 2.0};
  const Stats s(deckOf(3), ug, {}, req);
  // All zero: zero values without a day and hour, as the model's empty entries.
  EXPECT_EQ(s.row(1, "highest", 24).value, 0.0f);
  EXPECT_FALSE(s.row(1, "highest", 24).stamped);
  EXPECT_EQ(s.row(1, "count-over-1", 1).number, 0);
  // The marker of a receptor the model did not evaluate gives no value at all.
  EXPECT_FALSE(s.row(2, "highest", 1).evaluated);
  EXPECT_FALSE(s.row(2, "period-mean", 24, "run").evaluated);
  // 2 ug/m3 every hour: above 1 every hour, never above 2 (strictly above).
  EXPECT_EQ(s.row(3, "count-over-1", 1).number, 24);
  EXPECT_EQ(s.row(3, "count-over-1", 3).number, 8);
  EXPECT_EQ(s.row(3, "count-over-2", 1).number, 0);
  EXPECT_EQ(s.row(3, "period-mean", 24, "run").value,
            modelAverage(std::vector<float>(24, 2.0f), 24.0f));
}

// Three days: daily maxima 9 (day 1, hour 5), 4 (day 2, hour 30 - 24 = 6) and 9 (day 3, hour 2).
TEST(DesignValues, DailyMaximaRanksAndPercentiles) {
  std::vector<float> ug(72, 1.0f);
  ug[4] = 9.0f;
  ug[24 + 5] = 4.0f;
  ug[48 + 1] = 9.0f;
  ug[48 + 3] = 8.0f;
  kvtool::StatisticsRequest req;
  req.ranks = {2, 3};
  req.percentiles = {50, 90, 10};
  const Stats s(deckOf(1), hoursOf(ug), {}, req);
  const DesignValue& first = s.row(1, "daily-max-rank-2", 1);
  // The two 9s: the earlier day first, so the second-highest daily maximum is day 3's.
  EXPECT_NEAR(first.value, 9.0f, 1e-5);
  EXPECT_EQ(first.at.JDAY, 3);
  EXPECT_EQ(first.at.IHR, 2);
  EXPECT_NEAR(s.row(1, "daily-max-rank-3", 1).value, 4.0f, 1e-5);
  EXPECT_EQ(s.row(1, "daily-max-rank-3", 1).at.IHR, 6);
  // Nearest rank of 3 days: P50 is the 2nd smallest (9), P90 the 3rd (9), P10 the 1st (4).
  EXPECT_NEAR(s.row(1, "daily-max-p50", 1).value, 9.0f, 1e-5);
  EXPECT_NEAR(s.row(1, "daily-max-p90", 1).value, 9.0f, 1e-5);
  EXPECT_EQ(s.row(1, "daily-max-p90", 1).at.JDAY, 1);
  EXPECT_NEAR(s.row(1, "daily-max-p10", 1).value, 4.0f, 1e-5);
}

// Running 3-hour means end at every hour from the third on: 10, 20, 30, 60 gives 20 (hour 3) and
// 36.67 (hour 4); the blocks only the first.
TEST(DesignValues, RunningAveragesEndAtEveryHour) {
  kvtool::StatisticsRequest req;
  req.running = true;
  const Stats s(deckOf(1), hoursOf({10, 20, 30, 60}), {}, req);
  EXPECT_EQ(s.row(1, "highest", 3, "running").value, modelAverage({20, 30, 60}, 3.0f));
  EXPECT_EQ(s.row(1, "highest", 3, "running").at.IHR, 4);
  EXPECT_EQ(s.row(1, "second-highest", 3, "running").at.IHR, 3);
  EXPECT_EQ(s.row(1, "highest", 3).at.IHR, 3);
  EXPECT_FALSE(s.row(1, "second-highest", 3).stamped);
}

// Two sources: source 2 significant (rank 1), source 1 not. Over the 3-hour block the receptor
// gets 1+1+2 = 4 from source 1 and 3+3+2 = 8 from source 2: shares 2/3 and 1/3.
TEST(DesignValues, SharesOfTheSignificantSources) {
  kvtool::RunDeck deck = deckOf(1);
  deck.sources = {{"SMALL", 0, 0, 1, 0, 0, 0, 0, 0, 0, "SMALL"},
                  {"BIG", 0, 0, 1, 0, 0, 0, 0, 0, 1, "BIG"}};
  deck.IMPS = {2};
  const auto dir = kvtest::scratchDir("design-shares");
  kvtest::writePartialFile(dir / "partial.bin", 1, 3,
                           {{2,
                             {0.0f},
                             {0.0f},
                             {{88, 1, 1, 1, {1e-6f, 3e-6f}},
                              {88, 1, 2, 1, {1e-6f, 3e-6f}},
                              {88, 1, 3, 1, {2e-6f, 2e-6f}}}}});
  const Stats s(deck, hoursOf({4, 4, 4}), {}, {}, (dir / "partial.bin").string());
  const auto& shares = s.row(1, "highest", 3).shares;
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0].source, "BIG");
  EXPECT_NEAR(shares[0].fraction, 2.0 / 3.0, 1e-6);
  EXPECT_EQ(shares[1].source, "other sources");
  EXPECT_NEAR(shares[1].fraction, 1.0 / 3.0, 1e-6);
}

// The calm test: a speed below 1.009 m/s with the rounded flow vector of the hour processed
// before; the first hour never; 1.009 itself is not calm; 0.5 m/s with a new direction is not.
TEST(DesignValues, CalmHoursFromTheMeteorologyFile) {
  kvtool::MetFileDays met;
  met.days.resize(1);
  met.days[0].DAYM = 1.0f;
  const float speed[6] = {0.5f, 1.0f, 1.009f, 0.5f, 1.0f, 1.0f};
  const float flow[6] = {90.2f, 89.6f, 90.0f, 180.0f, 180.4f, 179.4f};
  for (size_t h = 0; h < 6; ++h) {
    met.days[0].QU[h] = speed[h];
    met.days[0].AFV[h] = flow[h];
  }
  const kvtool::ConcentrationSeries s = seriesOf(std::vector<std::vector<float>>(6, {1.0f}));
  const auto calm = kvtool::calmHours(deckOf(1, 0, true), s, &met, {0});
  EXPECT_EQ(calm, (std::vector<uint8_t>{0, 1, 0, 0, 1, 0}));
  // A restart compares with 9999 again.
  EXPECT_EQ(kvtool::calmHours(deckOf(1, 0, true), s, &met, {0, 4}),
            (std::vector<uint8_t>{0, 1, 0, 0, 0, 0}));
  // Without calm processing no hour is calm, and no meteorology is needed.
  EXPECT_EQ(kvtool::calmHours(deckOf(1), s, nullptr, {0}), std::vector<uint8_t>(6, 0));
  EXPECT_THROW(kvtool::calmHours(deckOf(1, 0, true), s, nullptr, {0}), kvtool::ToolError);
}

TEST(DesignValues, EndingsAsIsoLocalTimes) {
  struct Case {
    int year, JDAY, IHR;
    const char* want;
  };
  const Case cases[] = {
      {1988, 1, 1, "1988-01-01T01:00"},    {1988, 1, 24, "1988-01-02T00:00"},
      {1988, 60, 13, "1988-02-29T13:00"},  {1987, 60, 13, "1987-03-01T13:00"},
      {1988, 366, 24, "1989-01-01T00:00"}, {1987, 365, 24, "1988-01-01T00:00"},
      {2000, 60, 1, "2000-02-29T01:00"},   {1900, 60, 1, "1900-03-01T01:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kvtool::isoEnding(c.year, c.JDAY, c.IHR), c.want);
  }
}

TEST(DesignValues, ShortestTextsRoundTrip) {
  EXPECT_EQ(kvtool::shortest(12.3f), "12.3");
  EXPECT_EQ(kvtool::shortest(2.78515e-17f), "2.78515e-17");
  EXPECT_EQ(kvtool::shortest(0.1f), "0.1");
  EXPECT_EQ(kvtool::shortest(15.473403f), "15.473403");
}

}  // namespace
