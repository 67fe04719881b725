// The rules of kestravon-met's observation preprocessing, each a pure function, against values
// worked out by hand or published: calendar, sun, Turner's stability classes, calms and
// directions, gap filling, mixing heights and the joint frequency table.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "common/WindFrequencies.h"
#include "kestravon-met/Calendar.h"
#include "kestravon-met/Gaps.h"
#include "kestravon-met/MixingHeights.h"
#include "kestravon-met/Pcg32.h"
#include "kestravon-met/Stability.h"
#include "kestravon-met/Sun.h"
#include "kestravon-met/Winds.h"

namespace {

using namespace kvmet;

// ---- calendar -------------------------------------------------------------------------------

TEST(MetCalendar, DaysOfTheYearAndDayNumbers) {
  struct Case {
    Date date;
    int32_t dayOfYear;
    int64_t dayNumber;
  } cases[] = {
      {{1970, 1, 1}, 1, 0},         {{1970, 1, 2}, 2, 1},       {{1969, 12, 31}, 365, -1},
      {{1988, 2, 29}, 60, 6633},    {{1988, 3, 1}, 61, 6634},   {{1987, 3, 1}, 60, 6268},
      {{2000, 12, 31}, 366, 11322}, {{1991, 4, 10}, 100, 7769},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(dateText(k.date));
    EXPECT_EQ(dayOfYear(k.date), k.dayOfYear);
    EXPECT_EQ(dayNumber(k.date), k.dayNumber);
    const Date back = dateOfDayNumber(k.dayNumber);
    EXPECT_EQ(dateText(back), dateText(k.date));
    EXPECT_EQ(dateText(dateOfDayOfYear(k.date.year, k.dayOfYear)), dateText(k.date));
  }
  EXPECT_TRUE(isLeapYear(2000));
  EXPECT_FALSE(isLeapYear(1900));
  EXPECT_EQ(daysInYear(1988), 366);
}

TEST(MetCalendar, OnlyRealDatesAndTimesAreRead) {
  EXPECT_TRUE(parseDate("2000-02-29"));
  for (const char* bad :
       {"1900-02-29", "1991-04-31", "1991-13-01", "1991-4-10", "1991-04-1x", "19910410", ""}) {
    EXPECT_FALSE(parseDate(bad)) << bad;
  }
  EXPECT_EQ(parseDateTimeMinutes("1970-01-02 01:30"), 1440 + 90);
  EXPECT_FALSE(parseDateTimeMinutes("1970-01-02 24:00"));
  EXPECT_FALSE(parseDateTimeMinutes("1970-01-02T01:30"));
}

// ---- sun ------------------------------------------------------------------------------------

TEST(MetSun, TheLowPrecisionFormulasAtTheStartOfTheYear) {
  // At noon of day 1 the fractional year is 0: EoT = 229.18 (0.000075 + 0.001868 - 0.014615)
  // = 229.18 x -0.012672 = -2.904169 minutes, declination = 0.006918 - 0.399912 - 0.006758 -
  // 0.002697 = -0.402449 rad.
  EXPECT_DOUBLE_EQ(fractionalYear(1, 365, 12.0), 0.0);
  EXPECT_NEAR(fractionalYear(183, 366, 0.0), 2 * std::numbers::pi / 366 * 181.5, 1e-12);
  EXPECT_NEAR(equationOfTimeMinutes(0.0), -2.904169, 1e-6);
  EXPECT_NEAR(declinationRadians(0.0), -0.402449, 1e-6);
}

TEST(MetSun, NoonAltitudeAtTheEquinox) {
  // 40 degrees north at the March equinox: the sun stands 90 - 40 = 50 degrees high at noon.
  // The formulas' declination is -0.46 degrees on 20 March and -0.07 on the 21st.
  EXPECT_NEAR(solarAltitude({40.0, 0.0, 0.0}, 79, 365, 12.0), 50.0, 0.6);
  EXPECT_NEAR(solarAltitude({40.0, 0.0, 0.0}, 80, 365, 12.0), 50.0, 0.2);
  // 23.44 degrees south of that at the December solstice, north of it in June.
  EXPECT_NEAR(solarAltitude({40.0, 0.0, 0.0}, 355, 365, 12.0), 26.56, 0.5);
  EXPECT_NEAR(solarAltitude({40.0, 0.0, 0.0}, 172, 365, 12.0), 73.44, 0.5);
  // Midnight: far below the horizon.
  EXPECT_LT(solarAltitude({40.0, 0.0, 0.0}, 79, 365, 24.0), -45.0);
}

TEST(MetSun, SunriseAndSunsetWithinTwoMinutesOfTheAlmanac) {
  // Published times of 2021, in the local clock time whose offset is given.
  struct Case {
    const char* place;
    Station station;
    int32_t day;
    double rise, set;  // hours
  } cases[] = {
      {"London, 21 June (BST)", {51.5074, -0.1278, 1}, 172, 4 + 43 / 60.0, 21 + 21 / 60.0},
      {"New York, 1 January", {40.7128, -74.0060, -5}, 1, 7 + 20 / 60.0, 16 + 39 / 60.0},
      {"Sydney, 21 June", {-33.8688, 151.2093, 10}, 172, 7 + 0 / 60.0, 16 + 54 / 60.0},
      {"Tokyo, 21 December", {35.6762, 139.6503, 9}, 355, 6 + 47 / 60.0, 16 + 32 / 60.0},
      {"Paris, 21 December", {48.8566, 2.3522, 1}, 355, 8 + 41 / 60.0, 16 + 56 / 60.0},
      {"Los Angeles, 21 June (PDT)", {34.0522, -118.2437, -7}, 172, 5 + 42 / 60.0, 20 + 8 / 60.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.place);
    const SunTimes t = sunTimes(k.station, k.day, 365);
    ASSERT_TRUE(t.hasSunriseAndSunset());
    EXPECT_NEAR(t.sunrise * 60, k.rise * 60, 2.0);
    EXPECT_NEAR(t.sunset * 60, k.set * 60, 2.0);
  }
}

TEST(MetSun, PolarNightAndPolarDay) {
  const Station tromso{69.65, 18.96, 1};
  EXPECT_TRUE(sunTimes(tromso, 355, 365).polarNight);
  EXPECT_FALSE(sunTimes(tromso, 355, 365).hasSunriseAndSunset());
  EXPECT_TRUE(sunTimes(tromso, 172, 365).polarDay);
  EXPECT_LT(solarAltitude(tromso, 355, 365, 12.0), -0.833);
  EXPECT_TRUE(sunTimes(tromso, 79, 365).hasSunriseAndSunset());
  // The southern winter is the polar night of the south.
  EXPECT_TRUE(sunTimes({-75.0, 0.0, 0}, 172, 365).polarNight);
}

// ---- stability ------------------------------------------------------------------------------

TEST(MetStability, WholeKnotsRoundHalfUp) {
  // 0.77 m/s = 1.497 knots, 0.78 m/s = 1.516: the boundary between the 0-1 and 2-3 rows.
  EXPECT_EQ(kvtool::wholeKnots(0.0), 0);
  EXPECT_EQ(kvtool::wholeKnots(0.77), 1);
  EXPECT_EQ(kvtool::wholeKnots(0.78), 2);
  EXPECT_EQ(kvtool::wholeKnots(2.83), 6);  // 5.501 knots
  EXPECT_EQ(kvtool::wholeKnots(2.82), 5);  // 5.482
  EXPECT_EQ(kvtool::wholeKnots(10 * 0.514444), 10);
}

TEST(MetStability, InsolationClassBoundaries) {
  struct Case {
    double altitude;
    int32_t cls;
  } cases[] = {{90, 4},    {60.01, 4}, {60, 3},  {35.01, 3}, {35, 2},
               {15.01, 2}, {15, 1},    {0.5, 1}, {-3, 1}};
  for (const Case& k : cases) EXPECT_EQ(insolationClass(k.altitude), k.cls) << k.altitude;
}

TEST(MetStability, NetRadiationIndexEveryBranch) {
  struct Case {
    bool night;
    double altitude;
    int32_t cover;
    double ceiling;
    int32_t nri;
    const char* why;
  } cases[] = {
      {false, 70, 10, 6999, 0, "full cover below 7000 ft by day"},
      {true, -30, 10, 6999, 0, "full cover below 7000 ft at night"},
      {true, -30, 10, 7000, -1, "full cover at 7000 ft at night"},
      {true, -30, 4, kNoCeiling, -2, "night, 4/10"},
      {true, -30, 5, kNoCeiling, -1, "night, 5/10"},
      {true, -30, 0, kNoCeiling, -2, "clear night"},
      {false, 70, 5, 3000, 4, "day, 5/10: the insolation class whatever the ceiling"},
      {false, 50, 0, kNoCeiling, 3, "clear day, 50 degrees"},
      {false, 70, 6, 6999, 2, "6/10 below 7000 ft: less 2"},
      {false, 70, 6, 7000, 3, "6/10 at 7000 ft: less 1"},
      {false, 70, 6, 15999, 3, "6/10 below 16000 ft: less 1"},
      {false, 70, 6, 16000, 4, "6/10 at 16000 ft: nothing off"},
      {false, 70, 6, kNoCeiling, 4, "6/10 without a ceiling"},
      {false, 70, 10, 7000, 2, "full cover at 7000 ft: less 1 and 1 more"},
      {false, 70, 10, 16000, 3, "full cover at 16000 ft: 1 off"},
      {false, 70, 10, kNoCeiling, 3, "full cover without a ceiling: 1 off"},
      {false, 20, 8, 5000, 1, "class 2 less 2 is 0: not below 1"},
      {false, 10, 10, 8000, 1, "class 1 less 2 is -1: not below 1"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(netRadiationIndex(k.night, k.altitude, k.cover, k.ceiling), k.nri) << k.why;
  }
}

TEST(MetStability, TurnerTableEveryCell) {
  // Rows of the table (knots 0-1, 2-3, 4-5, 6, 7, 8-9, 10, 11, 12 and more), columns NRI 4 .. -2.
  const int32_t table[9][7] = {{1, 1, 2, 3, 4, 6, 7}, {1, 2, 2, 3, 4, 6, 7}, {1, 2, 3, 4, 4, 5, 6},
                               {2, 2, 3, 4, 4, 5, 6}, {2, 2, 3, 4, 4, 4, 5}, {2, 3, 3, 4, 4, 4, 5},
                               {3, 3, 4, 4, 4, 4, 5}, {3, 3, 4, 4, 4, 4, 4}, {3, 4, 4, 4, 4, 4, 4}};
  const int rowOfKnots[] = {0, 0, 1, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 8};
  for (int32_t knots = 0; knots <= 14; ++knots) {
    for (int32_t nri = -2; nri <= 4; ++nri) {
      EXPECT_EQ(turnerClass(knots, nri), table[rowOfKnots[knots]][4 - nri])
          << knots << " knots, NRI " << nri;
    }
  }
  EXPECT_EQ(turnerClass(60, 3), 4);
}

TEST(MetStability, NightIncludesTheHourAroundSunsetAndSunrise) {
  SunTimes sun;
  sun.sunrise = 6.2;
  sun.sunset = 18.4;
  struct Case {
    double hour;
    bool night;
  } cases[] = {{1, true},      {7.2, true},  {7.21, false}, {12, false},
               {17.39, false}, {17.4, true}, {24, true}};
  for (const Case& k : cases) EXPECT_EQ(isNight(k.hour, sun), k.night) << k.hour;
  SunTimes polarNight, polarDay;
  polarNight.polarNight = true;
  polarDay.polarDay = true;
  EXPECT_TRUE(isNight(12, polarNight));
  EXPECT_FALSE(isNight(1, polarDay));
}

// ---- directions and calms -------------------------------------------------------------------

TEST(MetWinds, Pcg32GivesTheReferenceSequence) {
  // The generator's published demonstration: seed 42, stream 54.
  Pcg32 rng(42, 54);
  const uint32_t want[] = {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u,
                           0x83d2f293u, 0xbfa4784bu, 0xcbed606eu};
  for (uint32_t w : want) EXPECT_EQ(rng.next(), w);
}

TEST(MetWinds, OffsetsRunFromMinusFourToFiveAndAreFrozen) {
  Pcg32 rng(1, kDirectionStream);
  std::vector<int32_t> first;
  for (int i = 0; i < 12; ++i) first.push_back(directionOffset(rng));
  EXPECT_EQ(first, (std::vector<int32_t>{3, -1, -3, 0, 4, 0, 0, -4, 1, 2, -4, 4}));
  std::vector<int> seen(10, 0);
  for (int i = 0; i < 20000; ++i) {
    const int32_t o = directionOffset(rng);
    ASSERT_GE(o, -4);
    ASSERT_LE(o, 5);
    ++seen[static_cast<size_t>(o + 4)];
  }
  for (int n : seen) EXPECT_NEAR(n, 2000, 200);
}

TEST(MetWinds, FlowVectorsAndWholeTens) {
  EXPECT_EQ(flowVectorOf(0), 180.0f);
  EXPECT_EQ(flowVectorOf(360), 180.0f);
  EXPECT_EQ(flowVectorOf(180), 0.0f);
  EXPECT_EQ(flowVectorOf(270), 90.0f);
  EXPECT_EQ(flowVectorOf(45.5), 225.5f);
  EXPECT_DOUBLE_EQ(normaliseDegrees(-4), 356.0);
  EXPECT_DOUBLE_EQ(normaliseDegrees(365), 5.0);
  EXPECT_TRUE(inWholeTens(270));
  EXPECT_TRUE(inWholeTens(0));
  EXPECT_FALSE(inWholeTens(275));
  EXPECT_FALSE(inWholeTens(270.5));
}

TEST(MetWinds, CalmsTakeTheFlowVectorsOfTheHourBeforeAcrossMidnightAndZeroAtTheStart) {
  std::vector<HourWind> h(30, HourWind{3.0, 270, true});
  h[0].speed = 0;  // a calm in the first hour of the file
  h[1].speed = 0;  // and the next
  h[22] = {2.0, 200, true};
  h[23].speed = 0;  // calms over midnight: hour 24 of day 1, hours 1 and 2 of day 2
  h[24].speed = 0;
  h[25].speed = 0;
  h[26] = {0.5, 90, true};  // a light wind
  h[27] = {1.0, 90, true};  // 1.0 m/s is not a light wind
  const auto w = writeWinds(h, 1);
  EXPECT_TRUE(w[0].calm);
  EXPECT_EQ(w[0].speed, 1.0f);
  EXPECT_EQ(w[0].calmFlow, 0.0f);
  EXPECT_EQ(w[0].flow, 0.0f);
  EXPECT_EQ(w[1].calmFlow, 0.0f);
  EXPECT_FALSE(w[2].calm);
  EXPECT_EQ(w[2].calmFlow, 90.0f);
  // Hour 23 (from 200, randomised) hands both its flow vectors on to the three calms.
  EXPECT_EQ(w[22].calmFlow, 20.0f);
  for (size_t i = 23; i <= 25; ++i) {
    EXPECT_TRUE(w[i].calm) << i;
    EXPECT_EQ(w[i].speed, 1.0f);
    EXPECT_EQ(w[i].calmFlow, w[22].calmFlow);
    EXPECT_EQ(w[i].flow, w[22].flow);
  }
  EXPECT_TRUE(w[26].light);
  EXPECT_FALSE(w[26].calm);
  EXPECT_EQ(w[26].speed, 1.0f);
  EXPECT_EQ(w[26].calmFlow, 270.0f);
  EXPECT_FALSE(w[27].light);
  EXPECT_EQ(w[27].speed, 1.0f);
  EXPECT_FALSE(w[29].light);
  EXPECT_EQ(w[29].speed, 3.0f);
}

TEST(MetWinds, OneDrawPerHourThatIsNotCalmAndOnlyWholeTensTakeIt) {
  // Offsets of seed 1: 3 -1 -3 0 4 ... drawn by hours 2, 3, 4 and 5 (hour 1 is a calm).
  std::vector<HourWind> h = {{0, 0, true},      // calm: no draw
                             {4, 270, true},    // +3
                             {4, 275, true},    // -1 drawn, not taken: not in whole tens
                             {4, 360, true},    // -3: 357
                             {4, 250, false}};  // 0 drawn; a filled direction never takes it
  const auto w = writeWinds(h, 1);
  EXPECT_EQ(w[1].flow, 93.0f);
  EXPECT_EQ(w[1].calmFlow, 90.0f);
  EXPECT_EQ(w[2].flow, 95.0f);
  EXPECT_EQ(w[3].flow, 177.0f);
  EXPECT_EQ(w[3].calmFlow, 180.0f);
  EXPECT_EQ(w[4].flow, 70.0f);
  // Without randomisation both flow vectors are the unrandomised one.
  for (const WrittenWind& x : writeWinds(h, std::nullopt)) EXPECT_EQ(x.flow, x.calmFlow);
  // Another seed gives another sequence, the same one every time.
  const auto a = writeWinds(h, 7), b = writeWinds(h, 7);
  for (size_t i = 0; i < h.size(); ++i) EXPECT_EQ(a[i].flow, b[i].flow);
}

TEST(MetWinds, TheRandomisedDirectionStaysWithinItsTenDegrees) {
  std::vector<HourWind> h(5000, HourWind{5.0, 0, true});  // from north: flow 180
  std::set<float> flows;
  for (const WrittenWind& w : writeWinds(h, 1)) {
    EXPECT_GE(w.flow, 176.0f);
    EXPECT_LE(w.flow, 185.0f);
    flows.insert(w.flow);
  }
  EXPECT_EQ(flows.size(), 10u);
  // From 0 and 2 degrees under the offset -4 the flow vector wraps into [0, 360).
  std::vector<HourWind> near0(5000, HourWind{5.0, 180, true});
  for (const WrittenWind& w : writeWinds(near0, 1)) {
    EXPECT_TRUE(w.flow >= 356.0f || w.flow <= 5.0f) << w.flow;
    EXPECT_LT(w.flow, 360.0f);
  }
}

// ---- gaps -----------------------------------------------------------------------------------

const std::optional<double> _;

TEST(MetGaps, GapsAreRunsOfMissingValuesAmongTheHoursThatNeedOne) {
  const Series v = {1.0, _, _, 4.0, _};
  const auto g = findGaps(v);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].first, 1u);
  EXPECT_EQ(g[0].last, 2u);
  EXPECT_EQ(g[0].hours, 2u);
  EXPECT_EQ(g[1].first, 4u);
  EXPECT_EQ(g[1].hours, 1u);
  // A calm (not needed) inside a run neither breaks nor ends it and is not counted.
  const Series d = {90.0, _, _, _, 100.0};
  const auto c = findGaps(d, {true, true, false, true, true});
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].first, 1u);
  EXPECT_EQ(c[0].last, 3u);
  EXPECT_EQ(c[0].hours, 2u);
  EXPECT_TRUE(findGaps({1.0, 2.0}).empty());
}

