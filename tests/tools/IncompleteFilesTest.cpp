// What a run that stopped leaves (hourly.bin.incomplete, partial.bin.incomplete: whole records,
// no end-of-file mark) is refused by every companion program that reads it, as "incomplete: the
// run stopped" with status 1, and taken as far as it goes with --incomplete. The emission dump
// given another kind of file says which kind it looks like.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/EmissionRecord.h"
#include "support/RunProgram.h"
#include "support/SmallRun.h"

namespace {

namespace fs = std::filesystem;

// A run of two days with units 10 and 12 whose emission records stop after hour 30: it stops at
// hour 7 of day 2 and keeps the 30 hours it wrote.
struct StoppedRun : ::testing::Test {
  fs::path dir = kvtest::scratchDir("incomplete-files");
  void SetUp() override {
    kvtest::writeSteadyMet(dir / "met.bin", 2);
    std::vector<kv::RecordBuffer> recs;
    for (int h = 0; h < 30; ++h) {
      kv::RecordBuffer r(16);
      kv::putEmissionRecord(r, 88 * 100000 + (h / 24 + 1) * 100 + h % 24 + 1,
                            std::vector<float>{150.0f});
      recs.push_back(std::move(r));
    }
    kvtest::writeRecords(dir / "emis.bin", 15, recs);
    kvtest::SmallDeck deck;
    deck.control = "88 1 1 2 24 3 1 0 1.0 1.0 0.0";
    deck.option(6) = 1;
    deck.option(21) = 1;
    deck.option(22) = 1;
    kvtest::writeFile(dir / "deck.txt", deck.text());
    const auto r = kvtest::runProgram(
        "kestravon", {"met.bin", "partial.bin", "hourly.bin", "emis.bin"}, deck.text(), dir);
    ASSERT_EQ(r.status, 1) << r.err;
    ASSERT_TRUE(fs::exists(dir / "hourly.bin.incomplete"));
    ASSERT_TRUE(fs::exists(dir / "partial.bin.incomplete"));
  }
  void TearDown() override { fs::remove_all(dir); }
  kvtest::ProgramResult run(const std::string& program, const std::vector<std::string>& args) {
    return kvtest::runProgram(program, args, "", dir);
  }
};

TEST_F(StoppedRun, EveryReaderRefusesItUnlessAskedToTakeIt) {
  const std::string hourly = "hourly.bin.incomplete", partial = "partial.bin.incomplete";
  const struct {
    const char* program;
    std::vector<std::string> args;
    const char* file;
  } cases[] = {
      {"kestravon-dump", {"hourly", hourly}, "hourly.bin.incomplete"},
      {"kestravon-dump", {"partial", partial}, "partial.bin.incomplete"},
      {"kestravon-dump", {"plot", hourly}, "hourly.bin.incomplete"},
      {"kestravon-map", {"--no-png", hourly, "map.svg"}, "hourly.bin.incomplete"},
      {"kestravon-stats", {"--deck", "deck.txt", "--hourly", hourly}, "hourly.bin.incomplete"},
      {"kestravon-stats",
       {"--deck", "deck.txt", "--hourly", hourly, "--partial", partial},
       "hourly.bin.incomplete"},
      {"kestravon-summary",
       {"--deck", "deck.txt", "--hourly", hourly, "--out", "summary.html"},
       "hourly.bin.incomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args[0]);
    auto r = run(c.program, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string(c.file) + ": incomplete: the run stopped"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "map.svg"));
    EXPECT_FALSE(fs::exists(dir / "summary.html"));
    std::vector<std::string> args = c.args;
    args.push_back("--incomplete");
    r = run(c.program, args);
    EXPECT_EQ(r.status, 0) << r.err;
    fs::remove(dir / "map.svg");
    fs::remove(dir / "summary.html");
  }
  // The hourly records there are: the 30 hours before the stop.
  const auto r = run("kestravon-dump", {"hourly", hourly, "--incomplete"});
  EXPECT_NE(r.out.find("\n1,24,"), std::string::npos);
  EXPECT_NE(r.out.find("\n2,6,"), std::string::npos);
  EXPECT_EQ(r.out.find("\n2,7,"), std::string::npos);
}

TEST_F(StoppedRun, EmissionDumpOfAnotherKindSaysWhichKindItLooksLike) {
  auto r = run("kestravon-emis", {"--dump", "met.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the file looks like a meteorology file (unit 11), which kestravon-met "
                       "--dump reads"),
            std::string::npos)
      << r.err;
  r = run("kestravon-emis", {"--dump", "hourly.bin.incomplete"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the file looks like an hourly concentration file (unit 12), which "
                       "kestravon-dump hourly reads"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(run("kestravon-emis", {"--dump", "emis.bin"}).status, 0);
}

}  // namespace

namespace {

// A file with a journal beside it belongs to a set a run did not put all in place: a companion
// program refuses to read it, naming the journal, until a run completes the set.
TEST(InterruptedSet, ACompanionProgramRefusesAFileWithAJournal) {
  const auto dir = kvtest::scratchDir("interrupted-set");
  kvtest::writeSteadyMet(dir / "met.bin", 1);
  kvtest::SmallDeck deck;
  deck.option(22) = 1;
  ASSERT_EQ(kvtest::runProgram("kestravon", {"met.bin", "hourly.bin"}, deck.text(), dir).status, 0);
  const auto before = kvtest::runProgram("kestravon-dump", {"hourly", "hourly.bin"}, "", dir);
  ASSERT_EQ(before.status, 0) << before.err;
  kvtest::writeFile(dir / "hourly.bin.journal", "kestravon journal 1\n");
  const auto r = kvtest::runProgram("kestravon-dump", {"hourly", "hourly.bin"}, "", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("hourly.bin: the files of the run that wrote it are not all in place (the "
                       "journal hourly.bin.journal lists them)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  fs::remove_all(dir);
}

}  // namespace
