// A run's report and files do not depend on how it is computed: one thread or several, eight
// lanes with AVX2 and FMA or the portable path of a processor without them. The examples and
// the end-to-end decks (flat, terrain, every complex-terrain option, calms, meteorology cards,
// valley screening, all five output units of a segment) are run each way and every output is
// compared with cmp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/PrivateDevice.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

// One way of computing: the thread count and whether the eight lanes are refused.
struct Way {
  const char* name;
  const char* threads;
  bool portable;
};

const Way kWays[] = {
    {"one-thread", "1", false}, {"six-threads", "6", false}, {"portable-three-threads", "3", true}};

void takeWay(const Way& w) {
  ::setenv("KESTRAVON_THREADS", w.threads, 1);
  if (w.portable) {
    ::setenv("KESTRAVON_NO_AVX2", "1", 1);
  } else {
    ::unsetenv("KESTRAVON_NO_AVX2");
  }
}

// Every file below `first` has a byte-identical twin below `other` (cmp), and no more files.
void expectSameFiles(const fs::path& first, const fs::path& other, const std::string& way) {
  int compared = 0;
  for (const auto& e : fs::recursive_directory_iterator(first)) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = fs::relative(e.path(), first);
    const std::string cmd = "cmp -s " + kvtest::shellQuote(e.path().string()) + " " +
                            kvtest::shellQuote((other / rel).string());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << way << ": " << rel << " differs";
    ++compared;
  }
  int others = 0;
  for (const auto& e : fs::recursive_directory_iterator(other)) others += e.is_regular_file();
  EXPECT_EQ(others, compared) << way;
  EXPECT_GT(compared, 0);
}

