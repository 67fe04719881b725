#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "met/MetFixtures.h"
#include "met/MetInput.h"
#include "support/Hours.h"
#include "support/ReportLines.h"

namespace {

using kvtest::Cols;
using kvtest::runOnDeck;
using kvtest::splitLines;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The unit 11 file of a test: its header, then the days given.
struct MetFile {
  std::string path;
  MetFile(const std::string& name, const std::vector<kv::MetDayRecord>& days,
          kv::MetFileHeader h = {14732, 88, 14735, 88})
      : path(kvtest::tempPath(name)) {
    kvtest::writeMetFile(path, h, days);
  }
  ~MetFile() { std::remove(path.c_str()); }
};

// What the input phase leaves for the file path: year 88, options as given, the header read.
void fileRun(kv::Run& run, int32_t IDAY, bool calm = false) {
  run.config.IOPT(5) = 0;
  run.config.IOPT(26) = calm ? 1 : 0;
  run.clock.IYR = 88;
  run.clock.IDAY = IDAY;
  kvtest::setTerrainFactors(run);
  ASSERT_TRUE(run.units.input(11).read(run.units.scratch));  // the header record
}

// A printed line holding one hour of the INPUT MET DATA listing.
std::string hourLine(const char* hh, const char* theta, const char* speed, const char* mix,
                     const char* temp, const char* cls) {
  return std::string(" ") + hh + theta + speed + mix + temp + "      " + cls;
}

// ---- identifiers -------------------------------------------------------------------------------

TEST(CheckMetIdentifiers, MatchingIdentifiersPrintBothLines) {
  MetFile f("ids-ok", {});
  auto c = runOnDeck("14732 88 14735 88\n", kv::checkMetIdentifiers, {f.path});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.bytes,
            " SURFACE MET DATA FROM STATION(ISFCD)  14732, YEAR(ISFCYR) 1988\r\n"
            " MIXING HEIGHT DATA FROM STATION(IMXD)  14735, YEAR(IMXYR) 1988\r\n");
}

TEST(CheckMetIdentifiers, MismatchStopsWithThePairsOfBoth) {
  struct Case {
    const char* card;
    std::vector<std::string> lines;
  } cases[] = {
      {"14733 88 14735 88\n",
       {"SURFACE DATA IDENTIFIERS READ INTO MODEL (STATION=14733 ,YEAR=88) DO NOT AGREE WITH THE "
        "PREPROCESSOR OUTPUT FILE",
        " (STATION=14732 ,YEAR=88"}},
      {"14732 87 14735 88\n",
       {"SURFACE DATA IDENTIFIERS READ INTO MODEL (STATION=14732 ,YEAR=87) DO NOT AGREE WITH THE "
        "PREPROCESSOR OUTPUT FILE",
        " (STATION=14732 ,YEAR=88"}},
      {"14732,88,14735,87\n",
       {"MIXING HEIGHT IDENTIFIERS READ INTO MODEL (STATION=14735 ,YEAR=87) DO NOT AGREE WITH THE "
        "PREPROCESSOR OUTPUT FILE",
        " (STATION=14735 ,YEAR=88"}},
  };
  for (const Case& k : cases) {
    MetFile f("ids-bad", {});
    auto c = runOnDeck(k.card, kv::checkMetIdentifiers, {f.path});
    EXPECT_EQ(c.status, 1) << k.card;
    EXPECT_EQ(splitLines(c.bytes), k.lines) << k.card;
  }
}

// ---- day records -------------------------------------------------------------------------------

TEST(ReadMetDay, ConvertsFlowVectorsClassSevenAndTakesTheFirstMixingHeight) {
  kv::MetDayRecord d = kvtest::steadyDay(88, 1);
  d.FV[0] = 0.0f;    // toward north: from 180
  d.FV[1] = 180.0f;  // toward south: from 360, not 0
  d.FV[2] = 270.0f;  // toward west: from 90
  d.FV[3] = 359.5f;  // 539.5 - 360
  d.IKST[4] = 7;
  d.HMIX[10] = 650.0f;  // hour 6, first of the pair
  MetFile f("convert", {d});
  kv::Run* seen = nullptr;
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       fileRun(run, 1);
                       kv::readMetDay(run);
                       seen = &run;
                       EXPECT_EQ(run.day.THETA(1), 180.0f);
                       EXPECT_EQ(run.day.THETA(2), 360.0f);
                       EXPECT_EQ(run.day.THETA(3), 90.0f);
                       EXPECT_EQ(run.day.THETA(4), 179.5f);
                       EXPECT_EQ(run.day.THETA(5), 270.0f);
                       EXPECT_EQ(run.day.IKST(5), 6);
                       EXPECT_EQ(run.day.IKST(6), 4);
                       EXPECT_EQ(run.day.QHL(6), 650.0f);
                       EXPECT_EQ(run.day.QHL(7), 800.0f);
                       EXPECT_EQ(run.clock.JDAY, 1);
                     },
                     {f.path});
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.bytes, "");
}