TEST(MetGaps, LinearInTimePersistenceAndTheShorterArc) {
  struct Case {
    const char* what;
    Series in, out;
    void (*fill)(Series&);
  } cases[] = {
      {"linear", {10.0, _, _, 40.0}, {10.0, 20.0, 30.0, 40.0}, fillLinear},
      {"linear at the start", {_, _, 5.0, 7.0}, {5.0, 5.0, 5.0, 7.0}, fillLinear},
      {"linear at the end", {5.0, _}, {5.0, 5.0}, fillLinear},
      {"persistence", {_, 3.0, _, _, 7.0}, {3.0, 3.0, 3.0, 3.0, 7.0}, fillPersistence},
      {"arc over north",
       {350.0, _, 10.0},
       {350.0, 0.0, 10.0},
       [](Series& s) { fillDirections(s, {}); }},
      {"arc back over north",
       {10.0, _, _, _, 350.0},
       {10.0, 5.0, 0.0, 355.0, 350.0},
       [](Series& s) { fillDirections(s, {}); }},
      {"arc the short way",
       {0.0, _, _, 30.0},
       {0.0, 10.0, 20.0, 30.0},
       [](Series& s) { fillDirections(s, {}); }},
      {"opposite: clockwise",
       {90.0, _, 270.0},
       {90.0, 180.0, 270.0},
       [](Series& s) { fillDirections(s, {}); }},
      {"a calm is passed over",
       {90.0, _, 0.0, _, 130.0},
       {90.0, 100.0, 0.0, 120.0, 130.0},
       [](Series& s) {
         fillDirections(s, {true, true, false, true, true});
       }},
  };
  for (const Case& k : cases) {
    Series v = k.in;
    k.fill(v);
    ASSERT_EQ(v.size(), k.out.size()) << k.what;
    for (size_t i = 0; i < v.size(); ++i) {
      ASSERT_TRUE(v[i]) << k.what << " " << i;
      EXPECT_NEAR(*v[i], *k.out[i], 1e-9) << k.what << " " << i;
    }
  }
  Series none = {_, _};
  fillLinear(none);
  EXPECT_FALSE(none[0]);
}

