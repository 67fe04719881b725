// kestravon --check stops where the run would stop before it computes: on the meteorology file's
// dates, days and values, on an emission file that does not cover the run, on the start hour, and
// on files given in another order than the run takes them (each file is of the kind its unit
// expects). A deck that passes the check runs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "records/EmissionRecord.h"
#include "support/ReportLines.h"
#include "support/RunProgram.h"
#include "support/SmallRun.h"

namespace {

namespace fs = std::filesystem;
using kvtest::SmallDeck;

// Hourly emissions of the one source for days 1 to `days`, every hour at 150 g/s, one record
// changed by `change` (its index from 0).
void writeEmissions(const fs::path& p, int days,
                    const std::function<void(size_t, int32_t&)>& change = {}) {
  std::vector<kv::RecordBuffer> recs;
  for (int d = 1; d <= days; ++d) {
    for (int h = 1; h <= 24; ++h) {
      int32_t date = 88 * 100000 + d * 100 + h;
      if (change) change(recs.size(), date);
      kv::RecordBuffer r(64);
      kv::putEmissionRecord(r, date, std::vector<float>{150.0f});
      recs.push_back(std::move(r));
    }
  }
  kvtest::writeRecords(p, 15, recs);
}

SmallDeck twoDays() {
  SmallDeck d;
  d.control = "88 1 1 2 24 3 1 0 1.0 1.0 0.0";
  return d;
}

SmallDeck withEmissions() {
  SmallDeck d = twoDays();
  d.option(6) = 1;
  return d;
}

struct Case {
  const char* name;
  SmallDeck deck;
  std::function<void(const fs::path&)> files;
  std::vector<std::string> args;
  std::vector<std::string> report;  // the lines before the stop line
  std::string diagnostic = {};      // or the one line on standard error
};

void twoDayMet(const fs::path& dir) {
  kvtest::writeSteadyMet(dir / "met.bin", 2);
}

std::vector<Case> cases() {
  SmallDeck startsAt25 = twoDays();
  startsAt25.control = "88 1 25 2 24 3 1 0 1.0 1.0 0.0";
  SmallDeck allFiles = withEmissions();
  allFiles.option(22) = 1;
  allFiles.option(23) = 1;
  return {
      {"first-record-of-another-year",
       twoDays(),
       [](const fs::path& d) {
         kvtest::writeSteadyMet(d / "met.bin", 2, [](kv::MetDayRecord& m) { m.IYRM = 87; });
       },
       {"met.bin"},
       {"DATE ON MET. TAPE, 87  1 ,DOES NOT MATCH INTERNAL DATE, 88  1"}},
      {"a-day-out-of-order",
       twoDays(),
       [](const fs::path& d) {
         kvtest::writeSteadyMet(d / "met.bin", 2, [](kv::MetDayRecord& m) {
           if (m.DAYM == 2.0f) m.DAYM = 3.0f;
         });
       },
       {"met.bin"},
       {"DATE ON MET. TAPE, 88  3 ,DOES NOT MATCH INTERNAL DATE, 88  2"}},
      {"too-few-days",
       twoDays(),
       [](const fs::path& d) { kvtest::writeSteadyMet(d / "met.bin", 1); },
       {"met.bin"},
       {},
       "unit 11 (met.bin): end of file where the record of day 2 was expected"},
      {"a-class-out-of-range",
       twoDays(),
       [](const fs::path& d) {
         kvtest::writeSteadyMet(d / "met.bin", 2, [](kv::MetDayRecord& m) {
           if (m.DAYM == 2.0f) m.IKST[6] = 0;
         });
       },
       {"met.bin"},
       {"STABILITY CLASS 0 ON MET. TAPE FOR DAY   2, HOUR  7 IS NOT PERMITTED. CLASSES MUST BE "
        "BETWEEN 1 AND 7"}},
      {"a-value-not-finite",
       twoDays(),
       [](const fs::path& d) {
         kvtest::writeSteadyMet(d / "met.bin", 2, [](kv::MetDayRecord& m) {
           if (m.DAYM == 2.0f) m.TEMP[23] = std::numeric_limits<float>::infinity();
         });
       },
       {"met.bin"},
       {"NON-FINITE TEMPERATURE (INFINITY) ON MET. TAPE FOR DAY   2, HOUR 24"}},
      {"start-hour-25",
       startsAt25,
       twoDayMet,
       {"met.bin"},
       {"HOUR  25 IS NOT PERMITTED. HOURS MUST BE DEFINED BETWEEN 1 AND 24"}},
      {"emissions-for-one-day-of-two",
       withEmissions(),
       [](const fs::path& d) {
         twoDayMet(d);
         writeEmissions(d / "emis.bin", 1);
       },
       {"met.bin", "emis.bin"},
       {},
       "unit 15 (emis.bin): end of file where the emission record of 8800201 was expected"},
      {"an-emission-hour-missing",
       withEmissions(),
       [](const fs::path& d) {
         twoDayMet(d);
         writeEmissions(d / "emis.bin", 2, [](size_t k, int32_t& date) {
           if (k >= 30) date += 1;  // day 2 from hour 7 is an hour ahead
         });
       },
       {"met.bin", "emis.bin"},
       {"DATE BEING PROCESSED IS=  8800207", "DATE OF HOURLY POINT EMISSION RECORD IS = 8800208",
        "***PLEASE CHECK EMISSION RECORDS***"}},
      {"met-file-given-for-the-emissions",
       withEmissions(),
       [](const fs::path& d) {
         twoDayMet(d);
         kvtest::writeSteadyMet(d / "met2.bin", 2);
       },
       {"--met", "met.bin", "--emissions", "met2.bin"},
       {},
       "unit 15 (met2.bin): expected an hourly emission file (unit 15), the file looks like a "
       "meteorology file (unit 11)"},
      {"emission-file-given-for-the-met",
       withEmissions(),
       [](const fs::path& d) { writeEmissions(d / "emis.bin", 2); },
       {"emis.bin", "emis2.bin"},
       {},
       "unit 11 (emis.bin): expected a meteorology file (unit 11), the file looks like an hourly "
       "emission file (unit 15) of 1 sources"},
      {"a-table-given-for-the-met",
       twoDays(),
       [](const fs::path& d) { kvtest::writeFile(d / "met.table", "88 1 1 4 5.0 280 270 800\n"); },
       {"met.table"},
       {},
       "unit 11 (met.table): expected a meteorology file (unit 11), the file looks like a text "
       "file "
       "(a table, a deck or a report), not a record file"},
      // In the order of the names, unit 12 would be the emission file: the run would replace it.
      {"outputs-before-inputs",
       allFiles,
       [](const fs::path& d) {
         twoDayMet(d);
         writeEmissions(d / "emis.bin", 2);
       },
       {"met.bin", "emis.bin", "hourly.bin", "period.bin"},
       {},
       "unit 12 (emis.bin): the run would replace this file, which looks like an hourly emission "
       "file (unit 15) of 1 sources, with an hourly concentration file (unit 12)"},
  };
}

std::string caseName(const ::testing::TestParamInfo<Case>& p) {
  std::string n = p.param.name;
  for (char& ch : n) {
    if (ch == '-') ch = '_';
  }
  return n;
}

class CheckStops : public ::testing::TestWithParam<Case> {};

// The check stops with the run's own message; the run of the same deck and files stops with the
// same one before its first computed page.
TEST_P(CheckStops, AsTheRunWouldBeforeComputing) {
  const Case& c = GetParam();
  const fs::path dir = kvtest::scratchDir(std::string("check-stops-") + c.name);
  c.files(dir);
  std::vector<std::string> args = {"--check"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const auto r = kvtest::runProgram("kestravon", args, c.deck.text(), dir);
  EXPECT_EQ(r.status, 1) << r.out;
  const auto lines = kvtest::splitLines(r.out);
  ASSERT_GE(lines.size(), c.report.size() + 1);
  EXPECT_EQ(lines.back(), "Stop - Program terminated.");
  EXPECT_EQ(r.out.find("DECK IS VALID"), std::string::npos);
  if (!c.report.empty()) {
    const std::vector<std::string> last(lines.end() - 1 - static_cast<ptrdiff_t>(c.report.size()),
                                        lines.end() - 1);
    EXPECT_EQ(last, c.report);
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.err, "kestravon: " + c.diagnostic + "\n");
  }
  // Nothing was written under the names of the outputs.
  for (const char* out : {"hourly.bin", "period.bin"}) EXPECT_FALSE(fs::exists(dir / out));
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Table, CheckStops, ::testing::ValuesIn(cases()), caseName);

// The files named in the order the run takes them: the emission file is read as unit 15 (not the
// hourly file as the emissions), every hour of both days is there, and the deck runs.
TEST(CheckRun, FilesInTheRunsOrderPassAndTheRunFollows) {
  const fs::path dir = kvtest::scratchDir("check-order");
  twoDayMet(dir);
  writeEmissions(dir / "emis.bin", 3);
  SmallDeck deck = withEmissions();
  deck.option(22) = 1;
  deck.option(23) = 1;
  const std::vector<std::string> files = {"met.bin", "hourly.bin", "period.bin", "emis.bin"};
  std::vector<std::string> args = {"--check"};
  args.insert(args.end(), files.begin(), files.end());
  const auto checked = kvtest::runProgram("kestravon", args, deck.text(), dir);
  EXPECT_EQ(checked.status, 0) << checked.err << checked.out;
  EXPECT_NE(checked.out.find("DECK IS VALID: 1 SOURCES, 1 RECEPTORS, 2 DAYS OF MET DATA, 72 HOURS "
                             "OF EMISSIONS"),
            std::string::npos)
      << checked.out;
  EXPECT_NE(checked.files.find("unit 15 (hourly emissions) emis.bin"), std::string::npos)
      << checked.files;
  EXPECT_FALSE(fs::exists(dir / "hourly.bin"));
  const auto ran = kvtest::runProgram("kestravon", files, deck.text(), dir);
  EXPECT_EQ(ran.status, 0) << ran.err;
  fs::remove_all(dir);
}

// A segment whose cards cover only its own days: the check reads the cards of the segment's days,
// not those of the whole run.
TEST(CheckRun, FirstSegmentOnCardsReadsItsOwnDays) {
  const fs::path dir = kvtest::scratchDir("check-segment-cards");
  const std::string deck =
      kvtest::readFile(fs::path(KV_SOURCE_DIR) / "tests/decks/files-segment1.deck");
  const auto r = kvtest::runProgram("kestravon", {"--check"}, deck, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("DECK IS VALID: 3 SOURCES, 6 RECEPTORS, 2 DAYS OF MET DATA"),
            std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