TEST(ReadMetDay, DateMismatchStopsWithBothDates) {
  struct Case {
    int32_t year, day;
    const char* line;
  } cases[] = {
      {88, 2, "DATE ON MET. TAPE, 88  2 ,DOES NOT MATCH INTERNAL DATE, 88  1"},
      {87, 1, "DATE ON MET. TAPE, 87  1 ,DOES NOT MATCH INTERNAL DATE, 88  1"},
  };
  for (const Case& k : cases) {
    MetFile f("date", {kvtest::steadyDay(k.year, k.day)});
    auto c = runOnDeck("",
                       [&](kv::Run& run) {
                         fileRun(run, 1);
                         kv::readMetDay(run);
                       },
                       {f.path});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(splitLines(c.bytes), std::vector<std::string>{k.line});
  }
}

TEST(SkipMetDays, PositionsTheFileAtTheStartDay) {
  MetFile f("skip", {kvtest::steadyDay(88, 1), kvtest::steadyDay(88, 2), kvtest::steadyDay(88, 3)});
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       fileRun(run, 0);
                       run.clock.JDAY = 3;
                       run.met.AFVPRV = 55.0f;
                       kv::skipMetDays(run);
                       EXPECT_EQ(run.clock.IDAY, 2);
                       EXPECT_EQ(run.met.AFVPRV, -1.0f);
                       run.clock.IDAY += 1;  // the day loop
                       kv::readMetDay(run);
                       EXPECT_EQ(run.clock.JDAY, 3);
                     },
                     {f.path});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.bytes, "");
}

TEST(SkipMetDays, CardPathSkipsNothingAndOpensNoFile) {
  auto c = runOnDeck("", [&](kv::Run& run) {
    run.config.IOPT(5) = 1;
    run.clock.JDAY = 101;
    kv::skipMetDays(run);
    EXPECT_EQ(run.clock.IDAY, 100);
  });
  EXPECT_EQ(c.status, 0);
}

TEST(ReadMetDay, UnusableValuesStopNamingTheValueDayAndHour) {
  struct Case {
    void (*spoil)(kv::MetDayRecord&);
    const char* line;
  } cases[] = {
      {[](kv::MetDayRecord& d) { d.IKST[4] = 0; },
       "STABILITY CLASS 0 ON MET. TAPE FOR DAY   1, HOUR  5 IS NOT PERMITTED. CLASSES MUST BE "
       "BETWEEN 1 AND 7"},
      {[](kv::MetDayRecord& d) { d.IKST[23] = 8; },
       "STABILITY CLASS 8 ON MET. TAPE FOR DAY   1, HOUR 24 IS NOT PERMITTED. CLASSES MUST BE "
       "BETWEEN 1 AND 7"},
      {[](kv::MetDayRecord& d) { d.QU[2] = kNaN; },
       "NON-FINITE WIND SPEED (NAN) ON MET. TAPE FOR DAY   1, HOUR  3"},
      {[](kv::MetDayRecord& d) { d.TEMP[0] = kInf; },
       "NON-FINITE TEMPERATURE (INFINITY) ON MET. TAPE FOR DAY   1, HOUR  1"},
      {[](kv::MetDayRecord& d) { d.FV[9] = -kInf; },
       "NON-FINITE FLOW VECTOR (-INFINITY) ON MET. TAPE FOR DAY   1, HOUR 10"},
      {[](kv::MetDayRecord& d) { d.AFV[9] = kNaN; },
       "NON-FINITE CALM FLOW VECTOR (NAN) ON MET. TAPE FOR DAY   1, HOUR 10"},
      {[](kv::MetDayRecord& d) { d.HMIX[2 * 11] = kNaN; },
       "NON-FINITE MIXING HEIGHT (NAN) ON MET. TAPE FOR DAY   1, HOUR 12"},
      {[](kv::MetDayRecord& d) { d.DAYM = kNaN; },
       "NON-FINITE JULIAN DAY (NAN) ON MET. TAPE, DAY   1 EXPECTED"},
      // The plume rise divides by the ambient temperature.
      {[](kv::MetDayRecord& d) { d.TEMP[4] = -300.0f; },
       "TEMPERATURE OF -300 K ON MET. TAPE FOR DAY   1, HOUR  5 IS NOT PERMITTED. IT MUST BE "
       "GREATER THAN ZERO"},
      {[](kv::MetDayRecord& d) { d.TEMP[23] = 0.0f; },
       "TEMPERATURE OF 0 K ON MET. TAPE FOR DAY   1, HOUR 24 IS NOT PERMITTED. IT MUST BE "
       "GREATER THAN ZERO"},
  };
  for (const Case& k : cases) {
    kv::MetDayRecord d = kvtest::steadyDay(88, 1);
    k.spoil(d);
    MetFile f("spoilt", {d});
    auto c = runOnDeck("",
                       [&](kv::Run& run) {
                         fileRun(run, 1);
                         kv::readMetDay(run);
                       },
                       {f.path});
    EXPECT_EQ(c.status, 1) << k.line;
    EXPECT_EQ(splitLines(c.bytes), std::vector<std::string>{k.line});
  }
}

