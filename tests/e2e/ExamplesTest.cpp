// The bundled examples as a new user runs them: every deck in examples/ goes through the built
// programs (the met file made from its table by kestravon-met, then kestravon with the file names
// its README gives), ends normally, and prints the lines worked out by hand below. The flat-week
// run is also checked against its own binary files, the segmented form of it that the user guide
// describes against the run in one piece, and `make -C examples run` for the files it promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "records/RecordFile.h"
#include "support/ReportLines.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(KV_SOURCE_DIR) / "examples";

// One field of a layout's F edit: w columns, d decimals, right-justified.
std::string F(double v, int w, int d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
  return buf;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A point-source row, "(1X,I3,1X,3A4,1X,2F9.2,2F12.2,4F8.1,6P,F13.2,0P,F9.2,2F9.2)": number, name,
// east, north, SO2, particulates, height, temperature, diameter, velocity, potential impact
// (micrograms/m**3), effective height, base elevation, buoyancy flux.
std::string sourceRow(int n, const std::string& name, std::vector<double> v) {
  std::string s = F(n, 3, 0) + " " + name + " ";
  for (int i = 0; i < 2; ++i) s += F(v[static_cast<size_t>(i)], 9, 2);
  for (int i = 2; i < 4; ++i) s += F(v[static_cast<size_t>(i)], 12, 2);
  for (int i = 4; i < 8; ++i) s += F(v[static_cast<size_t>(i)], 8, 1);
  s += F(v[8], 13, 2);
  for (int i = 9; i < 12; ++i) s += F(v[static_cast<size_t>(i)], 9, 2);
  return s;
}

// A receptor-table row, "(1X,T3,I3,2A1,8X,2A4,F13.3,F10.3,F10.1,F20.1)".
std::string receptorRow(int n, const std::string& name, double x, double y, double zr, double zg) {
  return kvtest::Cols()
      .at(3, F(n, 3, 0))
      .at(16, name)
      .at(24, F(x, 13, 3))
      .at(37, F(y, 10, 3))
      .at(47, F(zr, 10, 1))
      .at(57, F(zg, 20, 1));
}

struct Example {
  const char* name;
  std::vector<std::string> met;    // kestravon-met arguments before the table; empty: no met file
  std::vector<std::string> files;  // kestravon's file names, in the order of first use
  std::vector<std::string> lines;  // report lines worked out by hand
};

// Screening values by hand: FPRIME = 2.45153 V D^2, F = FPRIME (T - 293) / T,
// HEFF = H + F^0.6 x 38.71 / 3 (F >= 55) or H + F^0.75 x 21.425 / 3, CHIMAX = Q A HEFF^B / 3.
const std::vector<Example> kExamplesToRun = {
    {"flat-week",
     {"--surface", "14732", "88", "--mixing", "14735", "88"},
     {"met.bin", "hourly.bin", "period.bin"},
     {
         // CEMENT KILN: FPRIME = 183.865, F = 64.148, HEFF = 45 + 12.142 x 12.903 = 201.68 (class
         // 7: A 0.064321, B -1.8111), CHIMAX = 25 x 0.064321 x 201.68^-1.8111 / 3 = 35.91E-6.
         sourceRow(4, "CEMENT KILN ",
                   {0.80, -0.60, 25, 30, 45, 450, 2.5, 12, 35.91, 201.68, 0, 64.15}),
         // Day 5 of met.table: the speed-weighted sums of sin and cos over 24 hours give a
         // direction of 89.997 and a resultant speed of 2.5745; the mean speed is 64.8 / 24 =
         // 2.70, the mean temperature 6408.0 / 24 = 267.00, the persistence 2.5745 / 2.70 = 0.954
         // and class 6 holds 14 of the 24 hours.
         kvtest::Cols()
             .at(3, "WIND DIRECTION=")
             .at(18, "  90.00")
             .at(36, "RESULTANT WIND SPEED=")
             .at(57, "   2.57"),
         kvtest::Cols()
             .at(3, "AVERAGE WIND SPEED=")
             .at(22, "   2.70")
             .at(36, "AVERAGE TEMP=")
             .at(49, " 267.00"),
         kvtest::Cols()
             .at(3, "WIND PERSISTENCE=")
             .at(20, " 0.954")
             .at(36, "MODAL STABILITY=")
             .at(52, " 6"),
         // Receptor 4 is on the 1 km ring at 40 degrees: (sin 40, cos 40) = (0.643, 0.766).
         receptorRow(4, " 40, 1.0", 0.643, 0.766, 0, 0),
         receptorRow(147, "TOWNHALL", 4.5, 3.2, 0, 0),
     }},
    {"complex-terrain",
     {"--surface", "23183", "88", "--mixing", "23160", "88"},
     {"met.bin", "period.bin"},
     {
         "TERRAIN ADJUSTMENTS ARE: 0.500,0.500,0.500,0.500,0.000,0.000 ZMIN IS  10.0",
         // SMELTER: FPRIME = 588.367, F = 157.388, HEFF = 150 + 20.807 x 12.903 = 418.46 (class
         // 8: A 0.062874, B -1.8071), CHIMAX = 400 x 0.062874 x 418.46^-1.8071 / 3 = 153.40E-6.
         sourceRow(1, "SMELTER     ",
                   {0, 0, 400, 60, 150, 400, 4, 15, 153.40, 418.46, 300, 157.39}),
         // Ring 1 (2 km) at 50 degrees: (2 sin 50, 2 cos 50) = (1.532, 1.286); the fifth
         // elevation card gives its ground 504.
         receptorRow(5, " 50, 2.0", 1.532, 1.286, 0, 504),
         // Ring 2 (5 km) at 50 degrees: (3.830, 3.214), ground 760 from the same card.
         receptorRow(41, " 50, 5.0", 3.830, 3.214, 0, 760),
         receptorRow(109, "RIDGETOP", 3.6, 3.0, 0, 790),
         receptorRow(111, "MAST", 6.0, 5.0, 30, 745),
     }},
    {"valley-screening",
     {},
     {},
     {
         " THIS RUN OF KESTRAVON/VALLEY OPTION IS FOR THE POLLUTANT S02  FOR  36 WIND DIRECTIONS.",
         // Stable rise in class F at 278 K, 2.5 m/s at every height (the sixth exponent is 0):
         // S = 9.80616 x 0.035 / 278 = 1.23459E-3. Boiler F = 397.148 x 172 / 450 = 151.799,
         // DH = 2.6 (F / (2.5 S))^(1/3) = 95.26, H = 175.26; kiln F = 66.191 x 222 / 500 =
         // 29.389, DH = 55.11, H = 95.11; XF = 0.0020715 x 2.5 / sqrt(S) = 0.147 km for both.
         "FINAL HT (M) " + F(175.26, 11, 2) + F(95.11, 11, 2),
         "DIST FIN HT (KM)" + F(0.147, 11, 3) + F(0.147, 11, 3),
         receptorRow(15, "E RIDGE ", 2.5, 0.5, 0, 640),
     }},
    {"cards-day",
     {},
     {},
     {
         // POWER UNIT 1: FPRIME = 1225.765, F = 370.648, HEFF = 120 + 34.761 x 12.903 = 568.83
         // (class 9: A 0.060615, B -1.8012), CHIMAX = 150 x 0.060615 x 568.83^-1.8012 / 3 =
         // 33.06E-6.
         sourceRow(1, "POWER UNIT 1", {0, 0, 150, 20, 120, 420, 5, 20, 33.06, 568.83, 0, 370.65}),
         // Receptor 37 is the first of the 3 km ring, at 10 degrees: (0.521, 2.954).
         receptorRow(37, " 10, 3.0", 0.521, 2.954, 0, 0),
     }},
};

// Makes the example's met file in `dir` and runs its deck there.
kvtest::ProgramResult runExample(const Example& ex, const fs::path& dir) {
  const fs::path folder = kExamples / ex.name;
  if (!ex.met.empty()) {
    std::vector<std::string> args = ex.met;
    args.push_back((folder / "met.table").string());
    args.push_back("met.bin");
    const auto met = kvtest::runProgram("kestravon-met", args, "", dir);
    EXPECT_EQ(met.status, 0) << met.err;
  }
  return kvtest::runProgram("kestravon", ex.files, kvtest::readFile(folder / "deck.txt"), dir);
}

TEST(Examples, EveryDeckRunsToTheEndAndPrintsItsHandWorkedLines) {
  for (const Example& ex : kExamplesToRun) {
    SCOPED_TRACE(ex.name);
    const auto r = runExample(ex, kvtest::scratchDir(std::string("example-") + ex.name));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_GE(r.out.size(), 28u);
    EXPECT_EQ(r.out.substr(r.out.size() - 28), "Stop - Program terminated.\r\n");
    const auto lines = kvtest::splitLines(r.out);
    for (const std::string& line : ex.lines) EXPECT_TRUE(hasLine(lines, line)) << line;
  }
}

// The receptor values of a unit 12 or 13 file: header, receptor record, then one record per hour
// or period (day, hour, NREC values in g/m**3).
std::vector<std::vector<float>> readConcentrationFile(const fs::path& path, int unit,
                                                      int32_t& nrec) {
  kv::RecordFile file;
  file.openRead(path.string(), unit);
  kv::RecordBuffer rec;
  EXPECT_TRUE(file.read(rec));  // header
  EXPECT_TRUE(file.read(rec));  // receptors
  nrec = rec.getInt();
  std::vector<std::vector<float>> rows;
  while (file.read(rec)) {
    rec.getInt();
    rec.getInt();
    std::vector<float> v(static_cast<size_t>(nrec));
    rec.get(std::span<float>(v));
    rows.push_back(v);
  }
  file.close();
  return rows;
}

// The first-high value per receptor of the high-five table headed `heading`; the row layout puts
// the receptor number in columns 4-6 and the first value in columns 26-34 (6P,F9.2).
std::vector<double> firstHighs(const std::vector<std::string>& lines, const std::string& heading,
                               int32_t nrec) {
  std::vector<double> v;
  auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(heading) != std::string::npos;
  });
  EXPECT_NE(it, lines.end()) << heading;
  for (; it != lines.end() && static_cast<int32_t>(v.size()) < nrec; ++it) {
    const std::string& l = *it;
    if (l.size() < 33 || l[5] != '(') continue;
    if (std::stoi(l.substr(2, 3)) != static_cast<int>(v.size()) + 1) continue;
    v.push_back(std::stod(l.substr(24, 9)));
  }
  return v;
}