// ---- mixing heights -------------------------------------------------------------------------

SunTimes sunAt(double rise, double set) {
  SunTimes s;
  s.sunrise = rise;
  s.sunset = set;
  return s;
}

TEST(MetMixingHeights, TheSchemeHourByHour) {
  const std::vector<TwiceDaily> v = {{300.0, 1500.0}, {500.0, 1300.0}};
  const std::vector<SunTimes> sun = {sunAt(6.0, 18.0), sunAt(6.5, 17.5)};
  struct Case {
    size_t day;
    int32_t hour;
    double height;
    const char* why;
  } cases[] = {
      {0, 3, 300, "before the first sunrise: the first morning value"},
      {0, 6, 300, "at sunrise"},
      {0, 10, 900, "300 + 1200 x 4/8"},
      {0, 14, 1500, "14:00"},
      {0, 16, 1500, "the afternoon value until sunset"},
      {0, 18, 1500, "at sunset"},
      {0, 20, 1340, "1500 - 1000 x 2/12.5 toward 500 at 6:30 next day"},
      {0, 24, 1020, "1500 - 1000 x 6/12.5"},
      {1, 2, 860, "1500 - 1000 x 8/12.5, the same line"},
      {1, 22, 1300 - 800 * 4.5 / 13, "the last day falls to its own morning value"},
  };
  for (const Case& k : cases) {
    const HourlyMixing m = mixingHeight(v, sun, k.day, k.hour);
    ASSERT_TRUE(m.height) << k.why;
    EXPECT_NEAR(*m.height, k.height, 1e-9) << k.why;
  }
}

