// kestravon-met on the archives' formats: ISD and SAMSON surface records and FSL and IGRA 2
// soundings on small samples written from the published layouts (missing values, quality codes,
// several reports an hour, wrong and truncated records), Holzworth's method on soundings worked
// out by hand, and the one command from the archives to the met file.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/Tool.h"
#include "kestravon-met/Holzworth.h"
#include "kestravon-met/ObservationTables.h"
#include "kestravon-met/Soundings.h"
#include "kestravon-met/Stability.h"
#include "tools/MetToolRun.h"

namespace {

using kvtest::runTool;
using kvtest::ScratchDir;
using kvtest::writeFile;

// ---- ISD -------------------------------------------------------------------------------------

// One ISD record: the control and mandatory sections (105 characters) and the additional section.
std::string isd(const std::string& dateTime, const std::string& type, const std::string& wind,
                const std::string& ceiling, const std::string& temp, const std::string& add) {
  std::string s = "0000";  // 1-4 variable characters, set below
  s += "724290"
       "93815";   // 5-15 USAF, WBAN
  s += dateTime;  // 16-27 YYYYMMDDHHMM
  s += "4";       // 28 source
  s += "+39900"
       "-084200";  // 29-41 latitude, longitude (x 1000)
  s += type;       // 42-46 report type
  s += "+0306";    // 47-51 elevation
  s += "KDAY "
       "V020";   // 52-60 call letters, QC process
  s += wind;     // 61-70 direction, q, type, speed, q
  s += ceiling;  // 71-78 ceiling, q, determination, CAVOK
  s += "016093"
       "1"
       "9"
       "9";   // 79-87 visibility
  s += temp;  // 88-93 temperature, q
  s += "+0100"
       "1"
       "99999"
       "9";  // 94-105 dew point, q, sea-level pressure, q
  s += add;
  const std::string n = std::to_string(s.size() - 105);
  s.replace(0, 4, std::string(4 - n.size(), '0') + n);
  return s + "\n";
}

const kvmet::Station kDayton{39.9, -84.2, -5};

TEST(MetArchives, IsdRecordsQualityCodesSkyGroupsAndTheClosestReport) {
  // 12:51 and 12:56 UTC (07:51 and 07:56 local) both near hour 8: the later one is closer.
  // 13:53: a direction of quality 3 (erroneous) is missing, a calm (type C) at 14:54.
  const std::string text = isd("197507011251", "FM-15",
                               "2701N0041"
                               "1",
                               "00610"
                               "1"
                               "M"
                               "N",
                               "+0215"
                               "1",
                               "ADDAA101000091GA1061+006101999GF108061991021999061011999999") +
                           isd("197507011256", "FM-16",
                               "2801N0051"
                               "1",
                               "22000"
                               "1"
                               "9"
                               "N",
                               "+0220"
                               "1",
                               "ADDGF108081991021999061011999999REMxyz") +
                           isd("197507011353", "FM-15",
                               "2703N0041"
                               "1",
                               "99999"
                               "9"
                               "9"
                               "N",
                               "+9999"
                               "9",
                               "") +
                           isd("197507011454", "FM-15",
                               "9999C0000"
                               "1",
                               "01200"
                               "6"
                               "M"
                               "N",
                               "+0250"
                               "2",
                               "");
  const kvmet::ObservationTable t =
      kvmet::readObservations(text, "d.isd", kDayton, kvmet::Cover::kTotal);
  EXPECT_EQ(t.format, "ISD");
  ASSERT_EQ(t.hours.size(), 3u);
  const auto& h8 = t.hours[0].values;  // the 12:56 report: 8 oktas, unlimited ceiling
  EXPECT_EQ(t.hours[0].line, 2);
  EXPECT_EQ(t.hours[0].kind, "FM-16");
  EXPECT_EQ(*h8[kvmet::kDirection], 280.0);
  EXPECT_DOUBLE_EQ(*h8[kvmet::kSpeed], 5.1);
  EXPECT_DOUBLE_EQ(*h8[kvmet::kTemperature], 22.0 + 273.15);
  EXPECT_EQ(*h8[kvmet::kCover], 10.0);
  EXPECT_EQ(*h8[kvmet::kCeiling], kvmet::kNoCeiling);
  const auto& h9 = t.hours[1].values;
  EXPECT_FALSE(h9[kvmet::kDirection]);  // quality 3
  EXPECT_FALSE(h9[kvmet::kTemperature]);
  EXPECT_FALSE(h9[kvmet::kCeiling]);
  const auto& h10 = t.hours[2].values;
  EXPECT_EQ(*h10[kvmet::kSpeed], 0.0);
  EXPECT_FALSE(h10[kvmet::kTemperature]);  // quality 2, suspect
  EXPECT_FALSE(h10[kvmet::kCeiling]);      // quality 6
  // The first report alone: GF1's total cover of 8 oktas (10 tenths) and opaque 6 (8), the
  // ceiling of 610 m.
  const std::string first = text.substr(0, text.find('\n') + 1);
  const auto total = kvmet::readObservations(first, "d", kDayton, kvmet::Cover::kTotal);
  EXPECT_EQ(*total.hours[0].values[kvmet::kCover], 10.0);
  EXPECT_DOUBLE_EQ(*total.hours[0].values[kvmet::kCeiling], 610 / kvmet::kFoot);
  const auto opaque = kvmet::readObservations(first, "d", kDayton, kvmet::Cover::kOpaque);
  EXPECT_EQ(*opaque.hours[0].values[kvmet::kCover], 8.0);
}

TEST(MetArchives, IsdNeedsTheTimeZoneAndTakesTheDensestLayerWithoutGf1) {
  const std::string text = isd("197507011300", "FM-15",
                               "2701N0041"
                               "1",
                               "00610"
                               "1"
                               "M"
                               "N",
                               "+0215"
                               "1",
                               "ADDGA1021+006101999GA1071+012001999");
  EXPECT_THROW(kvmet::readObservations(text, "d", std::nullopt, kvmet::Cover::kTotal),
               kvtool::ToolError);
  const kvmet::ObservationTable t =
      kvmet::readObservations(text, "d", kDayton, kvmet::Cover::kTotal);
  EXPECT_EQ(*t.hours[0].values[kvmet::kCover], 9.0);  // 7 oktas: (70 + 4) / 8 = 9 tenths
  EXPECT_EQ(t.hours[0].hour, kvmet::hourIndex({1975, 7, 1}, 8));  // 13 UTC is 08 local
  // With --cover opaque and no GF1 group the cover is missing.
  EXPECT_FALSE(kvmet::readObservations(text, "d", kDayton, kvmet::Cover::kOpaque)
                   .hours[0]
                   .values[kvmet::kCover]);
}

TEST(MetArchives, WrongAndTruncatedArchiveRecordsNameTheLineAndColumn) {
  const std::string good = isd("197507011251", "FM-15",
                               "2701N0041"
                               "1",
                               "00610"
                               "1"
                               "M"
                               "N",
                               "+0215"
                               "1",
                               "");
  std::string truncated = good.substr(0, 100) + "\n";
  std::string badQuality = good;
  badQuality[63] = 'X';
  std::string badGroup = isd("197507011251", "FM-15",
                             "2701N0041"
                             "1",
                             "00610"
                             "1"
                             "M"
                             "N",
                             "+0215"
                             "1",
                             "ADDAQ1000000");
  const std::string samsonHead =
      "~93814 COVINGTON              KY  -5  N39 04  W084 40   271\n"
      "~YR MO DA HR I  6  7     8    12    13     15\n";
  struct Case {
    std::string text, want;
    bool samson = false;  // the station from the file's header
  } cases[] = {
      {good + truncated, "line 2, column 101 (mandatory section): the record ends at column 100"},
      {badQuality, "line 1, column 64 (wind direction): 'X' is not a quality code"},
      {badGroup, "line 1, column 109 (additional group): 'AQ1' is not a group"},
      {samsonHead + " 75  7  1  1 0 10 10  22.0 200   3.1    300\n 75  7  1  2 0 10 10\n",
       "line 4, column 21 (fields): expected 11 to 11 fields", true},
      {samsonHead + " 75  7  1  1 0 12 10  22.0 200   3.1    300\n",
       "line 3, column 16 (total cover): 12 is out of range", true},
      {samsonHead + " 75  7  1  2 0 10 10  22.0 200   3.1    300\n"
                    " 75  7  1  1 0 10 10  22.0 200   3.1    300\n",
       "line 4, column 2 (date): out of time order: earlier than line 3", true},
  };
  for (const Case& c : cases) {
    try {
      kvmet::readObservations(c.text, "f", c.samson ? std::nullopt : std::optional(kDayton),
                              kvmet::Cover::kTotal);
      ADD_FAILURE() << "accepted: " << c.want;
    } catch (const kvtool::ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.want), std::string::npos) << e.what();
    }
  }
}

