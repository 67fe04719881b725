// Positioning the meteorology file at the run's start day when the file may begin on any day:
// the records before the start day are skipped, a file from day 1 is skipped exactly as by count,
// and a file that begins after the start day stops naming both days.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "met/MetFixtures.h"
#include "met/MetInput.h"
#include "records/Stop.h"
#include "support/ReportLines.h"

namespace {

using kvtest::runOnDeck;
using kvtest::splitLines;

std::vector<kv::MetDayRecord> daysFrom(int32_t first, int32_t count) {
  std::vector<kv::MetDayRecord> v;
  for (int32_t d = first; d < first + count; ++d) v.push_back(kvtest::steadyDay(88, d));
  return v;
}

struct Outcome {
  int status = 0;
  std::vector<std::string> lines;  // the report
  std::string diagnostic;          // standard error
  int32_t dayRead = 0;             // JDAY after the first readMetDay
};

// The input phase's header read, skipMetDays at start day JDAY, then the day loop's first day.
Outcome startAt(const std::vector<kv::MetDayRecord>& days, int32_t JDAY) {
  const std::string path = kvtest::tempPath("start-day");
  kvtest::writeMetFile(path, {14732, 88, 14735, 88}, days);
  Outcome o;
  testing::internal::CaptureStderr();
  const auto c = runOnDeck("",
                           [&](kv::Run& run) {
                             run.config.IOPT(5) = 0;
                             run.clock.IYR = 88;
                             run.clock.JDAY = JDAY;
                             kvtest::setTerrainFactors(run);
                             ASSERT_TRUE(run.units.input(11).read(run.units.scratch));
                             kv::skipMetDays(run);
                             EXPECT_EQ(run.clock.IDAY, JDAY - 1);
                             run.clock.IDAY += 1;
                             kv::readMetDay(run);
                             o.dayRead = run.clock.JDAY;
                           },
                           {path});
  o.diagnostic = testing::internal::GetCapturedStderr();
  o.status = c.status;
  o.lines = splitLines(c.bytes);
  std::remove(path.c_str());
  return o;
}

TEST(MetStartDay, RecordsBeforeTheStartDayAreSkippedWhereverTheFileBegins) {
  struct Case {
    int32_t first, count, JDAY;
  } cases[] = {
      {1, 3, 1},      // a file from day 1, started on day 1: nothing is skipped
      {1, 3, 3},      // ... started on day 3: two records skipped, as by count
      {100, 7, 100},  // a file from day 100 started on its first day
      {100, 7, 104},  // ... four days in
      {100, 7, 106},  // ... on its last day
      {360, 7, 366},  // a file that ends on day 366
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.first) + " " + std::to_string(k.JDAY));
    const Outcome o = startAt(daysFrom(k.first, k.count), k.JDAY);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.dayRead, k.JDAY);
    EXPECT_TRUE(o.lines.empty());
    EXPECT_EQ(o.diagnostic, "");
  }
}

TEST(MetStartDay, AFileThatBeginsAfterTheStartDayStopsNamingBothDays) {
  struct Case {
    int32_t first, JDAY;
    const char* line;
  } cases[] = {
      {100, 99, "MET. TAPE STARTS ON DAY 100, AFTER THE START DAY  99 OF THE RUN"},
      {2, 1, "MET. TAPE STARTS ON DAY   2, AFTER THE START DAY   1 OF THE RUN"},
  };
  for (const Case& k : cases) {
    const Outcome o = startAt(daysFrom(k.first, 3), k.JDAY);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.lines, std::vector<std::string>{k.line});
    EXPECT_EQ(o.dayRead, 0);
  }
}

// A file from day 1 that ends before the start day stops with the skip's diagnostic, as a skip by
// count always did; one from a later day counts from its own first day.
TEST(MetStartDay, AFileThatEndsBeforeTheStartDayStopsAsTheSkipByCount) {
  const Outcome fromDay1 = startAt(daysFrom(1, 3), 6);
  EXPECT_EQ(fromDay1.status, 1);
  EXPECT_NE(fromDay1.diagnostic.find("5 records were to be skipped, the file holds only 3"),
            std::string::npos)
      << fromDay1.diagnostic;
  const Outcome later = startAt(daysFrom(100, 3), 110);
  EXPECT_EQ(later.status, 1);
  EXPECT_NE(later.diagnostic.find("10 records were to be skipped, the file holds only 3"),
            std::string::npos)
      << later.diagnostic;
}

// A day missing at the start day: the record after it is read and its date stops the run.
TEST(MetStartDay, AMissingStartDayStopsOnTheDateOfTheRecordAfterIt) {
  std::vector<kv::MetDayRecord> days = daysFrom(100, 5);
  days.erase(days.begin() + 2);  // no day 102
  const Outcome o = startAt(days, 102);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.lines, std::vector<std::string>{
                         "DATE ON MET. TAPE, 88103 ,DOES NOT MATCH INTERNAL DATE, 88102"});
}

}  // namespace