TEST(Examples, FlatWeekTablesAgreeWithItsHourlyAndPeriodFiles) {
  const auto dir = kvtest::scratchDir("example-files");
  const auto r = runExample(kExamplesToRun[0], dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = kvtest::splitLines(r.out);

  int32_t nrec = 0, nrec13 = 0;
  const auto hours = readConcentrationFile(dir / "hourly.bin", 12, nrec);
  const auto days = readConcentrationFile(dir / "period.bin", 13, nrec13);
  ASSERT_EQ(nrec, 147);  // 4 rings of 36 and 3 receptor cards
  ASSERT_EQ(nrec13, 147);
  ASSERT_EQ(hours.size(), 168u);
  ASSERT_EQ(days.size(), 7u);

  // Every day's record on unit 13 is the mean of that day's 24 hourly records on unit 12.
  for (size_t d = 0; d < 7; ++d) {
    for (size_t j = 0; j < 147; ++j) {
      double sum = 0;
      for (size_t h = 0; h < 24; ++h) sum += hours[24 * d + h][j];
      EXPECT_NEAR(days[d][j], sum / 24, 1e-5 * sum / 24 + 1e-15)
          << "day " << d + 1 << " R" << j + 1;
    }
  }

  // The period-of-record table: row "(1X,T3,I3,...,T110,A1,6P,F7.2)", the receptor in columns
  // 3-5 and the week's mean in micrograms/m**3 in columns 111-117.
  auto por = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("AVG CONC FOR PERIOD") != std::string::npos;
  });
  ASSERT_NE(por, lines.end());
  size_t seen = 0;
  for (auto it = por; it != lines.end() && seen < 147; ++it) {
    if (it->size() < 116 || it->substr(1, 3) != F(static_cast<double>(seen + 1), 3, 0)) continue;
    double sum = 0;
    for (const auto& h : hours) sum += h[seen];
    EXPECT_NEAR(std::stod(it->substr(109, 7)), sum / 168 * 1e6, 0.0051) << *it;
    ++seen;
  }
  EXPECT_EQ(seen, 147u);

  // The first-high of the 1-hour table is each receptor's highest hourly value, that of the
  // 24-hour table its highest day.
  const auto high1 = firstHighs(lines, "FIVE HIGHEST  1-HOUR", nrec);
  const auto high24 = firstHighs(lines, "FIVE HIGHEST 24-HOUR", nrec);
  ASSERT_EQ(high1.size(), 147u);
  ASSERT_EQ(high24.size(), 147u);
  for (size_t j = 0; j < 147; ++j) {
    float m1 = 0, m24 = 0;
    for (const auto& h : hours) m1 = std::max(m1, h[j]);
    for (const auto& d : days) m24 = std::max(m24, d[j]);
    EXPECT_NEAR(high1[j], m1 * 1e6, 0.0051) << "R" << j + 1;
    EXPECT_NEAR(high24[j], m24 * 1e6, 0.0051) << "R" << j + 1;
  }
}