// Weather outside the plausible ranges is warned of on standard error, the first of each quantity
// in a run only, and used as read; the report has no line of it.
TEST(ReadMetDay, ImplausibleWeatherWarnsOnceAQuantityAndIsUsed) {
  kv::MetDayRecord d1 = kvtest::steadyDay(88, 1);
  d1.QU[2] = 60.0f;
  d1.QU[3] = 70.0f;
  d1.TEMP[4] = 190.0f;
  d1.HMIX[2 * 5] = 7000.0f;
  d1.HMIX[2 * 6 + 1] = 8000.0f;  // the second mixing height is not used, nor checked
  kv::MetDayRecord d2 = kvtest::steadyDay(88, 2);
  d2.TEMP[0] = 340.0f;
  MetFile f("implausible", {d1, d2});
  testing::internal::CaptureStderr();
  int32_t warnings = 0;
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       fileRun(run, 1);
                       kv::readMetDay(run);
                       EXPECT_EQ(run.day.QU(3), 60.0f);
                       EXPECT_EQ(run.day.TEMP(5), 190.0f);
                       run.clock.IDAY = 2;
                       kv::readMetDay(run);
                       warnings = run.config.plausibility.warnings;
                     },
                     {f.path});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.bytes, "");
  EXPECT_EQ(warnings, 5);
  const std::string at = "kestravon: warning: unit 11 (" + f.path + "), record 2: day 1, hour ";
  EXPECT_EQ(err, at +
                     "3: wind speed 60 m/s is above 50 m/s, implausible; later hours of this "
                     "kind are not listed\n" +
                     at +
                     "5: temperature 190 K is outside 200 to 330 K, implausible; later "
                     "hours of this kind are not listed\n" +
                     at +
                     "6: mixing height 7000 m is above 6000 m, implausible; later hours of "
                     "this kind are not listed\n");
}

// The bounds of the ranges are plausible: 50 m/s, 200 K, 330 K, 6000 m.
TEST(ReadMetDay, WeatherAtThePlausibleBoundsGivesNoWarning) {
  kv::MetDayRecord d = kvtest::steadyDay(88, 1);
  d.QU[0] = 50.0f;
  d.TEMP[1] = 200.0f;
  d.TEMP[2] = 330.0f;
  d.HMIX[2 * 3] = 6000.0f;
  MetFile f("bounds", {d});
  testing::internal::CaptureStderr();
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       fileRun(run, 1);
                       kv::readMetDay(run);
                     },
                     {f.path});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(c.status, 0);
}

// --strict makes the first implausible value a stop, with its line on the report.
TEST(ReadMetDay, StrictStopsAtTheFirstImplausibleValue) {
  kv::MetDayRecord d = kvtest::steadyDay(88, 1);
  d.HMIX[2 * 7] = 6500.0f;
  MetFile f("strict", {d});
  testing::internal::CaptureStderr();
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       fileRun(run, 1);
                       run.config.plausibility.strict = true;
                       kv::readMetDay(run);
                     },
                     {f.path});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestravon: unit 11 (" + f.path +
                "), record 2: day 1, hour 8: mixing height 6500 m is above 6000 m, implausible "
                "(--strict)\n");
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(splitLines(c.bytes),
            std::vector<std::string>{"MIXING HEIGHT ON MET. TAPE FOR DAY   1, HOUR  8 IS 6500 M, "
                                     "ABOVE 6000 M - RUN TERMINATED (--STRICT)"});
}

