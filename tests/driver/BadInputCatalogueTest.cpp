// The bad-input catalogue: every stop the model has, each from a small deck of tests/decks/bad/
// (and the files it needs, made here with the record layer), run through the built program. Each
// case checks the exact message lines that close the report (or the one diagnostic line on
// standard error for the stops of the record layer), the stop line and exit status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "met/MetFile.h"
#include "records/RecordFile.h"
#include "support/ReportLines.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

const std::string kStopLine = "Stop - Program terminated.";
const std::string kTerminated = "   *********EXECUTION TERMINATED**********";
const std::string kCheckInput = "RUN TERMINATED----CHECK INPUT DATA";

// A day of steady weather: class 4, 5 m/s, 280 K, wind from 270 (flow vector 90), 800 m.
kv::MetDayRecord steadyDay(int32_t jday) {
  kv::MetDayRecord d;
  d.IYRM = 88;
  d.IWORD2 = jday;
  d.DAYM = static_cast<float>(jday);
  for (size_t i = 0; i < 24; ++i) {
    d.IKST[i] = 4;
    d.QU[i] = 5.0f;
    d.TEMP[i] = 280.0f;
    d.AFV[i] = 90.0f;
    d.FV[i] = 90.0f;
    d.HMIX[2 * i] = 800.0f;
    d.HMIX[2 * i + 1] = 800.0f;
  }
  return d;
}

void writeRecords(const fs::path& p, int unit, const std::vector<kv::RecordBuffer>& recs) {
  kv::RecordFile f;
  f.openWrite(p.string(), unit);
  for (const auto& r : recs) f.write(r);
  f.end();
  f.close();
}

// The meteorology file of the catalogue: the header 14732 88 14735 88 and day 1, changed by
// `change` before it is written.
template <class Change>
void metFile(const fs::path& dir, Change change) {
  std::vector<kv::RecordBuffer> recs(2, kv::RecordBuffer(1024));
  kv::putMetHeader(recs[0], kv::MetFileHeader{14732, 88, 14735, 88});
  kv::MetDayRecord d = steadyDay(1);
  change(d);
  kv::putMetDay(recs[1], d);
  writeRecords(dir / "met.bin", 11, recs);
}

void goodMet(const fs::path& dir) {
  metFile(dir, [](kv::MetDayRecord&) {});
}

// Hourly emission records of one source: date IYR x 100000 + JDAY x 100 + IHR and the rate.
void emissions(const fs::path& dir, std::vector<std::pair<int32_t, float>> hours) {
  std::vector<kv::RecordBuffer> recs;
  for (const auto& [date, q] : hours) {
    kv::RecordBuffer r(64);
    r.put(date);
    r.put(q);
    recs.push_back(std::move(r));
  }
  writeRecords(dir / "emis.bin", 15, recs);
}

void emissionsFromHourTwo(const fs::path& dir) {
  emissions(dir, {{8800102, 150.0f}});
}

// The restart record: IDAY, PORSUM(180), NHRS, STDAY, STHR, HI5V(5,180,5), NCALMR, HI5D, HI5H:
// 4 + 720 + 12 + 18000 + 4 + 18000 + 18000 = 54740 bytes.
kv::RecordBuffer restartRecord(int32_t IDAY, size_t bytes = 54740) {
  kv::RecordBuffer r(bytes);
  r.put(IDAY);
  r.put(std::vector<float>(180, 0.0f));
  r.put(int32_t{24});
  r.put(1.0f);
  r.put(1.0f);
  while (r.size() < bytes) r.put(int32_t{0});
  return r;
}

void restartOfDay1(const fs::path& dir) {
  writeRecords(dir / "restart.bin", 14, {restartRecord(1)});
}

// A unit 12 or 13 file of a first segment that was cut after its header.
void headerOnly(const fs::path& p, int unit) {
  kv::RecordBuffer r(256);
  r.put(int32_t{1});
  r.put(int32_t{24});
  r.putText(std::string(240, ' '));
  writeRecords(p, unit, {r});
}