// ---- SAMSON ----------------------------------------------------------------------------------

TEST(MetArchives, SamsonElementsMissingNinesCeilingCodesAndTheStation) {
  const std::string text =
      "~93814 COVINGTON              KY  -5  N39 04  W084 40   271\n"
      "~YR MO DA HR I  6  7     8     9    12    13     15        16\n"
      " 75  7  1  1 0 10  4  22.0  18.0   200   3.1    300 999999999\n"
      " 75  7  1  2 9 99 99 9999. 9999.   999 9999. 999999 999999999\n"
      " 75  7  1  3 0  3  1   9.9   5.0     0    .0  77777 999999999\n"
      " 75  7  1  4 0  9  9  -1.5   5.0    90   2.0  88888\n";
  const kvmet::ObservationTable t =
      kvmet::readObservations(text, "c.sam", std::nullopt, kvmet::Cover::kTotal);
  EXPECT_EQ(t.format, "SAMSON");
  EXPECT_EQ(t.station.number, 93814);
  EXPECT_NEAR(t.site.latitude, 39 + 4 / 60.0, 1e-12);
  EXPECT_NEAR(t.site.longitude, -(84 + 40 / 60.0), 1e-12);
  EXPECT_EQ(t.site.utcOffset, -5);
  ASSERT_EQ(t.hours.size(), 4u);
  EXPECT_EQ(*t.hours[0].values[kvmet::kCover], 10);
  EXPECT_DOUBLE_EQ(*t.hours[0].values[kvmet::kCeiling], 300 / kvmet::kFoot);
  for (size_t q :
       {kvmet::kCover, kvmet::kTemperature, kvmet::kDirection, kvmet::kSpeed, kvmet::kCeiling}) {
    EXPECT_FALSE(t.hours[1].values[q]) << q;
  }
  EXPECT_DOUBLE_EQ(*t.hours[2].values[kvmet::kTemperature], 9.9 + 273.15);  // not a missing 9
  EXPECT_EQ(*t.hours[2].values[kvmet::kCeiling], kvmet::kNoCeiling);        // 77777
  EXPECT_EQ(*t.hours[3].values[kvmet::kCeiling], kvmet::kNoCeiling);        // 88888 cirroform
  EXPECT_EQ(*kvmet::readObservations(text, "c", std::nullopt, kvmet::Cover::kOpaque)
                 .hours[0]
                 .values[kvmet::kCover],
            4);
  // A --station that disagrees with the header is refused; one within the tolerance is taken.
  EXPECT_NO_THROW(
      kvmet::readObservations(text, "c", kvmet::Station{39.1, -84.7, -5}, kvmet::Cover::kTotal));
  EXPECT_THROW(
      kvmet::readObservations(text, "c", kvmet::Station{39.3, -84.7, -5}, kvmet::Cover::kTotal),
      kvtool::ToolError);
  EXPECT_THROW(
      kvmet::readObservations(text, "c", kvmet::Station{39.1, -84.7, -6.5}, kvmet::Cover::kTotal),
      kvtool::ToolError);
}