// The second mixing height is carried into the files, and a wind or mixing height below zero
// turns the formulas inside out: each stops with the quantity, day and hour.
TEST(ReadMetDay, ANegativeOrNonFiniteSpeedOrMixingHeightStops) {
  struct Case {
    void (*change)(kv::MetDayRecord&);
    const char* line;
  } cases[] = {
      {[](kv::MetDayRecord& d) { d.HMIX[1] = kNaN; },
       "NON-FINITE SECOND MIXING HEIGHT (NAN) ON MET. TAPE FOR DAY   1, HOUR  1"},
      {[](kv::MetDayRecord& d) { d.QU[2] = -1.5f; },
       "NEGATIVE WIND SPEED (-1.5 M/S) ON MET. TAPE FOR DAY   1, HOUR  3 IS NOT PERMITTED"},
      {[](kv::MetDayRecord& d) { d.HMIX[6] = -800.0f; },
       "NEGATIVE MIXING HEIGHT (-800 M) ON MET. TAPE FOR DAY   1, HOUR  4 IS NOT PERMITTED"},
      {[](kv::MetDayRecord& d) { d.HMIX[47] = -1.0f; },
       "NEGATIVE SECOND MIXING HEIGHT (-1 M) ON MET. TAPE FOR DAY   1, HOUR 24 IS NOT PERMITTED"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    kv::MetDayRecord d = kvtest::steadyDay(88, 1);
    k.change(d);
    MetFile f("negative", {d});
    auto c = runOnDeck("",
                       [&](kv::Run& run) {
                         fileRun(run, 1);
                         kv::readMetDay(run);
                       },
                       {f.path});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(splitLines(c.bytes), std::vector<std::string>{k.line});
  }
}

TEST(ReadMetDay, EndOfFileStops) {
  MetFile f("short", {kvtest::steadyDay(88, 1)});
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       fileRun(run, 1);
                       kv::readMetDay(run);
                       run.clock.IDAY = 2;
                       kv::readMetDay(run);
                     },
                     {f.path});
  EXPECT_EQ(c.status, 1);
}

// ---- calm listing and calm test ----------------------------------------------------------------

// Hours 2 to 6 have the same flow vector as the hour before and light winds; they differ in
// speed around the two constants. Hour 8 turns by 0.4 deg (same rounded vector), hour 9 by 0.6.
kv::MetDayRecord calmDay() {
  kv::MetDayRecord d = kvtest::steadyDay(88, 1);
  for (size_t i = 0; i < 24; ++i) d.AFV[i] = 100.0f;
  d.QU[0] = 1.0f;
  d.QU[1] = 1.005f;
  d.QU[2] = 1.009f;
  d.QU[3] = 1.0f;
  d.QU[4] = std::nextafter(1.009f, 0.0f);
  d.QU[5] = std::nextafter(1.01f, 0.0f);
  d.QU[6] = 1.01f;
  d.QU[7] = 0.5f;
  d.AFV[7] = 100.4f;
  d.QU[8] = 0.5f;
  d.AFV[8] = 100.6f;
  d.AFV[9] = 100.6f;  // back to 100 from hour 11 on, at 5 m/s
  return d;
}

TEST(CalmHours, ListingAndTestUseTheirOwnConstantsAndVectors) {
  kv::HourMet hour;
  kv::MetDayRecord day2 = kvtest::steadyDay(88, 2);
  for (size_t i = 0; i < 24; ++i) day2.AFV[i] = 100.0f;
  day2.QU[0] = 0.5f;  // compared with hour 24 of day 1
  MetFile f("calm", {calmDay(), day2});
  std::vector<int32_t> icalm;
  int32_t ncalmr = 0, ncalm = 0;
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       fileRun(run, 1, true);
                       kv::readMetDay(run);
                       for (int32_t IH = 1; IH <= 10; ++IH) {
                         hour = kvtest::enterHour(run, IH);
                         icalm.push_back(hour.ICALM);
                         run.met.IFVPRV =
                             run.day.IFV(IH);  // the averaging step that follows every hour
                       }
                       ncalmr = run.met.NCALMR;
                       ncalm = run.met.NCALM;
                       EXPECT_EQ(run.day.IFV(8), 100);  // INT(100.4 + 0.5)
                       EXPECT_EQ(run.day.IFV(9), 101);  // INT(100.6 + 0.5)
                       run.clock.IDAY = 2;
                       kv::readMetDay(run);
                     },
                     {f.path});
  EXPECT_EQ(c.status, 0);
  // Listed: hours 2 to 6 (below 1.01, vector unchanged); hour 1 of the run compares with -1.0.
  // Hour 1 of day 2 compares with hour 24 of day 1 and is listed.
  const std::string zeros17 = "  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0";
  EXPECT_EQ(splitLines(c.bytes),
            (std::vector<std::string>{
                "   CALM HOURS (=1) FOR DAY   1    0  1  1  1  1  1  0" + zeros17,
                "   CALM HOURS (=1) FOR DAY   2    1  0  0  0  0  0  0" + zeros17}));
  // Calm: below 1.009 with the rounded vector of the hour before; hour 1 compares with 9999.
  EXPECT_EQ(icalm, (std::vector<int32_t>{0, 1, 0, 1, 1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(ncalmr, 4);
  EXPECT_EQ(ncalm, 4);
}

TEST(CalmHours, WithoutCalmProcessingNothingIsListedOrCalm) {
  kv::HourMet hour;
  MetFile f("nocalm", {calmDay()});
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       fileRun(run, 1, false);
                       kv::readMetDay(run);
                       run.met.IFVPRV = 100;
                       run.day.IFV(2) = 100;
                       hour = kvtest::enterHour(run, 2);
                       EXPECT_EQ(hour.ICALM, 0);
                       EXPECT_EQ(run.met.NCALMR, 0);
                     },
                     {f.path});
  EXPECT_EQ(c.bytes, "");
}

