// --run: the model's arguments, each file by the name of its unit, from the files the description
// names; and the run itself, which must leave the report and files that the model run by hand on
// the same deck leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deck/DeckFixtures.h"
#include "kestravon-deck/ModelRun.h"

namespace {

using namespace kvdecktest;

const fs::path kExamples = fs::path(KV_SOURCE_DIR) / "examples";

using ModelRun = DeckTest;

std::vector<std::string> argumentsOf(const kvdeck::Description& d) {
  return kvdeck::modelArguments(d.cards, d.files);
}

TEST_F(ModelRun, TheExamplesTakeTheFilesTheirReadmesGive) {
  struct Case {
    const char* example;
    std::vector<std::string> args;
  };
  const InFolder in(dir_);
  const Case cases[] = {
      {"flat-week", {"--met", "met.bin", "--hourly", "hourly.bin", "--period", "period.bin"}},
      {"complex-terrain", {"--met", "met.bin", "--period", "period.bin"}},
      {"observations-week", {"--met", "met.bin", "--period", "period.bin"}},
      {"valley-screening", {}},
      {"cards-day", {}}};
  for (const Case& c : cases) {
    const auto f = kvdeck::TomlFile::load((kExamples / c.example / "run.toml").string());
    EXPECT_EQ(argumentsOf(kvdeck::readDescription(f)), c.args) << c.example;
  }
}

// Every unit of a run, the restart record in a first segment that ends before the run and in a
// continued one; a file name that begins with a minus is still a file name.
TEST_F(ModelRun, EveryFileIsGivenByTheNameOfItsUnit) {
  const std::string outputs = R"(
[outputs]
card_images = "cards.txt"
restart = "restart.bin"
period = "period.bin"
hourly = "-hourly.bin"
partial = "partial.bin"
)";
  std::string run = kRun;
  run.replace(run.find("periods = 1"), 11, "periods = 4");
  run.insert(run.find("\n[met]"), "\nsegment = { completed_days = 0, last_day = 2 }\n");
  run.insert(run.find("mixing_year"), "file = \"met.bin\"\nemissions = \"emis.bin\"\n");
  const std::vector<std::string> all = {"--met",     "met.bin",     "--restart",   "restart.bin",
                                        "--partial", "partial.bin", "--hourly",    "-hourly.bin",
                                        "--period",  "period.bin",  "--emissions", "emis.bin",
                                        "--cards",   "cards.txt"};
  EXPECT_EQ(argumentsOf(describe(run + kSource + kReceptor + outputs)), all);
  std::string second = run;
  second.replace(second.find("completed_days = 0"), 18, "completed_days = 2");
  second.replace(second.find("last_day = 2"), 12, "last_day = 4");
  second.insert(second.find("periods"), "start_day = 3\n");
  EXPECT_EQ(argumentsOf(describe(second + kSource + kReceptor + outputs)), all);
  // A first segment that is also the last reads no restart record and writes none.
  std::string whole = run;
  whole.replace(whole.find("last_day = 2"), 12, "last_day = 4");
  std::string noRestart = outputs;
  noRestart.erase(noRestart.find("restart = "), std::string("restart = \"restart.bin\"\n").size());
  const auto args = argumentsOf(describe(whole + kSource + kReceptor + noRestart));
  EXPECT_EQ(std::count(args.begin(), args.end(), std::string("--restart")), 0);
  EXPECT_THROW(argumentsOf(describe(whole + kSource + kReceptor + outputs)), kvtool::ToolError);
}

TEST_F(ModelRun, AMissingOrUnusedFileIsRefusedBeforeTheRun) {
  std::string run = kRun;
  run.insert(run.find("\n[met]"), "\nfiles.hourly = true\n");
  run.insert(run.find("mixing_year"), "file = \"met.bin\"\n");
  try {
    argumentsOf(describe(run + kSource + kReceptor));
    ADD_FAILURE() << "no error";
  } catch (const kvtool::ToolError& e) {
    EXPECT_EQ(std::string(e.what()),
              "the run uses unit 12, hourly concentrations: name it in [outputs] hourly");
  }
  try {
    std::string withMet = kRun;
    withMet.insert(withMet.find("mixing_year"), "file = \"met.bin\"\n");
    argumentsOf(describe(withMet + kSource + kReceptor + "\n[outputs]\nrestart = \"r.bin\"\n"));
    ADD_FAILURE() << "no error";
  } catch (const kvtool::ToolError& e) {
    EXPECT_NE(
        std::string(e.what()).find("[outputs] restart names r.bin, but this run does not use"),
        std::string::npos)
        << e.what();
  }
}

