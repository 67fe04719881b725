// kestravon-evaluate end to end: two predicted series against the measurements at two monitors,
// the CSV rows and the page in a real browser. Headless Chromium renders the page to PNG (the
// screenshot stays in the scratch folder to be looked at) and dumps its DOM: no console message,
// a Q-Q plot per averaging time for the network and each monitor, each with its axes, their
// labels, the 1:1 line and the two factor-of-two lines, and the markers of both series.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/Browser.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

// Ten days at monitors A and B: measured 10 + hour at A, 20 at B (hour 5 missing at B);
// "double" predicts twice that, "half" half of it (ppb in the second table: 1 ppb of a gas of
// 24.45 g/mol is 1 ug/m3).
std::string table(double factor, bool gaps) {
  std::string t = "date,hour,A,B\n";
  for (int d = 1; d <= 10; ++d) {
    for (int h = 1; h <= 24; ++h) {
      t += "1975-06-" + std::string(d < 10 ? "0" : "") + std::to_string(d) + "," +
           std::to_string(h) + "," + std::to_string(factor * (10 + h)) + "," +
           (gaps && h == 5 ? "" : std::to_string(factor * 20)) + "\n";
    }
  }
  return t;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(EvaluationPage, TwoSeriesSideBySideInABrowser) {
  const fs::path dir = kvtest::scratchDir("evaluation-page");
  kvtest::writeFile(dir / "obs.csv", table(1, true));
  kvtest::writeFile(dir / "double.csv", table(2, false));
  kvtest::writeFile(dir / "half.csv", table(0.5, false));
  const kvtest::ProgramResult r = kvtest::runProgram(
      "kestravon-evaluate",
      {"--observed", "obs.csv", "--predicted", "double.csv", "--predicted", "half=half.csv",
       "--predicted-unit", "ppb", "--molar-mass", "24.45", "--draws", "50", "--csv", "stats.csv",
       "--qq-csv", "qq.csv", "--html", "page.html"},
      "", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string csv = kvtest::readFile(dir / "stats.csv");
  // Twice the measurements everywhere: FB = (1 - 2) / 1.5, every pair within a factor of two;
  // B's 1-hour blocks lack hour 5 on each of 10 days, its 3-hour blocks 1-3 (hours 4-6).
  EXPECT_NE(csv.find("double,1,network,fb-mean,-0.6666666666666666,-0.6666666666666666,"
                     "-0.6666666666666666,470\n"),
            std::string::npos);
  EXPECT_NE(csv.find("double,24,network,fac2,1,1,1,20\n"), std::string::npos);
  EXPECT_NE(csv.find("half,3,B,valid-blocks-observed,70,,,70\n"), std::string::npos);
  EXPECT_NE(csv.find("half,1,A,highest-predicted,17,,,240\n"), std::string::npos);
  EXPECT_NE(kvtest::readFile(dir / "qq.csv").find("half,1,A,1,34,17\n"), std::string::npos);

  if (!fs::exists(kvtest::kChromium)) GTEST_SKIP() << "no Chromium at " << kvtest::kChromium;
  const fs::path page = dir / "page.html";
  const std::string html = kvtest::readFile(page);
  EXPECT_EQ(html.find("<script"), std::string::npos) << "the page needs no script";
  const fs::path shot = dir / "page.png";
  const kvtest::Browser s =
      kvtest::chromium(dir, "--screenshot=" + kvtest::shellQuote(shot.string()), page, "1300,1600");
  EXPECT_EQ(s.status, 0) << s.log;
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_GT(fs::file_size(shot), 40000u) << "a blank screenshot";
  EXPECT_TRUE(kvtest::consoleLines(s.log).empty()) << kvtest::consoleLines(s.log).front();

  const kvtest::Browser d = kvtest::chromium(dir, "--dump-dom", page);
  EXPECT_EQ(d.status, 0);
  EXPECT_TRUE(kvtest::consoleLines(d.log).empty()) << d.log;
  const std::string& dom = d.out;
  // 3 averaging times x (the network, A, B).
  const size_t plots = 9;
  EXPECT_EQ(count(dom, "<svg class=\"qq\""), plots);
  EXPECT_EQ(count(dom, "<line class=\"one\""), plots);
  EXPECT_EQ(count(dom, "<line class=\"two\""), 2 * plots);
  EXPECT_EQ(count(dom, "observed (µg/m³)</text>"), plots);
  EXPECT_EQ(count(dom, "predicted (µg/m³)</text>"), plots);
  EXPECT_NE(dom.find(">network, 1-hour, top 25</text>"), std::string::npos);
  EXPECT_NE(dom.find(">B, 24-hour, top 10</text>"), std::string::npos);
  // The first series' markers are circles, the second's squares, in their own colours.
  EXPECT_GT(count(dom, "<circle "), 9u * 10);
  EXPECT_GT(count(dom, "<rect x="), 9u * 10);
  // Decade ticks on both axes: 10 and 100 appear as labels.
  EXPECT_TRUE(std::regex_search(dom, std::regex("<text class=\"tick\"[^>]*>100</text>")));
}

}  // namespace

namespace {

TEST(EvaluateTool, HelpAndCommandLineErrors) {
  const fs::path dir = kvtest::scratchDir("evaluate-arguments");
  kvtest::writeFile(dir / "obs.csv", "date,hour,A\n1975-01-01,1,3\n");
  const auto help = kvtest::runProgram("kestravon-evaluate", {"--help"}, "", dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: kestravon-evaluate", 0), 0u);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"--predicted", "obs.csv"}, 2, "the measured series is needed (--observed)"},
      {{"--observed", "obs.csv"}, 2, "at least one predicted series is needed"},
      {{"--observed", "obs.csv", "--predicted", "obs.csv", "--predicted", "obs=obs.csv"},
       2,
       "two predicted series are named obs"},
      {{"--observed", "obs.csv", "--predicted", "obs.csv", "--observed-unit", "mg/m3"},
       2,
       "a unit is ug/m3 or ppb, not mg/m3"},
      {{"--observed", "obs.csv", "--predicted", "obs.csv", "--rhc-n", "0"},
       2,
       "--rhc-n takes a whole number from 1"},
      {{"--observed", "obs.csv", "--predicted", "none.csv"}, 1, "none.csv: cannot open the table"},
      {{"--observed", "obs.csv", "--predicted", "obs.csv", "--html", "no/such/dir/page.html"},
       1,
       "no/such/dir/page.html: cannot create the file"},
  };
  for (const Case& c : cases) {
    const auto r = kvtest::runProgram("kestravon-evaluate", c.args, "", dir);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
