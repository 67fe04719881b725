// kestravon-limits end to end on a week of three stacks and six receptors, judged by a standard
// of the highest 1-hour value with a limit below what the stacks give today. For that form the
// largest common factor is worked out by hand: s = (limit - background) / (the highest hourly
// value of the base run), and the model's own runs at s and at s x 1.001 are read back and
// their highest hours compared with the limit. The unit runs superposed at the deck's own rates
// must give the base run's hourly file to the bit; at other rates (and with sources grouped)
// within n + 4 units in the last place of the model's own run. With hourly emissions (option 6)
// the factor applies to the hourly shape and the card rates alike; a background above the limit
// has no answer and says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/RunFiles.h"
#include "common/TableText.h"
#include "common/results/Superposition.h"
#include "support/Processes.h"
#include "support/RunProgram.h"
#include "support/SmallRun.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDays = 7;
constexpr double kBackground = 20.0;  // ug/m3
constexpr double kTolerance = 1e-4;

// The two stacks added to the small deck's one.
const char* const kMoreStacks =
    "BOILER HOUSE   -0.50    0.30   40.00    5.00   30.00  400.00    2.00   10.00   0\n"
    "KILN            0.80   -0.60   25.00   30.00   45.00  450.00    2.50   12.00   0\n";

std::string deckText(bool hourlyEmissions, const std::string& extraCards = "") {
  kvtest::SmallDeck deck;
  deck.control = "88 1 1 " + std::to_string(kDays) + " 24 3 1 0 1.0 1.0 0.0";
  deck.receptors = 6;
  deck.option(22) = 1;
  if (hourlyEmissions) deck.option(6) = 1;
  std::string text = deck.text();
  text.insert(text.find("ENDP\n"), kMoreStacks + extraCards);
  return text;
}

// The week's weather; another `year` shifts every pattern.
void writeMet(const fs::path& p, int year = 0) {
  kvtest::writeSteadyMet(p, kDays, [year](kv::MetDayRecord& m) {
    const int day = static_cast<int>(m.DAYM) + 3 * year;
    for (size_t i = 0; i < 24; ++i) {
      const int h = static_cast<int>(i);
      m.QU[i] = 1.5f + static_cast<float>((day * 7 + h * 5) % 9);
      m.FV[i] = m.AFV[i] = 60.0f + static_cast<float>((day * 11 + h * 7) % 60);
      m.IKST[i] = 2 + (day + h) % 4;
    }
  });
}

// The emission table of kestravon-emis: the card rates with a daily cycle, one line per hour.
std::string emissionTable() {
  std::string t;
  for (int d = 1; d <= kDays; ++d) {
    for (int h = 1; h <= 24; ++h) {
      const double cycle = 0.5 + 0.05 * static_cast<double>((h * 5 + d) % 11);
      char line[128];
      std::snprintf(line, sizeof line, "88 %d %d %.2f %.2f %.2f\n", d, h, 150.0 * cycle,
                    40.0 * cycle, 25.0 * (1.4 - cycle));
      t += line;
    }
  }
  return t;
}

// The table of one standard: the highest 1-hour value, limit in ug/m3.
std::string standardsTable(double limit) {
  char t[640];
  std::snprintf(t, sizeof t,
                "[pollutants.SO2]\nkind = \"gas\"\nmolar_mass = 64.07\n\n"
                "[[standards]]\nname = \"LOW-1h\"\npollutant = \"SO2\"\naveraging = \"1h\"\n"
                "form = \"rank\"\nk = 1\nyears = 1\nlimit = %.1f\nunit = \"ug/m3\"\n"
                "digits = 1\nsource = \"a limit below what the test's stacks give\"\n",
                limit);
  return t;
}

// The highest value (ug/m3) of an hourly file, as the standards take it.
double highestHour(const fs::path& hourly) {
  const kvtool::ConcentrationSeries s = kvtool::readHourlySeries(hourly.string());
  double m = 0;
  for (float g : s.values) {
    if (g < 1.0E20f) m = std::max(m, static_cast<double>(g * 1.0E6f));
  }
  return m;
}

// The CSV table's rows as maps from column to field.
std::vector<std::map<std::string, std::string>> rowsOf(const std::string& csv) {
  const std::vector<kvtool::TableLine> lines = kvtool::splitCsv(csv, "table");
  std::vector<std::map<std::string, std::string>> rows;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::map<std::string, std::string> row;
    for (size_t k = 0; k < lines[0].fields.size() && k < lines[i].fields.size(); ++k)
      row[lines[0].fields[k]] = lines[i].fields[k];
    rows.push_back(row);
  }
  return rows;
}