TEST(MetArchives, CsvCellsNoneNaAndMInAnyCase) {
  for (const char* cell : {"", "M", "m", "NA", "na", "Na"}) EXPECT_TRUE(kvmet::isMissingCell(cell));
  EXPECT_FALSE(kvmet::isMissingCell("none"));
  const std::string text =
      "date,hour,wind_from_deg,wind_speed_ms,temp_c,cloud_tenths,ceiling_ft\n"
      "2021-06-21,1,270,2,na,nA,NONE\n"
      "2021-06-21,2,270,2,m,5,None\n";
  const kvmet::ObservationTable t =
      kvmet::readObservations(text, "t", kvmet::Station{35, 0, 0}, kvmet::Cover::kTotal);
  EXPECT_FALSE(t.hours[0].values[kvmet::kTemperature]);
  EXPECT_FALSE(t.hours[0].values[kvmet::kCover]);
  EXPECT_EQ(*t.hours[0].values[kvmet::kCeiling], kvmet::kNoCeiling);
  EXPECT_EQ(*t.hours[1].values[kvmet::kCeiling], kvmet::kNoCeiling);
}

// ---- soundings -------------------------------------------------------------------------------

TEST(MetArchives, FslAndIgraSoundingsReadTheSameProfile) {
  const std::string fsl =
      "    254     12      1      JUL    1975\n"
      "      1  13840  72429  39.87  84.12    298  32767\n"
      "      2    100    275    150     33      7      0\n"
      "      3           DAY                          ms\n"
      "      9    982    298    200    150    290     70\n"
      "      4   1000    123  32767  32767  32767  32767\n"
      "      5    950    600    230  32767  32767  32767\n"
      "      5    900  32767    190    100    270    100\n"
      "      4    850   1500    150  32767  32767  32767\n";
  const kvmet::SoundingFile f = kvmet::readSoundings(fsl, "u.fsl");
  EXPECT_EQ(f.format, "FSL");
  EXPECT_EQ(f.station.number, 13840);
  EXPECT_EQ(*f.station.longitude, -84.12);
  ASSERT_EQ(f.soundings.size(), 1u);
  const auto& l = f.soundings[0].levels;
  ASSERT_EQ(l.size(), 4u);  // the 1000 hPa level lies below the ground
  EXPECT_EQ(l[0].height, 298);
  EXPECT_EQ(l[1].temperature, 23.0);
  // 900 hPa without a height: from 950 hPa, R/g x mean T x ln(950/900).
  EXPECT_NEAR(l[2].height, 600 + 287.05 / 9.80665 * (21.0 + 273.15) * std::log(950.0 / 900.0),
              1e-9);
  auto level = [](const char* types, int p, char pf, int z, char zf, int t, char tf) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %5d %6d%c%5d%c%5d%c%5d %5d %5d %5d\n", types, -9999, p, pf,
                  z, zf, t, tf, -9999, -9999, -9999, -9999);
    return std::string(buf);
  };
  const std::string igra =
      "#USM00072429 1975 07 01 12 1115    4 ncdc6210 ncdc6210  398700  -841200\n" +
      level("21", 98200, 'A', 298, 'B', 200, 'B') + level("10", 100000, ' ', 123, 'A', -9999, ' ') +
      level("20", 95000, ' ', 600, 'A', 230, 'B') + level("20", 85000, ' ', 1500, 'A', 150, 'B');
  const kvmet::SoundingFile g = kvmet::readSoundings(igra, "u.txt");
  EXPECT_EQ(g.format, "IGRA 2");
  EXPECT_EQ(g.station.number, 72429);
  EXPECT_EQ(g.soundings[0].utcMinute, f.soundings[0].utcMinute);
  ASSERT_EQ(g.soundings[0].levels.size(), 3u);
  EXPECT_EQ(g.soundings[0].levels[1].pressure, 950.0);
  EXPECT_EQ(g.soundings[0].levels[2].height, 1500.0);
  // A truncated IGRA level and a sounding that announces more levels than it has.
  EXPECT_THROW(kvmet::readSoundings(igra.substr(0, igra.size() - 10) + "\n", "u"),
               kvtool::ToolError);
  EXPECT_THROW(kvmet::readSoundings(fsl + "      5    800\n", "u"), kvtool::ToolError);
}

