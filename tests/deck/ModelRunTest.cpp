// --run: the model's arguments, each file by the name of its unit, from the files the description
// names; and the run itself, which must leave the report and files that the model run by hand on
// the same deck leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deck/DeckFixtures.h"
#include "kestravon-deck/ModelRun.h"
#include "support/Processes.h"

namespace {

using namespace kvdecktest;
using kvtest::childOf;
using kvtest::waitFor;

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

// The model gives its plausibility warnings itself as it runs: --run says each once, and its own
// warnings (an exit temperature below 250 K) still.
TEST_F(ModelRun, EachWarningIsSaidOnce) {
  std::string toml = kvtest::readFile(kExamples / "flat-week" / "run.toml");
  toml.replace(toml.find("height_m = 120.00"), 17, "height_m = 600.00");
  toml.replace(toml.find("temperature_k = 400.00"), 22, "temperature_k = 100.00");
  kvtest::writeFile(dir_ / "run.toml", toml);
  fs::copy_file(kExamples / "flat-week" / "met.table", dir_ / "met.table");
  const auto met = kvtest::runProgram(
      "kestravon-met",
      {"--surface", "14732", "88", "--mixing", "14735", "88", "met.table", "met.bin"}, "", dir_);
  ASSERT_EQ(met.status, 0) << met.err;
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const auto run = kvtest::runProgram("kestravon-deck", {"--run", "run.toml"}, "", dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count(run.err, "600 m is above 500 m"), 1u) << run.err;
  EXPECT_EQ(count(run.err, "100 K is below 250 K"), 1u) << run.err;
  // Writing the deck alone says both too.
  const auto write = kvtest::runProgram("kestravon-deck", {"run.toml"}, "", dir_);
  EXPECT_EQ(count(write.err, "600 m is above 500 m"), 1u) << write.err;
  EXPECT_EQ(count(write.err, "100 K is below 250 K"), 1u) << write.err;
}

// A stop asked of `kestravon-deck --run` reaches the model, and the program ends only after the
// model has: the model waits here on an hourly file that is a FIFO nobody reads.
TEST_F(ModelRun, AStopIsPassedOnToTheModelAndWaitedFor) {
  fs::copy_file(kExamples / "flat-week" / "run.toml", dir_ / "run.toml");
  fs::copy_file(kExamples / "flat-week" / "met.table", dir_ / "met.table");
  const auto met = kvtest::runProgram(
      "kestravon-met",
      {"--surface", "14732", "88", "--mixing", "14735", "88", "met.table", "met.bin"}, "", dir_);
  ASSERT_EQ(met.status, 0) << met.err;
  ASSERT_EQ(::mkfifo((dir_ / "hourly.bin").c_str(), 0600), 0);
  const std::string program = std::string(KV_BUILD_DIR) + "/kestravon-deck";
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const pid_t deck = ::fork();
    ASSERT_GE(deck, 0);
    if (deck == 0) {
      const int out = ::open((dir_ / "report.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || ::chdir(dir_.c_str()) != 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
      ::execl(program.c_str(), program.c_str(), "--run", "run.toml", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pid_t model = 0;
    for (int i = 0; i < 1000 && model == 0; ++i) {
      model = childOf(deck);
      if (model == 0) ::usleep(10000);
    }
    ASSERT_NE(model, 0) << "the model did not start";
    ::kill(deck, sig);
    const int status = waitFor(deck, 30);
    const bool modelGone = ::kill(model, 0) != 0 && errno == ESRCH;
    if (!modelGone) ::kill(model, SIGKILL);
    if (status < 0) {
      ::kill(deck, SIGKILL);
      waitFor(deck, 30);
    }
    EXPECT_TRUE(modelGone) << "signal " << sig << ": the model goes on after kestravon-deck";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig)
        << "signal " << sig << ": status " << status;
  }
}

}  // namespace
