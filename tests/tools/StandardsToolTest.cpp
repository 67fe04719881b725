// kestravon-stats --standard end to end: three years of a small run (two stacks, three
// receptors, 360 days of changing weather each) judged by the 1-hour SO2 standard with a
// constant background. The design value of every receptor must equal the mean of the three
// years' 4th-highest daily maxima worked out here from the hourly files, plus the background;
// the governing receptor's verdict line and its shares must agree; a standard of the wrong kind
// is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/RunFiles.h"
#include "common/TableText.h"
#include "support/RunProgram.h"
#include "support/SmallRun.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDays = 360;
constexpr int kReceptors = 3;
constexpr double kBackgroundPpb = 10.0;

// The fields of one CSV line of the table.
std::vector<std::string> fieldsOf(const std::string& line) {
  return kvtool::splitCsv(line, "table").front().fields;
}

class ThreeYears : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = kvtest::scratchDir("standards-three-years");
    kvtest::SmallDeck deck;
    deck.control = "88 1 1 " + std::to_string(kDays) + " 24 3 1 0 1.0 1.0 0.0";
    deck.receptors = kReceptors;
    deck.option(21) = 1;
    deck.option(22) = 1;
    // A second, lower stack that is not among the significant sources: "other sources".
    std::string text = deck.text();
    text.insert(
        text.find("ENDP\n"),
        "BOILER HOUSE   -0.50    0.30   40.00    5.00   30.00  400.00    2.00   10.00   0\n");
    kvtest::writeFile(dir / "deck.txt", text);
    for (int y = 0; y < 3; ++y) {
      const fs::path d = dir / std::to_string(1988 + y);
      fs::create_directories(d);
      // Weather that changes from hour to hour and from year to year.
      kvtest::writeSteadyMet(d / "met.bin", kDays, [y](kv::MetDayRecord& m) {
        const int day = static_cast<int>(m.DAYM);
        for (size_t i = 0; i < 24; ++i) {
          const int h = static_cast<int>(i);
          m.QU[i] = 1.5f + static_cast<float>((day * 7 + h * 5 + y * 3) % 9);
          m.FV[i] = m.AFV[i] = 60.0f + static_cast<float>((day * 11 + h * 7 + y * 5) % 60);
          m.IKST[i] = 2 + (day + h + y) % 4;
        }
      });
      const auto run =
          kvtest::runProgram("kestravon", {"met.bin", "partial.bin", "hourly.bin"}, text, d);
      ASSERT_EQ(run.status, 0) << run.err;
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  static std::vector<std::string> args() {
    std::vector<std::string> a = {"--standard", "SO2-1h", "--deck", "deck.txt"};
    for (int y = 0; y < 3; ++y) {
      const std::string d = std::to_string(1988 + y);
      a.insert(a.end(),
               {"--hourly", d + "/hourly.bin", "--partial", d + "/partial.bin", "--year", d});
    }
    return a;
  }

  static fs::path dir;
};

fs::path ThreeYears::dir;

// The 4th-highest daily maximum of the 1-hour values of receptor J in ppb, from the file alone.
double fourthHighestDailyMaximum(const kvtool::ConcentrationSeries& s, int32_t J) {
  // Micrograms per cubic metre per ppb: the molar mass over the molar volume R T / p at
  // 298.15 K and 101325 Pa.
  const double perPpb = 64.07 / (8.314462618 * 298.15 / 101325.0 * 1000.0);
  std::map<int32_t, double> daily;
  for (size_t h = 0; h < s.records(); ++h) {
    const double ppb = static_cast<double>(s.at(h, J) * 1.0E6f) / perPpb;
    auto [it, fresh] = daily.emplace(s.stamps[h].JDAY, ppb);
    if (!fresh) it->second = std::max(it->second, ppb);
  }
  std::vector<double> v;
  for (const auto& [day, max] : daily) v.push_back(max);
  EXPECT_EQ(v.size(), static_cast<size_t>(kDays));
  std::sort(v.rbegin(), v.rend());
  return v[3];
}

