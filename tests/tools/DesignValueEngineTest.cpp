// The design values of the air-quality standards on tiny series worked out by hand: every form,
// the rank of a percentile at the edges of its table, calm hours in the averages, a leap year, a
// year with missing days, ties, several years (mean, highest year, pooled), the background
// (constant, by season and hour, hourly) and the sources' shares paired in time.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "common/Tool.h"
#include "common/results/Background.h"
#include "common/results/DesignValueEngine.h"

namespace {

using kvtool::DesignValueResult;
using kvtool::HourStamp;
using kvtool::Standard;
using kvtool::StandardForm;

Standard standardOf(StandardForm form, int32_t hours, int32_t number = 1, int32_t years = 1) {
  Standard s;
  s.name = "TEST";
  s.form = form;
  s.hours = hours;
  s.k = number;
  s.allowed = number;
  s.percentile = number;
  s.years = years;
  s.limit = 100;
  s.unit = kvtool::ConcentrationUnit::Ppb;
  return s;
}

// One year's hours held together: the arrays a YearHours points into.
struct Year {
  int32_t year = 1989;
  std::vector<HourStamp> stamps;
  std::vector<uint8_t> calm;
  std::vector<double> values, background, parts;

  // Whole days from day `first` on: value(day, hour) for each hour.
  template <class F>
  static Year days(int32_t first, int32_t count, F value, int32_t year = 1989) {
    Year y;
    y.year = year;
    for (int32_t d = first; d < first + count; ++d) {
      for (int32_t h = 1; h <= 24; ++h) y.add(d, h, value(d, h));
    }
    return y;
  }
  // Hours of day 1 from hour 1 on.
  static Year hours(const std::vector<double>& v) {
    Year y;
    for (size_t i = 0; i < v.size(); ++i)
      y.add(1 + static_cast<int32_t>(i / 24), 1 + static_cast<int32_t>(i % 24), v[i]);
    return y;
  }
  void add(int32_t day, int32_t hour, double v) {
    stamps.push_back({day, hour});
    values.push_back(v);
  }
  kvtool::YearHours view() const { return {year, stamps, calm, values, background, parts}; }
};

DesignValueResult valueOf(const Standard& s, const std::vector<Year>& years, size_t groups = 0) {
  std::vector<kvtool::YearHours> in;
  for (const Year& y : years) in.push_back(y.view());
  return kvtool::designValue(s, in, groups);
}

DesignValueResult valueOf(const Standard& s, const Year& y, size_t groups = 0) {
  return valueOf(s, std::vector<Year>{y}, groups);
}

TEST(DesignValueEngine, RankOfTheYearTakesEqualValuesInTimeOrder) {
  // 5 9 3 9 7: the highest is the 9 of hour 2, the second-highest the 9 of hour 4.
  const Year y = Year::hours({5, 9, 3, 9, 7});
  const DesignValueResult first = valueOf(standardOf(StandardForm::Rank, 1, 1), y);
  const DesignValueResult second = valueOf(standardOf(StandardForm::Rank, 1, 2), y);
  const DesignValueResult third = valueOf(standardOf(StandardForm::Rank, 1, 3), y);
  EXPECT_EQ(first.value, 9);
  EXPECT_EQ(first.years[0].last.IHR, 2);
  EXPECT_EQ(second.value, 9);
  EXPECT_EQ(second.years[0].last.IHR, 4);
  EXPECT_EQ(third.value, 7);
  EXPECT_EQ(third.years[0].rank, 3);
  EXPECT_EQ(third.years[0].validDays, 0);  // five hours are no valid day
}

TEST(DesignValueEngine, BlocksAreClockHoursAndCountCalmHoursAsTheModelDoes) {
  // Hours 1-6: 3 6 9 | 12 0 0, hour 5 calm. The 3-hour blocks are 6 and 4 (a calm hour is a
  // zero divided by 3).
  Year y = Year::hours({3, 6, 9, 12, 0, 0});
  y.calm = {0, 0, 0, 0, 1, 0};
  const DesignValueResult r = valueOf(standardOf(StandardForm::Rank, 3, 2), y);
  EXPECT_DOUBLE_EQ(r.value, 4.0);
  EXPECT_EQ(r.years[0].first.IHR, 4);
  EXPECT_EQ(r.years[0].last.IHR, 6);

  // A day of 10s with 6 calm hours: 18 hours of 10 over 18. With 8 calm hours: 160 over 18, the
  // least divisor of a day.
  for (int calm : {6, 8}) {
    Year d = Year::days(1, 1, [&](int32_t, int32_t h) { return h <= calm ? 0.0 : 10.0; });
    d.calm.assign(24, 0);
    for (int h = 0; h < calm; ++h) d.calm[static_cast<size_t>(h)] = 1;
    const DesignValueResult m = valueOf(standardOf(StandardForm::Rank, 24, 1), d);
    EXPECT_DOUBLE_EQ(m.value, 10.0 * (24 - calm) / 18.0) << calm << " calm hours";
    // The year's mean leaves the calm hours out altogether.
    EXPECT_DOUBLE_EQ(valueOf(standardOf(StandardForm::AnnualMean, 0), d).value, 10.0);
  }

  // An 8-hour block needs 6 of its hours: hours 1-5 of a day give none, 1-6 give one.
  EXPECT_FALSE(valueOf(standardOf(StandardForm::Rank, 8, 1), Year::hours({8, 8, 8, 8, 8})).has);
  EXPECT_DOUBLE_EQ(
      valueOf(standardOf(StandardForm::Rank, 8, 1), Year::hours({8, 8, 8, 8, 8, 8})).value, 8.0);
}

TEST(DesignValueEngine, DailyMaximaAndTheirRanks) {
  // Days 1-3 with maxima 4 (hour 7), 8 (hour 20) and 6 (hour 1).
  const Year y = Year::days(1, 3, [](int32_t d, int32_t h) {
    if (d == 1) return h == 7 ? 4.0 : 1.0;
    if (d == 2) return h == 20 ? 8.0 : 2.0;
    return h == 1 ? 6.0 : 0.5;
  });
  const DesignValueResult r = valueOf(standardOf(StandardForm::DailyMaxRank, 1, 2), y);
  EXPECT_EQ(r.value, 6.0);
  EXPECT_EQ(r.years[0].last.JDAY, 3);
  EXPECT_EQ(r.years[0].last.IHR, 1);
  EXPECT_EQ(r.years[0].validDays, 3);
  EXPECT_EQ(r.years[0].ranked, 3);
  // The 24-hour value of a day is its mean: (4 + 23) / 24, (8 + 46) / 24, (6 + 11.5) / 24.
  const DesignValueResult p = valueOf(standardOf(StandardForm::Percentile, 24, 50), y);
  EXPECT_EQ(p.years[0].rank, 2);  // ceil(3 x 0.5)
  EXPECT_DOUBLE_EQ(p.value, 27.0 / 24.0);
}

struct PercentileEdge {
  int64_t days;
  double p;
  int32_t rank;
};

TEST(DesignValueEngine, PercentileRanksAtTheEdgesOfTheirTables) {
  const PercentileEdge cases[] = {
      {1, 99, 1},   {100, 99, 1}, {101, 99, 2}, {200, 99, 2}, {201, 99, 3}, {300, 99, 3},
      {301, 99, 4}, {365, 99, 4}, {366, 99, 4}, {50, 98, 1},  {51, 98, 2},  {100, 98, 2},
      {101, 98, 3}, {350, 98, 7}, {351, 98, 8}, {366, 98, 8},
  };
  for (const PercentileEdge& c : cases) {
    Standard s = standardOf(StandardForm::Percentile, 1);
    s.percentile = c.p;
    EXPECT_EQ(s.rankOf(c.days), c.rank) << c.p << "th percentile of " << c.days << " days";
    // Days 1..n whose maxima are their numbers: the k-th highest is day n - k + 1.
    const Year y = Year::days(1, static_cast<int32_t>(c.days),
                              [](int32_t d, int32_t h) { return h == 12 ? d : 0.0; });
    const DesignValueResult r = valueOf(s, y);
    EXPECT_EQ(r.years[0].validDays, c.days);
    EXPECT_EQ(r.value, static_cast<double>(c.days - c.rank + 1)) << c.days << " days";
  }
}

TEST(DesignValueEngine, LeapYearAndMissingDays) {
  // 1988 has 366 days: the 99th percentile is the 4th highest.
  const Year leap = Year::days(
      1, 366, [](int32_t d, int32_t) { return d; }, 1988);
  const DesignValueResult r = valueOf(standardOf(StandardForm::Percentile, 1, 99), leap);
  EXPECT_EQ(r.years[0].validDays, 366);
  EXPECT_EQ(r.value, 363.0);
  EXPECT_EQ(r.years[0].last.JDAY, 363);

  // Days 1-10 with days 4 and 7 missing and day 9 holding 17 hours only: 7 valid days, whose
  // maxima are ranked; day 9's large value does not count as a daily value.
  Year gaps;
  for (int32_t d = 1; d <= 10; ++d) {
    if (d == 4 || d == 7) continue;
    for (int32_t h = 1; h <= (d == 9 ? 17 : 24); ++h) gaps.add(d, h, d == 9 ? 1000.0 : d);
  }
  const DesignValueResult g = valueOf(standardOf(StandardForm::DailyMaxRank, 1, 1), gaps);
  EXPECT_EQ(g.years[0].validDays, 7);
  EXPECT_EQ(g.value, 10.0);
  // The hours are values all the same: the highest hour of the year is day 9's.
  EXPECT_EQ(valueOf(standardOf(StandardForm::Rank, 1, 1), gaps).value, 1000.0);
}

TEST(DesignValueEngine, ExceedancesAndThePooledForm) {
  // Hours 1-6: 50 40 60 10 60 30. Two exceedances allowed: the 3rd highest, 50.
  const Year y = Year::hours({50, 40, 60, 10, 60, 30});
  const DesignValueResult e = valueOf(standardOf(StandardForm::Exceedances, 1, 2), y);
  EXPECT_EQ(e.value, 50.0);
  EXPECT_EQ(e.years[0].rank, 3);

  // Two years of 24-hour values: 1989 days 5 9 1, 1990 days 8 2 7. Together, the (2 + 1)-th
  // highest is 7, on day 3 of 1990.
  const Year a = Year::days(1, 3, [](int32_t d, int32_t) { return d == 1 ? 5 : d == 2 ? 9 : 1; });
  Year b = Year::days(
      1, 3, [](int32_t d, int32_t) { return d == 1   ? 8
                                            : d == 2 ? 2
                                                     : 7; }, 1990);
  const DesignValueResult p =
      valueOf(standardOf(StandardForm::ExpectedExceedances, 24, 0, 3), {a, b});
  ASSERT_TRUE(p.has);
  EXPECT_TRUE(p.pooled);
  EXPECT_EQ(p.value, 7.0);
  EXPECT_EQ(p.pooledValue.rank, 3);
  EXPECT_EQ(p.pooledValue.year, 1990);
  EXPECT_EQ(p.pooledValue.last.JDAY, 3);
  EXPECT_EQ(p.years[1].validDays, 3);
}

TEST(DesignValueEngine, SeveralYearsAreRankedEachOnItsOwn) {
  // Second-highest hour of each year: 1988 {4 6 9} -> 6, 1989 {10 2 3} -> 3, 1990 {7 7 1} -> 7.
  Year a = Year::hours({4, 6, 9}), b = Year::hours({10, 2, 3}), c = Year::hours({7, 7, 1});
  a.year = 1988;
  b.year = 1989;
  c.year = 1990;
  const DesignValueResult mean = valueOf(standardOf(StandardForm::Rank, 1, 2, 3), {a, b, c});
  EXPECT_DOUBLE_EQ(mean.value, (6.0 + 3.0 + 7.0) / 3.0);
  EXPECT_EQ(mean.years[mean.lowest].year, 1989);
  EXPECT_EQ(mean.years[mean.highest].year, 1990);
  // Never the second-highest of the pooled hours (9).
  const DesignValueResult each = valueOf(standardOf(StandardForm::Rank, 1, 2, 1), {a, b, c});
  EXPECT_EQ(each.value, 7.0);
  // A year short of the rank leaves no design value.
  const DesignValueResult shortYear =
      valueOf(standardOf(StandardForm::Rank, 1, 3, 3), {a, b, Year::hours({1, 2})});
  EXPECT_FALSE(shortYear.has);
  // An hour the model did not evaluate: no value at all.
  Year holes = Year::hours({1, std::nan(""), 3});
  EXPECT_FALSE(valueOf(standardOf(StandardForm::Rank, 1, 1), holes).evaluated);
}

TEST(DesignValueEngine, ConstantBackgroundAddsExactlyToEveryRankedForm) {
  const Year y =
      Year::days(1, 40, [](int32_t d, int32_t h) { return std::fmod(d * 7.31 + h * 1.13, 17.0); });
  const double b = 12.375;
  Year with = y;
  with.background.assign(with.values.size(), b);
  for (const Standard& s :
       {standardOf(StandardForm::Rank, 1, 3), standardOf(StandardForm::DailyMaxRank, 1, 4),
        standardOf(StandardForm::Percentile, 1, 98), standardOf(StandardForm::Exceedances, 1, 5)}) {
    const DesignValueResult old = valueOf(s, y), now = valueOf(s, with);
    EXPECT_EQ(now.value, old.value + b) << kvtool::formName(s.form);
    EXPECT_EQ(now.background, b);
  }
}

TEST(DesignValueEngine, SharesAddUpToTheValueAtItsOwnHours) {
  // Two groups: hour values 10 = 6 + 3 (+1 other), 30 = 5 + 20 (+5 other), 20 = 12 + 8; a
  // background of 2 each hour. The highest hour (32) is hour 2: 5 and 20 and other 5.
  Year y = Year::hours({10, 30, 20});
  y.background = {2, 2, 2};
  y.parts = {6, 3, 5, 20, 12, 8};
  const DesignValueResult r = valueOf(standardOf(StandardForm::Rank, 1, 1), y, 2);
  EXPECT_EQ(r.value, 32.0);
  EXPECT_EQ(r.background, 2.0);
  EXPECT_EQ(r.parts, (std::vector<double>{5, 20}));
  EXPECT_DOUBLE_EQ(r.otherSources, 5.0);

  // The 3-hour block: (10 + 30 + 20 + 6) / 3 = 22, groups (23 / 3, 31 / 3), other 6 / 3.
  const DesignValueResult block = valueOf(standardOf(StandardForm::Rank, 3, 1), y, 2);
  EXPECT_DOUBLE_EQ(block.value, 22.0);
  EXPECT_DOUBLE_EQ(block.parts[0], 23.0 / 3);
  EXPECT_DOUBLE_EQ(block.parts[1], 31.0 / 3);
  EXPECT_NEAR(block.otherSources, 2.0, 1e-12);

  // Over two years the shares are the mean of each year's shares at its own hours.
  Year z = Year::hours({40, 1, 1});
  z.year = 1990;
  z.parts = {40, 0, 1, 0, 1, 0};
  const DesignValueResult two = valueOf(standardOf(StandardForm::Rank, 1, 1, 2), {y, z}, 2);
  EXPECT_DOUBLE_EQ(two.value, 36.0);
  EXPECT_DOUBLE_EQ(two.background, 1.0);
  EXPECT_DOUBLE_EQ(two.parts[0], 22.5);
  EXPECT_DOUBLE_EQ(two.parts[1], 10.0);
  EXPECT_NEAR(two.background + two.parts[0] + two.parts[1] + two.otherSources, two.value, 1e-12);
}

TEST(Background, SeasonalTableHourByHourAndTheLeapDay) {
  std::string table = "season,hour,value\n";
  const char* seasons[] = {"winter", "spring", "summer", "autumn"};
  for (int s = 0; s < 4; ++s) {
    for (int h = 1; h <= 24; ++h)
      table += std::string(seasons[s]) + "," + std::to_string(h) + "," +
               std::to_string(s * 100 + h) + "\n";
  }
  const kvtool::Background b = kvtool::parseBackgroundTable(table, "bg.csv");
  const Standard s = standardOf(StandardForm::Rank, 1);
  const kvtool::Pollutant so2{"SO2", true, 64.07};
  // Day 60 is 29 February (winter) in 1988 and 1 March (spring) in 1989; day 335 of 1988 is
  // 30 November (autumn), 336 is 1 December (winter); day 200 is in July (summer).
  struct Case {
    int32_t year, JDAY, season;
  };
  for (const Case c : {Case{1988, 60, 0}, Case{1989, 60, 1}, Case{1988, 335, 3}, Case{1988, 336, 0},
                       Case{1989, 200, 2}, Case{1989, 1, 0}}) {
    std::vector<HourStamp> stamps;
    for (int32_t h = 1; h <= 24; ++h) stamps.push_back({c.JDAY, h});
    const std::vector<double> v = kvtool::backgroundHours(b, c.year, stamps, s, so2);
    for (int32_t h = 1; h <= 24; ++h) {
      EXPECT_EQ(v[static_cast<size_t>(h - 1)], c.season * 100 + h)
          << c.year << " day " << c.JDAY << " hour " << h;
    }
  }
  // A table short of an entry is refused, naming it.
  const size_t cut = table.find("summer,7,");
  const std::string shortTable = table.substr(0, cut) + table.substr(table.find('\n', cut) + 1);
  EXPECT_THROW(
      {
        try {
          kvtool::parseBackgroundTable(shortTable, "bg.csv");
        } catch (const kvtool::ToolError& e) {
          EXPECT_NE(std::string(e.what()).find("summer hour 7"), std::string::npos) << e.what();
          throw;
        }
      },
      kvtool::ToolError);
}

TEST(Background, HourlyFileConstantAndUnits) {
  const kvtool::Pollutant so2{"SO2", true, 64.07};
  const Standard s = standardOf(StandardForm::Rank, 1);  // in ppb
  // 1 January 1988, hours 1 and 2, in ug/m3: 26.19 ug/m3 is 26.19 / 2.6188 ppb.
  const kvtool::Background b = kvtool::parseBackgroundTable(
      "date,hour,ug/m3\n1988-01-01,1,26.19\n1988-01-01,2,0\n", "h.csv");
  const std::vector<HourStamp> two = {{1, 1}, {1, 2}};
  const std::vector<double> v = kvtool::backgroundHours(b, 1988, two, s, so2);
  EXPECT_NEAR(v[0], 26.19 / so2.microgramsPerPpb(), 1e-12);
  EXPECT_EQ(v[1], 0.0);
  // An hour the file does not cover is refused, naming the first one.
  const std::vector<HourStamp> three = {{1, 1}, {1, 2}, {1, 3}, {2, 1}};
  try {
    kvtool::backgroundHours(b, 1988, three, s, so2);
    ADD_FAILURE() << "an hour without background was taken";
  } catch (const kvtool::ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("1988-01-01 hour 3"), std::string::npos) << e.what();
  }
  // A constant in the standard's unit or with its own.
  EXPECT_EQ(kvtool::backgroundHours(kvtool::parseBackground("12.5"), 1988, two, s, so2)[1], 12.5);
  EXPECT_NEAR(kvtool::backgroundHours(kvtool::parseBackground("0.01ppm"), 1988, two, s, so2)[0],
              10.0, 1e-12);
  EXPECT_TRUE(kvtool::backgroundHours(kvtool::parseBackground("none"), 1988, two, s, so2).empty());
  EXPECT_THROW(kvtool::parseBackground("12 parsecs"), kvtool::ToolError);
}