TEST(ThreadsAndLanes, ExamplesAreTheSameEveryWay) {
  const fs::path top = kvtest::scratchDir("ways-examples");
  const kvtest::PrivateDevice null(kvtest::Device::kNull);
  for (const Way& w : kWays) {
    takeWay(w);
    const fs::path out = top / w.name;
    const std::string cmd = "make -s -C " +
                            kvtest::shellQuote(std::string(KV_SOURCE_DIR) + "/examples") +
                            " run BUILD=" + kvtest::shellQuote(KV_BUILD_DIR) +
                            " OUT=" + kvtest::shellQuote(out.string()) + " > " +
                            kvtest::shellQuote(null.path().string());
    ASSERT_EQ(std::system(cmd.c_str()), 0) << w.name << ": " << cmd;
  }
  // The files kept as references: the examples' other outputs (summary pages, GIS layers) carry
  // the time they were made.
  const fs::path golden = fs::path(KV_SOURCE_DIR) / "tests/golden/examples";
  int compared = 0;
  for (const auto& e : fs::recursive_directory_iterator(golden)) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = fs::relative(e.path(), golden);
    const fs::path mine = top / kWays[0].name / rel;
    for (const Way& w : kWays) {
      const std::string cmd = "cmp -s " + kvtest::shellQuote(mine.string()) + " " +
                              kvtest::shellQuote((top / w.name / rel).string());
      EXPECT_EQ(std::system(cmd.c_str()), 0) << w.name << ": " << rel << " differs";
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

struct DeckRun {
  const char* deck;
  const char* metTable;            // the deck reads met.bin, made from this table, or nullptr
  std::vector<std::string> files;  // the output units' files, in the order the run binds them
};

const char* const kMet = "e2e-met.table";
// Calm hours chain from one hour to the next (the calm test compares with the hour before);
// meteorology cards give six-hour periods.
const DeckRun kDecks[] = {
    {"e2e-flat.deck", kMet, {"hourly.bin"}},
    {"e2e-terrain.deck", kMet, {"hourly.bin"}},
    {"e2e-ct1.deck", kMet, {"hourly.bin"}},
    {"e2e-ct2.deck", kMet, {"hourly.bin"}},
    {"e2e-ct3.deck", kMet, {"hourly.bin"}},
    {"e2e-ct4.deck", kMet, {"hourly.bin"}},
    {"e2e-ct5.deck", kMet, {"hourly.bin"}},
    {"e2e-calm.deck", "e2e-calm.table", {"hourly.bin"}},
    {"e2e-valley.deck", nullptr, {}},
    {"met-cards.deck", nullptr, {}},
    {"files-all-units.deck",
     nullptr,
     {"partial.bin", "hourly.bin", "period.bin", "cards.txt", "restart.bin"}},
};

TEST(ThreadsAndLanes, EndToEndDecksAreTheSameEveryWay) {
  const fs::path top = kvtest::scratchDir("ways-decks");
  const fs::path decks = fs::path(KV_SOURCE_DIR) / "tests/decks";
  for (const Way& w : kWays) {
    takeWay(w);
    for (const DeckRun& d : kDecks) {
      const fs::path dir = top / w.name / d.deck;
      fs::create_directories(dir);
      std::vector<std::string> args = d.files;
      if (d.metTable != nullptr) {
        const auto made = kvtest::runProgram("kestravon-met",
                                             {(decks / d.metTable).string(), "met.bin"}, "", dir);
        ASSERT_EQ(made.status, 0) << made.err;
        args.insert(args.begin(), "met.bin");
      }
      const auto r = kvtest::runProgram("kestravon", args, kvtest::readFile(decks / d.deck), dir);
      ASSERT_EQ(r.status, 0) << w.name << " " << d.deck << ": " << r.err;
      kvtest::writeFile(dir / "report.txt", r.out);
      fs::remove(dir / "stdin.txt");
      fs::remove(dir / "stdout.txt");
      fs::remove(dir / "stderr.txt");
    }
  }
  for (const Way& w : kWays) {
    if (&w != &kWays[0]) expectSameFiles(top / kWays[0].name, top / w.name, w.name);
  }
}

}  // namespace

namespace {

// --threads N or --threads=N, else KESTRAVON_THREADS: a value that is not a whole number from 1
// on stops the program before it reads the deck, naming the option or the variable.
TEST(ThreadsAndLanes, ThreadCountFromTheCommandLineOrTheEnvironment) {
  const fs::path dir = kvtest::scratchDir("ways-options");
  const std::string deck =
      kvtest::readFile(fs::path(KV_SOURCE_DIR) / "tests/decks/e2e-valley.deck");
  ::unsetenv("KESTRAVON_NO_AVX2");
  ::unsetenv("KESTRAVON_THREADS");
  const auto one = kvtest::runProgram("kestravon", {"--threads", "1"}, deck, dir);
  ASSERT_EQ(one.status, 0) << one.err;
  const auto three = kvtest::runProgram("kestravon", {"--threads=3"}, deck, dir);
  ASSERT_EQ(three.status, 0) << three.err;
  EXPECT_EQ(three.out, one.out);

  struct Refused {
    std::vector<std::string> args;
    const char* environment;
    const char* said;
  };
  const Refused refused[] = {
      {{"--threads", "0"}, nullptr, "--threads needs a whole number from 1 on"},
      {{"--threads=two"}, nullptr, "--threads needs a whole number from 1 on"},
      {{"--threads"}, nullptr, "--threads takes a number"},
      {{}, "many", "KESTRAVON_THREADS needs a whole number from 1 on"},
  };
  for (const Refused& r : refused) {
    if (r.environment != nullptr) ::setenv("KESTRAVON_THREADS", r.environment, 1);
    const auto got = kvtest::runProgram("kestravon", r.args, deck, dir);
    ::unsetenv("KESTRAVON_THREADS");
    EXPECT_EQ(got.status, 1) << r.said;
    EXPECT_NE(got.err.find(r.said), std::string::npos) << got.err;
    EXPECT_EQ(got.out, "") << r.said;  // nothing of the deck was read, no report begun
  }
  // The option wins over the environment.
  ::setenv("KESTRAVON_THREADS", "many", 1);
  const auto both = kvtest::runProgram("kestravon", {"--threads", "2"}, deck, dir);
  ::unsetenv("KESTRAVON_THREADS");
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, one.out);
}

}  // namespace
