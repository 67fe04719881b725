// kestravon-dump, run end to end on small files written through the model's record framing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "run/Capacities.h"
#include "tools/DumpFixtures.h"

namespace {

namespace fs = std::filesystem;
using kvtest::HourValues;
using kvtest::runProgram;

constexpr float kMarker = 9.9999E30f;

// Three receptors, two hours of day 5. Receptor 3 lies above the lowest stack top and carries
// the model's marker every hour.
const std::vector<float> kXR = {1.5f, -2.25f, 0.0f};
const std::vector<float> kYR = {0.5f, 3.0f, -1.0f};
const std::vector<HourValues> kHours = {{5, 1, {1.23e-5f, 0.0f, kMarker}},
                                        {5, 2, {2.5e-6f, 1.0e-6f, kMarker}}};
const std::vector<std::string> kTitles = {"TEST RUN OF THE DUMP", "SECOND TITLE", ""};

struct DumpTest : ::testing::Test {
  fs::path dir = kvtest::scratchDir("dump");
  fs::path hourly = dir / "hourly.bin";
  void SetUp() override { kvtest::writeConcentrationFile(hourly, 2, 1, kTitles, kXR, kYR, kHours); }
  kvtest::ProgramResult dump(const std::vector<std::string>& args) {
    return runProgram("kestravon-dump", args, "", dir);
  }
};

// Micrograms are the 32-bit product with 1.0E6: 1.23E-5 (float 1.2299999980E-5) times 1.0E6
// rounds to the float nearest 12.3, whose shortest text is "12.3"; 2.5E-6 gives exactly 2.5 and
// 1.0E-6 exactly 1. The marker gives an empty cell.
TEST_F(DumpTest, HourlyWideInMicrograms) {
  const auto r = dump({"hourly", hourly.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "day,hour,R1,R2,R3\n"
            "5,1,12.3,0,\n"
            "5,2,2.5,1,\n");
  EXPECT_EQ(r.err, "");
}

// Grams are the stored floats, written with the fewest digits that read back as them.
TEST_F(DumpTest, HourlyLongInGrams) {
  const auto r = dump({"hourly", hourly.string(), "--long", "--grams"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "day,hour,receptor,x,y,concentration_g_m3\n"
            "5,1,1,1.5,0.5,1.23e-05\n"
            "5,1,2,-2.25,3,0\n"
            "5,1,3,0,-1,\n"
            "5,2,1,1.5,0.5,2.5e-06\n"
            "5,2,2,-2.25,3,1e-06\n"
            "5,2,3,0,-1,\n");
}

// A unit 13 file of two 24-hour periods. The marker reaches it divided by the period's divisor
// (9.9999E30 / 24 = 4.17E29) and still shows as not evaluated.
TEST_F(DumpTest, PeriodFileWideAndLong) {
  const fs::path period = dir / "period.bin";
  kvtest::writeConcentrationFile(
      period, 2, 24, kTitles, kXR, kYR,
      {{5, 1, {4.5e-5f, 3.75e-4f, kMarker / 24}}, {6, 1, {1.5e-7f, 0.0f, kMarker / 18}}});
  auto r = dump({"period", period.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "day,start_hour,R1,R2,R3\n"
            "5,1,45,375,\n"
            "6,1,0.15,0,\n");
  r = dump({"period", period.string(), "--long"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "day,start_hour,receptor,x,y,concentration_ug_m3\n"
            "5,1,1,1.5,0.5,45\n"
            "5,1,2,-2.25,3,375\n"
            "5,1,3,0,-1,\n"
            "6,1,1,1.5,0.5,0.15\n"
            "6,1,2,-2.25,3,0\n"
            "6,1,3,0,-1,\n");
}

// Hourly records are one hour apart, period records NAVG hours apart: asking for the wrong kind
// is refused rather than mislabelled.
TEST_F(DumpTest, WrongKindIsRefused) {
  const fs::path hours = dir / "hours24.bin";
  kvtest::writeConcentrationFile(hours, 1, 24, kTitles, kXR, kYR,
                                 {{5, 23, {1e-6f, 1e-6f, 1e-6f}},
                                  {5, 24, {1e-6f, 1e-6f, 1e-6f}},
                                  {6, 1, {1e-6f, 1e-6f, 1e-6f}}});
  const fs::path periods = dir / "periods.bin";
  kvtest::writeConcentrationFile(periods, 2, 8, kTitles, kXR, kYR,
                                 {{5, 1, {1e-6f, 1e-6f, 1e-6f}}, {5, 9, {1e-6f, 1e-6f, 1e-6f}}});
  auto r = dump({"period", hours.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("use 'hourly'"), std::string::npos) << r.err;
  r = dump({"hourly", periods.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("use 'period'"), std::string::npos) << r.err;
  EXPECT_EQ(dump({"hourly", hours.string()}).status, 0);
  EXPECT_EQ(dump({"period", periods.string()}).status, 0);
}

// Unit 10 with NREC = 3 and NPT = 4: a period receptor record (8 + 24 bytes) and a partial
// record (16 + 16 bytes) have the same length, so the second period must be told by its
// content. Partial records omit receptor 2, which the model did not evaluate.
TEST_F(DumpTest, PartialFileAcrossPeriods) {
  const fs::path partial = dir / "partial.bin";
  const std::vector<float> XR = {1, 2, 3}, YR = {4, 5, 6};
  kvtest::writePartialFile(
      partial, 2, 1,
      {{4, XR, YR, {{88, 5, 1, 1, {1e-6f, 0, 2.5e-6f, 0}}, {88, 5, 1, 3, {0, 0, 0, 4.5e-5f}}}},
       {4, XR, YR, {{88, 5, 2, 1, {1.5e-7f, 0, 0, 0}}}}});
  const auto r = dump({"partial", partial.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "year,day,hour,receptor,source,concentration_ug_m3\n"
            "88,5,1,1,1,1\n"
            "88,5,1,1,2,0\n"
            "88,5,1,1,3,2.5\n"
            "88,5,1,1,4,0\n"
            "88,5,1,3,1,0\n"
            "88,5,1,3,2,0\n"
            "88,5,1,3,3,0\n"
            "88,5,1,3,4,45\n"
            "88,5,2,1,1,0.15\n"
            "88,5,2,1,2,0\n"
            "88,5,2,1,3,0\n"
            "88,5,2,1,4,0\n");
}

// The restart record: 54740 bytes, rank fastest, then receptor, then averaging time.
TEST_F(DumpTest, RestartRecordInLongForm) {
  std::vector<float> PORSUM(180, 0.0f);
  PORSUM[1] = 4.5e-5f;  // receptor 2
  auto HI5V = std::make_unique<kv::Table3<float, 5, 180, 5>>();
  auto HI5D = std::make_unique<kv::Table3<int32_t, 5, 180, 5>>();
  auto HI5H = std::make_unique<kv::Table3<int32_t, 5, 180, 5>>();
  (*HI5V)(2, 3, 4) = 3.75e-4f;  // second highest 24-hour value at receptor 3
  (*HI5D)(2, 3, 4) = 17;
  (*HI5H)(2, 3, 4) = 124;  // hour 24 with the calm mark
  (*HI5V)(1, 180, 5) = 1.0e-6f;
  (*HI5D)(1, 180, 5) = 31;
  (*HI5H)(1, 180, 5) = 12;
  kv::RecordBuffer rec;
  rec.put(int32_t{31});
  rec.put(std::span<const float>(PORSUM));
  rec.put(int32_t{744});
  rec.put(1.0f);
  rec.put(1.0f);
  rec.put(std::span<const float>(HI5V->a));
  rec.put(int32_t{7});
  rec.put(std::span<const int32_t>(HI5D->a));
  rec.put(std::span<const int32_t>(HI5H->a));
  ASSERT_EQ(rec.size(), 54740u);
  const fs::path restart = dir / "restart.bin";
  {
    kv::RecordFile f;
    f.openWrite(restart.string(), 14);
    f.write(rec);
    f.close();  // unit 14 gets no end mark
  }
  const auto r = dump({"restart", restart.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Header, five scalars, 180 sums, 5 x 180 x 5 high-five entries.
  ASSERT_EQ(lines.size(), 1u + 5 + 180 + 4500);
  EXPECT_EQ(lines[0], "item,slot,receptor,rank,value,day,hour,calm");
  EXPECT_EQ(lines[1], "IDAY,,,,31,,,");
  EXPECT_EQ(lines[2], "NHRS,,,,744,,,");
  EXPECT_EQ(lines[3], "STDAY,,,,1,,,");
  EXPECT_EQ(lines[4], "STHR,,,,1,,,");
  EXPECT_EQ(lines[5], "NCALMR,,,,7,,,");
  EXPECT_EQ(lines[6], "PORSUM,,1,,0,,,");
  EXPECT_EQ(lines[7], "PORSUM,,2,,45,,,");
  // Slot 4, receptor 3, rank 2: line 1 + 5 + 180 + 900 x 3 + 5 x 2 + 2.
  EXPECT_EQ(lines[186 + 2700 + 10 + 1], "HI5,4,3,2,375,17,24,1");
  EXPECT_EQ(lines.back(), "HI5,5,180,5,0,0,0,0");
  EXPECT_EQ(lines[lines.size() - 5], "HI5,5,180,1,1,31,12,0");
}

struct Damage {
  const char* name;
  const char* kind;
  int cutTo;               // file length after the cut, or -1
  int patchAt, patchByte;  // one byte replaced, or -1
  const char* message;     // expected in the diagnostic
};

// The hourly file: 0x4B (1 byte), header 130 + 122 bytes (offsets 1-252), receptor record
// 1 + 28 + 1 (253-282), hourly records 22 bytes each (283-304, 305-326), end mark at 327.
const Damage kDamage[] = {
    {"cut inside record 3", "hourly", 300, -1, 0, "record 3 (hourly record"},
    {"end mark missing", "hourly", 327, -1, 0, "after record 4: the end-of-file mark is missing"},
    {"trailing length of record 3", "hourly", -1, 304, 19, "record 3 (hourly record"},
    {"cut inside the header", "hourly", 100, -1, 0, "record 1 (file header"},
    {"cut inside the receptor record", "period", 270, -1, 0, "record 2 (receptor record"},
    {"empty file", "partial", 0, -1, 0, "cannot be read as a record file"},
    {"restart too short", "restart", -1, -1, 0, "record 1 (restart record of 54740 bytes"},
};

TEST_F(DumpTest, DamagedFilesGiveNoCsv) {
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.name);
    std::string bytes = kvtest::fileBytes(hourly);
    ASSERT_EQ(bytes.size(), 328u);
    if (d.cutTo >= 0) bytes.resize(static_cast<size_t>(d.cutTo));
    if (d.patchAt >= 0) bytes[static_cast<size_t>(d.patchAt)] = static_cast<char>(d.patchByte);
    const fs::path bad = dir / "bad.bin";
    kvtest::writeFile(bad, bytes);
    const auto r = dump({d.kind, bad.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(d.message), std::string::npos) << r.err;
  }
}

// A record of the right framing but the wrong length for the receptor count.
TEST_F(DumpTest, RecordOfWrongLength) {
  const fs::path bad = dir / "short.bin";
  kvtest::writeConcentrationFile(bad, 2, 1, kTitles, kXR, kYR,
                                 {{5, 1, {1e-6f, 1e-6f, 1e-6f}}, {5, 2, {1e-6f, 1e-6f}}});
  const auto r = dump({"hourly", bad.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("record 4 (hourly record: JDAY, IHR and 3 concentrations expected): it "
                       "holds 16 bytes instead of 20"),
            std::string::npos)
      << r.err;
}

struct BadArgs {
  std::vector<std::string> args;
  const char* message;
};

TEST_F(DumpTest, BadArgumentsGiveUsageAndStatus2) {
  const BadArgs cases[] = {
      {{}, "no file kind given"},
      {{"hourly"}, "no file given"},
      {{"daily", "x.bin"}, "unknown file kind daily"},
      {{"hourly", "a.bin", "b.bin"}, "more than one file given"},
      {{"partial", "a.bin", "--long"}, "--long is for hourly and period files"},
      {{"hourly", "a.bin", "--deck"}, "--deck needs the name of the card deck"},
      {{"hourly", "a.bin", "--deck", "d.txt"}, "--deck is for plot files"},
      {{"hourly", "a.bin", "--wide"}, "unknown option --wide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto r = dump(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: kestravon-dump"), std::string::npos);
  }
}

TEST_F(DumpTest, HelpAndMissingFile) {
  auto r = dump({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: kestravon-dump hourly|period|partial|restart|plot FILE", 0), 0u);
  EXPECT_NE(r.out.find("empty cell"), std::string::npos);
  r = dump({"hourly", (dir / "none.bin").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("none.bin"), std::string::npos);
}

// The plot file of an hourly file: the mean of the two hours at each receptor. Receptor 1:
// (1.23E-5 + 2.5E-6) / 2 = 7.4E-6 g/m3 = 7.40000 micrograms in F13.5; receptor 2: 0.50000;
// receptor 3 not evaluated: -999.00000. Lines laid out by (3(1X,F13.5),1X,F8.2,2X,I6,2X,A8).
TEST_F(DumpTest, PlotOfHourlyFile) {
  const auto r = dump({"plot", hourly.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "* KESTRAVON 0.1.0 PLOT FILE OF PERIOD-OF-RECORD AVERAGE CONCENTRATIONS\n"
            "* TITLE: TEST RUN OF THE DUMP\n"
            "* TITLE: SECOND TITLE\n"
            "* TITLE: \n"
            "*         AVERAGING TIME: 2 HOURS (THE MEAN OF ALL HOURLY VALUES)\n"
            "*         FOR A TOTAL OF 3 RECEPTORS.\n"
            "*         CONCENTRATIONS IN MICROGRAMS/M**3; -999.00000 MARKS A RECEPTOR NOT "
            "EVALUATED; ZELEV IN METRES\n"
            "*         FORMAT: (3(1X,F13.5),1X,F8.2,2X,I6,2X,A8)\n"
            "*            X             Y  AVERAGE CONC    ZELEV  AVEHRS  DATE\n"
            "* ____________  ____________  ____________  _______   _____  ________\n"
            "       1.50000       0.50000       7.40000     0.00       2       POR\n"
            "      -2.25000       3.00000       0.50000     0.00       2       POR\n"
            "       0.00000      -1.00000    -999.00000     0.00       2       POR\n");
}

// Read by the column widths the FORMAT line gives, every field of a period plot line is where
// the header says: X 2-14, Y 16-28, concentration 30-42, elevation 44-51, hours 54-59, date
// 62-69.
TEST_F(DumpTest, PlotOfPeriodFileFollowsItsFormat) {
  const fs::path period = dir / "period.bin";
  kvtest::writeConcentrationFile(
      period, 2, 24, kTitles, kXR, kYR,
      {{5, 7, {4.5e-5f, 3.75e-4f, kMarker / 24}}, {6, 7, {1.5e-7f, 0.0f, kMarker / 18}}});
  const auto r = dump({"plot", period.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::vector<std::string> data;
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] != '*') data.push_back(l);
  }
  ASSERT_EQ(data.size(), 6u);
  EXPECT_NE(r.out.find("*         AVERAGING TIME: 24 HOURS, 2 PERIODS\n"), std::string::npos);
  struct Expected {
    double x, y, c;
    const char* date;
  };
  const Expected want[] = {{1.5, 0.5, 45, "D005H07"}, {-2.25, 3, 375, "D005H07"},
                           {0, -1, -999, "D005H07"},  {1.5, 0.5, 0.15, "D006H07"},
                           {-2.25, 3, 0, "D006H07"},  {0, -1, -999, "D006H07"}};
  for (size_t k = 0; k < data.size(); ++k) {
    SCOPED_TRACE(data[k]);
    ASSERT_EQ(data[k].size(), 69u);
    EXPECT_DOUBLE_EQ(std::stod(data[k].substr(1, 13)), want[k].x);
    EXPECT_DOUBLE_EQ(std::stod(data[k].substr(15, 13)), want[k].y);
    EXPECT_NEAR(std::stod(data[k].substr(29, 13)), want[k].c, 5e-6);
    EXPECT_DOUBLE_EQ(std::stod(data[k].substr(43, 8)), 0.0);
    EXPECT_EQ(std::stoi(data[k].substr(53, 6)), 24);
    EXPECT_EQ(data[k].substr(61, 8), std::string(" ") + want[k].date);
  }
}

}  // namespace

namespace {

// With the deck, the elevation column carries each receptor's ground elevation in metres:
// 100 ft x 0.3048 = 30.48 m, 0, 250 ft x 0.3048 = 76.20 m, in F8.2.
TEST_F(DumpTest, PlotTakesElevationsFromTheDeck) {
  kvtest::writeFile(dir / "deck.txt", kvtest::deckWithReceptors(kvtest::kReceptorCards));
  const auto r = dump({"plot", hourly.string(), "--deck", (dir / "deck.txt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("       1.50000       0.50000       7.40000    30.48       2       POR\n"
                       "      -2.25000       3.00000       0.50000     0.00       2       POR\n"
                       "       0.00000      -1.00000    -999.00000    76.20       2       POR\n"),
            std::string::npos)
      << r.out;
}

struct BadDeck {
  const char* name;
  std::string receptorCards;
  bool endCard;
  const char* message;
};

TEST_F(DumpTest, DeckThatDoesNotFitTheFile) {
  const BadDeck cases[] = {
      {"one receptor", "NEAR         1.500     0.500       0.0     100.0\n", true,
       "has 1 receptors, the file"},
      {"a receptor moved",
       "NEAR         1.500     0.500       0.0     100.0\n"
       "FAR WEST    -2.250     3.100       0.0       0.0\n"
       "HILL         0.000    -1.000       0.0     250.0\n",
       true, "receptor 2 of the deck"},
      {"no receptor at all", "", true, "could not be read: NO RECEPTORS HAVE BEEN CHOSEN"},
      {"deck ends before ENDR", "NEAR         1.500     0.500       0.0     100.0\n", false,
       "could not be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string deck = kvtest::deckWithReceptors(c.receptorCards);
    if (!c.endCard) deck.resize(deck.size() - 5);  // drop "ENDR\n"
    kvtest::writeFile(dir / "deck.txt", deck);
    const auto r = dump({"plot", hourly.string(), "--deck", (dir / "deck.txt").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