// ---- the hour ----------------------------------------------------------------------------------

TEST(SetHourMet, FillsTheHourFromItsSlot) {
  kv::HourMet hour;
  kv::MetDayRecord d = kvtest::steadyDay(88, 1);
  d.FV[6] = 270.0f;  // hour 7 from 90
  d.QU[6] = 3.5f;
  d.TEMP[6] = 290.5f;
  d.HMIX[12] = 1500.0f;
  d.IKST[6] = 2;
  d.FV[7] = 0.0f;  // hour 8 from 180
  d.IKST[7] = 7;
  MetFile f("hour", {d});
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       fileRun(run, 1);
                       kv::readMetDay(run);
                       hour = kvtest::enterHour(run, 7);
                       EXPECT_EQ(run.clock.IHR, 7);
                       EXPECT_EQ(hour.WD, 90.0f);
                       EXPECT_EQ(hour.UA, 3.5f);
                       EXPECT_EQ(hour.TA, 290.5f);
                       EXPECT_EQ(hour.HL, 1500.0f);
                       EXPECT_EQ(hour.KST, 2);
                       EXPECT_EQ(hour.CTER, 0.2f);
                       EXPECT_EQ(hour.ICALM, 0);
                       // 90 x 0.01745329 = 1.5707961 (single precision), just short of pi/2:
                       // sin = 1.0 and cos = 1.5707963268 - 1.5707961321 = 1.947E-7.
                       EXPECT_EQ(hour.SINT, 1.0f);
                       EXPECT_NEAR(hour.COST, 1.947e-7f, 0.001e-7f);
                       hour = kvtest::enterHour(run, 8);
                       EXPECT_EQ(hour.WD, 180.0f);
                       // 180 x 0.01745329 = 3.1415923 (single), 3.894E-7 short of pi.
                       EXPECT_NEAR(hour.SINT, 3.894e-7f, 0.001e-7f);
                       EXPECT_EQ(hour.COST, -1.0f);
                       EXPECT_EQ(hour.KST, 6);
                       EXPECT_EQ(hour.CTER, 0.6f);
                     },
                     {f.path});
  EXPECT_EQ(c.status, 0);
}

// ---- periods on the file path ------------------------------------------------------------------

