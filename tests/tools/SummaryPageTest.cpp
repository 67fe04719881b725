// The summary pages of the examples in a real browser: headless Chromium loads each page made by
// `make run`, renders it to PNG and dumps its DOM. The page must load without a console message
// (a script error, or a fetch that the page's content policy blocks, would print one), and every
// design value it shows must be the value of kestravon-stats' CSV for the same receptor,
// statistic and averaging time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

const char* const kChromium = "/usr/bin/chromium";
const char* const kExamples[] = {"flat-week", "complex-terrain", "valley-screening", "cards-day"};

struct Browser {
  int status = -1;
  std::string out, log;
};

// Chromium in headless mode with a fresh profile; --no-sandbox only where it must (as root).
Browser chromium(const fs::path& dir, const std::string& what, const fs::path& page) {
  const fs::path profile = dir / ("profile-" + page.stem().string() + "-" + std::to_string(rand()));
  std::string cmd = std::string(kChromium) + " --headless --disable-gpu --no-first-run" +
                    " --disable-background-networking --disable-component-update --disable-sync" +
                    " --enable-logging=stderr --v=0 --window-size=1000,1400" +
                    " --user-data-dir=" + kvtest::shellQuote(profile.string());
  if (::geteuid() == 0) cmd += " --no-sandbox";
  cmd += " " + what + " " + kvtest::shellQuote("file://" + page.string());
  const fs::path out = dir / "browser.out", err = dir / "browser.err";
  cmd += " > " + kvtest::shellQuote(out.string()) + " 2> " + kvtest::shellQuote(err.string());
  Browser b;
  b.status = std::system(cmd.c_str());
  b.out = kvtest::readFile(out);
  b.log = kvtest::readFile(err);
  fs::remove_all(profile);
  return b;
}

// The browser's console messages ("...:CONSOLE:n] "text", source: ...").
std::vector<std::string> consoleLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) {
    if (l.find(":CONSOLE") != std::string::npos) lines.push_back(l);
  }
  return lines;
}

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
    const std::string cmd = "make -s -C " +
                            kvtest::shellQuote(std::string(KV_SOURCE_DIR) + "/examples") +
                            " run BUILD=" + kvtest::shellQuote(KV_BUILD_DIR) +
                            " OUT=" + kvtest::shellQuote(out.string()) + " > /dev/null 2>&1";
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

    const Browser d = chromium(dir, "--dump-dom", page);
    EXPECT_EQ(d.status, 0);
    EXPECT_TRUE(consoleLines(d.log).empty()) << d.log;
    const auto csv = csvValues(kvtest::readFile(dir / "stats.csv"));
    const std::regex cellRe(
        "<td class=\"num value\" data-receptor=\"(\\d+)\" data-statistic=\"([^\"]+)\" "
        "data-window=\"([^\"]+)\" data-hours=\"(\\d+)\">([^<]*)</td>");
    int cells = 0;
    for (auto it = std::sregex_iterator(d.out.begin(), d.out.end(), cellRe);
         it != std::sregex_iterator(); ++it) {
      const auto& m = *it;
      const Key key{m[1], m[2], m[3], m[4]};
      SCOPED_TRACE("receptor " + m[1].str() + " " + m[2].str() + " " + m[4].str() + " hours");
      ASSERT_EQ(csv.count(key), 1u);
      EXPECT_EQ(m[5].str(), csv.at(key));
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
