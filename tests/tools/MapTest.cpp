// kestravon-map, run end to end; the SVG is parsed as XML by a separate reader so that a map a
// browser would refuse fails here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/Browser.h"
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

// Values in micrograms per cubic metre, three significant digits ("7.40"). Receptor 1 has 12.3
// and 2.5 in its two hours, receptor 2 has 0 and 1, receptor 3 is not evaluated. The highest value
// is marked and labelled "max"; the other receptors (unnamed: there is no deck) are dots without
// text. The colour scale has one band per level, the levels 1, 2 and 5 times the powers of ten
// below the highest value and not below the lowest positive one; the field's lowest value is a
// level, so no band lies below it (three receptors make one triangle at most: with one of them not
// evaluated, no band is filled, but the scale is drawn).
TEST_F(MapTest, SelectedValuesAreDrawnAndLabelled) {
  const std::string title = "TEST RUN OF THE DUMP & MAP";
  const Selection cases[] = {
      {{},
       {title, "AVERAGE OF 2 HOURLY VALUES (PERIOD OF RECORD), \u00b5g/m\u00b3", "receptor",
        "receptor", "notevaluated", "max 7.40", "scale \u2265 5", "scale 2 \u2013 5",
        "scale 1 \u2013 2", "scale 0.5 \u2013 1"}},
      {{"--value", "max"},
       {title, "HIGHEST HOURLY VALUE OF 2 HOURS, \u00b5g/m\u00b3", "receptor", "receptor",
        "notevaluated", "max 12.3", "scale \u2265 10", "scale 5 \u2013 10", "scale 2 \u2013 5",
        "scale 1 \u2013 2"}},
      {{"--value", "period", "2", "--levels", "0.5,2"},
       {title, "HOUR 2: DAY 5 HOUR 2, \u00b5g/m\u00b3", "receptor", "receptor", "notevaluated",
        "max 2.50", "scale \u2265 2", "scale 0.5 \u2013 2"}},
      // A limit of 8: its fractions 0.8, 2, 4, 6 and 8 and 150 % (12, below the highest 12.3),
      // each band with its share of the limit; the lowest value (1) lies above the first level.
      {{"--value", "max", "--limit", "8"},
       {title, "HIGHEST HOURLY VALUE OF 2 HOURS, \u00b5g/m\u00b3", "receptor", "receptor",
        "notevaluated", "max 12.3", "scale \u2265 12 (150 %)", "scale 8 \u2013 12 (100\u2013150 %)",
        "scale 6 \u2013 8 (75\u2013100 %)", "scale 4 \u2013 6 (50\u201375 %)",
        "scale 2 \u2013 4 (25\u201350 %)", "scale 0.8 \u2013 2 (10\u201325 %)"}},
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
  // Mean of the three periods: (45 + 375 + 3) / 3 = 141.
  r = map({period.string(), svg.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  got = elements();
  EXPECT_EQ(got[1], "AVERAGE OF 3 8-HOUR PERIODS (PERIOD OF RECORD), \u00b5g/m\u00b3");
  EXPECT_EQ(got[4], "max 141");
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

// A crowded map in a real browser: a grid of unnamed receptors with a hole in its middle, the
// peak in a corner, and five named receptors with names of the full eight letters a few tens of
// metres apart right at the peak. The text boxes Chromium lays out say whether the maximum's
// label is there, every named receptor is labelled (by its name beside it, or by its number
// there and its name in the legend) and no two labels overlap.
TEST_F(MapTest, CrowdedCornerPeakKeepsEveryLabelApart) {
  if (!fs::exists(kvtest::kChromium)) GTEST_SKIP() << "no Chromium at " << kvtest::kChromium;
  std::vector<float> XR, YR, ug;
  std::string cards;
  auto add = [&](const char* name, float x, float y) {
    char card[96];
    std::snprintf(card, sizeof card, "%-8s%10.3f%10.3f%10.1f%10.1f\n", name, x, y, 0.0, 0.0);
    cards += card;
    XR.push_back(x);
    YR.push_back(y);
    // The peak at the north-east corner (11, 11), falling off over about 3 km.
    ug.push_back(static_cast<float>(100.0 * std::exp(-std::hypot(11.0 - x, 11.0 - y) / 3.0)));
  };
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 12; ++j) {
      if (i >= 4 && i < 8 && j >= 4 && j < 8) continue;  // the hole
      add("", static_cast<float>(i), static_cast<float>(j));
    }
  }
  const std::vector<std::string> named = {"HOSPITAL", "SCHOOL N", "SCHOOL S", "CHURCHYD",
                                          "CLINIC E"};
  const float at[][2] = {
      {10.95f, 10.9f}, {10.9f, 10.97f}, {10.85f, 10.85f}, {10.97f, 10.8f}, {10.8f, 10.95f}};
  for (size_t k = 0; k < named.size(); ++k) add(named[k].c_str(), at[k][0], at[k][1]);
  std::vector<float> grams;
  for (float v : ug) grams.push_back(v * 1e-6f);
  kvtest::writeConcentrationFile(hourly, 1, 24, {"CROWDED CORNER"}, XR, YR, {{5, 1, grams}});
  kvtest::writeFile(dir / "deck.txt", kvtest::deckWithReceptors(cards));
  const auto r = map({"--deck", (dir / "deck.txt").string(), "--value", "period", "1", "--no-png",
                      hourly.string(), svg.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The map inline in a page whose script writes each label's box into the page.
  const fs::path page = dir / "boxes.html";
  kvtest::writeFile(
      page,
      "<!DOCTYPE html><html><body>" + kvtest::readFile(svg).substr(39) +
          "<pre id=\"boxes\"></pre><script>\n"
          "const out = [];\n"
          "for (const t of document.querySelectorAll('svg text')) {\n"
          "  const c = t.getAttribute('class') || '';\n"
          "  if (!/^(maxlabel|receptorname|receptornamekey|sourcename|sourcenamekey|keylist)$/"
          ".test(c)) continue;\n"
          "  const b = t.getBBox();\n"
          "  out.push([c, t.textContent, b.x, b.y, b.width, b.height].join('|'));\n"
          "}\n"
          "document.getElementById('boxes').textContent = out.join('\\n');\n"
          "</script></body></html>\n");
  const kvtest::Browser b = kvtest::chromium(dir, "--dump-dom", page);
  ASSERT_EQ(b.status, 0) << b.log;
  EXPECT_TRUE(kvtest::consoleLines(b.log).empty()) << b.log;
  const std::string open = "<pre id=\"boxes\">";
  const size_t from = b.out.find(open), to = b.out.find("</pre>");
  ASSERT_NE(from, std::string::npos);
  std::istringstream in(b.out.substr(from + open.size(), to - from - open.size()));
  struct Box {
    std::string cls, text;
    double x, y, w, h;
  };
  std::vector<Box> boxes;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream parts(line);
    for (std::string p; std::getline(parts, p, '|');) f.push_back(p);
    ASSERT_EQ(f.size(), 6u) << line;
    boxes.push_back(
        {f[0], f[1], std::stod(f[2]), std::stod(f[3]), std::stod(f[4]), std::stod(f[5])});
  }
  // The maximum: the corner receptor (11, 11), 100 ug/m3.
  size_t maxLabels = 0;
  for (const auto& x : boxes) maxLabels += x.cls == "maxlabel" && x.text == "max 100" ? 1 : 0;
  EXPECT_EQ(maxLabels, 1u);
  // Each named receptor by its name on the map, or its number on the map and in the legend.
  for (size_t k = 0; k < named.size(); ++k) {
    SCOPED_TRACE(named[k]);
    const std::string key = "R" + std::to_string(XR.size() - named.size() + k + 1);
    bool byName = false, byKey = false, listed = false;
    for (const auto& x : boxes) {
      byName = byName || (x.cls == "receptorname" && x.text.rfind(named[k] + " ", 0) == 0);
      byKey = byKey || (x.cls == "receptornamekey" && x.text == key);
      listed = listed || (x.cls == "keylist" && x.text.rfind(key + " " + named[k], 0) == 0);
    }
    EXPECT_TRUE(byName || (byKey && listed)) << b.out.substr(from, to - from);
  }
  size_t onMap = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (boxes[i].cls == "keylist") continue;
    ++onMap;
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      if (boxes[j].cls == "keylist") continue;
      const Box &p = boxes[i], &q = boxes[j];
      const bool overlap = p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h;
      EXPECT_FALSE(overlap) << p.text << " and " << q.text;
    }
  }
  EXPECT_GE(onMap, named.size() + 1);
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
      {{"--limit", "0", h, out}, 2, "the limit must be a positive number"},
      {{"--limit", "5", "--levels", "1,2", h, out}, 2, "give --levels or --limit, not both"},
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