struct Case {
  const char* deck;
  std::vector<std::string> args;  // file names, in the folder of the run
  void (*make)(const fs::path& dir);
  std::vector<std::string> report;  // the lines just before the stop line
  std::string diagnostic;           // or the one line on standard error, after "kestravon: "
  // A file the run was writing: the stop keeps it as NAME.incomplete, without an end mark, and
  // makes no file NAME.
  const char* incomplete = nullptr;
};

// Most cases give either the report lines or the diagnostic, and few a file that is kept.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const Case kCases[] = {
    // The run driver.
    {"hour-below-1",
     {"met.bin"},
     goodMet,
     {"HOUR   0 IS NOT PERMITTED. HOURS MUST BE DEFINED BETWEEN 1 AND 24"}},
    {"hour-over-24",
     {"met.bin"},
     goodMet,
     {"HOUR  25 IS NOT PERMITTED. HOURS MUST BE DEFINED BETWEEN 1 AND 24"}},
    // Control and option cards.
    {"nsigp-over-25",
     {},
     nullptr,
     {" NSIGP (THE NO. OF SIGNF POINT SOURCES) WAS FOUND TO EXCEED THE LIMIT (25).  USER TRIED "
      "TO INPUT  26 SOURCES",
      kTerminated}},
    {"ipol-not-3-or-4",
     {},
     nullptr,
     {" IPOL (THE POLLUTANT SELECTOR) WAS FOUND TO BE           5.  IT MUST BE 3 (SO2) OR 4 "
      "(PARTICULATES).",
      kTerminated}},
    {"nper-zero",
     {},
     nullptr,
     {" NPER (THE NO. OF AVERAGING PERIODS) WAS FOUND TO BE           0.  IT MUST BE AT LEAST 1.",
      kTerminated}},
    {"navg-zero",
     {},
     nullptr,
     {" NAVG (THE NO. OF HOURS PER AVERAGING PERIOD) WAS FOUND TO BE           0.  IT MUST BE "
      "FROM 1 TO 24.",
      kTerminated}},
    {"navg-over-24",
     {},
     nullptr,
     {" NAVG (THE NO. OF HOURS PER AVERAGING PERIOD) WAS FOUND TO BE          25.  IT MUST BE "
      "FROM 1 TO 24.",
      kTerminated}},
    {"calm-with-met-cards",
     {},
     nullptr,
     {"**ERROR** CALM PROCESSING OPTION NOT APPROPRIATE WITH MET DATA ON CARDS"}},
    // The parameter card.
    {"zmin-negative", {}, nullptr, {"", "ZMIN IS NEGATIVE."}},
    {"conter-over-1",
     {},
     nullptr,
     {"", "CONTER VALUE IS OUTSIDE OF RANGE: ZERO TO ONE. EXECUTION TERMINATED."}},
    {"za-zero",
     {},
     nullptr,
     {"", "ANEMOMETER HEIGHT IS      0.00 - IT MUST BE GREATER THAN ZERO. EXECUTION TERMINATED."}},
    // Point sources.
    {"sources-over-250",
     {},
     nullptr,
     {"USER TRIED TO INPUT MORE THAN  250 POINT SOURCES. THIS GOES BEYOND THE CURRENT PROGRAM "
      "DIMENSIONS."}},
    {"texit-zero",
     {},
     nullptr,
     {"STACK EXIT TEMPERATURE OF POINT SOURCE   1 IS      0.00 (K) - IT MUST BE GREATER THAN "
      "ZERO.",
      kCheckInput}},
    {"no-sources", {}, nullptr, {"NPT =    0I.E., EQUAL OR LESS THAN ZERO", kCheckInput}},
    // Significant sources.
    {"significant-entry-outside",
     {},
     nullptr,
     {"(MPS) THE INPUT SIGNIFICANT SOURCE NUMBER    5 IN POSITION  1 OF THE LIST IS OUTSIDE 1 "
      "TO NPT (  1) - RUN TERMINATED, USER CHECK INPUT DATA."}},
    {"significant-list-too-long",
     {},
     nullptr,
     {"\f***ERROR---USER TRIED TO SPECIFY    2 SIGNIFICANT SOURCES, BUT IS ONLY ALLOWING   1 "
      "TOTAL SIGNIFICANT SOURCES IN THIS RUN.",
      " ***RUN TERMINATED-CHECK INPUT DATA!***"}},
    {"significant-count-negative",
     {},
     nullptr,
     {"(MPS) THE NUMBER OF INPUT SIGNIFICANT SOURCES   -1 WAS FOUND TO BE NEGATIVE - RUN "
      "TERMINATED, USER CHECK INPUT DATA."}},
    {"zero-card-rate-hourly-emissions",
     {},
     nullptr,
     {"POINT SOURCE   1 (POWER UNIT 1) HAS AN EMISSION RATE OF ZERO ON ITS CARD; THE HOURLY "
      "EMISSIONS ARE SCALED BY THAT RATE.",
      kCheckInput}},
    // Receptors.
    {"wrong-elevation-card",
     {"met.bin"},
     goodMet,
     {"", " WRONG RECEPTOR ELEVATION CARD READ.READ CARD FOR AZIMUTH   2 SHOULD HAVE BEEN   1."}},
    {"receptors-over-180",
     {"met.bin"},
     goodMet,
     {"****USER EITHER TRIED TO INPUT MORE THAN 180 RECEPTORS OR ENDREC WAS NOT PLACED AFTER THE "
      "LAST RECEPTOR CARD****",
      "*******EXECUTION TERMINATED*******"}},
    {"receptors-end-missing",
     {"met.bin"},
     goodMet,
     {"****USER EITHER TRIED TO INPUT MORE THAN 180 RECEPTORS OR ENDREC WAS NOT PLACED AFTER THE "
      "LAST RECEPTOR CARD****",
      "*******EXECUTION TERMINATED*******"}},
    {"no-receptors", {"met.bin"}, goodMet, {"NO RECEPTORS HAVE BEEN CHOSEN"}},
    // The meteorology file.
    {"met-class-on-file",
     {"met.bin"},
     [](const fs::path& d) { metFile(d, [](kv::MetDayRecord& m) { m.IKST[2] = 9; }); },
     {"STABILITY CLASS 9 ON MET. TAPE FOR DAY   1, HOUR  3 IS NOT PERMITTED. CLASSES MUST BE "
      "BETWEEN 1 AND 7"}},
    {"met-nan-wind-speed",
     {"met.bin"},
     [](const fs::path& d) {
       metFile(d, [](kv::MetDayRecord& m) { m.QU[0] = std::numeric_limits<float>::quiet_NaN(); });
     },
     {"NON-FINITE WIND SPEED (NAN) ON MET. TAPE FOR DAY   1, HOUR  1"}},
    {"met-infinite-mixing-height",
     {"met.bin"},
     [](const fs::path& d) {
       metFile(d, [](kv::MetDayRecord& m) { m.HMIX[8] = std::numeric_limits<float>::infinity(); });
     },
     {"NON-FINITE MIXING HEIGHT (INFINITY) ON MET. TAPE FOR DAY   1, HOUR  5"}},
    {"met-nan-julian-day",
     {"met.bin"},
     [](const fs::path& d) {
       metFile(d, [](kv::MetDayRecord& m) { m.DAYM = std::numeric_limits<float>::quiet_NaN(); });
     },
     {"NON-FINITE JULIAN DAY (NAN) ON MET. TAPE, DAY   1 EXPECTED"}},
    {"met-date-mismatch",
     {"met.bin"},
     [](const fs::path& d) { metFile(d, [](kv::MetDayRecord& m) { m.IYRM = 87; }); },
     {"DATE ON MET. TAPE, 87  1 ,DOES NOT MATCH INTERNAL DATE, 88  1"}},
    {"met-surface-identifiers",
     {"met.bin"},
     goodMet,
     {"SURFACE DATA IDENTIFIERS READ INTO MODEL (STATION=14733 ,YEAR=88) DO NOT AGREE WITH THE "
      "PREPROCESSOR OUTPUT FILE",
      " (STATION=14732 ,YEAR=88"}},
    {"met-mixing-identifiers",
     {"met.bin"},
     goodMet,
     {"MIXING HEIGHT IDENTIFIERS READ INTO MODEL (STATION=14735 ,YEAR=87) DO NOT AGREE WITH THE "
      "PREPROCESSOR OUTPUT FILE",
      " (STATION=14735 ,YEAR=88"}},
    {"met-file-missing",
     {"met.bin"},
     nullptr,
     {},
     "unit 11: cannot open met.bin: No such file or directory"},
    {"met-file-not-a-record-file",
     {"met.bin"},
     [](const fs::path& d) { kvtest::writeFile(d / "met.bin", "88 1 1 4 5.0 280 270 800\n"); },
     {},
     "unit 11 (met.bin): not a record file (damaged or of another kind): first byte 56, "
     "expected 75"},
    {"met-file-damaged",
     {"met.bin"},
     // The header record's trailing length byte says 15 where the leading one said 16.
     [](const fs::path& d) {
       kvtest::writeFile(d / "met.bin", std::string("\x4B\x10", 2) + std::string(16, '\0') +
                                            std::string("\x0F\x82", 2));
     },
     {},
     "unit 11 (met.bin), record 1: the length bytes of a block differ (16 and 15): the file is "
     "damaged"},
    {"met-header-missing",
     {"met.bin"},
     [](const fs::path& d) { kvtest::writeFile(d / "met.bin", "\x4B\x82"); },
     {},
     "unit 11 (met.bin): end of file where the header record of the meteorology file was "
     "expected"},
    {"met-header-short",
     {"met.bin"},
     [](const fs::path& d) {
       kv::RecordBuffer r(16);
       r.put(int32_t{14732});
       r.put(int32_t{88});
       writeRecords(d / "met.bin", 11, {r});
     },
     {},
     "unit 11 (met.bin), record 1: record holds 8 bytes, 12 needed"},
    {"met-file-ends",
     {"met.bin"},
     goodMet,
     {},
     "unit 11 (met.bin): end of file where the record of day 2 was expected"},
    {"met-skip-past-end",
     {"met.bin"},
     goodMet,
     {},
     "unit 11 (met.bin): 4 records were to be skipped, the file holds only 1"},
    {"met-no-file-name",
     {},
     nullptr,
     {},
     "no file name given for unit 11 (give it on the command line; there is no terminal to ask)"},
    // Meteorological cards.
    {"card-class-0",
     {},
     nullptr,
     {"STABILITY CLASS 0 ON MET. CARD FOR DAY   1, HOUR  3 IS NOT PERMITTED. CLASSES MUST BE "
      "BETWEEN 1 AND 7"}},
    {"card-hour-25",
     {},
     nullptr,
     {"HOUR 25 ON MET. CARD FOR DAY   1 IS NOT PERMITTED. HOURS MUST BE DEFINED BETWEEN 1 AND 24"}},
    {"card-hour-repeated",
     {},
     nullptr,
     {"NO MET. CARD FOR HOUR 11 OF THE AVERAGING PERIOD THAT BEGINS ON DAY   1, HOUR  1"}},
    {"card-value-overflows",
     {},
     nullptr,
     {},
     "unit 5, card 12: cannot read a real number from columns 10-13 (\"1E39\"): '88 1 2 4 1E39 "
     "280.0 "
     "270.0 800.0'"},
    {"card-letter-in-number",
     {},
     nullptr,
     {},
     "unit 5, card 4: cannot read an integer from columns 6-6 (\"X\"): '88 1 X 1 24 3 1 0 1.0 1.0 "
     "0.0'"},
    {"met-cards-end",
     {},
     nullptr,
     {},
     "unit 5: the deck ended after card 34 before a read statement had all its values"},
    {"valley-over-360",
     {},
     nullptr,
     {"NUMBER OF VALLEY WIND DIRECTIONS (NPER) =   361 EXCEEDS THE LIMIT (360)"}},
    // Hourly emissions.
    {"emission-date-mismatch",
     {"emis.bin"},
     emissionsFromHourTwo,
     {"DATE BEING PROCESSED IS=  8800101", "DATE OF HOURLY POINT EMISSION RECORD IS = 8800102",
      "***PLEASE CHECK EMISSION RECORDS***"}},
    {"emission-nan-rate",
     {"emis.bin"},
     [](const fs::path& d) {
       emissions(d, {{8800101, std::numeric_limits<float>::quiet_NaN()}});
     },
     {"NON-FINITE EMISSION RATE (NAN) FOR SOURCE   1 ON HOURLY EMISSION RECORD FOR DAY   1, "
      "HOUR  1"}},
    {"emission-file-ends",
     {"emis.bin"},
     [](const fs::path& d) {
       emissions(d, {{8800101, 150.0f}});
     },
     {},
     "unit 15 (emis.bin): end of file where the emission record of 8800102 was expected"},
    // A stop while units 10, 12 and 13 are being written keeps them as incomplete files.
    {"emission-date-mismatch-keeps-incomplete",
     {"partial.bin", "hourly.bin", "period.bin", "emis.bin"},
     emissionsFromHourTwo,
     {"DATE BEING PROCESSED IS=  8800101", "DATE OF HOURLY POINT EMISSION RECORD IS = 8800102",
      "***PLEASE CHECK EMISSION RECORDS***"},
     "",
     "partial.bin"},
    // Segmented runs.
    {"restart-days-mismatch",
     {"restart.bin"},
     [](const fs::path& d) { writeRecords(d / "restart.bin", 14, {restartRecord(3)}); },
     {"", "***DAYS DO NOT MATCH, IDAY =    1, IDAYS =    3"}},
    {"restart-missing",
     {"restart.bin"},
     nullptr,
     {},
     "unit 14 (restart.bin): expected the restart record of 54740 bytes left by the segment that "
     "completed day 1, found no such file"},
    {"restart-empty",
     {"restart.bin"},
     [](const fs::path& d) { kvtest::writeFile(d / "restart.bin", ""); },
     {},
     "unit 14 (restart.bin): expected the restart record of 54740 bytes left by the segment that "
     "completed day 1, found an empty file"},
    {"restart-short",
     {"restart.bin"},
     [](const fs::path& d) { kvtest::writeFile(d / "restart.bin", std::string(100, '\x4B')); },
     {},
     "unit 14 (restart.bin): expected the restart record of 54740 bytes left by the segment that "
     "completed day 1 (a file of at least 55597 bytes), found a file of 100 bytes, too short to "
     "hold it"},
    {"restart-wrong-size",
     {"restart.bin"},
     [](const fs::path& d) { writeRecords(d / "restart.bin", 14, {restartRecord(1, 54744)}); },
     {},
     "unit 14 (restart.bin): expected the restart record of 54740 bytes, found a record of 54744 "
     "bytes"},
    {"restart-no-record",
     {"restart.bin"},
     [](const fs::path& d) {
       kvtest::writeFile(d / "restart.bin", "\x4B" + std::string(55596, '\x82'));
     },
     {},
     "unit 14 (restart.bin): expected the restart record of 54740 bytes, found no record"},
    {"restart-is-a-folder",
     {"restart.bin"},
     [](const fs::path& d) { fs::create_directory(d / "restart.bin"); },
     {},
     "unit 14 (restart.bin): expected the restart record of 54740 bytes left by the segment that "
     "completed day 1, found something not a file"},
    // The new record is written beside the old one and renamed over it at the end; a name that
    // cannot be replaced stops the run before the first day and is left as it was.
    {"restart-rename-fails",
     {"restart.bin"},
     [](const fs::path& d) {
       fs::create_directory(d / "restart.bin");
       kvtest::writeFile(d / "restart.bin" / "keep", "x");
     },
     {},
     "unit 14: cannot open restart.bin: Is a directory"},
    {"unit12-short",
     {"restart.bin", "hourly.bin"},
     [](const fs::path& d) {
       restartOfDay1(d);
       headerOnly(d / "hourly.bin", 12);
     },
     {},
     "unit 12 (hourly.bin): 26 records were to be skipped, the file holds only 1"},
    {"unit13-short",
     {"restart.bin", "period.bin"},
     [](const fs::path& d) {
       restartOfDay1(d);
       headerOnly(d / "period.bin", 13);
     },
     {},
     "unit 13 (period.bin): 3 records were to be skipped, the file holds only 1"},
    {"emission-skip-past-end",
     {"restart.bin", "emis.bin"},
     [](const fs::path& d) {
       restartOfDay1(d);
       emissions(d, {{8800101, 150.0f}});
     },
     {},
     "unit 15 (emis.bin): 24 records were to be skipped, the file holds only 1"},
    {"restart-cannot-write",
     {"missing/restart.bin"},
     nullptr,
     {},
     "unit 14: cannot open missing/restart.bin: No such file or directory"},
    // Files.
    {"same-file-two-units",
     {"out.bin", "out.bin"},
     nullptr,
     {},
     "units 10 and 12 are both given the file out.bin; each unit needs a file of its own"},
    {"output-cannot-create",
     {"missing/partial.bin"},
     nullptr,
     {},
     "unit 10: cannot open missing/partial.bin: No such file or directory"},
    {"card-images-cannot-create",
     {"missing/cards.txt"},
     nullptr,
     {},
     "unit 1: cannot create missing/cards.txt: No such file or directory"},
    {"output-disk-full",
     {"/dev/full"},
     nullptr,
     {},
     "unit 12 (/dev/full): cannot write: No space left on device"},
    // The deck itself.
    {"deck-empty", {}, nullptr, {}, "unit 5: the deck is empty; a read statement needed a card"},
    {"deck-ends-early",
     {},
     nullptr,
     {},
     "unit 5: the deck ended after card 5 before a read statement had all its values"},
};
#pragma GCC diagnostic pop

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.deck;
}

