// The bad-input catalogue: every stop the model has, each from a small deck of tests/decks/bad/
// (and the files it needs, made here with the record layer), run through the built program, and
// the warnings of implausible input, which let the run go on. Each case checks the exact message
// lines that close the report, the exact lines on standard error, the stop line and the exit
// status. A stop of the record layer, which has no report, ends the report with its diagnostic
// after "**ERROR** " unless the case gives its own report line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "met/MetFile.h"
#include "records/ConcentrationRecords.h"
#include "records/RecordFile.h"
#include "records/RestartRecord.h"
#include "support/PrivateDevice.h"
#include "support/ReportLines.h"
#include "support/RunProgram.h"
#include "support/SmallRun.h"

namespace {

namespace fs = std::filesystem;

const std::string kStopLine = "Stop - Program terminated.";
const std::string kTerminated = "   *********EXECUTION TERMINATED**********";
const std::string kCheckInput = "RUN TERMINATED----CHECK INPUT DATA";

using kvtest::steadyDay;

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

// A unit 12 file of a first segment of day 1 with one receptor, SCHOOL at (1.2, -0.8): 24 hourly
// records, the concentration of hour 7 `hour7`, the others 1E-5 g/m3.
void hourlyFile(const fs::path& p, float hour7) {
  std::vector<kv::RecordBuffer> recs;
  kv::RecordBuffer h(256);
  h.put(int32_t{2});
  h.put(int32_t{24});
  h.putText(std::string(240, ' '));
  recs.push_back(std::move(h));
  kv::RecordBuffer receptors(64);
  kv::putReceptorRecord(receptors, std::vector<float>{1.2f}, std::vector<float>{-0.8f});
  recs.push_back(std::move(receptors));
  for (int32_t hour = 1; hour <= 24; ++hour) {
    kv::RecordBuffer r(64);
    kv::putConcentrationRecord(r, 1, hour, std::vector<float>{hour == 7 ? hour7 : 1.0e-5f});
    recs.push_back(std::move(r));
  }
  writeRecords(p, 12, recs);
}

// Emission records of one source for the 24 hours of day 1, the first with rate `first`.
void dayOfEmissions(const fs::path& dir, float first) {
  std::vector<std::pair<int32_t, float>> hours;
  for (int32_t h = 1; h <= 24; ++h) hours.emplace_back(8800100 + h, h == 1 ? first : 150.0f);
  emissions(dir, hours);
}

struct Case {
  const char* deck;
  std::vector<std::string> args;  // the program's arguments, file names in the folder of the run
  void (*make)(const fs::path& dir);
  std::vector<std::string> report;  // the lines just before the stop line
  // The lines on standard error, each after "kestravon: " ('\n' between lines), or none.
  std::string diagnostic;
  // A file the run was writing: the stop keeps it as NAME.incomplete, without an end mark, and
  // makes no file NAME.
  const char* incomplete = nullptr;
  int status = 1;
};

// The line a stop of the record layer ends the report with.
std::string errorLine(const std::string& diagnostic) {
  return "**ERROR** " + diagnostic;
}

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
    {"control-card-one-value-short",
     {},
     nullptr,
     {"THE CONTROL CARD (CARD 4) HOLDS 10 OF ITS 11 VALUES; CARD 5, READ FOR THE REST, IS NOT ITS "
      "CONTINUATION."},
     "unit 5, card 4 (control card): it holds 10 of its 11 values, and card 5, read for the rest, "
     "is not its continuation (it holds more values after those taken): a value is missing (a "
     "slash ends a card that leaves the rest unchanged): '88 1 1 1 24 3 1 0 1.0 1.0'"},
    {"half-life-negative",
     {},
     nullptr,
     {" HAFLIF (THE HALF-LIFE) WAS FOUND TO BE     -3600.00 SECONDS.  IT MUST NOT BE NEGATIVE (0 "
      "FOR NO POLLUTANT LOSS).",
      kTerminated},
     "unit 5, card 4, columns 27-33 (control card): the half-life HAFLIF is -3600 s; it must not "
     "be negative (0 for no loss)"},
    {"option-25-is-6",
     {},
     nullptr,
     {" OPTION 25 (COMPLEX TERRAIN OPTION) WAS FOUND TO BE           6.  IT MUST BE FROM 0 TO 5.",
      kTerminated},
     "unit 5, card 5, columns 49-49 (option card): option 25 (complex terrain option) is 6; it "
     "must be from 0 to 5"},
    {"option-1-is-2",
     {},
     nullptr,
     {" OPTION  1 (TERRAIN ADJUSTMENTS) WAS FOUND TO BE           2.  IT MUST BE 0 OR 1.",
      kTerminated},
     "unit 5, card 5, columns 1-1 (option card): option 1 (terrain adjustments) is 2; it must be "
     "0 or 1"},
    {"option-negative",
     {},
     nullptr,
     {" OPTION 26 (CALM PROCESSING OPTION) WAS FOUND TO BE          -1.  IT MUST BE 0 OR 1.",
      kTerminated},
     "unit 5, card 5, columns 51-52 (option card): option 26 (calm processing option) is -1; it "
     "must be 0 or 1"},
    {"nav5-longer-than-run",
     {},
     nullptr,
     {" NAV5 (THE FIFTH AVERAGING TIME) WAS FOUND TO BE          48 HOURS.  IT MUST BE FROM 1 TO "
      "THE         24 HOURS OF THE RUN.",
      kTerminated},
     "unit 5, card 4, columns 17-18 (control card): the fifth averaging time NAV5 is 48 hours; it "
     "must be from 1 to the 24 hours of the run (NPER x NAVG)"},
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
      kCheckInput},
     "unit 5, card 7: point source 1 (POWER UNIT 1): the exit temperature TEXIT, columns 53-60 "
     "(\"    0.00\"), is 0; it must be greater than zero"},
    {"stack-height-zero",
     {},
     nullptr,
     {"STACK HEIGHT OF POINT SOURCE   1 IS      0.00 (M) - IT MUST BE GREATER THAN ZERO.",
      kCheckInput},
     "unit 5, card 7: point source 1 (POWER UNIT 1): the stack height HSTACK, columns 45-52 "
     "(\"    0.00\"), is 0; it must be greater than zero"},
    {"stack-diameter-zero",
     {},
     nullptr,
     {"STACK DIAMETER OF POINT SOURCE   1 IS      0.00 (M) - IT MUST BE GREATER THAN ZERO.",
      kCheckInput},
     "unit 5, card 7: point source 1 (POWER UNIT 1): the stack diameter DSTACK, columns 61-68 "
     "(\"    0.00\"), is 0; it must be greater than zero"},
    {"exit-velocity-negative",
     {},
     nullptr,
     {"STACK EXIT VELOCITY OF POINT SOURCE   1 IS    -18.40 (M/SEC) - IT MUST NOT BE NEGATIVE.",
      kCheckInput},
     "unit 5, card 7: point source 1 (POWER UNIT 1): the exit velocity VEXIT, columns 69-76 "
     "(\"  -18.40\"), is -18.4; it must not be negative"},
    {"emission-rate-negative",
     {},
     nullptr,
     {"EMISSION RATE OF POINT SOURCE   1 IS    -45.30 (G/SEC) - IT MUST NOT BE NEGATIVE.",
      kCheckInput},
     "unit 5, card 7: point source 1 (POWER UNIT 1): the sulfur dioxide emission rate QSO2, "
     "columns 29-36 (\"  -45.30\"), is -45.3; it must not be negative"},
    {"source-beyond-1e6-km",
     {},
     nullptr,
     {"EAST COORDINATE OF POINT SOURCE   1 IS 2000000 USER UNITS, 2000000 KM FROM THE ORIGIN - IT "
      "MUST BE WITHIN 1000000 KM.",
      kCheckInput},
     "unit 5, card 7: point source 1 (POWER UNIT 1): the east coordinate XS, columns 13-20 "
     "(\"2000000.\"), is 2000000 user units, 2000000 km with FACT 1; a point must lie within "
     "1000000 km of the origin"},
    // Without the end card the identifiers card is read as a source; the message says why.
    {"endp-missing",
     {"met.bin"},
     goodMet,
     {"STACK EXIT TEMPERATURE OF POINT SOURCE   2 IS      0.00 (K) - IT MUST BE GREATER THAN "
      "ZERO.",
      "THE CARD HOLDS NO STACK DATA: THE ENDP CARD THAT ENDS THE POINT SOURCES MAY BE MISSING "
      "BEFORE IT.",
      kCheckInput},
     "unit 5, card 8: point source 2 (14732 88 147): the exit temperature TEXIT, columns 53-60 "
     "(\"        \"), is 0; it must be greater than zero (the card holds no stack data: the ENDP "
     "card that ends the point sources may be missing before it)"},
    // The values that are more likely a slip than a stack: a warning, and the run goes on; with
    // --strict, a stop.
    {"implausible-stack-warns",
     {"met.bin"},
     goodMet,
     {},
     "warning: unit 5, card 7: point source 1 (POWER UNIT 1), columns 45-52 (\"  600.00\"): "
     "stack height 600 m is above 500 m, implausible",
     nullptr,
     0},
    // A check lists every warning on its report as well, and counts them after its verdict.
    {"check-lists-implausible-values",
     {"--check", "met.bin"},
     [](const fs::path& d) {
       metFile(d, [](kv::MetDayRecord& m) {
         m.QU[0] = 60.0f;
         m.QU[1] = 61.0f;
       });
     },
     {"WARNING: WIND SPEED ON MET. TAPE FOR DAY   1, HOUR  1 IS 60 M/SEC, ABOVE 50 M/SEC", "",
      "DECK IS VALID: 1 SOURCES, 1 RECEPTORS, 1 DAYS OF MET DATA",
      "     3 IMPLAUSIBLE VALUES, SEE THE WARNINGS ABOVE; --STRICT STOPS ON THE FIRST"},
     "warning: unit 5, card 7: point source 1 (POWER UNIT 1), columns 45-52 (\"  600.00\"): "
     "stack height 600 m is above 500 m, implausible\n"
     "warning: unit 11 (met.bin), record 2: day 1, hour 1: wind speed 60 m/s is above 50 m/s, "
     "implausible; later hours of this kind are not listed",
     nullptr,
     0},
    {"strict-stack-above-500-m",
     {"--strict", "met.bin"},
     goodMet,
     {"STACK HEIGHT OF POINT SOURCE   1 IS 600 M, ABOVE 500 M - RUN TERMINATED (--STRICT)"},
     "unit 5, card 7: point source 1 (POWER UNIT 1), columns 45-52 (\"  600.00\"): stack height "
     "600 m is above 500 m, implausible (--strict)"},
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
    {"endr-missing",
     {"met.bin"},
     goodMet,
     {"THE CARD DECK ENDED AFTER   1 RECEPTORS WITHOUT THE ENDR CARD THAT ENDS THEM."},
     "unit 5: the deck ended after card 10, receptor 1, without the ENDR card that ends the "
     "receptors"},
    {"receptor-beyond-1e6-km",
     {"met.bin"},
     goodMet,
     {"NORTH COORDINATE OF RECEPTOR   1 IS 2000000 USER UNITS, 2000000 KM FROM THE ORIGIN - IT "
      "MUST "
      "BE WITHIN 1000000 KM.",
      kCheckInput},
     "unit 5, card 10: receptor 1 (SCHOOL): the north coordinate YR, columns 19-28 "
     "(\" 2000000.0\"), is 2000000 user units, 2000000 km with FACT 1; a point must lie within "
     "1000000 km of the origin"},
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
     {"THE FILE OF UNIT 11 BEGINS WITH TEXT: IT LOOKS LIKE A TABLE OF HOURLY WEATHER, NOT THE "
      "METEOROLOGY FILE THAT KESTRAVON-MET MAKES FROM ONE."},
     "unit 11 (met.bin): not a record file: it begins with text (\"88 1 1 4 5.0 280 270 800\"), "
     "as a table of hourly weather does; the meteorology file is made from such a table by "
     "kestravon-met (kestravon-met TABLE met.bin)"},
    {"met-temperature-negative",
     {"met.bin"},
     [](const fs::path& d) { metFile(d, [](kv::MetDayRecord& m) { m.TEMP[4] = -300.0f; }); },
     {"TEMPERATURE OF -300 K ON MET. TAPE FOR DAY   1, HOUR  5 IS NOT PERMITTED. IT MUST BE "
      "GREATER THAN ZERO"},
     "unit 11 (met.bin), record 2: day 1, hour 5: the temperature (bytes 221-224 of the record) "
     "is -300 K; it must be greater than 0"},
    {"implausible-wind-warns",
     {"met.bin"},
     [](const fs::path& d) {
       metFile(d, [](kv::MetDayRecord& m) {
         m.QU[0] = 60.0f;
         m.QU[1] = 61.0f;
       });
     },
     {},
     "warning: unit 11 (met.bin), record 2: day 1, hour 1: wind speed 60 m/s is above 50 m/s, "
     "implausible; later hours of this kind are not listed",
     nullptr,
     0},
    {"strict-wind-above-50",
     {"--strict", "met.bin"},
     [](const fs::path& d) { metFile(d, [](kv::MetDayRecord& m) { m.QU[0] = 60.0f; }); },
     {"WIND SPEED ON MET. TAPE FOR DAY   1, HOUR  1 IS 60 M/SEC, ABOVE 50 M/SEC - RUN TERMINATED "
      "(--STRICT)"},
     "unit 11 (met.bin), record 2: day 1, hour 1: wind speed 60 m/s is above 50 m/s, implausible "
     "(--strict)"},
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
    {"card-temperature-zero",
     {},
     nullptr,
     {"TEMPERATURE OF 0 K ON MET. CARD FOR DAY   1, HOUR  5 IS NOT PERMITTED. IT MUST BE "
      "GREATER THAN ZERO"},
     "unit 5, card 15: the meteorological card of day 1, hour 5: the temperature TEMP is 0 K; it "
     "must be greater than 0"},
    {"valley-temperature-zero",
     {},
     nullptr,
     {"VALLEY TEMPERATURE OF 0 K IS NOT PERMITTED. IT MUST BE GREATER THAN ZERO"},
     "unit 5, card 11: the valley temperature TVAL, columns 1-10, is 0 K; it must be greater "
     "than 0"},
    {"card-hour-repeated",
     {},
     nullptr,
     {"NO MET. CARD FOR HOUR 11 OF THE AVERAGING PERIOD THAT BEGINS ON DAY   1, HOUR  1"}},
    {"card-value-overflows",
     {},
     nullptr,
     {"CARD 12, COLUMNS 10-13 (\"1E39\"): CANNOT READ A REAL NUMBER."},
     "unit 5, card 12: cannot read a real number from columns 10-13 (\"1E39\"): '88 1 2 4 1E39 "
     "280.0 "
     "270.0 800.0'"},
    {"card-letter-in-number",
     {},
     nullptr,
     {"CARD 4, COLUMNS 6-6 (\"X\"): CANNOT READ AN INTEGER."},
     "unit 5, card 4: cannot read an integer from columns 6-6 (\"X\"): '88 1 X 1 24 3 1 0 1.0 1.0 "
     "0.0'"},
    {"met-cards-end",
     {},
     nullptr,
     {"THE CARD DECK ENDED AFTER CARD 34, BEFORE A READ STATEMENT HAD ALL ITS VALUES."},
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
      "HOUR  1"},
     "unit 15 (emis.bin), record 1: source 1 (bytes 5-8 of the record): its emission rate is "
     "nan; it must be a number"},
    {"emission-rate-negative-hourly",
     {"emis.bin"},
     [](const fs::path& d) { dayOfEmissions(d, -5.0f); },
     {"NEGATIVE EMISSION RATE (-5 G/SEC) FOR SOURCE   1 ON HOURLY EMISSION RECORD FOR DAY   1, "
      "HOUR  1"},
     "unit 15 (emis.bin), record 1: source 1 (bytes 5-8 of the record): its emission rate is "
     "-5 g/s; it must not be negative"},
    {"emission-file-is-a-table",
     {"emis.bin"},
     [](const fs::path& d) { kvtest::writeFile(d / "emis.bin", "88 1 1 150.0\n88 1 2 150.0\n"); },
     {"THE FILE OF UNIT 15 BEGINS WITH TEXT: IT LOOKS LIKE A TABLE OF HOURLY EMISSIONS, NOT THE "
      "HOURLY EMISSION FILE THAT KESTRAVON-EMIS MAKES FROM ONE."},
     "unit 15 (emis.bin): not a record file: it begins with text (\"88 1 1 150.0\"), as a table "
     "of hourly emissions does; the hourly emission file is made from such a table by "
     "kestravon-emis (kestravon-emis TABLE emis.bin)"},
    // The guard behind the input checks: a sum that is not finite stops the hour.
    {"period-sum-not-finite",
     {"met.bin"},
     goodMet,
     {"NON-FINITE AVERAGING-PERIOD SUM (INFINITY) AT RECEPTOR   1 ON DAY   1, HOUR 19"},
     "warning: unit 5, card 7: point source 1 (HUGE), columns 29-36 (\"  3.0E38\"): emission rate "
     "3e+38 g/s is above 10000 g/s, implausible\n"
     "day 1, hour 19: the averaging-period sum at receptor 1 (SCHOOL) is infinite: no result can "
     "be made of it; check the source and weather values of the hour"},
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
    // Files the run must not write: the deck it reads, a file of another kind, a file through a
    // lock name that leads elsewhere.
    {"output-is-the-deck",
     {"stdin.txt"},
     nullptr,
     {},
     "unit 12 (hourly concentrations) is given the file stdin.txt, which is the deck the run reads "
     "on standard input; each unit needs a file of its own"},
    {"output-is-text",
     {"notes.txt"},
     [](const fs::path& d) { kvtest::writeFile(d / "notes.txt", "notes of a study\n"); },
     {},
     "unit 12 (notes.txt): the run would replace this file, which looks like a text file (a "
     "table, a deck or a report), not a record file, with an hourly concentration file (unit 12)"},
    {"lock-name-is-a-link",
     {"hourly.bin"},
     [](const fs::path& d) { fs::create_symlink("elsewhere", d / "hourly.bin.lock"); },
     {},
     "unit 12 (hourly.bin): the lock file hourly.bin.lock is a symbolic link; a lock is taken only "
     "on a file of its own (remove hourly.bin.lock once no run uses hourly.bin)"},
    {"output-disk-full",
     {"full"},
     [](const fs::path& d) { kvtest::makeDevice(d / "full", kvtest::Device::kFull); },
     {},
     "unit 12 (full): cannot write: No space left on device"},
    // Values that make nonsense of the geometry, the decay or the weather.
    {"fact-zero",
     {"met.bin"},
     goodMet,
     {" FACT (THE FACTOR FROM USER LENGTH UNITS TO KILOMETERS) WAS FOUND TO BE 0.  IT MUST BE "
      "GREATER THAN ZERO.",
      kTerminated},
     "unit 5, card 4, columns 19-21 (control card): the factor from user length units to "
     "kilometres FACT is 0; it must be greater than zero"},
    {"fact-negative",
     {"met.bin"},
     goodMet,
     {" FACT (THE FACTOR FROM USER LENGTH UNITS TO KILOMETERS) WAS FOUND TO BE -1.  IT MUST BE "
      "GREATER THAN ZERO.",
      kTerminated},
     "unit 5, card 4, columns 19-22 (control card): the factor from user length units to "
     "kilometres FACT is -1; it must be greater than zero"},
    {"hconv-zero",
     {"met.bin"},
     goodMet,
     {" HCONV (THE FACTOR FROM USER HEIGHT UNITS TO METERS) WAS FOUND TO BE 0.  IT MUST BE "
      "GREATER THAN ZERO.",
      kTerminated},
     "unit 5, card 4, columns 23-25 (control card): the factor from user height units to metres "
     "HCONV is 0; it must be greater than zero"},
    {"half-life-under-a-second",
     {"met.bin"},
     goodMet,
     {" HAFLIF (THE HALF-LIFE) WAS FOUND TO BE 0.004 SECONDS.  IT MUST BE 0 (NO POLLUTANT LOSS) "
      "OR AT LEAST 1 SECOND.",
      kTerminated},
     "unit 5, card 4, columns 27-31 (control card): the half-life HAFLIF is 0.004 s; it must be 0 "
     "(no loss) or at least 1 s (below a second the plume loses everything before it reaches a "
     "receptor)"},
    {"met-negative-wind-speed",
     {"met.bin"},
     [](const fs::path& d) { metFile(d, [](kv::MetDayRecord& m) { m.QU[5] = -2.0f; }); },
     {"NEGATIVE WIND SPEED (-2 M/S) ON MET. TAPE FOR DAY   1, HOUR  6 IS NOT PERMITTED"},
     "unit 11 (met.bin), record 2: day 1, hour 6: the wind speed (bytes 129-132 of the record) is "
     "-2 m/s; it must not be negative"},
    {"met-negative-mixing-height",
     {"met.bin"},
     [](const fs::path& d) { metFile(d, [](kv::MetDayRecord& m) { m.HMIX[20] = -100.0f; }); },
     {"NEGATIVE MIXING HEIGHT (-100 M) ON MET. TAPE FOR DAY   1, HOUR 11 IS NOT PERMITTED"},
     "unit 11 (met.bin), record 2: day 1, hour 11: the mixing height (bytes 573-576 of the "
     "record) is -100 m; it must not be negative"},
    {"met-nan-second-mixing-height",
     {"met.bin"},
     [](const fs::path& d) {
       metFile(d, [](kv::MetDayRecord& m) { m.HMIX[3] = std::numeric_limits<float>::quiet_NaN(); });
     },
     {"NON-FINITE SECOND MIXING HEIGHT (NAN) ON MET. TAPE FOR DAY   1, HOUR  2"}},
    // The files in another order than the run takes them: the hourly file first.
    {"met-file-not-first",
     {"hourly.bin", "met.bin"},
     [](const fs::path& d) {
       goodMet(d);
       hourlyFile(d / "hourly.bin", 1.0e-5f);
     },
     {},
     "unit 11 (hourly.bin): expected a meteorology file (unit 11), the file looks like an hourly "
     "concentration file (unit 12)"},
    {"restart-high-five-day-0",
     {"restart.bin"},
     [](const fs::path& d) {
       // The highest 1-hour value at the receptor, of hour 1 of day 0.
       auto r = std::make_unique<kv::RestartRecord>();
       r->IDAY = 1;
       r->PORSUM[0] = 2.4e-4f;
       r->NHRS = 24;
       r->STDAY = 1.0f;
       r->STHR = 1.0f;
       const size_t e = kv::RestartRecord::at(1, 1, 1);
       r->HI5V[e] = 1.0e-5f;
       r->HI5H[e] = 1;
       kv::RecordBuffer rec(kv::kRestartBytes);
       kv::putRestartRecord(rec, *r);
       writeRecords(d / "restart.bin", 14, {rec});
     },
     {"***HI5D(1,1,1) (DAY OF THE HIGH-FIVE VALUE OF RANK 1, RECEPTOR 1, AVERAGING TIME 1) ON THE "
      "RESTART RECORD IS 0",
      "    IT MUST BE A DAY THE EARLIER SEGMENTS COMPLETED, 1 TO IDAY = 1"}},
    {"unit12-nan",
     {"restart.bin", "hourly.bin"},
     [](const fs::path& d) {
       restartOfDay1(d);
       hourlyFile(d / "hourly.bin", std::numeric_limits<float>::quiet_NaN());
     },
     {},
     "unit 12 (hourly.bin), record 9: day 1, hour 7: the concentration at receptor 1 is nan; an "
     "earlier segment's record must hold numbers"},
    // A receptor card one column to the right: its north coordinate's field holds "7     1.05".
    {"receptor-card-shifted",
     {"met.bin"},
     goodMet,
     {"CARD 10, COLUMNS 19-28 (\"7     1.05\"): CANNOT READ A NUMBER WHOSE DIGITS ARE SEPARATED BY "
      "BLANKS (THE CARD LOOKS SHIFTED: A VALUE OUT OF ITS COLUMNS)."},
     "unit 5, card 10: cannot read a number whose digits are separated by blanks (the card looks "
     "shifted: a value out of its columns) from columns 19-28 (\"7     1.05\"): ' SCHOOL       "
     "1.657     1.053       0.0       0.0'"},
    // The deck itself.
    {"deck-empty",
     {},
     nullptr,
     {"THE CARD DECK IS EMPTY."},
     "unit 5: the deck is empty; a read statement needed a card"},
    {"deck-ends-early",
     {},
     nullptr,
     {"THE CARD DECK ENDED AFTER CARD 5, BEFORE A READ STATEMENT HAD ALL ITS VALUES."},
     "unit 5: the deck ended after card 5 before a read statement had all its values"},
    // One extra blank after a source name moves every field right: 545.30 g/s instead of 45.30.
    {"card-text-past-column-80",
     {},
     nullptr,
     {"CARD 7 HAS TEXT PAST COLUMN 80 (\"0\" IN COLUMN 81). A CARD HOLDS 80 COLUMNS."},
     "unit 5, card 7, column 81: text past column 80 (\"0\"); a card holds 80 columns, and a "
     "field moved right by an extra blank is read as another value: 'POWER UNIT 1     0.00    "
     "0.00  150.00   20.00  120.00  420.00    5.00   20.00   '"},
    {"card-tab-in-a-field",
     {},
     nullptr,
     {"CARD 7 HAS A TAB IN COLUMN 13. ITS FIELDS ARE READ BY COLUMN: USE BLANKS, NOT TABS."},
     "unit 5, card 7, column 13: a tab on a card read by columns (the fields after it would not "
     "be in the columns they look to be in; use blanks): 'POWER UNIT 1'"},
    {"card-control-character",
     {},
     nullptr,
     {"CARD 2 HOLDS A CONTROL CHARACTER (CODE 0) IN COLUMN 7. A CARD HOLDS TEXT ONLY."},
     "unit 5, card 2, column 7: a control character (code 0) where a card holds text: 'A DECK'"},
};
#pragma GCC diagnostic pop

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.deck;
}