// The user guide's segmented run: the flat-week deck with option 20, split after day 3.
TEST(Examples, SegmentedFlatWeekGivesTheFilesAndTablesOfTheRunInOnePiece) {
  const auto whole = kvtest::scratchDir("example-whole");
  const auto w = runExample(kExamplesToRun[0], whole);
  ASSERT_EQ(w.status, 0) << w.err;

  const std::string deck = kvtest::readFile(kExamples / "flat-week" / "deck.txt");
  const std::string options = "0 0 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0 0 0 0 0 1 1 0 0 0 0\n";
  const std::string segmented = "0 0 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0 0 0 1 0 1 1 0 0 0 0\n";
  const std::string control = "88 1 1 7 24 3 4 0 1.0 1.0 0.0\n";
  ASSERT_NE(deck.find(options), std::string::npos);
  ASSERT_NE(deck.find(control), std::string::npos);
  ASSERT_NE(deck.find("ENDR\n"), std::string::npos);
  auto segment = [&](const std::string& newControl, const std::string& card) {
    std::string s = deck;
    s.replace(s.find(options), options.size(), segmented);
    s.replace(s.find(control), control.size(), newControl);
    s.insert(s.find("ENDR\n") + 5, card);
    return s;
  };

  const auto dir = kvtest::scratchDir("example-segments");
  const auto met = kvtest::runProgram("kestravon-met",
                                      {"--surface", "14732", "88", "--mixing", "14735", "88",
                                       (kExamples / "flat-week" / "met.table").string(), "met.bin"},
                                      "", dir);
  ASSERT_EQ(met.status, 0) << met.err;
  const auto s1 =
      kvtest::runProgram("kestravon", {"met.bin", "hourly.bin", "period.bin", "restart.bin"},
                         segment(control, "0 3\n"), dir);
  ASSERT_EQ(s1.status, 0) << s1.err;
  EXPECT_TRUE(hasLine(kvtest::splitLines(s1.out),
                      " THIS SEGMENT OF A SEGMENTED RUN HAS COMPLETED    3 (IDAY) DAYS."));
  const auto s2 =
      kvtest::runProgram("kestravon", {"met.bin", "restart.bin", "hourly.bin", "period.bin"},
                         segment("88 4 1 7 24 3 4 0 1.0 1.0 0.0\n", "3 7\n"), dir);
  ASSERT_EQ(s2.status, 0) << s2.err;

  EXPECT_EQ(kvtest::readFile(dir / "hourly.bin"), kvtest::readFile(whole / "hourly.bin"));
  EXPECT_EQ(kvtest::readFile(dir / "period.bin"), kvtest::readFile(whole / "period.bin"));
  // The final tables start at the period-of-record page.
  auto tables = [](const std::string& report) {
    const size_t p = report.find("      RECEPTORS\r\n");
    EXPECT_NE(p, std::string::npos);
    return p == std::string::npos ? std::string() : report.substr(p);
  };
  EXPECT_EQ(tables(s2.out), tables(w.out));
}