int64_t ulpsApart(float a, float b) {
  int32_t ia = 0, ib = 0;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  return std::llabs(static_cast<int64_t>(ia) - static_cast<int64_t>(ib));
}

// Every value of the superposition at `rates` against an hourly file of the model; returns the
// largest distance in units in the last place.
int64_t largestUlps(const kvtool::Contributions& c, const std::vector<double>& rates,
                    const fs::path& hourly) {
  const kvtool::ConcentrationSeries s = kvtool::readHourlySeries(hourly.string());
  const std::vector<float> f = kvtool::factorsOf(c, rates);
  int64_t worst = 0;
  EXPECT_EQ(s.records(), c.years.front().hours());
  for (size_t h = 0; h < s.records(); ++h) {
    for (int32_t J = 1; J <= s.NREC; ++J) {
      if (s.at(h, J) >= 1.0E20f) continue;
      worst = std::max(worst, ulpsApart(kvtool::superposedValue(c, 0, J, h, f), s.at(h, J)));
    }
  }
  return worst;
}

// One case: the deck and met file (and emission file) in a folder, its unit runs made and run.
struct Case {
  fs::path dir;
  double limit = 0, highest = 0;

  void make(const std::string& name, bool hourlyEmissions, std::vector<std::string> groups = {},
            const std::string& extraCards = "") {
    dir = kvtest::scratchDir("limits-" + name);
    kvtest::writeFile(dir / "deck.txt", deckText(hourlyEmissions, extraCards));
    writeMet(dir / "met.bin");
    std::vector<std::string> args = {"prepare",  "--dir", "units",  "--deck",
                                     "deck.txt", "--met", "met.bin"};
    if (hourlyEmissions) {
      kvtest::writeFile(dir / "emis.txt", emissionTable());
      const auto e = kvtest::runProgram("kestravon-emis", {"emis.txt", "emis.bin"}, "", dir);
      ASSERT_EQ(e.status, 0) << e.err;
      args.insert(args.end(), {"--emissions", "emis.bin"});
    }
    for (const std::string& g : groups) args.insert(args.end(), {"--group", g});
    const auto p = kvtest::runProgram("kestravon-limits", args, "", dir);
    ASSERT_EQ(p.status, 0) << p.err;
    const auto r = kvtest::runProgram("kestravon-limits", {"run", "--dir", "units"}, "", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    highest = highestHour(dir / "units/base/1988/hourly.bin");
    // A limit that the base run exceeds: 60 % of its highest hour above the background.
    limit = std::round(10.0 * (kBackground + 0.6 * highest)) / 10.0;
    kvtest::writeFile(dir / "standards.toml", standardsTable(limit));
  }

  kvtest::ProgramResult solve(std::vector<std::string> more, const std::string& background) {
    std::vector<std::string> args = {"solve",          "--dir",        "units",
                                     "--standard",     "LOW-1h",       "--standards",
                                     "standards.toml", "--background", background};
    args.insert(args.end(), more.begin(), more.end());
    return kvtest::runProgram("kestravon-limits", args, "", dir);
  }
};

std::string bg() {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", kBackground);
  return b;
}

class ThreeStacks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { week.make("week", false); }
  static void TearDownTestSuite() { fs::remove_all(week.dir); }
  static Case week;
};
Case ThreeStacks::week;

TEST_F(ThreeStacks, CommonFactorReRunByTheModelMeetsTheLimitAndExceedsItJustAbove) {
  const auto r = week.solve({"--check", "--out", "permitted.csv"}, bg());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = rowsOf(kvtest::readFile(week.dir / "permitted.csv"));
  ASSERT_EQ(rows.size(), 3u);
  // Worked by hand: every rate times s moves the highest hour from H to s H.
  const double expected = (week.limit - kBackground) / week.highest;
  const double s = std::stod(rows[0].at("permitted_rate")) / 150.0;
  EXPECT_NEAR(s, expected, 2 * kTolerance * expected);
  EXPECT_LE(s, expected * (1 + 1e-6));
  // The groups' parts and the background make the design value.
  double parts = kBackground;
  for (const auto& row : rows) parts += std::stod(row.at("part_of_design_value"));
  EXPECT_NEAR(parts, std::stod(rows[0].at("design_value")),
              1e-6 * parts);  // single-precision parts
  for (const auto& row : rows) {
    EXPECT_EQ(row.at("status"), "found");
    EXPECT_NEAR(std::stod(row.at("reduction_percent")), 100.0 * (1 - expected), 0.05);
  }
  // The model's own runs, read back here.
  const double atAnswer =
      kBackground + highestHour(week.dir / "units/check/answer/1988/hourly.bin");
  const double above = kBackground + highestHour(week.dir / "units/check/above/1988/hourly.bin");
  EXPECT_LE(atAnswer, week.limit);
  EXPECT_GE(atAnswer, week.limit * (1 - 2 * kTolerance));
  EXPECT_GT(above, week.limit);
  EXPECT_TRUE(fs::exists(week.dir / "units/check/answer/1988/report.txt"));
  EXPECT_NE(kvtest::readFile(week.dir / "units/check/check.txt").find("meets the standard"),
            std::string::npos);
  EXPECT_EQ(kvtest::readFile(week.dir / "permitted.check.txt"),
            kvtest::readFile(week.dir / "units/check/check.txt"));
  // The governing receptor is the one of the highest hour.
  EXPECT_EQ(rows[0].at("receptor").empty(), false);
  EXPECT_NE(r.err.find("largest factor"), std::string::npos) << r.err;
}