TEST(MetMixingHeights, EarlySunsetPolarDaysAndMissingValues) {
  // The sun sets at 13:00: the afternoon value is reached then.
  const std::vector<TwiceDaily> v = {{200.0, 600.0}};
  const std::vector<SunTimes> shortDay = {sunAt(9.0, 13.0)};
  EXPECT_NEAR(*mixingHeight(v, shortDay, 0, 11).height, 400.0, 1e-9);
  EXPECT_NEAR(*mixingHeight(v, shortDay, 0, 13).height, 600.0, 1e-9);

  // Day 2 is a polar day: its mean 1000, toward which day 1 falls by midnight.
  SunTimes polar;
  polar.polarDay = true;
  const std::vector<TwiceDaily> w = {{300.0, 1500.0}, {800.0, 1200.0}};
  const std::vector<SunTimes> sun = {sunAt(6.0, 20.0), polar};
  EXPECT_NEAR(*mixingHeight(w, sun, 1, 5).height, 1000.0, 1e-9);
  EXPECT_NEAR(*mixingHeight(w, sun, 0, 22).height, 1500.0 - 500.0 * 2 / 4, 1e-9);

  // A missing value: the hours that need it have no height and name it.
  const std::vector<TwiceDaily> gap = {{300.0, 1500.0}, {std::nullopt, 1300.0}};
  const std::vector<SunTimes> days = {sunAt(6.0, 18.0), sunAt(6.5, 17.5)};
  const HourlyMixing m = mixingHeight(gap, days, 1, 10);
  EXPECT_FALSE(m.height);
  EXPECT_EQ(m.needs.day, 1u);
  EXPECT_TRUE(m.needs.morning);
  EXPECT_FALSE(mixingHeight(gap, days, 0, 20).height);  // falls toward that morning value
  EXPECT_TRUE(mixingHeight(gap, days, 1, 16).height);   // needs only the afternoon value
}

