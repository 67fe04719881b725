// The summary pages of the examples in a real browser: headless Chromium loads each page made by
// `make run`, renders it to PNG and to PDF and dumps its DOM. The page must load without a
// console message (a script error, or a fetch that the page's content policy blocks, would print
// one), and every design value it shows must be the value of kestravon-stats' CSV for the same
// receptor, statistic and averaging time, shown to three significant digits.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/Browser.h"
#include "support/PrivateDevice.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

using kvtest::Browser, kvtest::chromium, kvtest::consoleLines, kvtest::kChromium;
const char* const kExamples[] = {"flat-week", "complex-terrain",   "valley-screening",
                                 "cards-day", "observations-week", "archives-month",
                                 "large-grid"};

std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> f(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        f.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        f.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      f.emplace_back();
    } else {
      f.back() += c;
    }
  }
  return f;
}

using Key = std::tuple<std::string, std::string, std::string, std::string>;

// receptor, statistic, window, averaging hours -> value, from the statistics CSV.
std::map<Key, std::string> csvValues(const std::string& csv) {
  std::map<Key, std::string> v;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const auto f = csvFields(line);
    if (f.size() < 9) continue;
    v[{f[0], f[5], f[6], f[7]}] = f[8];
  }
  return v;
}

struct SummaryPages : ::testing::Test {
  static fs::path out;
  static void SetUpTestSuite() {
    out = kvtest::scratchDir("summary-pages");
    const kvtest::PrivateDevice null(kvtest::Device::kNull);
    const std::string cmd = "make -s -C " +
                            kvtest::shellQuote(std::string(KV_SOURCE_DIR) + "/examples") +
                            " run BUILD=" + kvtest::shellQuote(KV_BUILD_DIR) +
                            " OUT=" + kvtest::shellQuote(out.string()) + " > " +
                            kvtest::shellQuote(null.path().string()) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  void SetUp() override {
    if (!fs::exists(kChromium)) GTEST_SKIP() << "no Chromium at " << kChromium;
  }
};
fs::path SummaryPages::out;

// The detection itself: a page with a script error and a blocked fetch shows both.
TEST_F(SummaryPages, ConsoleMessagesAreSeen) {
  const fs::path bad = out / "bad.html";
  kvtest::writeFile(bad,
                    "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" "
                    "content=\"default-src 'none'; script-src 'unsafe-inline'\"></head><body>"
                    "<img src=\"http://example.invalid/x.png\"><script>undefinedFn();</script>"
                    "</body></html>");
  const Browser b = chromium(out, "--dump-dom", bad);
  EXPECT_EQ(consoleLines(b.log).size(), 2u) << b.log;
}

TEST_F(SummaryPages, EveryExampleRendersCleanAndShowsTheStatistics) {
  for (const char* ex : kExamples) {
    SCOPED_TRACE(ex);
    const fs::path dir = out / ex;
    const fs::path page = dir / "summary.html";
    ASSERT_TRUE(fs::exists(page));
    const std::string html = kvtest::readFile(page);
    EXPECT_EQ(html.find("<script"), std::string::npos) << "the page needs no script";

    const fs::path shot = dir / "summary.png";
    const Browser s = chromium(dir, "--screenshot=" + kvtest::shellQuote(shot.string()), page);
    EXPECT_EQ(s.status, 0) << s.log;
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_GT(fs::file_size(shot), 20000u) << "a blank screenshot";
    EXPECT_TRUE(consoleLines(s.log).empty()) << consoleLines(s.log).front();

    const fs::path pdf = dir / "summary.pdf";
    const Browser p = chromium(dir, "--print-to-pdf=" + kvtest::shellQuote(pdf.string()), page);
    EXPECT_EQ(p.status, 0) << p.log;
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(kvtest::readFile(pdf).rfind("%PDF-", 0), 0u);
    EXPECT_TRUE(consoleLines(p.log).empty()) << p.log;

    const Browser d = chromium(dir, "--dump-dom", page);
    EXPECT_EQ(d.status, 0);
    EXPECT_TRUE(consoleLines(d.log).empty()) << d.log;
    const auto csv = csvValues(kvtest::readFile(dir / "stats.csv"));
    const std::regex cellRe(
        "<td class=\"num value\" data-receptor=\"(\\d+)\" data-statistic=\"([^\"]+)\" "
        "data-window=\"([^\"]+)\" data-hours=\"(\\d+)\" data-value=\"([^\"]*)\">([^<]*)</td>");
    int cells = 0;
    for (auto it = std::sregex_iterator(d.out.begin(), d.out.end(), cellRe);
         it != std::sregex_iterator(); ++it) {
      const auto& m = *it;
      const Key key{m[1], m[2], m[3], m[4]};
      SCOPED_TRACE("receptor " + m[1].str() + " " + m[2].str() + " " + m[4].str() + " hours");
      ASSERT_EQ(csv.count(key), 1u);
      EXPECT_EQ(m[5].str(), csv.at(key));
      // Shown to three significant digits: within half a unit of the third digit.
      const double whole = std::stod(m[5].str()), shown = std::stod(m[6].str());
      const double unit =
          whole == 0 ? 0 : std::pow(10.0, std::floor(std::log10(std::fabs(whole))) - 2);
      EXPECT_LE(std::fabs(shown - whole), 0.5 * unit + 1e-12) << m[6].str();
      ++cells;
    }
    // Highest and second-highest per averaging time (valley: 24 hours only), the period mean.
    EXPECT_GE(cells, std::string(ex) == "valley-screening" ? 2 : 9);
    // Three maps, or one in valley mode (no period mean, no 1-hour values there).
    const size_t maps = std::string(ex) == "valley-screening" ? 1 : 3;
    size_t found = 0;
    for (size_t at = d.out.find("class=\"map\""); at != std::string::npos;
         at = d.out.find("class=\"map\"", at + 1)) {
      ++found;
    }
    EXPECT_EQ(found, maps);
    EXPECT_NE(d.out.find("class=\"windrose\""), std::string::npos);
  }
}

}  // namespace

