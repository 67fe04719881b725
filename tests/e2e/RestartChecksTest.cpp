// A continued segment takes nothing on trust: every field of its restart record out of its range
// or out of keeping with the deck, a segmented-run card out of order, and continued units 12 and
// 13 that are not the earlier segments' files each stop the run with the two lines that name the
// field and what it must be, the stop line and exit status 1, before a day is computed, leaving
// the earlier segments' files as they were. Run end to end through the built program; each
// damaged record is made with the record's own codec.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "met/MetFile.h"
#include "records/ConcentrationRecords.h"
#include "records/RecordFile.h"
#include "records/RestartRecord.h"
#include "support/ReportLines.h"
#include "support/RunProgram.h"
#include "support/SmallRun.h"

namespace {

namespace fs = std::filesystem;
using kv::RestartRecord;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const std::string kStopLine = "Stop - Program terminated.";

// The continued segment of days 2 to 2 (IDAY = 1) of a three-day run with one stack and one
// receptor, meteorology from the file; each case changes it.
using Deck = kvtest::SmallDeck;
Deck continuedDeck() {
  Deck d;
  d.control = "88 2 1 3 24 3 1 0 1.0 1.0 0.0";  // JDAY 2, NPER 3, NAVG 24
  d.option(20) = 1;
  d.segment = "1 2";
  return d;
}

// The record a first segment of day 1 leaves for receptor 1: 24 hours of 1E-5 g/m3, the five
// highest 1-, 3- and 8-hour averages and the one 24-hour average of the day, all on day 1.
std::unique_ptr<RestartRecord> dayOneRecord() {
  auto r = std::make_unique<RestartRecord>();
  r->IDAY = 1;
  r->PORSUM[0] = 2.4e-4f;
  r->NHRS = 24;
  r->STDAY = 1.0f;
  r->STHR = 1.0f;
  const int32_t hours[4][5] = {
      {1, 2, 3, 4, 5}, {3, 6, 9, 12, 15}, {8, 16, 24, 0, 0}, {24, 0, 0, 0, 0}};
  for (int K = 1; K <= 4; ++K) {
    for (int n = 1; n <= 5; ++n) {
      const int32_t h = hours[K - 1][n - 1];
      if (h == 0) continue;
      const size_t e = RestartRecord::at(n, 1, K);
      r->HI5V[e] = 1.0e-5f * static_cast<float>(6 - n);
      r->HI5D[e] = 1;
      r->HI5H[e] = h;
    }
  }
  return r;
}

void writeRestart(const fs::path& dir, const RestartRecord& r) {
  kv::RecordBuffer rec(kv::kRestartBytes);
  kv::putRestartRecord(rec, r);
  kv::RecordFile f;
  f.openWrite((dir / "restart.bin").string(), 14);
  f.write(rec);
  f.close();  // unit 14 gets no end mark
}

// Unit 12 or 13 of the first segment: header (NPER 3, NAVG), receptor record, `records` records.
void writeConcentrationFile(const fs::path& p, int unit, int32_t NAVG, const std::vector<float>& XR,
                            const std::vector<float>& YR, int records) {
  std::vector<kv::RecordBuffer> recs;
  kv::RecordBuffer h(256);
  kv::FileHeader fh;
  fh.NPER = 3;
  fh.NAVG = NAVG;
  fh.TITLE.fill(' ');
  kv::putFileHeader(h, fh);
  recs.push_back(std::move(h));
  kv::RecordBuffer rr(2048);
  kv::putReceptorRecord(rr, XR, YR);
  recs.push_back(std::move(rr));
  for (int k = 0; k < records; ++k) {
    kv::RecordBuffer c(2048);
    const std::vector<float> v(XR.size(), 1.0e-5f);
    kv::putConcentrationRecord(c, 1, unit == 12 ? k + 1 : 1, v);
    recs.push_back(std::move(c));
  }
  kvtest::writeRecords(p, unit, recs);
}

const std::vector<float> kXR = {1.2f}, kYR = {-0.8f};

struct Case {
  const char* name;
  std::function<void(Deck&)> deck;
  std::function<void(RestartRecord&)> record;
  std::function<void(const fs::path&)> files;  // units 12 and 13 of the first segment, if any
  std::string found, rule;                     // the two lines of the stop
};

void noDeckChange(Deck&) {}
void noRecordChange(RestartRecord&) {}
void noFiles(const fs::path&) {}

size_t entry(int n, int J, int K) {
  return RestartRecord::at(n, J, K);
}

const std::string kOn = " ON THE RESTART RECORD IS ";

std::vector<Case> cases() {
  return {
      // The segmented-run card.
      // The earlier hourly file stays as it was (a negative IDAY would have made a new one).
      {"iday-negative",
       [](Deck& d) {
         d.segment = "-5 2";
         d.option(22) = 1;
       },
       noRecordChange,
       [](const fs::path& dir) {
         writeConcentrationFile(dir / "hourly.bin", 12, 24, kXR, kYR, 24);
       },
       "IDAY (DAYS PREVIOUSLY COMPLETED) ON THE SEGMENTED-RUN CARD IS -5",
       "IT MUST BE 0 FOR A FIRST SEGMENT, OR THE LAST DAY THE EARLIER SEGMENTS COMPLETED, 1 TO "
       "366"},
      {"iday-past-a-year", [](Deck& d) { d.segment = "367 368"; }, noRecordChange, noFiles,
       "IDAY (DAYS PREVIOUSLY COMPLETED) ON THE SEGMENTED-RUN CARD IS 367",
       "IT MUST BE 0 FOR A FIRST SEGMENT, OR THE LAST DAY THE EARLIER SEGMENTS COMPLETED, 1 TO "
       "366"},
      {"idays-before-iday", [](Deck& d) { d.segment = "1 0"; }, noRecordChange, noFiles,
       "IDAYS (LAST DAY TO BE COMPLETED IN THIS RUN) ON THE SEGMENTED-RUN CARD IS 0",
       "THIS SEGMENT BEGINS WITH DAY 2; IDAYS MUST BE THAT DAY OR A LATER ONE"},
      {"idays-equal-iday", [](Deck& d) { d.segment = "1 1"; }, noRecordChange, noFiles,
       "IDAYS (LAST DAY TO BE COMPLETED IN THIS RUN) ON THE SEGMENTED-RUN CARD IS 1",
       "THIS SEGMENT BEGINS WITH DAY 2; IDAYS MUST BE THAT DAY OR A LATER ONE"},
      {"first-segment-idays-before-jday",
       [](Deck& d) {
         d.control = "88 2 1 3 24 3 1 0 1.0 1.0 0.0";
         d.segment = "0 1";
       },
       noRecordChange, noFiles,
       "IDAYS (LAST DAY TO BE COMPLETED IN THIS RUN) ON THE SEGMENTED-RUN CARD IS 1",
       "THIS SEGMENT BEGINS WITH DAY 2; IDAYS MUST BE THAT DAY OR A LATER ONE"},
      // The scalars of the record.
      {"stday-zero", noDeckChange, [](RestartRecord& r) { r.STDAY = 0.0f; }, noFiles,
       "STDAY (FIRST DAY OF THE PERIOD OF RECORD)" + kOn + "0",
       "IT MUST BE A WHOLE DAY FROM 1 TO THE LAST DAY COMPLETED, IDAY = 1"},
      {"stday-after-iday", noDeckChange, [](RestartRecord& r) { r.STDAY = 2.0f; }, noFiles,
       "STDAY (FIRST DAY OF THE PERIOD OF RECORD)" + kOn + "2",
       "IT MUST BE A WHOLE DAY FROM 1 TO THE LAST DAY COMPLETED, IDAY = 1"},
      {"stday-fraction", noDeckChange, [](RestartRecord& r) { r.STDAY = 0.5f; }, noFiles,
       "STDAY (FIRST DAY OF THE PERIOD OF RECORD)" + kOn + "0.5",
       "IT MUST BE A WHOLE DAY FROM 1 TO THE LAST DAY COMPLETED, IDAY = 1"},
      {"stday-nan", noDeckChange, [](RestartRecord& r) { r.STDAY = kNaN; }, noFiles,
       "STDAY (FIRST DAY OF THE PERIOD OF RECORD)" + kOn + "NAN",
       "IT MUST BE A WHOLE DAY FROM 1 TO THE LAST DAY COMPLETED, IDAY = 1"},
      {"sthr-zero", noDeckChange, [](RestartRecord& r) { r.STHR = 0.0f; }, noFiles,
       "STHR (FIRST HOUR OF THE PERIOD OF RECORD)" + kOn + "0",
       "IT MUST BE A WHOLE HOUR FROM 1 TO 24"},
      {"sthr-25", noDeckChange, [](RestartRecord& r) { r.STHR = 25.0f; }, noFiles,
       "STHR (FIRST HOUR OF THE PERIOD OF RECORD)" + kOn + "25",
       "IT MUST BE A WHOLE HOUR FROM 1 TO 24"},
      {"sthr-infinite", noDeckChange,
       [](RestartRecord& r) { r.STHR = std::numeric_limits<float>::infinity(); }, noFiles,
       "STHR (FIRST HOUR OF THE PERIOD OF RECORD)" + kOn + "INFINITY",
       "IT MUST BE A WHOLE HOUR FROM 1 TO 24"},
      {"nhrs-zero", noDeckChange, [](RestartRecord& r) { r.NHRS = 0; }, noFiles,
       "NHRS (HOURS PROCESSED SO FAR)" + kOn + "0", "DAYS 1 TO 1 OF 24 HOURS (NAVG = 24) MAKE 24"},
      {"nhrs-negative", noDeckChange, [](RestartRecord& r) { r.NHRS = -1000; }, noFiles,
       "NHRS (HOURS PROCESSED SO FAR)" + kOn + "-1000",
       "DAYS 1 TO 1 OF 24 HOURS (NAVG = 24) MAKE 24"},
      {"nhrs-int-max", noDeckChange,
       [](RestartRecord& r) { r.NHRS = std::numeric_limits<int32_t>::max(); }, noFiles,
       "NHRS (HOURS PROCESSED SO FAR)" + kOn + "2147483647",
       "DAYS 1 TO 1 OF 24 HOURS (NAVG = 24) MAKE 24"},
      // NAVG = 5: five periods cover a day, 25 hours.
      {"nhrs-of-another-navg", [](Deck& d) { d.control = "88 2 1 10 5 3 1 0 1.0 1.0 0.0"; },
       noRecordChange, noFiles, "NHRS (HOURS PROCESSED SO FAR)" + kOn + "24",
       "DAYS 1 TO 1 OF 25 HOURS (NAVG = 5) MAKE 25"},
      {"ncalmr-negative", noDeckChange, [](RestartRecord& r) { r.NCALMR = -1; }, noFiles,
       "NCALMR (CALM HOURS SO FAR)" + kOn + "-1",
       "IT MUST BE FROM 0 TO THE HOURS PROCESSED, NHRS = 24"},
      {"ncalmr-over-nhrs", [](Deck& d) { d.option(26) = 1; },
       [](RestartRecord& r) { r.NCALMR = 25; }, noFiles, "NCALMR (CALM HOURS SO FAR)" + kOn + "25",
       "IT MUST BE FROM 0 TO THE HOURS PROCESSED, NHRS = 24"},
      {"ncalmr-without-calm-processing", noDeckChange, [](RestartRecord& r) { r.NCALMR = 3; },
       noFiles, "NCALMR (CALM HOURS SO FAR)" + kOn + "3",
       "THIS RUN DOES NOT USE CALM PROCESSING (OPTION 26): THE EARLIER SEGMENTS DID"},
      // The period-of-record sums.
      {"porsum-nan", noDeckChange, [](RestartRecord& r) { r.PORSUM[0] = kNaN; }, noFiles,
       "PORSUM(1) (PERIOD-OF-RECORD SUM OF RECEPTOR 1)" + kOn + "NAN",
       "IT MUST BE A FINITE SUM OF CONCENTRATIONS, 0 OR MORE"},
      {"porsum-negative", noDeckChange, [](RestartRecord& r) { r.PORSUM[0] = -2.5e-5f; }, noFiles,
       "PORSUM(1) (PERIOD-OF-RECORD SUM OF RECEPTOR 1)" + kOn + "-2.5E-05",
       "IT MUST BE A FINITE SUM OF CONCENTRATIONS, 0 OR MORE"},
      {"porsum-of-a-receptor-the-deck-lacks", noDeckChange,
       [](RestartRecord& r) { r.PORSUM[36] = 1.0e-4f; }, noFiles,
       "PORSUM(37) (PERIOD-OF-RECORD SUM OF RECEPTOR 37)" + kOn + "1E-04",
       "THE DECK HAS 1 RECEPTORS: THE EARLIER SEGMENTS HAD MORE"},
      // The five-highest tables.
      {"hi5v-nan", noDeckChange, [](RestartRecord& r) { r.HI5V[entry(1, 1, 1)] = kNaN; }, noFiles,
       "HI5V(1,1,1) (HIGH-FIVE VALUE OF RANK 1, RECEPTOR 1, AVERAGING TIME 1)" + kOn + "NAN",
       "IT MUST BE A FINITE CONCENTRATION, 0 OR MORE"},
      {"hi5v-negative", noDeckChange, [](RestartRecord& r) { r.HI5V[entry(5, 1, 2)] = -1.0f; },
       noFiles,
       "HI5V(5,1,2) (HIGH-FIVE VALUE OF RANK 5, RECEPTOR 1, AVERAGING TIME 2)" + kOn + "-1",
       "IT MUST BE A FINITE CONCENTRATION, 0 OR MORE"},
      {"hi5v-out-of-order", noDeckChange,
       [](RestartRecord& r) { r.HI5V[entry(3, 1, 1)] = 4.5e-5f; }, noFiles,
       "HI5V(3,1,1) (HIGH-FIVE VALUE OF RANK 3, RECEPTOR 1, AVERAGING TIME 1)" + kOn + "4.5E-05",
       "IT MUST NOT EXCEED THE VALUE OF RANK 2, 4E-05: THE FIVE HIGHEST ARE KEPT IN ORDER"},
      {"hi5v-of-a-receptor-the-deck-lacks", noDeckChange,
       [](RestartRecord& r) {
         r.HI5V[entry(1, 2, 1)] = 1.0e-5f;
         r.HI5D[entry(1, 2, 1)] = 1;
         r.HI5H[entry(1, 2, 1)] = 1;
       },
       noFiles,
       "HI5V(1,2,1) (HIGH-FIVE VALUE OF RANK 1, RECEPTOR 2, AVERAGING TIME 1)" + kOn + "1E-05",
       "THE DECK HAS 1 RECEPTORS: THE EARLIER SEGMENTS HAD MORE"},
      {"hi5v-of-a-fifth-time-the-deck-lacks", noDeckChange,
       [](RestartRecord& r) {
         r.HI5V[entry(1, 1, 5)] = 1.0e-5f;
         r.HI5D[entry(1, 1, 5)] = 1;
         r.HI5H[entry(1, 1, 5)] = 12;
       },
       noFiles,
       "HI5V(1,1,5) (HIGH-FIVE VALUE OF RANK 1, RECEPTOR 1, AVERAGING TIME 5)" + kOn + "1E-05",
       "THE DECK'S HIGH-FIVE TABLES HAVE 4 AVERAGING TIMES: THE EARLIER SEGMENTS HAD MORE"},
      {"hi5d-past-a-year", noDeckChange, [](RestartRecord& r) { r.HI5D[entry(2, 1, 1)] = 400; },
       noFiles,
       "HI5D(2,1,1) (DAY OF THE HIGH-FIVE VALUE OF RANK 2, RECEPTOR 1, AVERAGING TIME 1)" + kOn +
           "400",
       "IT MUST BE A DAY THE EARLIER SEGMENTS COMPLETED, 1 TO IDAY = 1"},
      {"hi5d-negative", noDeckChange, [](RestartRecord& r) { r.HI5D[entry(1, 1, 4)] = -1; },
       noFiles,
       "HI5D(1,1,4) (DAY OF THE HIGH-FIVE VALUE OF RANK 1, RECEPTOR 1, AVERAGING TIME 4)" + kOn +
           "-1",
       "IT MUST BE A DAY THE EARLIER SEGMENTS COMPLETED, 1 TO IDAY = 1"},
      {"hi5d-zero-with-a-value", noDeckChange, [](RestartRecord& r) { r.HI5D[entry(1, 1, 1)] = 0; },
       noFiles,
       "HI5D(1,1,1) (DAY OF THE HIGH-FIVE VALUE OF RANK 1, RECEPTOR 1, AVERAGING TIME 1)" + kOn +
           "0",
       "IT MUST BE A DAY THE EARLIER SEGMENTS COMPLETED, 1 TO IDAY = 1"},
      {"hi5d-beyond-the-segment", noDeckChange,
       [](RestartRecord& r) { r.HI5D[entry(1, 1, 3)] = 2; }, noFiles,
       "HI5D(1,1,3) (DAY OF THE HIGH-FIVE VALUE OF RANK 1, RECEPTOR 1, AVERAGING TIME 3)" + kOn +
           "2",
       "IT MUST BE A DAY THE EARLIER SEGMENTS COMPLETED, 1 TO IDAY = 1"},
      {"hi5d-of-an-empty-entry", noDeckChange, [](RestartRecord& r) { r.HI5D[entry(2, 1, 4)] = 1; },
       noFiles,
       "HI5D(2,1,4) (DAY OF THE HIGH-FIVE VALUE OF RANK 2, RECEPTOR 1, AVERAGING TIME 4)" + kOn +
           "1",
       "THE ENTRY HOLDS NO VALUE, SO ITS DAY MUST BE 0"},
      {"hi5h-25", noDeckChange, [](RestartRecord& r) { r.HI5H[entry(4, 1, 1)] = 25; }, noFiles,
       "HI5H(4,1,1) (HOUR OF THE HIGH-FIVE VALUE OF RANK 4, RECEPTOR 1, AVERAGING TIME 1)" + kOn +
           "25",
       "IT MUST BE AN HOUR, 1 TO 24"},
      {"hi5h-zero-with-a-value", noDeckChange, [](RestartRecord& r) { r.HI5H[entry(1, 1, 3)] = 0; },
       noFiles,
       "HI5H(1,1,3) (HOUR OF THE HIGH-FIVE VALUE OF RANK 1, RECEPTOR 1, AVERAGING TIME 3)" + kOn +
           "0",
       "IT MUST BE AN HOUR, 1 TO 24"},
      {"hi5h-calm-mark-without-calm-processing", noDeckChange,
       [](RestartRecord& r) { r.HI5H[entry(1, 1, 2)] = 103; }, noFiles,
       "HI5H(1,1,2) (HOUR OF THE HIGH-FIVE VALUE OF RANK 1, RECEPTOR 1, AVERAGING TIME 2)" + kOn +
           "103",
       "IT MUST BE AN HOUR, 1 TO 24"},
      {"hi5h-calm-mark-on-one-hour-values", [](Deck& d) { d.option(26) = 1; },
       [](RestartRecord& r) { r.HI5H[entry(1, 1, 1)] = 101; }, noFiles,
       "HI5H(1,1,1) (HOUR OF THE HIGH-FIVE VALUE OF RANK 1, RECEPTOR 1, AVERAGING TIME 1)" + kOn +
           "101",
       "IT MUST BE AN HOUR, 1 TO 24"},
      {"hi5h-calm-mark-past-24", [](Deck& d) { d.option(26) = 1; },
       [](RestartRecord& r) { r.HI5H[entry(1, 1, 2)] = 125; }, noFiles,
       "HI5H(1,1,2) (HOUR OF THE HIGH-FIVE VALUE OF RANK 1, RECEPTOR 1, AVERAGING TIME 2)" + kOn +
           "125",
       "IT MUST BE AN HOUR, 1 TO 24, OR 101 TO 124 WITH THE CALM MARK"},
      {"hi5h-of-an-empty-entry", noDeckChange, [](RestartRecord& r) { r.HI5H[entry(5, 1, 3)] = 7; },
       noFiles,
       "HI5H(5,1,3) (HOUR OF THE HIGH-FIVE VALUE OF RANK 5, RECEPTOR 1, AVERAGING TIME 3)" + kOn +
           "7",
       "THE ENTRY HOLDS NO VALUE, SO ITS HOUR MUST BE 0"},
      // The deck against the record.
      {"jday-not-the-day-after-iday", [](Deck& d) { d.control = "88 3 1 3 24 3 1 0 1.0 1.0 0.0"; },
       noRecordChange, noFiles,
       "THE CONTROL CARD BEGINS THIS SEGMENT WITH DAY 3 (JDAY), AND THE EARLIER SEGMENTS "
       "COMPLETED DAY 1 (IDAY)",
       "A CONTINUED SEGMENT BEGINS WITH THE DAY AFTER THE LAST DAY COMPLETED"},
      {"nper-already-done", [](Deck& d) { d.control = "88 2 1 1 24 3 1 0 1.0 1.0 0.0"; },
       noRecordChange, noFiles,
       "THE 1 DAYS COMPLETED (IDAY) HOLD 1 AVERAGING PERIODS, AND THE RUN HAS 1 (NPER)",
       "NO PERIOD IS LEFT FOR THIS SEGMENT"},
      // The continued units 12 and 13.
      {"unit12-of-other-receptors", [](Deck& d) { d.option(22) = 1; }, noRecordChange,
       [](const fs::path& dir) {
         writeConcentrationFile(dir / "hourly.bin", 12, 24, {1.2f, 2.0f}, {-0.8f, 1.0f}, 24);
       },
       "UNIT 12 (HOURLY CONCENTRATIONS) OF THE EARLIER SEGMENTS HOLDS NREC = 2 RECEPTORS",
       "THE DECK HAS 1: A CONTINUED SEGMENT HAS THE RECEPTORS OF THE EARLIER ONES"},
      {"unit12-receptor-moved", [](Deck& d) { d.option(22) = 1; }, noRecordChange,
       [](const fs::path& dir) {
         writeConcentrationFile(dir / "hourly.bin", 12, 24, {1.2f}, {-0.75f}, 24);
       },
       "UNIT 12 (HOURLY CONCENTRATIONS) OF THE EARLIER SEGMENTS HAS RECEPTOR 1 AT (1.2, -0.75)",
       "THE DECK PUTS IT AT (1.2, -0.8): A CONTINUED SEGMENT HAS THE RECEPTORS OF THE EARLIER "
       "ONES"},
      {"unit12-of-other-periods", [](Deck& d) { d.option(22) = 1; }, noRecordChange,
       [](const fs::path& dir) { writeConcentrationFile(dir / "hourly.bin", 12, 8, kXR, kYR, 24); },
       "UNIT 12 (HOURLY CONCENTRATIONS) OF THE EARLIER SEGMENTS HAS NAVG = 8",
       "THE DECK HAS NAVG = 24: A CONTINUED SEGMENT HAS THE PERIODS OF THE EARLIER ONES"},
      {"unit12-longer-than-the-days-completed", [](Deck& d) { d.option(22) = 1; }, noRecordChange,
       [](const fs::path& dir) {
         writeConcentrationFile(dir / "hourly.bin", 12, 24, kXR, kYR, 48);
       },
       "UNIT 12 (HOURLY CONCENTRATIONS) HOLDS MORE THAN THE 26 RECORDS OF THE 1 DAYS COMPLETED",
       "IT IS NOT THE FILE THE EARLIER SEGMENTS LEFT, OR THEY RAN PAST DAY 1"},
      {"unit13-of-other-receptors", [](Deck& d) { d.option(23) = 1; }, noRecordChange,
       [](const fs::path& dir) {
         writeConcentrationFile(dir / "period.bin", 13, 24, {1.2f, 2.0f}, {-0.8f, 1.0f}, 1);
       },
       "UNIT 13 (AVERAGING-PERIOD CONCENTRATIONS) OF THE EARLIER SEGMENTS HOLDS NREC = 2 "
       "RECEPTORS",
       "THE DECK HAS 1: A CONTINUED SEGMENT HAS THE RECEPTORS OF THE EARLIER ONES"},
  };
}

struct SegmentRun {
  fs::path dir;
  kvtest::ProgramResult result;
};

// The case's files and deck, and the run of the continued segment on them.
SegmentRun runSegment(const std::string& name, const Deck& d, const RestartRecord& r,
                      const std::function<void(const fs::path&)>& files) {
  SegmentRun run{kvtest::scratchDir("restart-checks-" + name), {}};
  kvtest::writeSteadyMet(run.dir / "met.bin", 3);
  writeRestart(run.dir, r);
  files(run.dir);
  std::vector<std::string> args = {"--met", "met.bin", "--restart", "restart.bin"};
  if (d.option(22) == 1) args.insert(args.end(), {"--hourly", "hourly.bin"});
  if (d.option(23) == 1) args.insert(args.end(), {"--period", "period.bin"});
  run.result = kvtest::runProgram("kestravon", args, d.text(), run.dir);
  return run;
}

class RestartField : public ::testing::TestWithParam<Case> {};

TEST_P(RestartField, IsRefusedWithItsMessageBeforeAnyDay) {
  const Case& c = GetParam();
  Deck d = continuedDeck();
  c.deck(d);
  auto r = dayOneRecord();
  c.record(*r);
  const fs::path dir = kvtest::scratchDir("restart-checks-files-" + std::string(c.name));
  c.files(dir);
  const std::string hourly = kvtest::readFile(dir / "hourly.bin");
  const std::string period = kvtest::readFile(dir / "period.bin");
  const SegmentRun run = runSegment(c.name, d, *r, [&](const fs::path& to) {
    if (!hourly.empty()) kvtest::writeFile(to / "hourly.bin", hourly);
    if (!period.empty()) kvtest::writeFile(to / "period.bin", period);
  });
  const auto& res = run.result;
  EXPECT_EQ(res.status, 1) << res.err;
  EXPECT_EQ(res.err, "");
  const auto lines = kvtest::splitLines(res.out);
  ASSERT_GE(lines.size(), 4u);
  const std::vector<std::string> last(lines.end() - 4, lines.end());
  EXPECT_EQ(last, (std::vector<std::string>{"", "***" + c.found, "    " + c.rule, kStopLine}));
  // Nothing was computed, and the earlier segments' files are as they were.
  EXPECT_EQ(res.out.find("INPUT MET DATA"), std::string::npos);
  EXPECT_EQ(kvtest::readFile(run.dir / "hourly.bin"), hourly);
  EXPECT_EQ(kvtest::readFile(run.dir / "period.bin"), period);
  EXPECT_FALSE(fs::exists(run.dir / "hourly.bin.incomplete"));
  fs::remove_all(run.dir);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Table, RestartField, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           std::string n = p.param.name;
                           for (char& ch : n) {
                             if (ch == '-') ch = '_';
                           }
                           return n;
                         });