// ---- the joint frequency table ----------------------------------------------------------------

TEST(MetFrequencies, SectorsAndSpeedClasses) {
  // 1e17 is 280 past a whole number of turns, -1e17 80 (1e17 = 0 mod 8 and 10 mod 45).
  struct Sector {
    double from;
    int sector;
  } sectors[] = {{0, 0},   {360, 0},   {348.75, 0}, {348.74, 15}, {11.2499, 0}, {11.25, 1},
                 {180, 8}, {202.5, 9}, {-10, 0},    {922.5, 9},   {1e17, 12},   {-1e17, 4}};
  for (const Sector& k : sectors) EXPECT_EQ(kvtool::sectorOf(k.from), k.sector) << k.from;
  struct Speed {
    int32_t knots;
    int cls;
  } speeds[] = {{0, 0},  {3, 0},  {4, 1},  {6, 1},  {7, 2},  {10, 2},
                {11, 3}, {16, 3}, {17, 4}, {21, 4}, {22, 5}, {140, 5}};
  for (const Speed& k : speeds) EXPECT_EQ(kvtool::speedClassOf(k.knots), k.cls) << k.knots;
  // The model's calm test: INT(AFV + 0.5) of both hours, a speed below 1.009.
  EXPECT_TRUE(kvtool::isModelCalm(1.0f, 90.4f, 89.6f));
  EXPECT_FALSE(kvtool::isModelCalm(1.0f, 90.5f, 90.4f));
  EXPECT_FALSE(kvtool::isModelCalm(1.009f, 90.0f, 90.0f));
}

