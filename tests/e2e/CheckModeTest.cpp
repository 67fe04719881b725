// kestravon --check: the deck and its input files are validated, nothing is computed, and no
// output file is connected or asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/RunProgram.h"

namespace {

std::string deckFile(const std::string& name) {
  return kvtest::readFile(std::string(KV_SOURCE_DIR) + "/tests/decks/" + name);
}

std::string lastLines(const std::string& out, size_t n) {
  size_t p = out.size();
  for (size_t k = 0; k <= n && p > 0; ++k) p = out.rfind("\r\n", p - 1);
  return p == std::string::npos ? out : out.substr(p + 2);
}

class CheckMode : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = kvtest::scratchDir("check");
    const std::string table = std::string(KV_SOURCE_DIR) + "/tests/decks/met-file.table";
    const auto made = kvtest::runProgram("kestravon-met", {table, "met.bin"}, "", dir_);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  std::filesystem::path dir_;
};

TEST_F(CheckMode, ValidDeckReportsWhatItFound) {
  const auto r =
      kvtest::runProgram("kestravon", {"--check", "met.bin"}, deckFile("met-file.deck"), dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lastLines(r.out, 3),
            "\r\nDECK IS VALID: 1 SOURCES, 1 RECEPTORS, 1 DAYS OF MET DATA\r\n"
            "Stop - Program terminated.\r\n");
  // The input pages are there, the computed pages are not.
  EXPECT_NE(r.out.find("RECEPTOR INFORMATION"), std::string::npos);
  EXPECT_EQ(r.out.find("INPUT MET DATA"), std::string::npos);
}

TEST_F(CheckMode, OutputFilesAreNeitherOpenedNorAskedFor) {
  // Options 21, 22 and 23 ask for three output files, and no names are given: a run would stop
  // for want of a name, the check does not need one.
  std::string deck = deckFile("met-file.deck");
  const std::string opts = "0 0 0 0 0 0 0 0 1 0 1 0 0 1 0 0 1 1 1 0 0 0 0 0 0 1 0";
  const size_t p = deck.find(opts);
  ASSERT_NE(p, std::string::npos);
  deck.replace(p, opts.size(), "0 0 0 0 0 0 0 0 1 0 1 0 0 1 0 0 1 1 1 0 1 1 1 0 0 1 0");
  const auto checked = kvtest::runProgram("kestravon", {"--check", "met.bin"}, deck, dir_);
  EXPECT_EQ(checked.status, 0) << checked.err;
  const auto ran = kvtest::runProgram("kestravon", {"met.bin"}, deck, dir_);
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("unit 10"), std::string::npos) << ran.err;
}

TEST_F(CheckMode, DamagedMetFileFails) {
  std::string bytes = kvtest::readFile(dir_ / "met.bin");
  bytes.resize(bytes.size() - 300);  // cut inside the day record
  kvtest::writeFile(dir_ / "cut.bin", bytes);
  const auto r =
      kvtest::runProgram("kestravon", {"--check", "cut.bin"}, deckFile("met-file.deck"), dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unit 11"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("DECK IS VALID"), std::string::npos);
}

TEST_F(CheckMode, DeckErrorsStopAsInARun) {
  const auto r = kvtest::runProgram("kestravon", {"--check", "met.bin"},
                                    deckFile("met-file-badid.deck"), dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("DO NOT AGREE WITH THE PREPROCESSOR OUTPUT FILE"), std::string::npos);
}

}  // namespace
