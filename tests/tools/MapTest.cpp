// kestravon-map, run end to end; the SVG is parsed as XML by a separate reader so that a map a
// browser would refuse fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tools/DumpFixtures.h"

namespace {

namespace fs = std::filesystem;
using kvtest::runProgram;

constexpr float kMarker = 9.9999E30f;

// Prints, one per line: the title, the subtitle, then "receptor" or "notevaluated" per receptor
// circle, "max <text>" for the label of the highest value, "value <text>" per value label,
// "source <name>" per source name, "scale <text>" per band of the colour scale and "band" per
// filled band, in document order.
constexpr const char* kReader = R"(import sys, xml.etree.ElementTree as E
S = '{http://www.w3.org/2000/svg}'
root = E.parse(sys.argv[1]).getroot()
assert root.tag == S + 'svg'
for e in root.iter():
    cls = e.get('class', '')
    if cls in ('title', 'subtitle'):
        print(e.text)
    elif e.tag == S + 'circle' and cls.startswith('receptor'):
        print('notevaluated' if 'notevaluated' in cls else 'receptor')
    elif cls == 'maxlabel':
        print(e.text)
    elif cls in ('value', 'sourcename', 'scale'):
        print({'value': 'value', 'sourcename': 'source', 'scale': 'scale'}[cls], e.text)
    elif e.tag == S + 'path' and cls == 'source':
        print('triangle')
)";