TEST(MetFrequencies, HoursCountedByClassSectorAndSpeedWithCalmsApart) {
  const std::vector<kvtool::WindHour> hours = {
      {90.0, 5.0, 4, false},    // 9.7 knots: 7-10, sector 5 (index 4)
      {450.0, 5.0, 4, false},   // the same, a turn further round
      {-270.0, 1.5, 1, false},  // 2.9 knots: 0-3
      {200.0, 12.0, 7, false},  // 23.3 knots: above 21, class 7 counted as 6, sector 10 (index 9)
      {200.0, 12.0, 0, false},  // a class below 1 counted as 1
      {10.0, 0.5, 3, true},     // a calm: counted among the calms only
      {350.0, 2.1, 2, false},   // 4.1 knots: 4-6, sector 1 (index 0)
  };
  const kvtool::WindFrequencies f = kvtool::countWinds(hours);
  EXPECT_EQ(f.total, 7);
  EXPECT_EQ(f.calms, 1);
  EXPECT_EQ(f.hours[3][4][2], 2);
  EXPECT_EQ(f.hours[0][4][0], 1);
  EXPECT_EQ(f.hours[5][9][5], 1);
  EXPECT_EQ(f.hours[0][9][5], 1);
  EXPECT_EQ(f.hours[1][0][1], 1);
  int64_t counted = 0;
  for (const auto& cls : f.hours) {
    for (const auto& sector : cls) {
      for (int64_t n : sector) counted += n;
    }
  }
  EXPECT_EQ(counted, f.total - f.calms);
  EXPECT_EQ(kvtool::countWinds({}).total, 0);
}