TEST(Examples, MakeRunLeavesTheReportsCsvAndMapsItAnnounces) {
  const auto out = kvtest::scratchDir("example-make");
  const std::string cmd = "make -s -C " + kvtest::shellQuote(kExamples.string()) +
                          " run BUILD=" + kvtest::shellQuote(KV_BUILD_DIR) +
                          " OUT=" + kvtest::shellQuote(out.string()) + " > " +
                          kvtest::shellQuote((out / "make.log").string()) + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << kvtest::readFile(out / "make.log");
  const std::string log = kvtest::readFile(out / "make.log");
  for (const char* file :
       {"flat-week/report.txt", "flat-week/hourly.csv", "flat-week/period.csv", "flat-week/map.svg",
        "complex-terrain/report.txt", "complex-terrain/period.csv", "complex-terrain/map.svg",
        "valley-screening/report.txt", "cards-day/report.txt"}) {
    SCOPED_TRACE(file);
    const std::string text = kvtest::readFile(out / file);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(log.find((out / file).string()), std::string::npos) << log;
    if (fs::path(file).filename() == "report.txt") {
      EXPECT_EQ(text.substr(text.size() - 28), "Stop - Program terminated.\r\n");
    }
  }
  // 168 hours of the week, one header line; the columns are day, hour and the 147 receptors.
  const std::string csv = kvtest::readFile(out / "flat-week" / "hourly.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 169);
  EXPECT_EQ(csv.substr(0, csv.find('\n')).find("day,hour,R1,R2,"), 0u);
  EXPECT_NE(csv.find(",R147\n"), std::string::npos);
  EXPECT_NE(kvtest::readFile(out / "flat-week" / "map.svg").find("<svg"), std::string::npos);
}

}  // namespace
