// The results tools take a run's report for its tables only when it is the report of the deck's
// run: its titles, its number of receptors and their positions are the deck's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(KV_SOURCE_DIR) / "tests/golden/examples";

std::string withCard(std::string deck, const std::string& from, const std::string& to) {
  const size_t at = deck.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? deck : deck.replace(at, from.size(), to);
}

TEST(ReportOfAnotherRun, IsRefusedByEveryResultsTool) {
  const fs::path dir = kvtest::scratchDir("report-other-run");
  const std::string deck =
      kvtest::readFile(fs::path(KV_SOURCE_DIR) / "examples/flat-week/deck.txt");
  const std::string school = "SCHOOL       1.200    -0.800       0.0       0.0\n";
  kvtest::writeFile(dir / "deck.txt", deck);
  kvtest::writeFile(dir / "moved.txt", withCard(deck, school,
                                                "SCHOOL       1.300    -0.800       "
                                                "0.0       0.0\n"));
  kvtest::writeFile(dir / "fewer.txt",
                    withCard(deck, "TOWNHALL     4.500     3.200       0.0       0.0\n", ""));
  fs::copy_file(kGolden / "flat-week/report.txt", dir / "report.txt");
  fs::copy_file(kGolden / "complex-terrain/report.txt", dir / "other.txt");
  const struct {
    const char* deck;
    const char* report;
    const char* said;
  } cases[] = {
      {"deck.txt", "other.txt",
       "other.txt: not the report of this deck's run: its titles are not the deck's (\"FLAT "
       "TERRAIN: FOUR STACKS"},
      {"moved.txt", "report.txt",
       "is at (1.20, -0.80) in the report and at (1.3, -0.8) in the deck: not the report of this "
       "deck's run"},
      {"fewer.txt", "report.txt",
       "a row of receptor 147, and the deck has 146 receptors: not the report of this deck's "
       "run"},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& tool :
         {std::vector<std::string>{"kestravon-stats"},
          std::vector<std::string>{"kestravon-summary", "--out", "s.html"},
          std::vector<std::string>{"kestravon-gis", "--crs", "EPSG:32617", "--origin", "580500",
                                   "4478000", "--out", "r.gpkg"}}) {
      SCOPED_TRACE(tool[0] + " " + c.deck + " " + c.report);
      std::vector<std::string> args(tool.begin() + 1, tool.end());
      args.insert(args.end(), {"--deck", c.deck, "--report", c.report});
      const auto r = kvtest::runProgram(tool[0], args, "", dir);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "s.html"));
  EXPECT_FALSE(fs::exists(dir / "r.gpkg"));
  // The deck's own report is read.
  const auto own = kvtest::runProgram("kestravon-stats",
                                      {"--deck", "deck.txt", "--report", "report.txt"}, "", dir);
  EXPECT_EQ(own.status, 0) << own.err;
}

}  // namespace