TEST(PeriodMet, FilePathPeriodFromHourFiveWrapsIntoTheSameRecord) {
  kv::HourMet hour;
  kv::MetDayRecord d = kvtest::steadyDay(88, 1);
  for (size_t i = 0; i < 24; ++i) d.QU[i] = static_cast<float>(i + 1);  // speed = hour
  MetFile f("wrap", {d});
  std::vector<float> speeds;
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       fileRun(run, 1);
                       run.config.IOPT(10) = 0;
                       run.clock.NAVG = 24;
                       run.clock.IHSTRT = 5;
                       kv::readMetDay(run);
                       run.clock.IPSTRT = 5;
                       run.clock.IPEND = 28;
                       kv::periodMet(run);
                       EXPECT_EQ(run.clock.IPSTRT, 5);
                       EXPECT_EQ(run.clock.IPEND, 28);
                       EXPECT_EQ(run.met.DAYEND, 1.0f);
                       for (int32_t IH = 5; IH <= 28; ++IH) {
                         hour = kvtest::enterHour(run, IH);
                         speeds.push_back(hour.UA);
                         EXPECT_EQ(run.clock.JDAY, 1);
                       }
                       EXPECT_EQ(run.clock.IHR, 4);
                     },
                     {f.path});
  EXPECT_EQ(c.status, 0);
  std::vector<std::string> want = {
      "\fINPUT MET DATA  88/   1",
      "HOUR   THETA    SPEED   MIXING   TEMP     STABILITY",
      "       (DEG)    (M/S)  HEIGHT(M) (DEG-K)  CLASS",
      "",
  };
  std::vector<float> wantSpeeds;
  for (int IH = 5; IH <= 28; ++IH) {
    const int h = IH > 24 ? IH - 24 : IH;
    char hh[3], speed[10];
    std::snprintf(hh, sizeof hh, "%2d", h);
    std::snprintf(speed, sizeof speed, "%9.2f", static_cast<double>(h));
    want.push_back(hourLine(hh, "   270.00", speed, "   800.00", "   280.00", "4"));
    wantSpeeds.push_back(static_cast<float>(h));
  }
  // The summary: all hours from 270 deg, speeds 1 to 24 (mean 12.5, resultant 12.5).
  want.push_back("");
  want.push_back("RESULTANT MET CONDITIONS");
  want.push_back("");
  want.push_back(Cols().at(3, "WIND DIRECTION= 270.00").at(36, "RESULTANT WIND SPEED=  12.50"));
  want.push_back(Cols().at(3, "AVERAGE WIND SPEED=  12.50").at(36, "AVERAGE TEMP= 280.00"));
  want.push_back(Cols().at(3, "WIND PERSISTENCE= 1.000").at(36, "MODAL STABILITY= 4"));
  EXPECT_EQ(splitLines(c.bytes), want);
  EXPECT_EQ(speeds, wantSpeeds);
}

TEST(PeriodMet, ListingOffPrintsNothingButStillCountsCalmsFromZero) {
  MetFile f("quiet", {kvtest::steadyDay(88, 1)});
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       fileRun(run, 1);
                       run.config.IOPT(10) = 1;
                       run.clock.NAVG = 8;
                       kv::readMetDay(run);
                       run.met.NCALM = 5;
                       run.clock.IPSTRT = 9;
                       run.clock.IPEND = 16;
                       kv::periodMet(run);
                       EXPECT_EQ(run.met.NCALM, 0);
                       EXPECT_EQ(run.clock.IPSTRT, 9);
                       EXPECT_EQ(run.clock.IPEND, 16);
                     },
                     {f.path});
  EXPECT_EQ(c.bytes, "");
}

// ---- periods on the card path ------------------------------------------------------------------

void cardRun(kv::Run& run, int32_t NAVG) {
  run.config.IOPT(5) = 1;
  run.config.IOPT(10) = 0;
  run.clock.IYR = 87;
  run.clock.JDAY = 1;
  run.clock.NAVG = NAVG;
  run.clock.IHSTRT = 1;
  run.clock.IPSTRT = 1;
  run.clock.IPEND = NAVG;
  kvtest::setTerrainFactors(run);
}

TEST(PeriodMet, CardPeriodRunsPastMidnight) {
  kv::HourMet hour;
  const char* deck =
      "88 10 22 3 2.0 285 200 900\n"
      "88 10 23 3 2.0 285 200 900\n"
      "88,10,24,4,3.0,284,210,950\n"
      "88 11 1 7 1.5 283 90 500\n"
      "88 11 2 5 1.5 283 90 500\n"
      "88 11 3 5 1.5 283 90 500\n";
  std::vector<int32_t> ihr, jday;
  auto c = runOnDeck(deck, [&](kv::Run& run) {
    cardRun(run, 6);
    kv::periodMet(run);
    EXPECT_EQ(run.clock.IYR, 88);
    EXPECT_EQ(run.clock.IHSTRT, 22);
    EXPECT_EQ(run.clock.JDAYP, 10);
    EXPECT_EQ(run.clock.IPSTRT, 22);
    EXPECT_EQ(run.clock.IPEND, 27);
    EXPECT_EQ(run.met.DAYEND, 10.0f);
    for (int32_t IH = run.clock.IPSTRT; IH <= run.clock.IPEND; ++IH) {
      hour = kvtest::enterHour(run, IH);
      ihr.push_back(run.clock.IHR);
      jday.push_back(run.clock.JDAY);
    }
    EXPECT_EQ(hour.WD, 90.0f);
    EXPECT_EQ(run.day.IKST(1), 6);
  });
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(ihr, (std::vector<int32_t>{22, 23, 24, 1, 2, 3}));
  EXPECT_EQ(jday, (std::vector<int32_t>{10, 10, 10, 11, 11, 11}));
  const auto lines = splitLines(c.bytes);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "\fINPUT MET DATA  88/  10");
  EXPECT_EQ(lines[4], hourLine("22", "   200.00", "     2.00", "   900.00", "   285.00", "3"));
  EXPECT_EQ(lines[6], hourLine("24", "   210.00", "     3.00", "   950.00", "   284.00", "4"));
  EXPECT_EQ(lines[7], hourLine(" 1", "    90.00", "     1.50", "   500.00", "   283.00", "6"));
  EXPECT_EQ(lines[9], hourLine(" 3", "    90.00", "     1.50", "   500.00", "   283.00", "5"));
}