std::string deckText(const std::string& name) {
  return kvtest::readFile(fs::path(KV_SOURCE_DIR) / "tests/decks/bad" / (name + ".deck"));
}

class BadInput : public ::testing::TestWithParam<Case> {};

TEST_P(BadInput, StopsWithItsMessageAndStatusOne) {
  const Case& c = GetParam();
  const auto dir = kvtest::scratchDir(std::string("bad-") + c.deck);
  if (c.make != nullptr) c.make(dir);
  const std::string deck = deckText(c.deck);
  ASSERT_TRUE(!deck.empty() || std::string(c.deck) == "deck-empty") << c.deck;
  const auto r = kvtest::runProgram("kestravon", c.args, deck, dir);

  EXPECT_EQ(r.status, 1) << r.err;
  const auto lines = kvtest::splitLines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kStopLine);
  EXPECT_EQ(r.out.substr(r.out.size() - kStopLine.size() - 2), kStopLine + "\r\n");
  if (!c.report.empty()) {
    ASSERT_GE(lines.size(), c.report.size() + 1);
    const std::vector<std::string> last(lines.end() - 1 - static_cast<ptrdiff_t>(c.report.size()),
                                        lines.end() - 1);
    EXPECT_EQ(last, c.report);
    // A stop with a message on the report says nothing on standard error.
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.err, "kestravon: " + c.diagnostic + "\n");
  }
  if (c.incomplete != nullptr) {
    EXPECT_FALSE(fs::exists(dir / c.incomplete));
    const std::string bytes = kvtest::readFile(dir / (std::string(c.incomplete) + ".incomplete"));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.front(), '\x4B');
    EXPECT_NE(bytes.back(), '\x82');
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, BadInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           std::string n = p.param.deck;
                           for (char& ch : n) {
                             if (ch == '-') ch = '_';
                           }
                           return n;
                         });

// Every deck of the catalogue folder has its case, and every case its deck.
TEST(BadInputCatalogue, EveryDeckIsChecked) {
  std::vector<std::string> decks;
  for (const auto& e : fs::directory_iterator(fs::path(KV_SOURCE_DIR) / "tests/decks/bad")) {
    if (e.path().extension() == ".deck") decks.push_back(e.path().stem().string());
  }
  std::sort(decks.begin(), decks.end());
  std::vector<std::string> cases;
  for (const auto& c : kCases) cases.push_back(c.deck);
  std::sort(cases.begin(), cases.end());
  EXPECT_EQ(decks, cases);
}

}  // namespace