// Potential temperatures worked by hand: at 1000 hPa theta is T; at 900 hPa theta = T x
// (1000/900)^0.286 = T x 1.030596.
TEST(MetArchives, HolzworthOnSoundingsWorkedByHand) {
  const double k900 = std::pow(1000.0 / 900.0, 0.286);
  EXPECT_DOUBLE_EQ(kvmet::potentialTemperature(300, 1000), 300);
  EXPECT_NEAR(kvmet::potentialTemperature(280, 900), 280 * k900, 1e-12);
  using L = kvmet::SoundingLevel;
  // Surface 1000 hPa, 100 m, 15 C (288.15 K); 900 hPa at 1000 m, 5 C: theta 278.15 x 1.030596
  // = 286.66 K, below the surface's; 800 hPa at 2000 m, 0 C: theta 273.15 x 1.065856 = 291.14.
  const std::vector<L> sounding{{1000, 100, 15}, {900, 1000, 5}, {800, 2000, 0}};
  const double t800 = 273.15 * std::pow(1000.0 / 800.0, 0.286);
  const double t900 = 278.15 * k900;
  struct Case {
    const char* what;
    std::vector<L> levels;
    double surfaceK, height;
    bool crossed;
  } cases[] = {
      // A parcel of 290 K crosses between 900 and 800 hPa.
      {"between levels", sounding, 290.0, 1000 + (290.0 - t900) / (t800 - t900) * 1000 - 100, true},
      // A parcel of 288.15 K at the surface: theta equal at once, height 0.
      {"surface-based inversion, parcel no warmer",
       {{1000, 100, 15}, {900, 1000, 20}},
       288.15,
       0.0,
       true},
      // An inversion: 900 hPa at 20 C has theta 293.15 x 1.030596 = 302.12; a parcel of 295 K
      // crosses in the first layer.
      {"in the first layer (an inversion)",
       {{1000, 100, 15}, {900, 1000, 20}},
       295.0,
       (295.0 - 288.15) / (293.15 * k900 - 288.15) * 900,
       true},
      // A parcel of 300 K never meets the profile: the top's height, above ground.
      {"no crossing", sounding, 300.0, 1900.0, false},
  };
  for (const Case& c : cases) {
    const kvmet::HolzworthHeight h = kvmet::holzworthHeight(c.levels, c.surfaceK);
    EXPECT_NEAR(h.height, c.height, 1e-9) << c.what;
    EXPECT_EQ(h.crossed, c.crossed) << c.what;
  }
}

