// The model on a week preprocessed from observations (examples/observations-week): the calm
// hours of the observations are exactly those that the model's calm listing reports, and a file
// that begins on day 100 serves a run from day 100 or later but stops one that starts before.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/ReportLines.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

const fs::path kWeek = fs::path(KV_SOURCE_DIR) / "examples" / "observations-week";

using Hours = std::set<std::pair<int, int>>;  // (Julian day, hour)

// The calm hours of the observations, read off observations.csv by hand (speed 0): day 100
// hours 2-5, day 101 hours 1-3, and the night from day 105 hour 22 to day 106 hour 3.
const Hours kCalms = {{100, 2},  {100, 3},  {100, 4},  {100, 5}, {101, 1}, {101, 2}, {101, 3},
                      {105, 22}, {105, 23}, {105, 24}, {106, 1}, {106, 2}, {106, 3}};

kvtest::ProgramResult makeWeek(const fs::path& dir) {
  return kvtest::runProgram(
      "kestravon-met",
      {"--observations", (kWeek / "observations.csv").string(), "--mixing-heights",
       (kWeek / "mixing.csv").string(), "--station", "40.5", "-80.22", "-5", "--surface", "91234",
       "1991", "--mixing", "91234", "1991", "--verbose", "met.bin"},
      "", dir);
}

// The hours of the report's lines "CALM HOURS (=1) FOR DAY ddd  f f f ...".
Hours listedCalms(const std::string& report) {
  Hours h;
  const std::string mark = "CALM HOURS (=1) FOR DAY";
  for (const std::string& line : kvtest::splitLines(report)) {
    const size_t p = line.find(mark);
    if (p == std::string::npos) continue;
    const size_t at = p + mark.size();
    const int day = std::stoi(line.substr(at, 4));
    for (int k = 0; k < 24; ++k) {
      if (std::stoi(line.substr(at + 6 + 3 * static_cast<size_t>(k), 3)) == 1)
        h.insert({day, k + 1});
    }
  }
  return h;
}

// The hours the summary of kestravon-met --verbose lists as calm ("(day ddd): calm").
Hours summaryCalms(const std::string& summary) {
  Hours h;
  for (size_t p = 0; (p = summary.find("): calm\n", p)) != std::string::npos; ++p) {
    const size_t line = summary.rfind('\n', p) + 1;
    const size_t hour = summary.find(" hour ", line) + 6;
    const size_t day = summary.find("(day ", line) + 5;
    h.insert({std::stoi(summary.substr(day, 3)), std::stoi(summary.substr(hour, 2))});
  }
  return h;
}

TEST(MetObservationsRun, TheModelsCalmListingFindsTheCalmHoursOfTheObservations) {
  const fs::path dir = kvtest::scratchDir("obs-week-calms");
  const auto met = makeWeek(dir);
  ASSERT_EQ(met.status, 0) << met.err;
  EXPECT_EQ(summaryCalms(met.err), kCalms) << met.err;
  EXPECT_NE(met.err.find("the model's calm test finds 13\n"), std::string::npos) << met.err;

  const auto run = kvtest::runProgram("kestravon", {"met.bin", "period.bin"},
                                      kvtest::readFile(kWeek / "deck.txt"), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(listedCalms(run.out), kCalms);
  // The calm hours enter the averages flagged: the 24-hour values of days 100, 101, 105, 106.
  EXPECT_NE(run.out.find("C-FLAG IDENTIFIES CONCENTRATIONS AFFECTED BY CALM HOURS"),
            std::string::npos);
  fs::remove_all(dir);
}

std::string deckStartingOn(const std::string& control) {
  std::string deck = kvtest::readFile(kWeek / "deck.txt");
  const std::string week = "91 100 1 7 24 3 2 0 1.0 1.0 0.0\n";
  const size_t p = deck.find(week);
  EXPECT_NE(p, std::string::npos);
  return deck.replace(p, week.size(), control);
}

TEST(MetObservationsRun, TheFileFromDay100ServesRunsFromDay100OnAndStopsEarlierOnes) {
  const fs::path dir = kvtest::scratchDir("obs-week-start");
  ASSERT_EQ(makeWeek(dir).status, 0);
  // From day 103, four days: the first page of met data is that of day 103.
  const auto later = kvtest::runProgram("kestravon", {"met.bin", "period.bin"},
                                        deckStartingOn("91 103 1 4 24 3 2 0 1.0 1.0 0.0\n"), dir);
  ASSERT_EQ(later.status, 0) << later.err;
  const size_t first = later.out.find("INPUT MET DATA  91/");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(later.out.substr(first, 23), "INPUT MET DATA  91/ 103");
  EXPECT_EQ(listedCalms(later.out),
            (Hours{{105, 22}, {105, 23}, {105, 24}, {106, 1}, {106, 2}, {106, 3}}));

  // From day 99: the file begins a day too late. The run and --check say so.
  const std::string early = deckStartingOn("91 99 1 7 24 3 2 0 1.0 1.0 0.0\n");
  const std::string line = "MET. TAPE STARTS ON DAY 100, AFTER THE START DAY  99 OF THE RUN";
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "--check" : "run");
    std::vector<std::string> args = {"met.bin", "period.bin"};
    if (check) args = {"--check", "met.bin"};
    const auto r = kvtest::runProgram("kestravon", args, early, dir);
    EXPECT_EQ(r.status, 1);
    const auto lines = kvtest::splitLines(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], line);
    EXPECT_EQ(lines.back(), "Stop - Program terminated.");
  }
  // --check of the week itself counts its seven days.
  const auto ok = kvtest::runProgram("kestravon", {"--check", "met.bin"},
                                     kvtest::readFile(kWeek / "deck.txt"), dir);
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_NE(ok.out.find("DECK IS VALID: 2 SOURCES, 110 RECEPTORS, 7 DAYS OF MET DATA"),
            std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
