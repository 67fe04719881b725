// The program as a user runs it: exit statuses, the stop line and the input diagnostics.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/RunProgram.h"

namespace {

const char* kTitles = "T1\nT2\nT3\n";

TEST(Main, UnreadableControlCardNamesUnitCardAndColumns) {
  const auto dir = kvtest::scratchDir("main-letter");
  const auto r = kvtest::runProgram("kestravon", {},
                                    std::string(kTitles) + "88 1 X 1 24 3 3 0 1.0 1.0 0.0\n", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unit 5"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("card 4"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("88 1 X 1 24"), std::string::npos) << r.err;  // the card's text
  EXPECT_NE(r.err.find("columns 6-6"), std::string::npos) << r.err;
  ASSERT_GE(r.out.size(), 28u);
  EXPECT_EQ(r.out.substr(r.out.size() - 28), "Stop - Program terminated.\r\n");
}

TEST(Main, DeckEndingEarlyIsADiagnostic) {
  const auto dir = kvtest::scratchDir("main-short");
  const auto r = kvtest::runProgram("kestravon", {}, std::string(kTitles), dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unit 5"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.substr(r.out.size() - 28), "Stop - Program terminated.\r\n");
}

TEST(Main, ErrorMessageStopExitsWithStatusOne) {
  const auto dir = kvtest::scratchDir("main-nsigp");
  const auto r =
      kvtest::runProgram("kestravon", {}, std::string(kTitles) + "88 1 1 1 24 3 26 0 1 1 0\n", dir);
  EXPECT_EQ(r.status, 1);
  // The banner page comes first.
  EXPECT_EQ(r.out.substr(0, 1 + 28 + 23), "\f" + std::string(28, ' ') + "KESTRAVON (DATED 92290)");
  EXPECT_NE(r.out.find("USER TRIED TO INPUT  26 SOURCES"), std::string::npos);
}

}  // namespace

namespace {

std::string filesWholeDeck() {
  return kvtest::readFile(std::string(KV_SOURCE_DIR) + "/tests/decks/files-whole.deck");
}

// The files in a test's folder besides the program's own standard streams.
std::vector<std::string> outputsIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n != "stdin.txt" && n != "stdout.txt" && n != "stderr.txt") names.push_back(n);
  }
  return names;
}

// The deck writes units 12 and 13 from card meteorology: by name, in any order, it is the same run
// as by position, and the run says once which file is which unit.
TEST(Main, FilesByNameGiveTheRunThatPositionsGive) {
  const auto byPosition = kvtest::scratchDir("main-positional");
  const auto byName = kvtest::scratchDir("main-named");
  const auto a =
      kvtest::runProgram("kestravon", {"hourly.bin", "period.bin"}, filesWholeDeck(), byPosition);
  const auto b = kvtest::runProgram("kestravon", {"--period", "p.bin", "--hourly=h.bin"},
                                    filesWholeDeck(), byName);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(kvtest::readFile(byPosition / "hourly.bin"), kvtest::readFile(byName / "h.bin"));
  EXPECT_EQ(kvtest::readFile(byPosition / "period.bin"), kvtest::readFile(byName / "p.bin"));
  EXPECT_EQ(b.files,
            "kestravon: files: unit 12 (hourly concentrations) h.bin; unit 13 (averaging-period "
            "concentrations) p.bin\n");
  EXPECT_EQ(a.err, "");
}

// A command line that binds a file to nothing, or binds it twice, stops before any file is
// opened: a natural but wrong order of names can no longer write one unit's records into
// another's file.
TEST(Main, FilesTheRunDoesNotUseAreRefusedBeforeAnythingIsWritten) {
  // A command line the program cannot take exits with 2; a file the deck's run does not use is a
  // stop of the run, 1.
  struct Case {
    std::vector<std::string> args;
    const char* message;
    int status;
  };
  const Case cases[] = {
      {{"hourly.bin", "period.bin", "partial.bin"},
       "this run uses 2 files, and the command line names more; not used: partial.bin",
       1},
      {{"--hourly", "h.bin", "--period", "p.bin", "--partial", "x.bin"},
       "unit 10 (partial concentrations) is given the file x.bin, but this run does not use "
       "that unit",
       1},
      {{"--hourly", "h.bin", "p.bin"},
       "either by name (--met, --hourly, ...) or all by position",
       2},
      {{"--period", "p.bin", "--hourly"}, "--hourly takes a file name", 2},
      {{"--hourly=h.bin", "--hourly", "g.bin"}, "unit 12 is given twice", 2},
      {{"--outputs", "x"}, "unknown option --outputs", 2},
      {{"--hourly", "same.bin", "--period", "same.bin"}, "are both given the file same.bin", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto dir = kvtest::scratchDir("main-unused");
    const auto r = kvtest::runProgram("kestravon", c.args, filesWholeDeck(), dir);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(outputsIn(dir), std::vector<std::string>{});
  }
}

}  // namespace
