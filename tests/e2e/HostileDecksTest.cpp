// The hang guard: decks that push every loop of the run to its edge (a huge NPER against a short
// meteorology file or deck, a start day far past the file, mixing heights of zero or below, calm
// air, stacks and coordinates of 1E30, a zero stack diameter in every class, a valley run of 360
// directions at 180 receptors) and the inputs the fuzzers once failed on. Each must end by itself,
// cleanly: a finished report (status 0) or a stop (status 1), with the stop line, never a signal.
// The time limit is only there to turn a hang into a failure instead of a stuck test run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "met/MetFile.h"
#include "records/RecordFile.h"
#include "support/PrivateDevice.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

constexpr int kHangGuardSeconds = 20;

struct Outcome {
  bool exited = false;
  int status = -1;
  std::string out;
};

Outcome runGuarded(const fs::path& deck, const fs::path& dir) {
  const auto out = dir / "report.txt";
  // setsid: no terminal, so that a missing file name stops instead of waiting for an answer.
  const kvtest::PrivateDevice null(kvtest::Device::kNull);
  const std::string cmd = "cd " + kvtest::shellQuote(dir.string()) + " && timeout -s KILL " +
                          std::to_string(kHangGuardSeconds) + " setsid -w " +
                          kvtest::shellQuote(std::string(KV_BUILD_DIR) + "/kestravon") +
                          " met.bin < " + kvtest::shellQuote(deck.string()) + " > " +
                          kvtest::shellQuote(out.string()) + " 2> " +
                          kvtest::shellQuote(null.path().string());
  const int raw = std::system(cmd.c_str());
  Outcome o;
  o.exited = WIFEXITED(raw);
  o.status = o.exited ? WEXITSTATUS(raw) : -1;
  o.out = kvtest::readFile(out);
  return o;
}

// One day of weather, every class in turn and winds from all round, with the mixing height and
// wind speed the deck's name asks for.
void writeMet(const fs::path& path, const std::string& deck) {
  kv::MetDayRecord d;
  d.IYRM = 88;
  d.IWORD2 = 1;
  d.DAYM = 1.0f;
  for (size_t i = 0; i < 24; ++i) {
    d.IKST[i] = 1 + static_cast<int32_t>(i % 6);
    d.QU[i] = deck == "wind-speed-zero" ? 0.0f : 0.5f + static_cast<float>(i % 5);
    d.TEMP[i] = 280.0f;
    d.AFV[i] = static_cast<float>(i * 15);
    d.FV[i] = static_cast<float>(i * 15);
    float mix = 800.0f;
    if (deck == "mixing-heights-zero") mix = 0.0f;
    if (deck == "mixing-heights-negative") mix = -500.0f;
    d.HMIX[2 * i] = mix;
    d.HMIX[2 * i + 1] = mix;
  }
  kv::RecordFile f;
  f.openWrite(path.string(), 11);
  kv::RecordBuffer rec(1024);
  kv::putMetHeader(rec, kv::MetFileHeader{14732, 88, 14735, 88});
  f.write(rec);
  kv::putMetDay(rec, d);
  f.write(rec);
  f.end();
  f.close();
}

std::vector<fs::path> decksIn(const fs::path& folder) {
  std::vector<fs::path> decks;
  if (!fs::exists(folder)) return decks;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.is_regular_file()) decks.push_back(e.path());
  }
  std::sort(decks.begin(), decks.end());
  return decks;
}

void expectCleanEnd(const fs::path& deck) {
  const std::string name = deck.stem().string();
  const auto dir = kvtest::scratchDir("hostile-" + name);
  writeMet(dir / "met.bin", name);
  const Outcome o = runGuarded(deck, dir);
  EXPECT_TRUE(o.exited) << deck << ": killed (a hang or a crash)";
  EXPECT_TRUE(o.status == 0 || o.status == 1) << deck << ": status " << o.status;
  const std::string stop = "Stop - Program terminated.\r\n";
  EXPECT_TRUE(o.out.size() >= stop.size() && o.out.substr(o.out.size() - stop.size()) == stop)
      << deck << ": the report does not end with the stop line";
  fs::remove_all(dir);
}

TEST(HostileDecks, EveryRunEndsByItself) {
  const auto decks = decksIn(fs::path(KV_SOURCE_DIR) / "tests/decks/hostile");
  ASSERT_GE(decks.size(), 10u);
  for (const auto& d : decks) expectCleanEnd(d);
}

// The decks on which a fuzz target found a fault, kept as they were found.
TEST(HostileDecks, FuzzFindingsEndCleanly) {
  const auto decks = decksIn(fs::path(KV_SOURCE_DIR) / "tests/fuzz/regressions");
  ASSERT_FALSE(decks.empty());
  for (const auto& d : decks) expectCleanEnd(d);
}

}  // namespace