namespace {

// The first match's group 1 in `text`, empty when there is none.
std::string firstMatch(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

// --pdf: the page printed on A4, a page break between sections, the footer on every page.
TEST_F(SummaryPages, PdfIsA4WithTheRunningFooter) {
  const fs::path dir = out / "flat-week";
  const auto r = kvtest::runProgram(
      "kestravon-summary",
      {"--dir", ".", "--site", std::string(KV_SOURCE_DIR) + "/examples/flat-week/run.toml",
       "--rank", "4", "--percentile", "99", "--threshold", "196", "--out", "ranked.html", "--pdf",
       "ranked.pdf"},
      "", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pdf = kvtest::readFile(dir / "ranked.pdf");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_FALSE(fs::exists(dir / "ranked.pdf.part"));
  // A4 is 595.28 x 841.89 points; Chromium writes its page boxes to two decimals.
  const std::regex box("/MediaBox \\[0 0 (59[45]\\.\\d+) (84[12]\\.\\d+)\\]");
  EXPECT_TRUE(std::regex_search(pdf, box)) << "no A4 page box";
  // The options asked for are shown: rank 4, the 99th percentile, the count over 196.
  const std::string html = kvtest::readFile(dir / "ranked.html");
  for (const char* s : {"data-statistic=\"rank-4\"", "data-statistic=\"daily-max-p99\"",
                        "data-statistic=\"count-over-196\"", "id=\"map-daily-max-p99\""}) {
    EXPECT_NE(html.find(s), std::string::npos) << s;
  }
  // A page in a folder whose name a URL would read otherwise ("#", "%", "?", blanks, quotes).
  const fs::path odd = out / "odd #1 %41 ?x 'y\"";
  fs::create_directories(odd);
  const auto o = kvtest::runProgram(
      "kestravon-summary",
      {"--dir", ".", "--out", (odd / "p.html").string(), "--pdf", (odd / "p.pdf").string()}, "",
      dir);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(kvtest::readFile(odd / "p.pdf").rfind("%PDF-", 0), 0u);
  if (std::system("command -v pdftotext > /dev/null 2>&1") != 0) return;
  const std::string cmd = "pdftotext -layout " + kvtest::shellQuote((dir / "ranked.pdf").string()) +
                          " " + kvtest::shellQuote((dir / "ranked.txt").string());
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string text = kvtest::readFile(dir / "ranked.txt");
  // Pages are separated by form feeds; each ends with the footer.
  std::vector<std::string> pages(1);
  for (char c : text) {
    if (c == '\f') {
      pages.emplace_back();
    } else {
      pages.back() += c;
    }
  }
  if (pages.back().find_first_not_of(" \n") == std::string::npos) pages.pop_back();
  ASSERT_GE(pages.size(), 5u);  // the sections each start a page
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_NE(pages[i].find("FLAT TERRAIN: FOUR STACKS"), std::string::npos);
    EXPECT_NE(
        pages[i].find("page " + std::to_string(i + 1) + " of " + std::to_string(pages.size())),
        std::string::npos)
        << pages[i];
  }
  EXPECT_NE(pages[0].find("Design values"), std::string::npos);
}

// The same statistic gives the same maximum on the map of the hourly file, on the summary page,
// in the GIS layer and in the statistics table, with calm processing on: the observations-week
// deck (calm processing, a week with calm hours) run with its hourly file.
TEST_F(SummaryPages, MapSummaryAndLayersGiveTheSameMaximumWithCalms) {
  const fs::path dir = out / "calm-hourly";
  fs::create_directories(dir);
  fs::copy_file(out / "observations-week" / "met.bin", dir / "met.bin",
                fs::copy_options::overwrite_existing);
  std::string deck =
      kvtest::readFile(fs::path(KV_SOURCE_DIR) / "examples/observations-week/deck.txt");
  const std::string options = "0 0 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0 0 0 0 0 0 1 0 0 1 0";
  const size_t at = deck.find(options);
  ASSERT_NE(at, std::string::npos);
  // Option 22: the hourly concentrations on unit 12 besides the periods on unit 13.
  deck.replace(at, options.size(), "0 0 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0 0 0 0 0 1 1 0 0 1 0");
  kvtest::writeFile(dir / "deck.txt", deck);
  const auto run =
      kvtest::runProgram("kestravon", {"met.bin", "hourly.bin", "period.bin"}, deck, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  kvtest::writeFile(dir / "report.txt", run.out);
  const std::vector<std::string> files = {"--deck",     "deck.txt", "--hourly",
                                          "hourly.bin", "--met",    "met.bin"};
  auto with = [&](std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const auto stats =
      kvtest::runProgram("kestravon-stats", with(files, {"--out", "stats.csv"}), "", dir);
  ASSERT_EQ(stats.status, 0) << stats.err;
  const auto page =
      kvtest::runProgram("kestravon-summary", with(files, {"--out", "s.html"}), "", dir);
  ASSERT_EQ(page.status, 0) << page.err;
  const auto gis = kvtest::runProgram(
      "kestravon-gis",
      with(files, {"--site", std::string(KV_SOURCE_DIR) + "/examples/observations-week/run.toml",
                   "--format", "geojson", "--out", "layers"}),
      "", dir);
  ASSERT_EQ(gis.status, 0) << gis.err;
  const auto map = kvtest::runProgram(
      "kestravon-map",
      {"--deck", "deck.txt", "--met", "met.bin", "--no-png", "hourly.bin", "m.svg"}, "", dir);
  ASSERT_EQ(map.status, 0) << map.err;

  // The highest period mean of the statistics table.
  double tableMax = -1;
  std::string tableText;
  for (const auto& [key, value] : csvValues(kvtest::readFile(dir / "stats.csv"))) {
    if (std::get<1>(key) != "period-mean" || value.empty()) continue;
    if (std::stod(value) > tableMax) {
      tableMax = std::stod(value);
      tableText = value;
    }
  }
  ASSERT_FALSE(tableText.empty());
  const std::string html = kvtest::readFile(dir / "s.html");
  const std::string pageMax =
      firstMatch(html,
                 "data-statistic=\"period-mean\" data-window=\"run\" data-hours=\"\\d+\" "
                 "data-value=\"([^\"]+)\"");
  const std::string mapMax =
      firstMatch(kvtest::readFile(dir / "m.svg"), "class=\"maxlabel\" data-value=\"([^\"]+)\"");
  const std::string layerMax =
      firstMatch(kvtest::readFile(dir / "layers" / "max.geojson"),
                 "\"statistic\": \"period-mean\"[^}]*\"value\": ([-0-9.e]+)");
  EXPECT_EQ(pageMax, tableText);
  EXPECT_EQ(mapMax, tableText);
  // The calm column says nothing of the period mean, which holds every calm hour by its nature.
  EXPECT_NE(html.find("<th>Calm hour in it</th>"), std::string::npos);
  const std::string periodCalm =
      firstMatch(html,
                 "data-statistic=\"period-mean\" data-window=\"run\" data-hours=\"\\d+\" "
                 "data-value=\"[^\"]+\">[^<]*</td><td "
                 "class=\"name\">[^<]*</td><td>[^<]*</td>(<td>[^<]*</td>)");
  EXPECT_EQ(periodCalm, "<td></td>");
  EXPECT_NE(html.find("<td>yes</td>"), std::string::npos)
      << "no calm block value: the case is not tested";
  ASSERT_FALSE(layerMax.empty());
  EXPECT_EQ(static_cast<float>(std::stod(layerMax)), static_cast<float>(tableMax));
  // The week has calm hours: the plain mean of the hourly values is another number.
  const auto plain =
      kvtest::runProgram("kestravon-map", {"--no-png", "hourly.bin", "plain.svg"}, "", dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(
      firstMatch(kvtest::readFile(dir / "plain.svg"), "class=\"maxlabel\" data-value=\"([^\"]+)\""),
      tableText);
  // Without the met file the calm hours are unknown, and the period file's mean is not the run's.
  const auto noMet = kvtest::runProgram(
      "kestravon-map", {"--deck", "deck.txt", "--no-png", "hourly.bin", "x.svg"}, "", dir);
  EXPECT_EQ(noMet.status, 1);
  EXPECT_NE(noMet.err.find("calm processing"), std::string::npos) << noMet.err;
  const auto periodMean = kvtest::runProgram(
      "kestravon-map", {"--deck", "deck.txt", "--no-png", "period.bin", "x.svg"}, "", dir);
  EXPECT_EQ(periodMean.status, 1);
  EXPECT_NE(periodMean.err.find("give the run's report (--report)"), std::string::npos)
      << periodMean.err;
  // With the report the period file's map takes the report's period-of-record table, as the
  // summary of the report does.
  const auto fromReport = kvtest::runProgram(
      "kestravon-map",
      {"--deck", "deck.txt", "--report", "report.txt", "--no-png", "period.bin", "r.svg"}, "", dir);
  ASSERT_EQ(fromReport.status, 0) << fromReport.err;
  const auto reportPage = kvtest::runProgram(
      "kestravon-summary", {"--deck", "deck.txt", "--report", "report.txt", "--out", "r.html"}, "",
      dir);
  ASSERT_EQ(reportPage.status, 0) << reportPage.err;
  const std::string reportMax = firstMatch(kvtest::readFile(dir / "r.html"),
                                           "data-statistic=\"period-mean\" data-window=\"run\" "
                                           "data-hours=\"\\d+\" data-value=\"([^\"]+)\"");
  EXPECT_EQ(
      firstMatch(kvtest::readFile(dir / "r.svg"), "class=\"maxlabel\" data-value=\"([^\"]+)\""),
      reportMax);
  EXPECT_NEAR(std::stod(reportMax), tableMax, 0.005);
}

}  // namespace

namespace {

// The sources' shares name only the sources that make at least 1 % of a value, the rest as
// "other": the flat-week deck with its partial concentrations (option 21), checked against the
// shares of the statistics table (to 0.1 %).
TEST_F(SummaryPages, SharesNameTheSourcesOfOnePercentOrMore) {
  const fs::path dir = out / "shares";
  fs::create_directories(dir);
  fs::copy_file(out / "flat-week" / "met.bin", dir / "met.bin",
                fs::copy_options::overwrite_existing);
  std::string deck = kvtest::readFile(fs::path(KV_SOURCE_DIR) / "examples/flat-week/deck.txt");
  const std::string options = "0 0 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0 0 0 0 0 1 1 0 0 0 0";
  const size_t at = deck.find(options);
  ASSERT_NE(at, std::string::npos);
  deck.replace(at, options.size(), "0 0 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0 0 0 0 1 1 1 0 0 0 0");
  kvtest::writeFile(dir / "deck.txt", deck);
  const auto run = kvtest::runProgram(
      "kestravon", {"met.bin", "partial.bin", "hourly.bin", "period.bin"}, deck, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> files = {"--deck", "deck.txt", "--hourly",  "hourly.bin",
                                          "--met",  "met.bin",  "--partial", "partial.bin"};
  auto with = [&](std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  ASSERT_EQ(
      kvtest::runProgram("kestravon-stats", with(files, {"--out", "stats.csv"}), "", dir).status,
      0);
  ASSERT_EQ(
      kvtest::runProgram("kestravon-summary", with(files, {"--out", "s.html"}), "", dir).status, 0);
  // receptor, statistic, window, hours -> the table's shares ("A 58.2%; B 34.0%").
  std::map<Key, std::string> tableShares;
  std::istringstream csv(kvtest::readFile(dir / "stats.csv"));
  std::string line;
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    const auto f = csvFields(line);
    if (f.size() >= 15) tableShares[{f[0], f[5], f[6], f[7]}] = f[14];
  }
  const std::string html = kvtest::readFile(dir / "s.html");
  const std::regex rowRe(
      "data-receptor=\"(\\d+)\" data-statistic=\"([^\"]+)\" data-window=\"([^\"]+)\" "
      "data-hours=\"(\\d+)\" data-value=\"[^\"]*\">[^<]*</td><td class=\"name\">[^<]*</td><td>"
      "[^<]*</td><td>([^<]*)</td></tr>");
  const std::regex shareRe("(?:^|; )([A-Z0-9][A-Z0-9 ]*?) ([0-9.]+)%");
  int rows = 0, dropped = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), rowRe);
       it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    SCOPED_TRACE(m[2].str() + " " + m[4].str() + " hours at receptor " + m[1].str());
    const std::string shown = m[5].str();
    const std::string table = tableShares.at({m[1], m[2], m[3], m[4]});
    ++rows;
    double other = 0;
    for (auto s = std::sregex_iterator(table.begin(), table.end(), shareRe);
         s != std::sregex_iterator(); ++s) {
      const std::string source = (*s)[1].str();
      const double pct = std::stod((*s)[2].str());
      const bool named = shown.find(source + " ") != std::string::npos;
      if (pct >= 1.05) {
        EXPECT_TRUE(named) << source << " " << pct << " in " << shown;
      }
      if (pct < 0.95) {
        EXPECT_FALSE(named) << source << " " << pct << " in " << shown;
        other += pct;
        ++dropped;
      }
    }
    if (other >= 0.6) {
      EXPECT_NE(shown.find("other "), std::string::npos) << shown;
    }
  }
  EXPECT_GE(rows, 9);
  EXPECT_GT(dropped, 0) << "no source below 1 %: the case is not tested";
}

}  // namespace

namespace {

// With a standard the page answers it first: the standards' table before the design values, the
// standard's design value at each named receptor, and a map of every receptor's design value in
// the standard's unit whose bands are fractions of its limit.
TEST_F(SummaryPages, StandardsComeFirstWithTheirMap) {
  const fs::path dir = out / "flat-week";
  const auto r =
      kvtest::runProgram("kestravon-summary",
                         {"--dir", ".", "--standard", "SO2-1h", "--out", "standard.html"}, "", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = kvtest::readFile(dir / "standard.html");
  const size_t standards = html.find("<section id=\"standards\">"),
               design = html.find("<section id=\"design\">"),
               named = html.find("<section id=\"receptors\">"),
               map = html.find("id=\"map-standard-1\"");
  ASSERT_NE(standards, std::string::npos);
  ASSERT_NE(map, std::string::npos);
  EXPECT_LT(standards, design);
  EXPECT_LT(design, named);
  EXPECT_NE(html.find("<td>SO2-1h (ppb)</td>", named), std::string::npos);
  const std::string figure = html.substr(map, html.find("</figure>", map) - map);
  // The limit is 75 ppb: bands at 7.5, 18.75, 37.5, 56.25 and 75.
  for (const char* band : {">\u2265 75 (100 %)<", ">56.2 \u2013 75 (75\u2013100 %)<",
                           ">7.5 \u2013 18.8 (10\u201325 %)<", ">ppb<"}) {
    EXPECT_NE(figure.find(band), std::string::npos) << band;
  }
}

// The section of permitted rates (--limits) from the flat-week example's unit runs: every group
// of the table of kestravon-limits solve is a row of the page with its rates.
TEST_F(SummaryPages, PermittedRatesAreASectionOfThePage) {
  const fs::path dir = out / "flat-week";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"prepare", "--dir", "units", "--deck", "deck.txt", "--met", "met.bin"},
           {"run", "--dir", "units"},
           {"solve", "--dir", "units", "--standard", "SO2-1h", "--background", "5ppb", "--out",
            "limits.csv"}}) {
    const auto r = kvtest::runProgram("kestravon-limits", args, "", dir);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const auto s =
      kvtest::runProgram("kestravon-summary",
                         {"--dir", ".", "--limits", "limits.csv", "--out", "limits.html"}, "", dir);
  ASSERT_EQ(s.status, 0) << s.err;
  const fs::path page = dir / "limits.html";
  const fs::path shot = dir / "limits.png";
  const Browser b = chromium(dir, "--screenshot=" + kvtest::shellQuote(shot.string()), page);
  EXPECT_EQ(b.status, 0) << b.log;
  EXPECT_GT(fs::file_size(shot), 20000u) << "a blank screenshot";
  EXPECT_TRUE(consoleLines(b.log).empty()) << b.log;
  const Browser d = chromium(dir, "--dump-dom", page);
  ASSERT_EQ(d.status, 0);
  const size_t at = d.out.find("<section id=\"limits\">");
  ASSERT_NE(at, std::string::npos);
  const std::string section = d.out.substr(at, d.out.find("</section>", at) - at);
  std::istringstream csv(kvtest::readFile(dir / "limits.csv"));
  std::string line;
  std::getline(csv, line);
  int rows = 0;
  while (std::getline(csv, line)) {
    const auto f = csvFields(line);
    char permitted[32];
    std::snprintf(permitted, sizeof permitted, "%.3f", std::stod(f[4]));
    const std::string cells =
        "<tr><td>" + f[0] + "</td><td>" + f[1] + "</td><td>" + f[2] + "</td><td class=\"num\">";
    const size_t row = section.find(cells);
    ASSERT_NE(row, std::string::npos) << section;
    EXPECT_NE(section.substr(row, section.find("</tr>", row) - row).find(permitted),
              std::string::npos);
    ++rows;
  }
  EXPECT_EQ(rows, 4);  // the example's four stacks, each a group
  EXPECT_NE(section.find("largest rates"), std::string::npos);
}

}  // namespace