struct MapTest : ::testing::Test {
  fs::path dir = kvtest::scratchDir("map");
  fs::path hourly = dir / "hourly.bin";
  fs::path svg = dir / "map.svg";
  void SetUp() override {
    kvtest::writeConcentrationFile(
        hourly, 2, 1, {"TEST RUN OF THE DUMP & MAP"}, {1.5f, -2.25f, 0.0f}, {0.5f, 3.0f, -1.0f},
        {{5, 1, {1.23e-5f, 0.0f, kMarker}}, {5, 2, {2.5e-6f, 1.0e-6f, kMarker}}});
    kvtest::writeFile(dir / "reader.py", kReader);
  }
  kvtest::ProgramResult map(const std::vector<std::string>& args) {
    return runProgram("kestravon-map", args, "", dir);
  }
  // The summary lines of the drawn map; fails the test when the SVG is not well-formed XML.
  std::vector<std::string> elements() {
    const std::string cmd = "python3 " + kvtest::shellQuote((dir / "reader.py").string()) + " " +
                            kvtest::shellQuote(svg.string()) + " > " +
                            kvtest::shellQuote((dir / "summary.txt").string()) + " 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << kvtest::readFile(dir / "summary.txt");
    std::istringstream in(kvtest::readFile(dir / "summary.txt"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

struct Selection {
  std::vector<std::string> args;
  std::vector<std::string> want;
};

// Values in micrograms per cubic metre, four significant digits. Receptor 1 has 12.3 and 2.5 in
// its two hours, receptor 2 has 0 and 1, receptor 3 is not evaluated. The highest value is marked
// and labelled "max", the others beside their receptors; the colour scale has one band per
// level, the levels 1, 2 and 5 times the powers of ten below the highest value and not below the
// lowest positive one (three receptors make one triangle at most: with one of them not evaluated,
// no band is filled, but the scale is drawn).
TEST_F(MapTest, SelectedValuesAreDrawnAndLabelled) {
  const std::string title = "TEST RUN OF THE DUMP & MAP";
  const Selection cases[] = {
      {{},
       {title, "AVERAGE OF 2 HOURLY VALUES (PERIOD OF RECORD), \u00b5g/m\u00b3", "receptor",
        "receptor", "notevaluated", "max 7.4", "value 0.5", "value n/e", "scale \u2265 5",
        "scale 2 \u2013 5", "scale 1 \u2013 2", "scale 0.5 \u2013 1"}},
      {{"--value", "max"},
       {title, "HIGHEST HOURLY VALUE OF 2 HOURS, \u00b5g/m\u00b3", "receptor", "receptor",
        "notevaluated", "max 12.3", "value 1", "value n/e", "scale \u2265 10", "scale 5 \u2013 10",
        "scale 2 \u2013 5", "scale 1 \u2013 2"}},
      {{"--value", "period", "2", "--levels", "0.5,2"},
       {title, "HOUR 2: DAY 5 HOUR 2, \u00b5g/m\u00b3", "receptor", "receptor", "notevaluated",
        "max 2.5", "value 1", "value n/e", "scale \u2265 2", "scale 0.5 \u2013 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want[1]);
    std::vector<std::string> args = c.args;
    args.push_back("--no-png");
    args.push_back(hourly.string());
    args.push_back(svg.string());
    const auto r = map(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(elements(), c.want);
  }
}

// A unit 13 file of three 8-hour periods is told from its hours (8 apart).
TEST_F(MapTest, PeriodFileIsRecognised) {
  const fs::path period = dir / "period.bin";
  kvtest::writeConcentrationFile(
      period, 3, 8, {"PERIODS"}, {0.0f, 1.0f}, {0.0f, 1.0f},
      {{5, 1, {4.5e-5f, 0.0f}}, {5, 9, {3.75e-4f, 1.0e-6f}}, {5, 17, {3.0e-6f, 2.5e-6f}}});
  auto r = map({"--value", "period", "2", period.string(), svg.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  auto got = elements();
  ASSERT_GE(got.size(), 6u);
  EXPECT_EQ(got[1], "PERIOD 2: 8-HOUR AVERAGE, DAY 5 START HOUR 9, \u00b5g/m\u00b3");
  EXPECT_EQ(got[4], "max 375");
  EXPECT_EQ(got[5], "value 1");
  // Mean of the three periods: (45 + 375 + 3) / 3 = 141 and (0 + 1 + 2.5) / 3 = 1.167.
  r = map({period.string(), svg.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  got = elements();
  EXPECT_EQ(got[1], "AVERAGE OF 3 8-HOUR PERIODS (PERIOD OF RECORD), \u00b5g/m\u00b3");
  EXPECT_EQ(got[4], "max 141");
  EXPECT_EQ(got[5], "value 1.167");
  // Told it is hourly, the map refuses rather than mislabel it.
  r = map({"--kind", "hourly", period.string(), svg.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a period file, not hourly"), std::string::npos) << r.err;
}

TEST_F(MapTest, DeckMarksTheSources) {
  kvtest::writeFile(dir / "deck.txt", kvtest::deckWithReceptors(kvtest::kReceptorCards));
  const auto r = map({"--deck", (dir / "deck.txt").string(), hourly.string(), svg.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> sources;
  for (const auto& l : elements()) {
    if (l == "triangle" || l.rfind("source ", 0) == 0) sources.push_back(l);
  }
  // The symbols first, then each name where it meets no symbol and no other name.
  EXPECT_EQ(sources, (std::vector<std::string>{"triangle", "triangle", "source STACK NORTH",
                                               "source STACK WEST"}));
}

struct Refusal {
  std::vector<std::string> args;
  int status;
  const char* message;
};

TEST_F(MapTest, BadInputWritesNoMap) {
  std::string bytes = kvtest::fileBytes(hourly);
  bytes.resize(bytes.size() - 10);
  kvtest::writeFile(dir / "cut.bin", bytes);
  const std::string h = hourly.string(), out = svg.string();
  const Refusal cases[] = {
      {{h}, 2, "a concentration file and the SVG file to write are needed"},
      {{h, out, "extra"}, 2, "more than two file names given"},
      {{"--value", "mean", h, out}, 2, "unknown value mean"},
      {{"--value", "period", "0", h, out}, 2, "must be a whole number from 1"},
      {{"--kind", "daily", h, out}, 2, "unknown kind daily"},
      {{"--levels", "2,1", h, out}, 2, "positive numbers in ascending order"},
      {{"--levels", "x", h, out}, 2, "positive numbers in ascending order"},
      {{"--colour", h, out}, 2, "unknown option --colour"},
      {{"--value", "period", "3", h, out}, 1, "holds 2 hourly records; there is no record 3"},
      {{(dir / "cut.bin").string(), out}, 1, "record 4 (hourly record"},
      {{(dir / "none.bin").string(), out}, 1, "none.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove(svg);
    const auto r = map(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(svg));
    EXPECT_FALSE(fs::exists(out + ".part"));
  }
  const auto help = map({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: kestravon-map", 0), 0u);
}

}  // namespace