// The same report and files as the model run by hand on the committed deck.
TEST_F(ModelRun, RunningTheDescriptionIsRunningTheModelOnItsDeck) {
  const fs::path byHand = dir_ / "by-hand", byDeck = dir_ / "by-deck";
  fs::create_directories(byHand);
  fs::create_directories(byDeck);
  const std::string table = (kExamples / "flat-week/met.table").string();
  for (const fs::path& d : {byHand, byDeck}) {
    const auto met = kvtest::runProgram(
        "kestravon-met", {"--surface", "14732", "88", "--mixing", "14735", "88", table, "met.bin"},
        "", d);
    ASSERT_EQ(met.status, 0) << met.err;
  }
  const std::string deck = kvtest::readFile(kExamples / "flat-week/deck.txt");
  const auto hand =
      kvtest::runProgram("kestravon", {"met.bin", "hourly.bin", "period.bin"}, deck, byHand);
  ASSERT_EQ(hand.status, 0) << hand.err;
  const auto run = kvtest::runProgram(
      "kestravon-deck",
      {"--run", (kExamples / "flat-week/run.toml").string(), "--deck", "deck.txt"}, "", byDeck);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, hand.out);
  EXPECT_EQ(run.err, hand.err);
  EXPECT_EQ(kvtest::readFile(byDeck / "deck.txt"), deck);
  for (const char* f : {"hourly.bin", "period.bin"}) {
    EXPECT_EQ(kvtest::readFile(byDeck / f), kvtest::readFile(byHand / f)) << f;
  }
}

TEST_F(ModelRun, TheModelsExitStatusIsTheRunsStatus) {
  const auto met = kvtest::runProgram("kestravon-met",
                                      {"--surface", "14732", "88", "--mixing", "14735", "88",
                                       (kExamples / "flat-week/met.table").string(), "met.bin"},
                                      "", dir_);
  ASSERT_EQ(met.status, 0) << met.err;
  // Eight days from a met file of seven: the model stops when the file ends, status 1.
  std::string run = kRun;
  run.replace(run.find("periods = 1"), 11, "periods = 8");
  run.insert(run.find("mixing_year"), "file = \"met.bin\"\n");
  file("run.toml", run + kSource + kReceptor);
  const auto r = kvtest::runProgram("kestravon-deck", {"--run", "run.toml"}, "", dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Stop - Program terminated."), std::string::npos);
  // A header that names other stations is refused before the model runs.
  const auto other =
      kvtest::runProgram("kestravon-met",
                         {"--surface", "1", "88", "--mixing", "2", "88",
                          (kExamples / "flat-week/met.table").string(), "met-other.bin"},
                         "", dir_);
  ASSERT_EQ(other.status, 0) << other.err;
  run.replace(run.find("met.bin"), 7, "met-other.bin");
  file("run.toml", run + kSource + kReceptor);
  const auto h = kvtest::runProgram("kestravon-deck", {"--run", "run.toml"}, "", dir_);
  EXPECT_EQ(h.status, 1);
  EXPECT_NE(h.err.find("surface_station: is 14732, but the header of met-other.bin gives 1"),
            std::string::npos)
      << h.err;
  EXPECT_EQ(h.out, "");
  // Valley mode needs no file: the model runs and ends normally.
  const auto v = kvtest::runProgram(
      "kestravon-deck", {"--run", (kExamples / "valley-screening/run.toml").string()}, "", dir_);
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_NE(v.out.find("Stop - Program terminated."), std::string::npos);
}

}  // namespace