TEST(PeriodMet, EmptyItemsOnACardKeepTheSlotsEarlierValues) {
  const char* deck =
      "88 10 22 3 2.0 285 200 900\n"
      "88 11 22,,3.5/\n";
  auto c = runOnDeck(deck, [&](kv::Run& run) {
    cardRun(run, 1);
    run.config.IOPT(10) = 1;
    kv::periodMet(run);
    kv::periodMet(run);
    EXPECT_EQ(run.day.IKST(22), 3);
    EXPECT_EQ(run.day.QU(22), 3.5f);
    EXPECT_EQ(run.day.TEMP(22), 285.0f);
    EXPECT_EQ(run.day.THETA(22), 200.0f);
    EXPECT_EQ(run.day.QHL(22), 900.0f);
    EXPECT_EQ(run.clock.JDAY, 11);
  });
  EXPECT_EQ(c.status, 0);
}

TEST(PeriodMet, BadCardsStopNamingTheValueDayAndHour) {
  struct Case {
    const char* card;
    const char* line;
  } cases[] = {
      {"88 10 25 3 2.0 285 200 900\n",
       "HOUR 25 ON MET. CARD FOR DAY  10 IS NOT PERMITTED. HOURS MUST BE DEFINED BETWEEN 1 AND 24"},
      {"88 10 0 3 2.0 285 200 900\n",
       "HOUR 0 ON MET. CARD FOR DAY  10 IS NOT PERMITTED. HOURS MUST BE DEFINED BETWEEN 1 AND 24"},
      {"88 10 5 8 2.0 285 200 900\n",
       "STABILITY CLASS 8 ON MET. CARD FOR DAY  10, HOUR  5 IS NOT PERMITTED. CLASSES MUST BE "
       "BETWEEN 1 AND 7"},
      {"88 10 5 -1 2.0 285 200 900\n",
       "STABILITY CLASS -1 ON MET. CARD FOR DAY  10, HOUR  5 IS NOT PERMITTED. CLASSES MUST BE "
       "BETWEEN 1 AND 7"},
      {"88 10 5 3 2.0 -10 200 900\n",
       "TEMPERATURE OF -10 K ON MET. CARD FOR DAY  10, HOUR  5 IS NOT PERMITTED. IT MUST BE "
       "GREATER THAN ZERO"},
  };
  for (const Case& k : cases) {
    auto c = runOnDeck(k.card, [&](kv::Run& run) {
      cardRun(run, 1);
      kv::periodMet(run);
    });
    EXPECT_EQ(c.status, 1) << k.card;
    EXPECT_EQ(splitLines(c.bytes), std::vector<std::string>{k.line});
  }
}

TEST(PeriodMet, ClassSevenOnACardIsListedAsSix) {
  kv::HourMet hour;
  auto c = runOnDeck("88 10 7 7 2.0 285 200 900\n", [&](kv::Run& run) {
    cardRun(run, 1);
    kv::periodMet(run);
    EXPECT_EQ(run.clock.IPSTRT, 7);
    EXPECT_EQ(run.clock.IPEND, 7);
    hour = kvtest::enterHour(run, 7);
    EXPECT_EQ(hour.KST, 6);
  });
  const auto lines = splitLines(c.bytes);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], hourLine(" 7", "   200.00", "     2.00", "   900.00", "   285.00", "6"));
  EXPECT_EQ(lines.back(),
            Cols().at(3, "WIND PERSISTENCE= 1.000").at(36, "MODAL STABILITY= 6").str());
}