TEST_F(ThreeYears, DesignValueIsTheMeanOfTheYearsFourthHighestDailyMaxima) {
  std::vector<std::string> a = args();
  a.insert(a.end(), {"--background", "10", "--out", "so2.csv"});
  const auto r = kvtest::runProgram("kestravon-stats", a, "", dir);
  ASSERT_EQ(r.status, 0) << r.err;

  std::vector<double> expected(kReceptors + 1, 0.0);
  for (int y = 0; y < 3; ++y) {
    const auto s =
        kvtool::readHourlySeries((dir / std::to_string(1988 + y) / "hourly.bin").string());
    for (int32_t J = 1; J <= kReceptors; ++J) {
      expected[static_cast<size_t>(J)] += (fourthHighestDailyMaximum(s, J) + kBackgroundPpb) / 3.0;
    }
  }
  std::istringstream csv(kvtest::readFile(dir / "so2.csv"));
  std::string line;
  std::getline(csv, line);
  const std::vector<std::string> head = fieldsOf(line);
  auto col = [&](const char* name) {
    return static_cast<size_t>(std::find(head.begin(), head.end(), name) - head.begin());
  };
  int32_t governing = 0;
  double top = -1;
  int rows = 0;
  while (std::getline(csv, line)) {
    const std::vector<std::string> f = fieldsOf(line);
    ASSERT_EQ(f.size(), head.size()) << line;
    const int32_t J = std::stoi(f[col("receptor")]);
    const double want = expected[static_cast<size_t>(J)];
    SCOPED_TRACE("receptor " + std::to_string(J));
    EXPECT_EQ(f[col("standard")], "SO2-1h");
    EXPECT_EQ(f[col("unit")], "ppb");
    EXPECT_NEAR(std::stod(f[col("unrounded")]), want, 1e-9 * want);
    EXPECT_EQ(f[col("verdict")], want <= 75 ? "pass" : "fail");
    EXPECT_EQ(f[col("years")], "1988;1989;1990");
    EXPECT_EQ(f[col("valid_days")], "360;360;360");
    EXPECT_EQ(f[col("ranks")], "4;4;4");
    // The shares, each to one decimal more than the standard's, add up to the design value.
    double sum = 0;
    std::istringstream shares(f[col("shares")]);
    int parts = 0;
    for (std::string part; std::getline(shares, part, ';');) {
      const size_t open = part.rfind(" (");
      sum += std::stod(part.substr(part.rfind(' ', open - 1) + 1));
      ++parts;
    }
    EXPECT_EQ(parts, 3) << f[col("shares")];  // background, POWER UNIT 1, other sources
    EXPECT_NEAR(sum, want, 0.16);
    EXPECT_NE(f[col("shares")].find("background 10.0 ("), std::string::npos);
    if (want > top) {
      top = want;
      governing = J;
    }
    ++rows;
  }
  EXPECT_EQ(rows, kReceptors);
  EXPECT_NE(r.err.find("kestravon-stats: SO2-1h: " + std::string(top <= 75 ? "pass" : "FAIL") +
                       " at receptor " + std::to_string(governing) + " ("),
            std::string::npos)
      << r.err;
}

TEST_F(ThreeYears, ConstantBackgroundAddsExactlyToEachYearsValue) {
  // A background given in ug/m3 (196.41 ug/m3, some 75 ppb) moves every receptor's design value
  // by that constant in ppb.
  std::vector<std::string> a = args();
  const auto plain = kvtest::runProgram("kestravon-stats", a, "", dir);
  a.insert(a.end(), {"--background", "196.41ug/m3"});
  const auto with = kvtest::runProgram("kestravon-stats", a, "", dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(with.status, 0) << with.err;
  std::istringstream p(plain.out), w(with.out);
  std::string lp, lw;
  std::getline(p, lp);
  std::getline(w, lw);
  const std::vector<std::string> head = fieldsOf(lp);
  const size_t at =
      static_cast<size_t>(std::find(head.begin(), head.end(), "unrounded") - head.begin());
  ASSERT_LT(at, head.size());
  const double b = 196.41 / (64.07 / (8.314462618 * 298.15 / 101325.0 * 1000.0));
  int rows = 0;
  while (std::getline(p, lp) && std::getline(w, lw)) {
    ++rows;
    EXPECT_NEAR(std::stod(fieldsOf(lw)[at]), std::stod(fieldsOf(lp)[at]) + b, 1e-9);
  }
  EXPECT_EQ(rows, kReceptors);
}

TEST_F(ThreeYears, StandardOfTheWrongKindAndMissingYearsAreRefused) {
  std::vector<std::string> a = args();
  a[1] = "PM10-24h";
  const auto pm = kvtest::runProgram("kestravon-stats", a, "", dir);
  EXPECT_EQ(pm.status, 1);
  EXPECT_NE(pm.err.find("the standard PM10-24h is for a particulate (PM10), but the run of "
                        "deck.txt models the gaseous pollutant (IPOL 3)"),
            std::string::npos)
      << pm.err;

  // An hourly background file that stops short of the run names the first hour it lacks.
  kvtest::writeFile(dir / "bg.csv", "date,hour,ppb\n1988-01-01,1,3\n");
  std::vector<std::string> b = args();
  b.insert(b.end(), {"--background", "bg.csv"});
  const auto bg = kvtest::runProgram("kestravon-stats", b, "", dir);
  EXPECT_EQ(bg.status, 1);
  EXPECT_NE(bg.err.find("has no value for 1988-01-01 hour 2"), std::string::npos) << bg.err;

  // A deck of its own for each year must be that year's.
  std::vector<std::string> d = args();
  for (int y = 0; y < 3; ++y) d.insert(d.end(), {"--deck", "deck.txt"});
  d.erase(d.begin() + 2, d.begin() + 4);
  const auto decks = kvtest::runProgram("kestravon-stats", d, "", dir);
  EXPECT_EQ(decks.status, 1);
  EXPECT_NE(
      decks.err.find(
          "the year 1989 of 1989/hourly.bin does not end in the year 88 of its deck deck.txt"),
      std::string::npos)
      << decks.err;

  // Three hourly files need three years.
  std::vector<std::string> c = args();
  c.erase(std::find(c.begin(), c.end(), "--year"), std::find(c.begin(), c.end(), "--year") + 2);
  const auto years = kvtest::runProgram("kestravon-stats", c, "", dir);
  EXPECT_EQ(years.status, 2);
  EXPECT_NE(years.err.find("give each its --year"), std::string::npos) << years.err;
}

}  // namespace
