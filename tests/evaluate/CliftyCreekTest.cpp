// make evaluate end to end on the real year of examples/clifty-creek-1975: from the archives'
// weather files, the emission monitors' table and the measurements to the statistics and the
// page. The counts are checked against the data: 8760 hours at 6 monitors less the 4109 empty
// cells of observed-1h.csv (681, 643, 777, 779, 606 and 623) leave 48451 measured hours; a run
// without calm processing predicts all 52560.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

TEST(CliftyCreek, MakeEvaluateLeavesTheTableAndThePage) {
  const fs::path data = fs::path(KV_SOURCE_DIR) / "../shared/data/clifty-creek-1975";
  if (!fs::exists(data / "observed-1h.csv")) GTEST_SKIP() << "no data at " << data;
  const fs::path dir = kvtest::scratchDir("clifty-creek");
  const std::string help = (dir / "met-help.txt").string();
  std::system(
      (std::string("'") + KV_BUILD_DIR + "/kestravon-met' --help > '" + help + "' 2>&1").c_str());
  if (kvtest::readFile(help).find("--soundings") == std::string::npos) {
    GTEST_SKIP() << "kestravon-met does not read soundings yet";
  }
  const std::string log = (dir / "make.log").string();
  const std::string cmd =
      "make -s -C " + kvtest::shellQuote(std::string(KV_SOURCE_DIR) + "/examples") +
      " evaluate BUILD=" + kvtest::shellQuote(KV_BUILD_DIR) +
      " OUT=" + kvtest::shellQuote(dir.string()) + " > " + kvtest::shellQuote(log) + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << kvtest::readFile(log);
  const fs::path out = dir / "clifty-creek-1975";
  const std::string csv = kvtest::readFile(out / "evaluation.csv");
  for (const char* model : {"half-height", "flat"}) {
    SCOPED_TRACE(model);
    const std::string m = model;
    EXPECT_NE(csv.find(m + ",1,network,valid-hours-observed,48451,,,48451\n"), std::string::npos);
    EXPECT_NE(csv.find(m + ",1,network,valid-hours-predicted,52560,,,52560\n"), std::string::npos);
    EXPECT_NE(csv.find(m + ",24,m6,rhc-ratio,"), std::string::npos);
  }
  EXPECT_GT(fs::file_size(out / "evaluation.html"), 20000u);
  EXPECT_NE(kvtest::readFile(out / "emissions-summary.txt").find("implied exit velocity"),
            std::string::npos);
}

}  // namespace
