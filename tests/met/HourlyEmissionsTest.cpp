#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "met/HourlyEmissions.h"
#include "met/MetFixtures.h"
#include "support/Hours.h"
#include "support/ReportLines.h"

namespace {

using kvtest::runOnDeck;
using kvtest::splitLines;

struct EmisFile {
  std::string path;
  EmisFile(const std::string& name, const std::vector<kvtest::EmisRec>& recs)
      : path(kvtest::tempPath(name)) {
    kvtest::writeEmisFile(path, recs);
  }
  ~EmisFile() { std::remove(path.c_str()); }
};

void emisRun(kv::Run& run, int32_t IPOL, int32_t NPT) {
  run.config.IOPT(6) = 1;
  run.config.IPOL = IPOL;
  run.sources.NPT = NPT;
  for (int i = 1; i <= NPT; ++i) {
    run.sources.src(i).QSO2 = 100.0f;
    run.sources.src(i).QPART = 200.0f;
  }
}

TEST(ReadHourEmissions, RatesOfTheHourTakeThePlaceOfThoseOfTheSelectedPollutant) {
  kv::Hour hour;
  // Year 88, day 5, hour 24: 88 x 100000 + 5 x 100 + 24 = 8800524.
  EmisFile f("rates", {{8800524, {1.5f, 2.5f, 3.5f}}, {8800601, {4.0f, 5.0f, 6.0f}}});
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       emisRun(run, 3, 3);
                       run.clock.IYR = 88;
                       run.clock.JDAY = 5;
                       run.clock.IHR = 24;
                       kvtest::readEmissionsAtClock(run, hour);
                       EXPECT_EQ(run.met.IDATE, 8800524);
                       EXPECT_EQ(hour.rates(1), 1.5f);
                       EXPECT_EQ(hour.rates(3), 3.5f);
                       // The source table keeps the card rates.
                       EXPECT_EQ(run.sources.src(1).QSO2, 100.0f);
                       EXPECT_EQ(run.sources.src(1).QPART, 200.0f);
                       run.config.IPOL = 4;
                       run.clock.JDAY = 6;
                       run.clock.IHR = 1;
                       kvtest::readEmissionsAtClock(run, hour);
                       EXPECT_EQ(hour.rates(2), 5.0f);
                       EXPECT_EQ(run.sources.src(2).QPART, 200.0f);
                     },
                     {f.path});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.bytes, "");
}

TEST(ReadHourEmissions, ARecordOneHourAheadStopsWithBothDates) {
  kv::Hour hour;
  // Year 00, day 1, hour 1: 101, right-justified in eight columns.
  EmisFile f("ahead", {{102, {1.0f}}});
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       emisRun(run, 3, 1);
                       run.clock.IYR = 0;
                       run.clock.JDAY = 1;
                       run.clock.IHR = 1;
                       kvtest::readEmissionsAtClock(run, hour);
                     },
                     {f.path});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(splitLines(c.bytes), (std::vector<std::string>{
                                     "DATE BEING PROCESSED IS=      101",
                                     "DATE OF HOURLY POINT EMISSION RECORD IS =     102",
                                     "***PLEASE CHECK EMISSION RECORDS***",
                                 }));
}

TEST(ReadHourEmissions, ALongerRecordIsAcceptedAndAShorterOneStops) {
  kv::Hour hour;
  EmisFile f("lengths", {{8800101, {1.0f, 2.0f, 99.0f}}, {8800102, {1.0f}}});
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       emisRun(run, 3, 2);
                       run.clock.IYR = 88;
                       run.clock.JDAY = 1;
                       run.clock.IHR = 1;
                       kvtest::readEmissionsAtClock(run, hour);
                       EXPECT_EQ(hour.rates(2), 2.0f);
                       run.clock.IHR = 2;
                       kvtest::readEmissionsAtClock(run, hour);
                     },
                     {f.path});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.bytes, "");  // the record layer's diagnostic goes to standard error
}

TEST(ReadHourEmissions, ANonFiniteRateStopsNamingSourceDayAndHour) {
  kv::Hour hour;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> rates;
    const char* line;
  } cases[] = {
      {{1.0f, nan},
       "NON-FINITE EMISSION RATE (NAN) FOR SOURCE   2 ON HOURLY EMISSION RECORD FOR "
       "DAY 123, HOUR  5"},
      {{inf, 1.0f},
       "NON-FINITE EMISSION RATE (INFINITY) FOR SOURCE   1 ON HOURLY EMISSION RECORD "
       "FOR DAY 123, HOUR  5"},
      // A negative rate would give negative concentrations.
      {{1.0f, -0.5f},
       "NEGATIVE EMISSION RATE (-0.5 G/SEC) FOR SOURCE   2 ON HOURLY EMISSION RECORD FOR DAY "
       "123, HOUR  5"},
  };
  for (const Case& k : cases) {
    EmisFile f("nonfinite", {{8812305, k.rates}});
    auto c = runOnDeck("",
                       [&](kv::Run& run) {
                         emisRun(run, 3, 2);
                         run.clock.IYR = 88;
                         run.clock.JDAY = 123;
                         run.clock.IHR = 5;
                         kvtest::readEmissionsAtClock(run, hour);
                       },
                       {f.path});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(splitLines(c.bytes), std::vector<std::string>{k.line});
  }
}