std::string deckText(const std::string& name) {
  return kvtest::readFile(fs::path(KV_SOURCE_DIR) / "tests/decks/bad" / (name + ".deck"));
}

class BadInput : public ::testing::TestWithParam<Case> {};

// The lines on standard error of a case: each after the program's name.
std::string stderrOf(const std::string& diagnostic) {
  if (diagnostic.empty()) return "";
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t end = diagnostic.find('\n', start);
    out += "kestravon: " + diagnostic.substr(start, end - start) + "\n";
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

TEST_P(BadInput, StopsWithItsMessageAndStatus) {
  const Case& c = GetParam();
  const auto dir = kvtest::scratchDir(std::string("bad-") + c.deck);
  if (c.make != nullptr) c.make(dir);
  const std::string deck = deckText(c.deck);
  ASSERT_TRUE(!deck.empty() || std::string(c.deck) == "deck-empty") << c.deck;
  const auto r = kvtest::runProgram("kestravon", c.args, deck, dir);

  EXPECT_EQ(r.status, c.status) << r.err;
  const auto lines = kvtest::splitLines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kStopLine);
  EXPECT_EQ(r.out.substr(r.out.size() - kStopLine.size() - 2), kStopLine + "\r\n");
  EXPECT_EQ(r.err, stderrOf(c.diagnostic));
  // The message of the stop closes the report: the case's own lines, or the diagnostic of the
  // record layer's stop.
  std::vector<std::string> report = c.report;
  if (report.empty() && c.status != 0) report.push_back(errorLine(c.diagnostic));
  if (!report.empty()) {
    ASSERT_GE(lines.size(), report.size() + 1);
    const std::vector<std::string> last(lines.end() - 1 - static_cast<ptrdiff_t>(report.size()),
                                        lines.end() - 1);
    EXPECT_EQ(last, report);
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

// A warning is on standard error only: the report is that of a model that gives none, with the
// value as read, and the run ends normally.
TEST(BadInputCatalogue, AWarningLeavesTheReportAsItIs) {
  const auto dir = kvtest::scratchDir("bad-warning-report");
  metFile(dir, [](kv::MetDayRecord& m) {
    m.QU[0] = 60.0f;
    m.QU[1] = 61.0f;
  });
  const std::string deck = deckText("implausible-wind-warns");
  const auto warned = kvtest::runProgram("kestravon", {"met.bin"}, deck, dir);
  const auto strict = kvtest::runProgram("kestravon", {"--strict", "met.bin"}, deck, dir);
  ASSERT_EQ(warned.status, 0);
  ASSERT_EQ(strict.status, 1);
  EXPECT_NE(warned.out.find("\r\n  1   270.00    60.00   800.00   280.00      4\r\n"),
            std::string::npos);
  EXPECT_EQ(warned.out.find("WARNING:"), std::string::npos);
  EXPECT_EQ(warned.out.find("IMPLAUSIBLE"), std::string::npos);
  // --strict stops where the run met the value, after the same report up to there.
  const size_t stop = strict.out.find("WIND SPEED ON MET. TAPE");
  ASSERT_NE(stop, std::string::npos);
  EXPECT_EQ(strict.out.substr(0, stop), warned.out.substr(0, stop));
  fs::remove_all(dir);
}

// A device that gives bytes without end on standard input stops at its first byte.
TEST(BadInputCatalogue, ADeviceOfZerosOnStandardInputStopsAtOnce) {
  const auto dir = kvtest::scratchDir("bad-dev-zero");
  const auto out = dir / "report.txt", err = dir / "err.txt";
  const std::string cmd = "timeout -s KILL 20 setsid -w " +
                          kvtest::shellQuote(std::string(KV_BUILD_DIR) + "/kestravon") +
                          " < /dev/zero > " + kvtest::shellQuote(out.string()) + " 2> " +
                          kvtest::shellQuote(err.string());
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(kvtest::readFile(err),
            "kestravon: unit 5, card 1, column 1: a control character (code 0) where a card holds "
            "text: ''\n");
  const auto lines = kvtest::splitLines(kvtest::readFile(out));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "CARD 1 HOLDS A CONTROL CHARACTER (CODE 0) IN COLUMN 1. A CARD HOLDS TEXT ONLY.");
  EXPECT_EQ(lines.back(), kStopLine);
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
