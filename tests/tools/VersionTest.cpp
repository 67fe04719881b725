// Every program of the project answers --version with its name and the project's version, on
// standard output, with exit status 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "records/Version.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

TEST(Version, EveryCompanionProgramAnswersWithTheProjectsVersion) {
  std::vector<std::string> programs;
  for (const auto& e : fs::directory_iterator(fs::path(KV_SOURCE_DIR) / "tools")) {
    const std::string name = e.path().filename().string();
    if (e.is_directory() && name.rfind("kestravon-", 0) == 0) programs.push_back(name);
  }
  std::sort(programs.begin(), programs.end());
  ASSERT_GE(programs.size(), 6u);
  const auto dir = kvtest::scratchDir("version");
  for (const auto& p : programs) {
    SCOPED_TRACE(p);
    const auto r = kvtest::runProgram(p, {"--version"}, "", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, p + " " + kv::programVersion() + "\n");
    EXPECT_EQ(r.err, "");
  }
  // The model itself carries its date as well.
  const auto r = kvtest::runProgram("kestravon", {"--version"}, "", dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("kestravon ") + kv::programVersion() + " (dated 92290)\n");
  fs::remove_all(dir);
}

}  // namespace