TEST_F(ThreeStacks, SuperposedAtTheDecksRatesIsTheBaseRunsHourlyFileToTheBit) {
  const kvtool::Contributions c =
      kvtool::loadContributions(kvtool::readUnitRunSet((week.dir / "units").string()));
  EXPECT_EQ(largestUlps(c, kvtool::referenceRates(c), week.dir / "units/base/1988/hourly.bin"), 0);
}

TEST_F(ThreeStacks, SuperposedAtOtherRatesIsWithinTheStatedUlpsOfTheModelsRun) {
  // The check's run at the answer carries its rates on its cards.
  ASSERT_EQ(week.solve({"--check"}, bg()).status, 0);
  const kvtool::Contributions c =
      kvtool::loadContributions(kvtool::readUnitRunSet((week.dir / "units").string()));
  const kvtool::RunDeck d =
      kvtool::readRunDeck((week.dir / "units/check/answer/1988/deck.txt").string());
  std::vector<double> rates;
  for (const auto& s : d.sources) rates.push_back(s.Q);
  const int64_t n = static_cast<int64_t>(d.sources.size());
  EXPECT_LE(largestUlps(c, rates, week.dir / "units/check/answer/1988/hourly.bin"), n + 4);
}

TEST_F(ThreeStacks, OneGroupsRateAndATotalInARatioAreConfirmedByTheModel) {
  // With the others at today's rates the limit is already exceeded.
  const auto held = week.solve({"--rate", "KILN"}, bg());
  ASSERT_EQ(held.status, 0) << held.err;
  EXPECT_EQ(rowsOf(held.out)[0].at("status"), "held-groups-exceed");
  // From a scenario of 30 % of every rate, the kiln's largest rate.
  kvtest::writeFile(week.dir / "scenario.csv",
                    "group,rate\nPOWER UNIT 1,45\nBOILER HOUSE,12\nKILN,7.5\n");
  const auto rate = week.solve({"--rates", "scenario.csv", "--rate", "KILN", "--check"}, bg());
  ASSERT_EQ(rate.status, 0) << rate.err;
  const auto rows = rowsOf(rate.out);
  EXPECT_EQ(rows[2].at("status"), "found");
  EXPECT_EQ(rows[0].at("permitted_rate"), "45");
  EXPECT_EQ(rows[1].at("permitted_rate"), "12");
  EXPECT_GT(std::stod(rows[2].at("permitted_rate")), 7.5);
  EXPECT_LE(kBackground + highestHour(week.dir / "units/check/answer/1988/hourly.bin"), week.limit);
  EXPECT_GT(kBackground + highestHour(week.dir / "units/check/above/1988/hourly.bin"), week.limit);
  const auto total = week.solve({"--total", "--free", "1", "--free", "2", "--weight", "1=2",
                                 "--weight", "2=1", "--check", "--json"},
                                bg());
  ASSERT_EQ(total.status, 0) << total.err;
  EXPECT_NE(total.out.find("\"problem\": \"total\""), std::string::npos) << total.out;
  EXPECT_NE(total.out.find("\"within\": true, \"exceeds_above\": true"), std::string::npos)
      << total.out;
}

TEST_F(ThreeStacks, ABackgroundAboveTheLimitHasNoRateAndSaysWhere) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", week.limit + 5.0);
  const auto r = week.solve({}, b);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& row : rowsOf(r.out)) {
    EXPECT_EQ(row.at("status"), "background-exceeds");
    EXPECT_EQ(row.at("permitted_rate"), "");
    EXPECT_EQ(row.at("receptor"), "1");
    EXPECT_NEAR(std::stod(row.at("design_value")), week.limit + 5.0, 1e-9);
  }
  EXPECT_NE(r.err.find("the background alone gives"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("at receptor 1 (SCHOOL)"), std::string::npos) << r.err;
}