// The record and files the table damages are those of a real continuation: unchanged, the
// segment runs its day and ends with exit status 0; so does a record with calm hours and calm
// marks when the deck uses calm processing.
TEST(RestartChecks, TheUndamagedRecordContinuesTheRun) {
  for (const bool calm : {false, true}) {
    SCOPED_TRACE(calm);
    Deck d = continuedDeck();
    d.option(22) = 1;
    d.option(26) = calm ? 1 : 0;
    auto r = dayOneRecord();
    if (calm) {
      r->NCALMR = 2;
      r->HI5H[entry(1, 1, 2)] = 103;
    }
    const SegmentRun run = runSegment(calm ? "good-calm" : "good", d, *r, [](const fs::path& dir) {
      writeConcentrationFile(dir / "hourly.bin", 12, 24, kXR, kYR, 24);
    });
    EXPECT_EQ(run.result.status, 0) << run.result.err << run.result.out;
    EXPECT_NE(
        run.result.out.find("THIS SEGMENT OF A SEGMENTED RUN HAS COMPLETED    2 (IDAY) DAYS."),
        std::string::npos);
    fs::remove_all(run.dir);
  }
}

// Random bytes in every field after IDAY: never a continued run, always a refusal that names a
// field of the record.
TEST(RestartChecks, RandomRecordsAreRefused) {
  std::mt19937 gen(20240514);
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    kv::RecordBuffer rec(kv::kRestartBytes);
    rec.put(int32_t{1});
    while (rec.size() < kv::kRestartBytes) rec.put(static_cast<int32_t>(gen()));
    RestartRecord r;
    kv::getRestartRecord(rec, r);
    const SegmentRun run = runSegment("random", continuedDeck(), r, noFiles);
    EXPECT_EQ(run.result.status, 1);
    const auto lines = kvtest::splitLines(run.result.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[lines.size() - 3].find(" ON THE RESTART RECORD IS "), std::string::npos)
        << lines[lines.size() - 3];
    fs::remove_all(run.dir);
  }
}