// The diagnostic names the record and the bytes of the rate.
TEST(ReadHourEmissions, TheDiagnosticNamesTheRecordAndTheRatesBytes) {
  kv::Hour hour;
  EmisFile f("negative-bytes", {{8812305, {1.0f, 2.0f}}, {8812306, {1.0f, -2.0f}}});
  testing::internal::CaptureStderr();
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       emisRun(run, 3, 2);
                       run.clock.IYR = 88;
                       run.clock.JDAY = 123;
                       run.clock.IHR = 5;
                       kvtest::readEmissionsAtClock(run, hour);
                       run.clock.IHR = 6;
                       kvtest::readEmissionsAtClock(run, hour);
                     },
                     {f.path});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestravon: unit 15 (" + f.path +
                "), record 2: source 2 (bytes 9-12 of the record): its emission rate is -2 g/s; it "
                "must not be negative\n");
}

// A rate above 10000 g/s is warned of, the first of a run only, and used as read.
TEST(ReadHourEmissions, AnImplausibleRateWarnsOnceAndIsUsed) {
  kv::Hour hour;
  EmisFile f("implausible", {{8812305, {20000.0f}}, {8812306, {30000.0f}}});
  testing::internal::CaptureStderr();
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       emisRun(run, 3, 1);
                       run.clock.IYR = 88;
                       run.clock.JDAY = 123;
                       run.clock.IHR = 5;
                       kvtest::readEmissionsAtClock(run, hour);
                       run.clock.IHR = 6;
                       kvtest::readEmissionsAtClock(run, hour);
                       EXPECT_EQ(hour.rates(1), 30000.0f);
                       EXPECT_EQ(run.config.plausibility.warnings, 2);
                     },
                     {f.path});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.bytes, "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestravon: warning: unit 15 (" + f.path +
                "), record 1: source 1 (bytes 5-8 of the record): emission "
                "rate 20000 g/s is above 10000 g/s, implausible; later hours of this kind are not "
                "listed\n");
}

// A text table given as the emission file is named as such, before the record layer reads it.
TEST(ReadHourEmissions, ATextTableIsNamedWithTheProgramThatMakesTheFile) {
  kv::Hour hour;
  const std::string path = kvtest::tempPath("table.txt");
  {
    std::FILE* t = std::fopen(path.c_str(), "w");
    std::fputs("# year day hour rate\n88 123 5 1.0\n", t);
    std::fclose(t);
  }
  testing::internal::CaptureStderr();
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       emisRun(run, 3, 1);
                       run.clock.IYR = 88;
                       run.clock.JDAY = 123;
                       run.clock.IHR = 5;
                       kvtest::readEmissionsAtClock(run, hour);
                     },
                     {path});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestravon: unit 15 (" + path +
                "): not a record file: it begins with text (\"# year day hour rate\"), as a "
                "table of hourly emissions does; the hourly emission file is made from such a "
                "table by kestravon-emis (kestravon-emis TABLE " +
                path + ")\n");
  EXPECT_EQ(splitLines(c.bytes),
            std::vector<std::string>{"THE FILE OF UNIT 15 BEGINS WITH TEXT: IT LOOKS LIKE A TABLE "
                                     "OF HOURLY EMISSIONS, NOT THE HOURLY EMISSION FILE THAT "
                                     "KESTRAVON-EMIS MAKES FROM ONE."});
  std::remove(path.c_str());
}

TEST(SkipEmissionHours, AContinuedSegmentSkipsTheHoursOfEarlierDays) {
  kv::Hour hour;
  std::vector<kvtest::EmisRec> recs;
  for (int day = 1; day <= 2; ++day) {
    for (int h = 1; h <= 24; ++h) {
      recs.push_back({8800000 + day * 100 + h, {static_cast<float>(100 * day + h)}});
    }
  }
  recs.push_back({8800301, {301.0f}});
  EmisFile f("skip", recs);
  auto c = runOnDeck("",
                     [&](kv::Run& run) {
                       emisRun(run, 3, 1);
                       run.clock.IDAY = 2;
                       kv::skipEmissionHours(run);
                       run.clock.IYR = 88;
                       run.clock.JDAY = 3;
                       run.clock.IHR = 1;
                       kvtest::readEmissionsAtClock(run, hour);
                       EXPECT_EQ(hour.rates(1), 301.0f);
                     },
                     {f.path});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.bytes, "");
}

}  // namespace