// Three days of soundings at 12 UTC; the middle one is missing and filled, the floor raises a
// shallow morning, a longer gap stops with its dates.
TEST(MetArchives, TwiceDailyFromSoundingsFillsDaysAndRaisesTheFloor) {
  auto sounding = [](int day) {
    return "    254     12      " + std::to_string(day) +
           "      JUL    1975\n"
           "      1  13840  72429  39.87  84.12    298  32767\n"
           "      9   1000    100    150  32767  32767  32767\n"
           "      5    900   1000     50  32767  32767  32767\n"
           "      5    800   2000      0  32767  32767  32767\n";
  };
  const kvmet::SoundingFile f = kvmet::readSoundings(sounding(1) + sounding(3), "u.fsl");
  std::vector<double> kelvin(72, 283.15);  // 10 C all day: a morning parcel of 15 C
  for (size_t d = 0; d < 3; ++d) kelvin[d * 24 + 13] = 290.0;  // the afternoon maximum
  const int64_t first = kvmet::dayNumber({1975, 7, 1});
  const kvmet::SoundingMixing m = kvmet::mixingFromSoundings(f, first, kelvin, {-5, 2, 50});
  ASSERT_EQ(m.days.size(), 3u);
  EXPECT_EQ(m.used, 2u);
  EXPECT_EQ(m.filled, 1u);
  // Morning: the parcel of 288.15 K equals the surface's theta: 0 m, raised to 50 m.
  EXPECT_EQ(*m.days[0].morning, 50.0);
  EXPECT_TRUE(m.days[0].morningRaised);
  EXPECT_EQ(m.raised, 3u);
  const double t900 = 278.15 * std::pow(1000.0 / 900.0, 0.286);
  const double t800 = 273.15 * std::pow(1000.0 / 800.0, 0.286);
  const double afternoon = 1000 + (290.0 - t900) / (t800 - t900) * 1000 - 100;
  EXPECT_NEAR(*m.days[0].afternoon, afternoon, 1e-9);
  EXPECT_NEAR(*m.days[1].afternoon, afternoon, 1e-9);  // filled between two equal days
  EXPECT_EQ(m.days[1].sounding, nullptr);
  EXPECT_NE(kvmet::twiceDailyCsv(m).find("1975-07-02,50.0,"), std::string::npos);
  try {
    kvmet::mixingFromSoundings(f, first, kelvin, {-5, 0, 50});
    ADD_FAILURE() << "a gap of one day with --max-gap-days 0";
  } catch (const kvtool::ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("no usable morning sounding from 1975-07-02 to "
                                         "1975-07-02 (1 day); at most 0 days"),
              std::string::npos)
        << e.what();
  }
}