// A standard that holds each year on its own: the highest year decides, and the model's two
// years at the factor found meet it.
TEST_F(ThreeStacks, TwoYearsAreJudgedTogether) {
  writeMet(week.dir / "met-1989.bin", 1);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"prepare", "--dir", "two", "--deck", "deck.txt", "--met", "met.bin", "--year", "1988",
            "--deck", "deck.txt", "--met", "met-1989.bin", "--year", "1989"},
           {"run", "--dir", "two"}}) {
    const auto r = kvtest::runProgram("kestravon-limits", args, "", week.dir);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const double highest = std::max(week.highest, highestHour(week.dir / "two/base/1989/hourly.bin"));
  const auto r = kvtest::runProgram("kestravon-limits",
                                    {"solve", "--dir", "two", "--standard", "LOW-1h", "--standards",
                                     "standards.toml", "--background", bg(), "--check"},
                                    "", week.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = rowsOf(r.out);
  const double expected = (week.limit - kBackground) / highest;
  EXPECT_NEAR(std::stod(rows[0].at("permitted_rate")) / 150.0, expected, 2 * kTolerance * expected);
  // Each year's hour behind its value.
  EXPECT_NE(rows[0].at("hours").find("; 1989-"), std::string::npos) << rows[0].at("hours");
  for (const char* y : {"1988", "1989"}) {
    EXPECT_LE(kBackground + highestHour(week.dir / "two/check/answer" / y / "hourly.bin"),
              week.limit);
  }
}

TEST(Limits, GroupedSourcesSuperposeWithinTheStatedUlps) {
  Case grouped;
  grouped.make("grouped", false, {"LOW STACKS=2,3"});
  const kvtool::Contributions c =
      kvtool::loadContributions(kvtool::readUnitRunSet((grouped.dir / "units").string()));
  ASSERT_EQ(c.groups.size(), 2u);
  EXPECT_EQ(c.groups[1].name, "LOW STACKS");
  EXPECT_DOUBLE_EQ(c.groups[1].rate, 65.0);  // 40 + 25 g/s on the cards
  EXPECT_LE(largestUlps(c, kvtool::referenceRates(c), grouped.dir / "units/base/1988/hourly.bin"),
            3 + 4);
  fs::remove_all(grouped.dir);
}

// A stack 40 km east of the receptors, with the wind always carrying east: no rate of it reaches
// the limit.
TEST(Limits, AGroupThatReachesNoReceptorHasNoLargestRate) {
  Case far;
  far.make("far", false, {},
           "FAR STACK      40.00    0.00   10.00    0.00   50.00  400.00    2.00   10.00   0\n");
  kvtest::writeFile(far.dir / "scenario.csv", "group,rate\n1,45\n2,12\n3,7.5\n");
  const auto r = far.solve({"--rates", "scenario.csv", "--rate", "FAR STACK"}, bg());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(rowsOf(r.out)[3].at("status"), "unbounded");
  EXPECT_EQ(rowsOf(r.out)[3].at("permitted_rate"), "");
  EXPECT_NE(r.err.find("no rate of the free groups reaches the limit"), std::string::npos) << r.err;
  fs::remove_all(far.dir);
}

TEST(Limits, HourlyEmissionsScaleTheShapeAndTheCardRatesAlike) {
  Case emis;
  emis.make("emissions", true);
  const kvtool::Contributions c =
      kvtool::loadContributions(kvtool::readUnitRunSet((emis.dir / "units").string()));
  EXPECT_EQ(largestUlps(c, kvtool::referenceRates(c), emis.dir / "units/base/1988/hourly.bin"), 0);
  const auto r = emis.solve({"--check"}, bg());
  ASSERT_EQ(r.status, 0) << r.err;
  const double s = std::stod(rowsOf(r.out)[0].at("permitted_rate")) / 150.0;
  EXPECT_NEAR(s, (emis.limit - kBackground) / emis.highest,
              2 * kTolerance * (emis.limit - kBackground) / emis.highest);
  EXPECT_LE(kBackground + highestHour(emis.dir / "units/check/answer/1988/hourly.bin"), emis.limit);
  EXPECT_GT(kBackground + highestHour(emis.dir / "units/check/above/1988/hourly.bin"), emis.limit);
  // The check's cards carry s times the card rates, its emission file s times every hour.
  const kvtool::RunDeck d =
      kvtool::readRunDeck((emis.dir / "units/check/answer/1988/deck.txt").string());
  EXPECT_NEAR(d.sources[1].Q, 40.0 * s, 1e-4);
  const auto dump = kvtest::runProgram(
      "kestravon-emis", {"--dump", (emis.dir / "units/check/answer/1988/emissions.bin").string()},
      "", emis.dir);
  ASSERT_EQ(dump.status, 0) << dump.err;
  const std::vector<kvtool::TableLine> lines = kvtool::splitTable(dump.out, "dump");
  const std::vector<kvtool::TableLine> base = kvtool::splitTable(emissionTable(), "table");
  ASSERT_EQ(lines.size(), base.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NEAR(std::stod(lines[i].fields[3]), s * std::stod(base[i].fields[3]), 1e-3);
  }
  fs::remove_all(emis.dir);
}

TEST(Limits, CommandLinesItCannotTakeAreUsageErrors) {
  const fs::path dir = kvtest::scratchDir("limits-usage");
  struct Bad {
    std::vector<std::string> args;
    const char* message;
  };
  const Bad cases[] = {
      {{}, "a command is needed"},
      {{"fit"}, "unknown command fit"},
      {{"run"}, "--dir"},
      {{"prepare", "--dir", "u", "--met", "m"}, "--met goes after the --deck"},
      {{"prepare", "--dir", "u", "--deck", "d", "--group", "NOSOURCES"}, "NAME=SOURCES"},
  };
  for (const Bad& b : cases) {
    const auto r = kvtest::runProgram("kestravon-limits", b.args, "", dir);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  }
  const auto help = kvtest::runProgram("kestravon-limits", {"--help"}, "", dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: kestravon-limits", 0), 0u);
  fs::remove_all(dir);
}

// A stop asked of `kestravon-limits run` reaches every model going, no other run starts, and the
// program ends only after its models have, with the status of a program the signal stopped.
// The models wait here on a met file that is a FIFO nobody writes; two of the four runs go at once.
TEST(Limits, AStopIsPassedOnToTheRunsAndWaitedFor) {
  const fs::path dir = kvtest::scratchDir("limits-stop");
  kvtest::writeFile(dir / "deck.txt", deckText(false));
  writeMet(dir / "met.bin");
  const auto p = kvtest::runProgram(
      "kestravon-limits", {"prepare", "--dir", "units", "--deck", "deck.txt", "--met", "met.bin"},
      "", dir);
  ASSERT_EQ(p.status, 0) << p.err;
  fs::remove(dir / "met.bin");
  ASSERT_EQ(::mkfifo((dir / "met.bin").c_str(), 0600), 0);
  const std::vector<kvtool::ModelRunSpec> runs =
      kvtool::unitRuns(kvtool::readUnitRunSet((dir / "units").string()));
  ASSERT_EQ(runs.size(), 4u);
  const std::string program = std::string(KV_BUILD_DIR) + "/kestravon-limits";
  const pid_t limits = ::fork();
  ASSERT_GE(limits, 0);
  if (limits == 0) {
    const int err = ::open((dir / "limits-stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || ::chdir(dir.c_str()) != 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(126);
    ::execl(program.c_str(), program.c_str(), "run", "--dir", "units", "--jobs", "2",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::vector<pid_t> models;
  for (int i = 0; i < 1000 && models.size() < 2; ++i) {
    models = kvtest::childrenOf(limits);
    if (models.size() < 2) ::usleep(10000);
  }
  ASSERT_EQ(models.size(), 2u) << "the models did not start";
  ::kill(limits, SIGTERM);
  const int status = kvtest::waitFor(limits, 30);
  size_t going = 0;
  for (pid_t m : models) {
    if (::kill(m, 0) == 0 || errno != ESRCH) {
      ++going;
      ::kill(m, SIGKILL);
    }
  }
  if (status < 0) {
    ::kill(limits, SIGKILL);
    kvtest::waitFor(limits, 30);
  }
  EXPECT_EQ(going, 0u) << "models go on after kestravon-limits";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << "status " << status;
  EXPECT_NE(kvtest::readFile(dir / "limits-stderr.txt").find("stopped by signal 15"),
            std::string::npos);
  // The runs that had not started never do: their folders have no report.
  size_t reports = 0;
  for (const kvtool::ModelRunSpec& r : runs) reports += fs::exists(fs::path(r.dir) / "report.txt");
  EXPECT_EQ(reports, 2u);
  fs::remove_all(dir);
}

}  // namespace