// A card a value short stops at its end: the next card's year would be read as its mixing height.
TEST(PeriodMet, ACardAValueShortStopsAtItself) {
  testing::internal::CaptureStderr();
  auto c = runOnDeck("88 10 1 3 2.0 285 200\n88 10 2 3 2.0 285 200 900\n", [&](kv::Run& run) {
    cardRun(run, 2);
    kv::periodMet(run);
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(err,
            "kestravon: unit 5, card 1 (meteorological card): it holds 7 of its 8 values, and card "
            "2, read for the rest, is not its continuation (it holds more values after those "
            "taken): a value is missing (a slash ends a card that leaves the rest unchanged): '88 "
            "10 1 3 2.0 285 200'\n");
}

TEST(PeriodMet, TheDeckEndingStops) {
  auto c = runOnDeck("88 10 1 3 2.0 285 200 900\n", [&](kv::Run& run) {
    cardRun(run, 2);
    kv::periodMet(run);
  });
  EXPECT_EQ(c.status, 1);
}

// ---- valley ------------------------------------------------------------------------------------

std::string valleyDeck() {
  std::string deck = "     290.0\n";
  for (int k = 1; k <= 16; ++k) {
    char f[8];
    std::snprintf(f, sizeof f, "%4d.", 10 * k);
    deck += f;
  }
  return deck + "\n  170  180  190    5\n";
}

TEST(ReadValleyMet, TwentyDirectionsOnTwoCardsAndThePage) {
  std::vector<float> wdir;
  auto c = runOnDeck(valleyDeck(), [&](kv::Run& run) {
    run.config.IOPT(27) = 1;
    run.clock.NPER = 20;
    kv::readValleyMet(run);
    EXPECT_EQ(run.units.card.cardNumber(), 3);
    EXPECT_EQ(run.met.TVAL, 290.0f);
    for (int k = 1; k <= 20; ++k) wdir.push_back(run.met.WDIR(k));
  });
  EXPECT_EQ(c.status, 0);
  std::vector<float> want;
  for (int k = 1; k <= 19; ++k) want.push_back(10.0f * static_cast<float>(k));
  want.push_back(5.0f);
  EXPECT_EQ(wdir, want);
  std::string first = "        WIND DIRECTIONS (DEG) = ";
  for (int k = 1; k <= 16; ++k) {
    char f[8];
    std::snprintf(f, sizeof f, "%6.1f", 10.0 * k);
    first += f;
  }
  EXPECT_EQ(splitLines(c.bytes), (std::vector<std::string>{
                                     "\f                  VALLEY METEOROLOGICAL INPUT DATA",
                                     "",
                                     "",
                                     "PRESET BY MODEL:",
                                     "        MIXING HEIGHT (M) = 9999",
                                     "        STABILITY = 6",
                                     "        WIND SPEED (M/SEC) = 2.5",
                                     "",
                                     "INPUT BY USER:",
                                     "        TEMPERATURE (K) =  290.0",
                                     first,
                                     "                                 170.0 180.0 190.0   5.0",
                                 }));
}

TEST(ReadValleyMet, MoreThan360DirectionsStopBeforeReading) {
  auto c = runOnDeck(valleyDeck(), [&](kv::Run& run) {
    run.config.IOPT(27) = 1;
    run.clock.NPER = 361;
    try {
      kv::readValleyMet(run);
    } catch (const kv::RunStop& stop) {
      kv::printStop(stop);  // as main does
      EXPECT_EQ(run.units.card.cardNumber(), 0);
      throw;
    }
  });
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(splitLines(c.bytes),
            std::vector<std::string>{
                "NUMBER OF VALLEY WIND DIRECTIONS (NPER) =   361 EXCEEDS THE LIMIT (360)"});
}

TEST(PeriodMet, ValleyPeriodTakesTheDirectionOfItsNumber) {
  kv::HourMet hour;
  auto c = runOnDeck(valleyDeck(), [&](kv::Run& run) {
    run.config.IOPT(27) = 1;
    run.config.IOPT(5) = 1;
    run.config.IOPT(10) = 1;
    run.clock.NPER = 20;
    run.clock.NAVG = 1;
    run.clock.IHSTRT = 1;
    run.clock.IYR = 88;
    kvtest::setTerrainFactors(run);
    kv::readValleyMet(run);
    for (int32_t n : {0, 19}) {
      run.clock.NPDONE = n;
      run.clock.IPSTRT = run.clock.IPEND = 1;
      kv::periodMet(run);
      EXPECT_EQ(run.clock.IPSTRT, 1);
      EXPECT_EQ(run.clock.IPEND, 1);
      EXPECT_EQ(run.clock.JDAY, 1);
      hour = kvtest::enterHour(run, 1);
      EXPECT_EQ(hour.WD, n == 0 ? 10.0f : 5.0f);
      EXPECT_EQ(hour.UA, 2.5f);
      EXPECT_EQ(hour.KST, 6);
      EXPECT_EQ(hour.TA, 290.0f);
      EXPECT_EQ(hour.HL, 9999.0f);
      EXPECT_EQ(run.clock.IYR, 88);
    }
  });
  EXPECT_EQ(c.status, 0);
}

}  // namespace