TEST(MetFrequencies, TheHoursOfADayRecordByClassSectorAndSpeed) {
  kv::MetDayRecord d;
  d.DAYM = 1;
  for (size_t i = 0; i < 24; ++i) {
    d.IKST[i] = 4;
    d.QU[i] = 5.0f;                                                  // 9.7 knots: 7-10
    d.AFV[i] = d.FV[i] = static_cast<float>(i % 2 == 0 ? 90 : 100);  // from 270 and 280
  }
  d.IKST[3] = 7;   // counted as 6
  d.QU[5] = 1.0f;  // hour 6 keeps hour 5's flow vector: a calm
  d.AFV[5] = d.AFV[4];
  d.FV[5] = d.FV[4];
  d.QU[7] = 12.0f;  // 23.3 knots: above 21
  const kvtool::WindFrequencies f = kvtool::windFrequencies(std::span(&d, 1));
  EXPECT_EQ(f.total, 24);
  EXPECT_EQ(f.calms, 1);
  // From 270 and 280 alike: sector 13 (index 12) runs from 258.75 to 281.25.
  EXPECT_EQ(f.hours[5][12][2], 1);  // hour 4, class 7
  EXPECT_EQ(f.hours[3][12][5], 1);  // hour 8, 23 knots
  EXPECT_EQ(f.hours[3][12][2], 24 - 1 - 1 - 1);
  const std::string csv = kvtool::windFrequencyCsv(f);
  EXPECT_EQ(csv.rfind("stability_class,sector,from_deg,speed_kn,hours,fraction\n", 0), 0u);
  EXPECT_NE(csv.find("\n4,13,270.0,7-10,21,0.875000\n"), std::string::npos);
  EXPECT_NE(csv.find("\n6,13,270.0,7-10,1,0.041667\n"), std::string::npos);
  EXPECT_NE(csv.find("\n4,13,270.0,>21,1,0.041667\n"), std::string::npos);
  EXPECT_EQ(csv.substr(csv.size() - 20), "\ncalm,,,,1,0.041667\n");
  size_t rows = 0;
  for (char c : csv) rows += c == '\n';
  EXPECT_EQ(rows, 1u + 6 * 16 * 6 + 1);
}

}  // namespace