// ---- the one command -------------------------------------------------------------------------

TEST(MetArchives, OneCommandFromTheArchivesWithItsChecks) {
  ScratchDir dir;
  const std::string ex = std::string(KV_SOURCE_DIR) + "/examples/archives-month/";
  const std::string cmd = "--observations '" + ex + "surface-93814-1975-07.sam' --soundings '" +
                          ex + "upper-air-13840-1975-07.fsl' --mixing-heights-out mh.csv";
  auto r = runTool(dir, "kestravon-met", cmd + " met.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("surface: SAMSON, station 93814"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("upper air: FSL, station 13840"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  // The table written reads back as --mixing-heights.
  r = runTool(
      dir, "kestravon-met",
      "--observations '" + ex + "surface-93814-1975-07.sam' --mixing-heights mh.csv m2.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  // A wrong time zone is a warning, with --strict an error; a --station far away is refused.
  r = runTool(dir, "kestravon-met", cmd + " --station 39.07 -84.67 -5.5 w.bin");
  EXPECT_EQ(r.status, 0) << r.err;
  r = runTool(dir, "kestravon-met", cmd + " --station 39.07 -84.67 -4 --strict s.bin");
  EXPECT_EQ(r.status, 0) << r.err;  // -4 is within 1.5 h of -84.67 / 15 = -5.64
  r = runTool(dir, "kestravon-met", cmd + " --station 39.07 -84.67 -6.5 --strict s.bin");
  EXPECT_EQ(r.status, 1) << r.err;
  r = runTool(dir, "kestravon-met", cmd + " --station 41.07 -84.67 -5 x.bin");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("more than 0.1 degree apart"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("x.bin"));
}

}  // namespace

namespace {

// The real year: Covington's SAMSON observations and Dayton's FSL soundings of 1975, from the
// project's shared data beside the source tree.
TEST(MetArchives, TheRealYearGivesPlausibleTwiceDailyHeights) {
  const std::string data = std::string(KV_SOURCE_DIR) + "/../shared/data/clifty-creek-1975/";
  const std::string surface = kvtest::readFile(data + "surface-93814-1975.sam");
  const std::string upper = kvtest::readFile(data + "upper-air-13840-1975.fsl");
  if (surface.empty() || upper.empty()) GTEST_SKIP() << "no shared data at " << data;
  ScratchDir dir;
  const auto r = runTool(dir, "kestravon-met",
                         "--observations '" + data + "surface-93814-1975.sam' --soundings '" +
                             data + "upper-air-13840-1975.fsl' --mixing-heights-out mh.csv m.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string csv = kvtest::readFile(dir / "mh.csv");
  std::array<double, 13> morning{}, afternoon{};
  std::array<int, 13> days{};
  int above = 0, all = 0;
  size_t at = csv.find('\n') + 1;
  while (at < csv.size()) {
    const size_t end = csv.find('\n', at);
    const std::string line = csv.substr(at, end - at);
    at = end + 1;
    const int month = std::stoi(line.substr(5, 2));
    const size_t c1 = line.find(','), c2 = line.find(',', c1 + 1), c3 = line.find(',', c2 + 1);
    const double m = std::stod(line.substr(c1 + 1, c2 - c1 - 1));
    const double a = std::stod(line.substr(c2 + 1, c3 - c2 - 1));
    morning[static_cast<size_t>(month)] += m;
    afternoon[static_cast<size_t>(month)] += a;
    ++days[static_cast<size_t>(month)];
    above += a > m;
    ++all;
  }
  EXPECT_EQ(all, 365);
  EXPECT_GT(above, all * 2 / 3) << above << " of " << all;  // afternoon above morning
  size_t highest = 1;
  for (size_t k = 1; k <= 12; ++k) {
    afternoon[k] /= days[k];
    morning[k] /= days[k];
    if (afternoon[k] > afternoon[highest]) highest = k;
    EXPECT_GE(morning[k], 50.0);
  }
  EXPECT_GE(highest, 5u);  // the highest afternoons in May to August
  EXPECT_LE(highest, 8u);
  EXPECT_GT(afternoon[7], 1.5 * afternoon[1]);
}

// The twice-daily table as input: a height below the floor is warned of and kept; computed heights
// raised to the floor are listed with --verbose.
TEST(MetArchives, HeightsBelowTheFloorAreWarnedOfOrListed) {
  ScratchDir dir;
  const std::string ex = std::string(KV_SOURCE_DIR) + "/examples/archives-month/";
  writeFile(dir / "mh.csv", "date,morning_m,afternoon_m\n1975-07-01,20,1500\n");
  std::string sam = kvtest::readFile(ex + "surface-93814-1975-07.sam");
  sam = sam.substr(0, sam.find(" 75  7  2  1"));  // 1 July only
  writeFile(dir / "s.sam", sam);
  auto r = runTool(dir, "kestravon-met", "--observations s.sam --mixing-heights mh.csv m.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: mh.csv: line 2, column 2 (morning_m): 20.0 m is below the "
                       "floor of 50.0 m"),
            std::string::npos)
      << r.err;
  r = runTool(dir, "kestravon-met",
              "--observations s.sam --soundings '" + ex +
                  "upper-air-13840-1975-07.fsl' --min-mixing-height 100 --verbose m.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  // 1 July 1975: a morning height of 90.0 m (see the example's mixing.csv) under the floor.
  EXPECT_NE(r.err.find("1 height raised to the floor of 100.0 m"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1975-07-01: the morning height 90.0 m is raised to 100.0 m"),
            std::string::npos)
      << r.err;
}

}  // namespace
