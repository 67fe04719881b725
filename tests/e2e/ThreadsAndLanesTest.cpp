// A run's report and files do not depend on how it is computed: one thread or several, sixteen
// lanes with AVX-512F, eight with AVX2 and FMA, or the portable path of a processor without them.
// The examples and the end-to-end decks (flat, terrain, every complex-terrain option, calms,
// one- and three-hour periods, hourly emissions, meteorology cards, valley screening, all five
// output units of a segment) are run each way and every output is compared with cmp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "records/MetRecords.h"
#include "records/RecordFile.h"
#include "support/PrivateDevice.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

// One way of computing: the thread count and the lanes refused (none: the sixteen lanes of
// AVX-512F on a processor that has them, else the eight of AVX2).
enum class Lanes { kBest, kNoSixteen, kPortable };
struct Way {
  const char* name;
  const char* threads;
  Lanes lanes;
};

const Way kWays[] = {{"one-thread", "1", Lanes::kBest},
                     {"six-threads", "6", Lanes::kBest},
                     {"eight-lanes-four-threads", "4", Lanes::kNoSixteen},
                     {"portable-three-threads", "3", Lanes::kPortable}};

void takeWay(const Way& w) {
  ::setenv("KESTRAVON_THREADS", w.threads, 1);
  ::unsetenv("KESTRAVON_NO_AVX2");
  ::unsetenv("KESTRAVON_NO_AVX512");
  if (w.lanes == Lanes::kPortable) ::setenv("KESTRAVON_NO_AVX2", "1", 1);
  if (w.lanes == Lanes::kNoSixteen) ::setenv("KESTRAVON_NO_AVX512", "1", 1);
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
  // With hourly emissions: the table emis.bin is made from; the run binds it after `files`.
  const char* emissionTable = nullptr;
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
    // The hours of a day in flight across its periods: one-hour periods from hour 5 (the last
    // four from hours 1 to 4 of the same record), three-hour periods from hour 2 (the last one
    // past midnight).
    {"e2e-hours.deck", kMet, {"hourly.bin", "period.bin"}},
    {"e2e-three-hours.deck", kMet, {"hourly.bin", "period.bin"}},
    // Hourly emissions in one-hour periods, every page on with two significant sources.
    {"e2e-emissions-hours.deck", kMet, {"hourly.bin"}, "e2e-emissions-hours.table"},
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
      if (d.emissionTable != nullptr) {
        const auto made = kvtest::runProgram(
            "kestravon-emis", {(decks / d.emissionTable).string(), "emis.bin"}, "", dir);
        ASSERT_EQ(made.status, 0) << made.err;
        args.push_back("emis.bin");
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

// The next day's record is read ahead while the day's hours take their turns; a record that is
// damaged, or missing, stops the run in its place all the same: the week of flat-week with its
// meteorology file cut inside the record of day 4, and cut after day 3, gives the same report,
// standard error and status on one thread as on six (day 3's pages, then the stop).
TEST(ThreadsAndLanes, AMeteorologyRecordReadAheadStopsInItsPlace) {
  const fs::path dir = kvtest::scratchDir("ways-met-ahead");
  const fs::path example = fs::path(KV_SOURCE_DIR) / "examples/flat-week";
  const auto made = kvtest::runProgram("kestravon-met",
                                       {"--surface", "14732", "88", "--mixing", "14735", "88",
                                        (example / "met.table").string(), "met.bin"},
                                       "", dir);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string met = kvtest::readFile(dir / "met.bin");
  const std::string deck = kvtest::readFile(example / "deck.txt");
  // The leading byte, the header record, the seven day records and the end mark.
  const size_t day = kv::framedBytes(kv::kMetDayBytes);
  ASSERT_GT(met.size(), 7 * day + 1);
  const size_t day4 = met.size() - 1 - 4 * day;
  for (const size_t cut : {day4 + day / 2, day4}) {
    SCOPED_TRACE(cut);
    kvtest::writeFile(dir / "cut.bin", met.substr(0, cut));
    ::setenv("KESTRAVON_THREADS", "1", 1);
    const auto one = kvtest::runProgram("kestravon", {"cut.bin", "h1.bin", "p1.bin"}, deck, dir);
    ::setenv("KESTRAVON_THREADS", "6", 1);
    const auto six = kvtest::runProgram("kestravon", {"cut.bin", "h6.bin", "p6.bin"}, deck, dir);
    ::unsetenv("KESTRAVON_THREADS");
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(six.status, one.status);
    EXPECT_EQ(six.out, one.out);
    EXPECT_EQ(six.err, one.err);
    EXPECT_NE(one.err.find("unit 11 (cut.bin)"), std::string::npos) << one.err;
    EXPECT_NE(one.out.find("Stop - Program terminated."), std::string::npos);
  }
}

// With hourly emissions the records of the hours in flight are read ahead of their turns; a
// record that stops the run, or the end of the file, or a warning, still comes in its hour's
// place. Twelve hours of e2e-emissions.deck against emission files whole, cut after the record
// of hour 7, cut inside it, with a negative rate at hour 5, with a rate above 10,000 g/s at hour
// 3 (a warning) and the file cut inside the record of hour 9, and with hour 6's record missing:
// the same report, standard error, status and hourly file on one thread as on six.
TEST(ThreadsAndLanes, EmissionRecordsReadAheadComeInTheirPlace) {
  const fs::path dir = kvtest::scratchDir("ways-emissions");
  const fs::path decks = fs::path(KV_SOURCE_DIR) / "tests/decks";
  const auto made =
      kvtest::runProgram("kestravon-met", {(decks / "e2e-met.table").string(), "met.bin"}, "", dir);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string deck = kvtest::readFile(decks / "e2e-emissions.deck");
  struct Case {
    const char* name;
    int negativeAt, highAt, missing;  // hours, 0 for none
    long cut;                         // bytes of the file kept, -1 for all
  };
  // The leading byte, then 12 records of 16 bytes framed in 18.
  const long record = 18;
  const Case cases[] = {{"whole", 0, 0, 0, -1},
                        {"cut-after-hour-7", 0, 0, 0, 1 + 7 * record},
                        {"cut-inside-hour-7", 0, 0, 0, 1 + 6 * record + 9},
                        {"negative-at-hour-5", 5, 0, 0, -1},
                        {"warning-then-cut", 0, 3, 0, 1 + 8 * record + 5},
                        {"hour-6-missing", 0, 0, 6, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string table;
    for (int h = 1; h <= 12; ++h) {
      if (h == c.missing) continue;
      // A negative rate, which the emission tool refuses, is written into the file below.
      const char* first = h == c.highAt ? "20000.0" : "10.0";
      table += "88 1 " + std::to_string(h) + " " + first + " 5.0 " + std::to_string(h) + ".5\n";
    }
    kvtest::writeFile(dir / "emis.table", table);
    const auto emis = kvtest::runProgram("kestravon-emis", {"emis.table", "emis.bin"}, "", dir);
    ASSERT_EQ(emis.status, 0) << emis.err;
    std::string bytes = kvtest::readFile(dir / "emis.bin");
    if (c.negativeAt > 0) {
      // The first rate of the record: after the leading byte, the records before it, the
      // record's length byte and its date (little-endian, as the record layer writes).
      const float minusOne = -1.0f;
      bytes.replace(static_cast<size_t>(1 + (c.negativeAt - 1) * record + 1 + 4), 4,
                    reinterpret_cast<const char*>(&minusOne), 4);
    }
    if (c.cut >= 0) {
      ASSERT_GT(static_cast<long>(bytes.size()), c.cut);
      bytes.resize(static_cast<size_t>(c.cut));
    }
    kvtest::writeFile(dir / "emis.bin", bytes);
    kvtest::ProgramResult got[2];
    std::string hourly[2];
    const char* threads[2] = {"1", "6"};
    for (int w = 0; w < 2; ++w) {
      ::setenv("KESTRAVON_THREADS", threads[w], 1);
      const std::string name = std::string("hourly-") + threads[w] + ".bin";
      got[w] = kvtest::runProgram("kestravon", {"met.bin", name, "emis.bin"}, deck, dir);
      ::unsetenv("KESTRAVON_THREADS");
      const bool whole = got[w].status == 0;
      hourly[w] = kvtest::readFile(dir / (whole ? name : name + ".incomplete"));
    }
    EXPECT_EQ(got[0].status, c.cut < 0 && c.negativeAt == 0 && c.missing == 0 ? 0 : 1);
    EXPECT_EQ(got[1].status, got[0].status);
    EXPECT_EQ(got[1].out, got[0].out);
    EXPECT_EQ(got[1].err, got[0].err);
    EXPECT_EQ(hourly[1], hourly[0]);
    EXPECT_FALSE(hourly[0].empty());
  }
}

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
    // How the program is called, not what the run found: the status of a usage error.
    EXPECT_EQ(got.status, 2) << r.said;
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