TEST(Standards, ConversionAt25DegreesAnd1013Hectopascals) {
  const kvtool::Pollutant so2{"SO2", true, 64.07}, no2{"NO2", true, 46.01}, pm{"PM10", false, 0};
  EXPECT_EQ(std::round(so2.microgramsPerPpb() * 1000), 2619);
  EXPECT_EQ(std::round(no2.microgramsPerPpb() * 1000), 1881);
  using U = kvtool::ConcentrationUnit;
  EXPECT_NEAR(kvtool::convert(0.5, U::Ppm, U::Ppb, so2), 500.0, 1e-12);
  EXPECT_NEAR(kvtool::convert(kvtool::convert(75, U::Ppb, U::MicrogramsPerM3, so2),
                              U::MicrogramsPerM3, U::Ppb, so2),
              75, 1e-12);
  EXPECT_THROW(kvtool::convert(1, U::Ppb, U::MicrogramsPerM3, pm), kvtool::ToolError);
  EXPECT_EQ(kvtool::withDigits(74.5001, 0), "75");
  EXPECT_EQ(kvtool::withDigits(0.46, 1), "0.5");
  EXPECT_EQ(kvtool::withDigits(-1e-9, 2), "0.00");
  EXPECT_EQ(kvtool::withDigits(-0.6, 0), "-1");
}

}  // namespace
