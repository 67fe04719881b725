// kestravon-met --observations end to end and its table readers: both observation formats on
// small samples, hour selection, cover and ceiling from sky layers, gap filling and its errors,
// the year, the frequency table, and the frozen bytes of a randomised file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/TableText.h"
#include "common/WindFrequencies.h"
#include "kestravon-met/ObservationTables.h"
#include "kestravon-met/Stability.h"
#include "met/MetFile.h"
#include "records/RecordFile.h"
#include "tools/MetToolRun.h"

namespace {

using kvtest::readFile;
using kvtest::runTool;
using kvtest::ScratchDir;
using kvtest::writeFile;

struct MetContents {
  kv::MetFileHeader header;
  std::vector<kv::MetDayRecord> days;
};

MetContents readMet(const std::string& path) {
  MetContents m;
  kv::RecordFile f;
  f.openRead(path, 11);
  kv::RecordBuffer rec(1024);
  EXPECT_TRUE(f.read(rec));
  kv::getMetHeader(rec, m.header);
  while (f.read(rec)) {
    kv::MetDayRecord d;
    kv::getMetDay(rec, d);
    m.days.push_back(d);
  }
  return m;
}

// A summer day at a station 35 N 0 E on UTC, in the project's CSV, hour by hour: a clear calm
// night, a sunny morning, an overcast low-cloud afternoon, light winds in the evening.
std::string projectDay() {
  std::string t = "date,hour,wind_from_deg,wind_speed_ms,temp_c,cloud_oktas,ceiling_ft,mixing_m\n";
  for (int h = 1; h <= 24; ++h) {
    std::string dir = "270", speed = "2.0", oktas = "0", ceiling = "none", mix = "400";
    if (h == 2 || h == 3) speed = "0", dir = "0";  // calms
    if (h >= 10 && h <= 13) speed = "3.0", mix = "1500";
    if (h >= 15 && h <= 18) oktas = "8", ceiling = "2500", speed = "5.0", dir = "200", mix = "900";
    if (h == 21) speed = "0.5", dir = "90";  // a light wind from another direction
    if (h == 22) speed = "0.5";              // ... and one that keeps its direction
    if (h == 22) dir = "90";
    t += "2021-06-21," + std::to_string(h) + "," + dir + "," + speed + ",20.5," + oktas + "," +
         ceiling + "," + mix + "\n";
  }
  return t;
}

TEST(MetObservations, TheProjectCsvBecomesADayRecord) {
  ScratchDir dir;
  writeFile(dir / "obs.csv", projectDay());
  auto r = runTool(dir, "kestravon-met",
                   "--observations obs.csv --station 35 0 0 --no-randomise --verbose met.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  const MetContents m = readMet(dir / "met.bin");
  EXPECT_EQ(m.header.ISFCF, 0);
  EXPECT_EQ(m.header.ISFYF, 21);
  EXPECT_EQ(m.header.IMXYF, 21);
  ASSERT_EQ(m.days.size(), 1u);
  const kv::MetDayRecord& d = m.days[0];
  EXPECT_EQ(d.IYRM, 21);
  EXPECT_EQ(d.DAYM, 172.0f);  // 21 June 2021
  EXPECT_EQ(d.IWORD2, 172);
  EXPECT_EQ(d.TEMP[0], static_cast<float>(20.5 + 273.15));
  // Hour 1: a clear night, 2.0 m/s = 3.9 knots, 4 knots: NRI -2, class 6.
  EXPECT_EQ(d.IKST[0], 6);
  EXPECT_EQ(d.QU[0], 2.0f);
  EXPECT_EQ(d.AFV[0], 90.0f);
  // Hours 2 and 3: calms, 0 knots at night with a clear sky: class 7, 1.0 m/s, the flow vector
  // of hour 1.
  EXPECT_EQ(d.IKST[1], 7);
  EXPECT_EQ(d.QU[1], 1.0f);
  EXPECT_EQ(d.AFV[1], 90.0f);
  EXPECT_EQ(d.FV[2], 90.0f);
  // Hour 12: the sun 78.4 degrees high (90 - 35 + 23.4), insolation 4, clear; 3.0 m/s = 5.8
  // knots, 6: class 2.
  EXPECT_EQ(d.IKST[11], 2);
  // Hours 15-18: 8 oktas = 10 tenths under 2500 ft: NRI 0, class 4.
  for (size_t i = 14; i < 18; ++i) EXPECT_EQ(d.IKST[i], 4) << i + 1;
  EXPECT_EQ(d.FV[15], 20.0f);
  // Hour 21: a light wind, 1.0 m/s with its own flow vector 270; hour 22 keeps it.
  EXPECT_EQ(d.QU[20], 1.0f);
  EXPECT_EQ(d.AFV[20], 270.0f);
  EXPECT_EQ(d.QU[21], 1.0f);
  // Hourly mixing heights: both of the pair.
  EXPECT_EQ(d.HMIX[2 * 11], 1500.0f);
  EXPECT_EQ(d.HMIX[2 * 11 + 1], 1500.0f);
  // The summary: two calms, two light winds of which the second is a calm for the model.
  EXPECT_NE(r.err.find("2021-06-21 to 2021-06-21 (Julian days 172 to 172 of 2021): 24 hours"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("calm hours 2, light-wind hours 2 (below 1.0 m/s, written as 1.0 m/s); "
                       "the model's calm test finds 3"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  2021-06-21 hour  2 (day 172): calm\n"), std::string::npos);
  EXPECT_NE(r.err.find("  2021-06-21 hour 22 (day 172): light wind 0.50 m/s, the model takes it "
                       "as a calm\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("directions not randomised"), std::string::npos);
}

// The station CSV: the report closest to h:00 local standard time within 30 minutes.
TEST(MetObservations, TheStationCsvTakesTheClosestReportOfEachHour) {
  const std::string head =
      "station,valid,tmpf,drct,sknt,skyc1,skyc2,skyc3,skyc4,skyl1,skyl2,"
      "skyl3,skyl4,metar\n";
  auto rep = [](const std::string& utc, const std::string& rest) {
    return "KXYZ," + utc + "," + rest + ",M\n";
  };
  // UTC-5: hour 13 local ends at 18:00 UTC.
  const std::string text =
      head + rep("2021-03-01 17:40", "32.00,200,10,CLR,M,M,M,M,M,M,M") +  // 20 min before 13:00
      rep("2021-03-01 18:20", "50.00,210,10,FEW,SCT,BKN,M,1000,3000,6000,M") +  // 20 after: tie
      rep("2021-03-01 18:53", "41.00,220,10,OVC,M,M,M,800,M,M,M") +             // 7 before 14:00
      rep("2021-03-01 19:05", "41.00,230,10,VV,M,M,M,200,M,M,M") +  // 5 after 14:00: closer
      rep("2021-03-01 21:30", "41.00,240,10,M,M,M,M,M,M,M,M") +     // 16:30: both hours
      rep("2021-03-01 22:58", "41.00,250,10,BKN,M,M,M,M,M,M,M");    // 2 before 18:00
  const kvmet::ObservationTable t = kvmet::readObservations(
      text, "obs.csv", kvmet::Station{0, 0, -300 / 60.0}, kvmet::Cover::kTotal);
  EXPECT_TRUE(t.stationCsv);
  struct Want {
    int hour;
    int line;
    double from, cover, ceiling;
  } want[] = {
      {13, 2, 200, 0, kvmet::kNoCeiling},  // the tie goes to the earlier report
      {14, 5, 230, 10, 200},               // the vertical visibility is a ceiling
      {16, 6, 240, -1, -1},                // 30 minutes after 16:00 is still within reach
      {17, 6, 240, -1, -1},                // ... and 30 minutes before 17:00
      {18, 7, 250, 8, -1},                 // a broken layer without its base: no ceiling known
  };
  ASSERT_EQ(t.hours.size(), std::size(want));
  for (size_t i = 0; i < t.hours.size(); ++i) {
    const kvmet::ObservedHour& o = t.hours[i];
    SCOPED_TRACE(kvmet::hourText(o.hour));
    EXPECT_EQ(kvmet::hourOfDay(o.hour), want[i].hour);
    EXPECT_EQ(kvmet::dateText(kvmet::dateOfHour(o.hour)), "2021-03-01");
    EXPECT_EQ(o.line, want[i].line);
    EXPECT_EQ(o.values[kvmet::kDirection], want[i].from);
    EXPECT_DOUBLE_EQ(*o.values[kvmet::kSpeed], 10 * 0.514444);
    if (want[i].cover < 0) {
      EXPECT_FALSE(o.values[kvmet::kCover]);
    } else {
      EXPECT_EQ(o.values[kvmet::kCover], want[i].cover);
    }
    if (want[i].ceiling < 0) {
      EXPECT_FALSE(o.values[kvmet::kCeiling]);
    } else {
      EXPECT_EQ(o.values[kvmet::kCeiling], want[i].ceiling);
    }
  }
  EXPECT_DOUBLE_EQ(*t.hours[0].values[kvmet::kTemperature], 273.15);  // 32 F
  // Cover from the densest layer: FEW, SCT and BKN give 8 tenths, the ceiling the BKN base.
  const kvmet::ObservationTable u = kvmet::readObservations(
      head + rep("2021-03-01 12:00", "50.00,210,10,FEW,SCT,BKN,M,1000,3000,6000,M"), "o",
      kvmet::Station{0, 0, 0 / 60.0}, kvmet::Cover::kTotal);
  EXPECT_EQ(u.hours[0].values[kvmet::kCover], 8.0);
  EXPECT_EQ(u.hours[0].values[kvmet::kCeiling], 6000.0);
}

TEST(MetObservations, ProjectCsvUnitsAndMissingCells) {
  const std::string text =
      "hour,date,wind_speed_ms,wind_from_deg,temp_k,cloud_tenths,ceiling_m,station\n"
      "1,1991-01-01,M,90,250.0,3,300,X\n"
      "2,1991-01-01,,NA,250.0,10,none,X\n"
      "3,1991-01-01,4,360,250.0,,NA,X\n";
  const kvmet::ObservationTable t =
      kvmet::readObservations(text, "t", kvmet::Station{0, 0, 0 / 60.0}, kvmet::Cover::kTotal);
  EXPECT_FALSE(t.stationCsv);
  ASSERT_EQ(t.hours.size(), 3u);
  EXPECT_FALSE(t.hours[0].values[kvmet::kSpeed]);
  EXPECT_NEAR(*t.hours[0].values[kvmet::kCeiling], 300 / 0.3048, 1e-9);
  EXPECT_EQ(t.hours[0].values[kvmet::kTemperature], 250.0);
  EXPECT_FALSE(t.hours[1].values[kvmet::kDirection]);
  EXPECT_EQ(t.hours[1].values[kvmet::kCeiling], kvmet::kNoCeiling);
  EXPECT_FALSE(t.hours[2].values[kvmet::kCover]);
  EXPECT_FALSE(t.hours[2].values[kvmet::kCeiling]);
  EXPECT_EQ(t.columns[kvmet::kMixing].number, 0);
  // Oktas to tenths, rounded half up: 1 1, 2 3, 3 4, 4 5, 5 6, 6 8, 7 9, 8 10.
  std::string oktas = "date,hour,wind_from_deg,wind_speed_ms,temp_c,cloud_oktas,ceiling_ft\n";
  for (int o = 0; o <= 8; ++o)
    oktas += "1991-01-01," + std::to_string(o + 1) + ",90,3,1," + std::to_string(o) + ",none\n";
  const kvmet::ObservationTable k =
      kvmet::readObservations(oktas, "t", kvmet::Station{0, 0, 0 / 60.0}, kvmet::Cover::kTotal);
  const double tenths[] = {0, 1, 3, 4, 5, 6, 8, 9, 10};
  for (int o = 0; o <= 8; ++o) {
    EXPECT_EQ(k.hours[static_cast<size_t>(o)].values[kvmet::kCover], tenths[o]) << o;
  }
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> v;
  for (size_t p = 0, q; (q = text.find('\n', p)) != std::string::npos; p = q + 1) {
    v.push_back(text.substr(p, q - p));
  }
  return v;
}

// A day of the project CSV with cells spoiled by `spoil(hour, cells)`.
std::string spoiled(const std::function<void(int, std::vector<std::string>&)>& spoil) {
  std::string t = "date,hour,wind_from_deg,wind_speed_ms,temp_c,cloud_tenths,ceiling_ft,mixing_m\n";
  for (int h = 1; h <= 24; ++h) {
    std::vector<std::string> c = {
        "1991-04-10", std::to_string(h), "250", std::to_string(h), "10", "5", "none", "800"};
    spoil(h, c);
    if (c.empty()) continue;
    std::string line;
    for (const std::string& x : c) line += (line.empty() ? "" : ",") + x;
    t += line + "\n";
  }
  return t;
}

TEST(MetObservations, GapsOfAtMostMaxGapHoursAreFilled) {
  ScratchDir dir;
  // Speed missing in hours 5 and 6 (filled 5, 6 between 4 and 7), hour 10 has no row, the
  // direction of hour 12 is missing: filled from 250 and 250.
  writeFile(dir / "obs.csv", spoiled([](int h, std::vector<std::string>& c) {
              if (h == 5 || h == 6) c[3] = "M";
              if (h == 10) c.clear();
              if (h == 12) c[2] = "";
            }));
  auto r = runTool(dir, "kestravon-met",
                   "--observations obs.csv --station 40 -80 -5 --verbose --no-randomise met.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto d = readMet(dir / "met.bin").days.at(0);
  EXPECT_EQ(d.QU[4], 5.0f);
  EXPECT_EQ(d.QU[5], 6.0f);
  EXPECT_EQ(d.QU[9], 10.0f);
  EXPECT_EQ(d.TEMP[9], static_cast<float>(10 + 273.15));
  EXPECT_EQ(d.AFV[11], 70.0f);
  EXPECT_NE(r.err.find("filled hours 4 (gaps of at most 2 hours, --max-gap)"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1991-04-10 hour 10 (day 100): filled wind_from_deg, wind_speed_ms, "
                       "temp_c, cloud_tenths, ceiling_ft, mixing_m\n"),
            std::string::npos)
      << r.err;
}

TEST(MetObservations, EveryFaultNamesTheLineAndColumnAndWritesNothing) {
  using Cells = std::vector<std::string>;
  struct Case {
    std::string table, args, message;
  } cases[] = {
      {spoiled([](int h, Cells& c) {
         if (h >= 5 && h <= 7) c[3] = "M";
       }),
       "",
       "line 6, column 4 (wind_speed_ms): 3 hours without a value, from 1991-04-10 hour 5 to "
       "1991-04-10 hour 7; at most 2 hours are filled (--max-gap)"},
      {spoiled([](int h, Cells& c) {
         if (h >= 5 && h <= 7) c.clear();
       }),
       "",
       "line 6, column 1 (date): 3 hours without an observation, from 1991-04-10 hour 5 to "
       "1991-04-10 hour 7; at most 2 hours are filled (--max-gap)"},
      {spoiled([](int h, Cells& c) {
         if (h == 9) c[2] = "M";
       }),
       "--max-gap 0",
       "line 10, column 3 (wind_from_deg): 1 hour without a value, from 1991-04-10 hour 9 to "
       "1991-04-10 hour 9; at most 0 hours are filled (--max-gap)"},
      {spoiled([](int h, Cells& c) {
         if (h <= 3) c.clear();
       }),
       "", "line 2, column 1 (date): 3 hours without an observation, from 1991-04-10 hour 1"},
      {spoiled([](int h, Cells& c) {
         if (h == 4) c[1] = "3";
       }),
       "", "line 5, column 2 (hour): a second row for the time of line 4"},
      {spoiled([](int h, Cells& c) {
         if (h == 4) c[1] = "2";
       }),
       "", "line 5, column 2 (hour): out of time order: earlier than line 4"},
      {spoiled([](int h, Cells& c) {
         if (h == 4) c[3] = "75.5";
       }),
       "", "line 5, column 4 (wind_speed_ms): 75.5 is out of range (0 to 75 m/s)"},
      {spoiled([](int h, Cells& c) {
         if (h == 4) c[4] = "-91";
       }),
       "", "line 5, column 5 (temp_c): -91 is out of range (-90 to 60 C)"},
      {spoiled([](int h, Cells& c) {
         if (h == 4) c[5] = "11";
       }),
       "", "line 5, column 6 (cloud_tenths): 11 is out of range (0 to 10)"},
      {spoiled([](int h, Cells& c) {
         if (h == 4) c[6] = "-5";
       }),
       "", "line 5, column 7 (ceiling_ft): -5 is out of range (0 to 1e+06 ft)"},
      {spoiled([](int h, Cells& c) {
         if (h == 4) c[7] = "-1";
       }),
       "", "line 5, column 8 (mixing_m): -1 is out of range (0 to 100000 m)"},
      {spoiled([](int h, Cells& c) {
         if (h == 4) c[2] = "361";
       }),
       "", "line 5, column 3 (wind_from_deg): 361 is out of range (0 to 360 degrees)"},
      {spoiled([](int h, Cells& c) {
         if (h == 4) c[0] = "1991-04-31";
       }),
       "", "line 5, column 1 (date): '1991-04-31' is not a date YYYY-MM-DD"},
      {spoiled([](int h, Cells& c) {
         if (h == 4) c.pop_back();
       }),
       "", "line 5, column 8 (values): expected 8 values as on the header line, found 7"},
      {"date,hour,wind_from_deg,temp_c,cloud_tenths,ceiling_ft,mixing_m\n", "",
       "line 1, column 8 (header): the header names no a 'wind_speed_ms' column"},
      {"date,hour,wind_from_deg,wind_speed_ms,temp_c,temp_k,cloud_tenths,ceiling_ft\n", "",
       "line 1, column 6 (header): columns 'temp_c' and 'temp_k' both given: keep one"},
      {"when,what\n", "", "line 1, column 1 (header): expected a header naming date, hour"},
      {spoiled([](int, Cells&) {}) + "1992-01-01,1,250,1,10,5,none,800\n", "",
       "the observations cover more than one year (1991: 24 hours, 1992: 1 hour): choose one "
       "with --year"},
      {spoiled([](int, Cells&) {}), "--year 1990", "no observations in 1990 (1991: 24 hours)"},
  };
  for (const Case& k : cases) {
    ScratchDir dir;
    writeFile(dir / "obs.csv", k.table);
    auto r = runTool(dir, "kestravon-met",
                     "--observations obs.csv --station 40 -80 -5 " + k.args + " met.bin");
    EXPECT_EQ(r.status, 1) << k.message;
    EXPECT_NE(r.err.find("kestravon-met: obs.csv: " + k.message), std::string::npos)
        << r.err << "\nwanted: " << k.message;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"obs.csv"}) << k.message;
  }
}

TEST(MetObservations, TwiceDailyMixingHeightsAndTheirGaps) {
  ScratchDir dir;
  // The day of `spoiled` without its mixing_m column.
  std::string obs;
  for (const std::string& line : linesOf(spoiled([](int, std::vector<std::string>&) {}))) {
    obs += line.substr(0, line.rfind(',')) + "\n";
  }
  writeFile(dir / "obs.csv", obs);
  writeFile(dir / "mh.csv", "date,afternoon_m,morning_m\n1991-04-10,1500,300\n");
  auto r = runTool(dir, "kestravon-met",
                   "--observations obs.csv --mixing-heights mh.csv --station 40 -80 -5 met.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto d = readMet(dir / "met.bin").days.at(0);
  EXPECT_EQ(d.HMIX[0], 300.0f);        // before sunrise: the morning value
  EXPECT_EQ(d.HMIX[2 * 13], 1500.0f);  // 14:00
  EXPECT_EQ(d.HMIX[2 * 13 + 1], 1500.0f);
  writeFile(dir / "mh.csv", "date,morning_m,afternoon_m\n1991-04-10,300,M\n");
  r = runTool(dir, "kestravon-met",
              "--observations obs.csv --mixing-heights mh.csv --station 40 -80 -5 met2.bin");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("kestravon-met: mh.csv: line 2, column 3 (afternoon_m): the afternoon "
                       "value of 1991-04-10 is missing: "),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(dir.exists("met2.bin"));
  r = runTool(dir, "kestravon-met", "--observations obs.csv --station 40 -80 -5 met3.bin");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no mixing_m column: give the twice-daily mixing heights with "
                       "--mixing-heights"),
            std::string::npos)
      << r.err;
}

// FNV-1a of a file's bytes.
uint64_t fingerprint(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// One input gives one file on every machine: the randomised transport flow vectors of the
// project sample with the default seed, and the file's bytes, are frozen here.
TEST(MetObservations, TheRandomisedFileIsFrozenByteForByte) {
  ScratchDir dir;
  writeFile(dir / "obs.csv", projectDay());
  auto r = runTool(dir, "kestravon-met",
                   "--observations obs.csv --station 35 0 0 --frequencies "
                   "f.csv a.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(runTool(dir, "kestravon-met", "--observations obs.csv --station 35 0 0 --seed 1 b.bin")
                .status,
            0);
  EXPECT_EQ(readFile(dir / "a.bin"), readFile(dir / "b.bin"));
  const auto d = readMet(dir / "a.bin").days.at(0);
  std::vector<float> flow(d.FV.begin(), d.FV.end());
  EXPECT_EQ(flow, (std::vector<float>{93, 93, 93, 89, 87, 90, 94, 90, 90,  86,  91, 92,
                                      86, 94, 16, 20, 24, 16, 89, 87, 267, 272, 91, 91}));
  EXPECT_EQ(fingerprint(readFile(dir / "a.bin")), 5911594433680554031ull);
  // Another seed moves the directions, never the calm-test flow vectors.
  ASSERT_EQ(runTool(dir, "kestravon-met", "--observations obs.csv --station 35 0 0 --seed 2 c.bin")
                .status,
            0);
  const auto c = readMet(dir / "c.bin").days.at(0);
  EXPECT_NE(c.FV, d.FV);
  EXPECT_EQ(c.AFV, d.AFV);
  // The frequency table is that of the file as written, and kestravon-dump makes the same table
  // from the file alone.
  const MetContents m = readMet(dir / "a.bin");
  EXPECT_EQ(readFile(dir / "f.csv"), kvtool::windFrequencyCsv(kvtool::windFrequencies(m.days)));
  const auto dumped = runTool(dir, "kestravon-dump", "frequencies a.bin");
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_EQ(dumped.out, readFile(dir / "f.csv"));
  // A file of another kind is named as such.
  const auto wrong = runTool(dir, "kestravon-dump", "frequencies obs.csv");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("looks like a text file"), std::string::npos) << wrong.err;
}

TEST(MetObservations, CommandLineErrors) {
  ScratchDir dir;
  writeFile(dir / "obs.csv", projectDay());
  const char* bad[] = {
      "--observations obs.csv met.bin",
      "--observations obs.csv --station 35 0 met.bin",
      "--observations obs.csv --station 91 0 0 met.bin",
      "--observations obs.csv --station 35 0 0.33 met.bin",
      "--observations obs.csv --station 35 0 0 --seed 3 --no-randomise met.bin",
      "--observations obs.csv --station 35 0 0 --seed -1 met.bin",
      "--observations obs.csv --station 35 0 0 --max-gap x met.bin",
      "--observations obs.csv --station 35 0 0 --year 91 met.bin",
      "--observations obs.csv --station 35 0 0 --surface 1 991 met.bin",
      "--observations obs.csv --station 35 0 0 --bogus met.bin",
      "--observations obs.csv --station 35 0 0",
      "--observations obs.csv --station 35 0 0 a.bin b.bin",
      "--observations obs.csv --station 35 0 0 --cover both met.bin",
      "--observations obs.csv --station 35 0 0 --mixing-heights-out mh.csv met.bin",
      "--observations obs.csv --station 35 0 0 --soundings u --mixing-heights m met.bin",
      "--observations obs.csv --station 35 0 0 --min-mixing-height -1 met.bin",
      "--observations obs.csv --station 35 0 0 --max-gap-days x met.bin",
  };
  for (const char* args : bad) {
    const auto r = runTool(dir, "kestravon-met", args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
  }
  EXPECT_EQ(
      runTool(dir, "kestravon-met", "--observations missing.csv --station 35 0 0 m.bin").status, 1);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"obs.csv"});
  const auto help = runTool(dir, "kestravon-met", "--help");
  for (const char* word : {"wind_from_deg", "cloud_oktas", "ceiling_ft", "mixing2_m", "skyl1",
                           "morning_m", "PCG32", "--max-gap", "90.833", "16000 ft"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