// A first segment of 36 receptors, then a second of 180: the second stops on its hourly file
// before it writes a record, and the first segment's file stays readable as it was.
TEST(RestartChecks, SecondSegmentWithMoreReceptorsLeavesTheHourlyFile) {
  const fs::path dir = kvtest::scratchDir("restart-checks-receptors");
  kvtest::writeSteadyMet(dir / "met.bin", 3);
  Deck first = continuedDeck();
  first.control = "88 1 1 3 24 3 1 0 1.0 1.0 0.0";
  first.segment = "0 1";
  first.option(22) = 1;
  first.receptors = 36;
  const std::vector<std::string> args = {"--met",       "met.bin",  "--restart",
                                         "restart.bin", "--hourly", "hourly.bin"};
  auto r = kvtest::runProgram("kestravon", args, first.text(), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string hourly = kvtest::readFile(dir / "hourly.bin");
  ASSERT_FALSE(hourly.empty());

  Deck second = continuedDeck();
  second.option(22) = 1;
  second.receptors = 180;
  r = kvtest::runProgram("kestravon", args, second.text(), dir);
  EXPECT_EQ(r.status, 1);
  const auto lines = kvtest::splitLines(r.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3],
            "***UNIT 12 (HOURLY CONCENTRATIONS) OF THE EARLIER SEGMENTS HOLDS NREC = 36 RECEPTORS");
  EXPECT_EQ(lines[lines.size() - 2],
            "    THE DECK HAS 180: A CONTINUED SEGMENT HAS THE RECEPTORS OF THE EARLIER ONES");
  EXPECT_EQ(kvtest::readFile(dir / "hourly.bin"), hourly);
  fs::remove_all(dir);
}

}  // namespace
