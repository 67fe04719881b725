// A run that fails never destroys the results of an earlier run: the built program on decks of
// tests/decks whose files an earlier run left in the folder, under the faults a user meets (a
// full disk, a closed or full standard output, a wrong year, an I/O error, a kill, a second run
// on the same files). Each failure ends with status 1 and a message naming the file; the earlier
// files keep every byte and their inode (they were not replaced by equal ones); what the failed
// run wrote is kept as NAME.incomplete without an end mark; no temporary or lock file is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/FramedFile.h"
#include "support/PrivateDevice.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

std::string deckText(const std::string& name) {
  return kvtest::readFile(fs::path(KV_SOURCE_DIR) / "tests" / "decks" / name);
}

// The five outputs of tests/decks/files-all-units.deck in the order the run binds them: units 10,
// 12, 13, 1 and, at the end of the segment, 14.
const std::vector<std::string> kAllUnits = {"partial.bin", "hourly.bin", "period.bin", "cards.txt",
                                            "restart.bin"};
// The outputs of tests/decks/files-met-oneday.deck, after the meteorology file.
const std::vector<std::string> kMetUnits = {"partial.bin", "hourly.bin", "period.bin"};

struct Outcome {
  int status = -1;
  std::string out, err;  // standard error without the model's line of file bindings
};

// The full device that the faults of a full disk give the run, made in the folder of the run.
const std::string kFullDevice = "full";

// Runs kestravon in `dir` with `args` and the deck on standard input. `stdoutTo` redirects
// standard output ("> full", ">&-"); `tracer` goes before the program (strace). What the shell
// itself says (a killed run) goes to a null device of the test's own.
Outcome kestravon(const fs::path& dir, const std::vector<std::string>& args,
                  const std::string& deck, const std::string& stdoutTo = "> stdout.txt",
                  const std::string& tracer = "") {
  kvtest::writeFile(dir / "stdin.txt", deck);
  std::remove((dir / "stdout.txt").c_str());
  std::string cmd = "cd " + kvtest::shellQuote(dir.string()) + " && setsid -w " + tracer + " " +
                    kvtest::shellQuote(std::string(KV_BUILD_DIR) + "/kestravon");
  for (const auto& a : args) cmd += " " + kvtest::shellQuote(a);
  cmd += " < stdin.txt " + stdoutTo + " 2> stderr.txt";
  const kvtest::PrivateDevice null(kvtest::Device::kNull);
  const int raw =
      std::system(("(" + cmd + ") 2> " + kvtest::shellQuote(null.path().string())).c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = kvtest::readFile(dir / "stdout.txt");
  kvtest::ProgramResult r{o.status, o.out, kvtest::readFile(dir / "stderr.txt"), {}};
  kvtest::separateFileBindings(r);
  o.err = r.err;
  return o;
}

bool haveStrace() {
  const kvtest::PrivateDevice null(kvtest::Device::kNull);
  return std::system(
             ("strace -V > " + kvtest::shellQuote(null.path().string()) + " 2>&1").c_str()) == 0;
}

// The program under strace with `options`. The leak check of a sanitizer build cannot work under
// a tracer and would fail the run at its exit, so it is left out there.
std::string underStrace(const std::string& options) {
  return "env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace " + options;
}

// strace's options that send its trace to `null`, before the others.
std::string traceTo(const kvtest::PrivateDevice& null, const std::string& options) {
  return "-o " + kvtest::shellQuote(null.path().string()) + " " + options;
}

// A file as a run left it: its bytes and its inode.
struct Snapshot {
  std::string bytes;
  ino_t inode = 0;
  bool operator==(const Snapshot&) const = default;
};

std::map<std::string, Snapshot> snapshot(const fs::path& dir,
                                         const std::vector<std::string>& names) {
  std::map<std::string, Snapshot> s;
  for (const auto& n : names) {
    struct stat st {};
    ::stat((dir / n).c_str(), &st);
    s[n] = {kvtest::readFile(dir / n), st.st_ino};
  }
  return s;
}

// No temporary file and no lock file is left in the folder.
void expectNoLeftovers(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    EXPECT_EQ(n.find(".tmp-"), std::string::npos) << n;
    EXPECT_FALSE(n.ends_with(".lock")) << n;
  }
}

// NAME.incomplete holds what the run wrote, framed as a complete file is, but for its end mark.
void expectIncomplete(const fs::path& dir, const std::string& name) {
  const std::string bytes = kvtest::readFile(dir / (name + ".incomplete"));
  ASSERT_FALSE(bytes.empty()) << name << ".incomplete";
  if (name.ends_with(".txt")) {
    EXPECT_TRUE(bytes.starts_with("CNTL")) << name;
    EXPECT_TRUE(bytes.ends_with("\r\n")) << name;
    return;
  }
  EXPECT_NE(bytes.back(), '\x82') << name << ".incomplete has the end mark";
  const auto records = kvtest::framedRecords(bytes + '\x82');
  ASSERT_FALSE(records.empty()) << name;
  EXPECT_EQ(records[0].size(), name == "restart.bin" ? 54740u : 248u) << name;
}

// ---------------------------------------------------------------------------------------------
// The fault table

struct Fault {
  const char* name;
  bool metFile;                         // files-met-oneday.deck, else files-all-units.deck
  std::vector<std::string> args;        // "" stands for the output of that place
  std::string stdoutTo;                 // the redirection of standard output
  std::vector<std::string> said;        // the parts of the one diagnostic line
  std::string report;                   // or the report's last line before the stop line
  std::vector<std::string> incomplete;  // the outputs kept as NAME.incomplete
};

std::vector<std::string> namesFor(const Fault& f) {
  std::vector<std::string> args =
      f.metFile ? std::vector<std::string>{"met.bin"} : std::vector<std::string>{};
  const auto& units = f.metFile ? kMetUnits : kAllUnits;
  for (size_t k = 0; k < units.size(); ++k) {
    args.push_back(k < f.args.size() && !f.args[k].empty() ? f.args[k] : units[k]);
  }
  return args;
}

const std::string kNoSpace = "No space left on device";
const std::string kFull = "cannot write: " + kNoSpace;

const Fault kFaults[] = {
    {"report-on-full-disk",
     false,
     {},
     "> " + kFullDevice,
     {"unit 6 (standard output): cannot write the report: " + kNoSpace},
     "",
     {"partial.bin", "hourly.bin", "period.bin"}},
    {"report-closed",
     false,
     {},
     ">&-",
     {"unit 6 (standard output): cannot write the report: Bad file descriptor"},
     "",
     {}},
    // The partial file is the largest: its buffer fills before the end of the first day.
    {"unit10-on-full-disk",
     false,
     {kFullDevice},
     "> stdout.txt",
     {"unit 10 (" + kFullDevice + "): cannot write record ", kNoSpace},
     "",
     {"hourly.bin", "period.bin"}},
    {"unit12-on-full-disk",
     false,
     {"", kFullDevice},
     "> stdout.txt",
     {"unit 12 (" + kFullDevice + "): " + kFull},
     "",
     {"partial.bin", "period.bin", "cards.txt", "restart.bin"}},
    {"unit13-on-full-disk",
     false,
     {"", "", kFullDevice},
     "> stdout.txt",
     {"unit 13 (" + kFullDevice + "): " + kFull},
     "",
     {"partial.bin", "hourly.bin", "cards.txt", "restart.bin"}},
    {"unit1-on-full-disk",
     false,
     {"", "", "", kFullDevice},
     "> stdout.txt",
     {"unit 1 (" + kFullDevice + "): " + kFull},
     "",
     {"partial.bin", "hourly.bin", "period.bin", "restart.bin"}},
    // The restart record is larger than the stream's buffer: its first write fails.
    {"unit14-on-full-disk",
     false,
     {"", "", "", "", kFullDevice},
     "> stdout.txt",
     {"unit 14 (" + kFullDevice + "): cannot write record 1: " + kNoSpace},
     "",
     {"partial.bin", "hourly.bin", "period.bin", "cards.txt"}},
    // The control card says 89, the meteorology file 88: the stop comes with the first day.
    {"year-mismatch",
     true,
     {},
     "> stdout.txt",
     {},
     "DATE ON MET. TAPE, 88  1 ,DOES NOT MATCH INTERNAL DATE, 89  1",
     {"partial.bin", "hourly.bin", "period.bin"}},
};

class FailedRun : public testing::TestWithParam<Fault> {};

TEST_P(FailedRun, LeavesTheEarlierFilesAndKeepsWhatItWrote) {
  const Fault& f = GetParam();
  const auto dir = kvtest::scratchDir(std::string("safe-") + f.name);
  std::string deck = deckText(f.metFile ? "files-met-oneday.deck" : "files-all-units.deck");
  const auto& units = f.metFile ? kMetUnits : kAllUnits;
  std::vector<std::string> earlierArgs = units;
  if (f.metFile) {
    const std::string table = std::string(KV_SOURCE_DIR) + "/tests/decks/met-file.table";
    ASSERT_EQ(kvtest::runProgram("kestravon-met", {table, "met.bin"}, "", dir).status, 0);
    earlierArgs.insert(earlierArgs.begin(), "met.bin");
  }
  const Outcome earlier = kestravon(dir, earlierArgs, deck);
  ASSERT_EQ(earlier.status, 0) << earlier.err;
  const auto before = snapshot(dir, units);
  kvtest::makeDevice(dir / kFullDevice, kvtest::Device::kFull);

  if (f.metFile) deck.replace(deck.find("88 1 1 1 24"), 2, "89");
  const Outcome r = kestravon(dir, namesFor(f), deck, f.stdoutTo);
  EXPECT_EQ(r.status, 1) << r.err;
  if (!f.report.empty()) {
    EXPECT_TRUE(r.out.ends_with(f.report + "\r\nStop - Program terminated.\r\n"))
        << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_TRUE(r.err.starts_with("kestravon: ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (const auto& part : f.said) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
  }
  EXPECT_EQ(snapshot(dir, units), before) << "an earlier file was changed or replaced";
  for (const auto& n : units) {
    const bool kept = std::find(f.incomplete.begin(), f.incomplete.end(), n) != f.incomplete.end();
    if (kept) {
      expectIncomplete(dir, n);
    } else {
      EXPECT_FALSE(fs::exists(dir / (n + ".incomplete"))) << n;
    }
  }
  expectNoLeftovers(dir);
}

void PrintTo(const Fault& f, std::ostream* os) {
  *os << f.name;
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedRun, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& p) {
                           std::string n = p.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// ---------------------------------------------------------------------------------------------
// A run the test feeds and watches

// The program with its deck on a pipe that the test fills as it likes and its report on a pipe
// that the test reads: a run that waits for its next card is a run in the middle.
class LiveRun {
 public:
  LiveRun(const fs::path& dir, const std::vector<std::string>& args) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string program = std::string(KV_BUILD_DIR) + "/kestravon";
    const std::string errors = (dir / "live-stderr.txt").string();
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (::chdir(dir.c_str()) != 0 || err < 0) ::_exit(127);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err, 2);
      for (int fd : {in[0], in[1], out[0], out[1], err}) ::close(fd);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~LiveRun() {
    if (pid_ > 0) kill();
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  void feed(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void endDeck() {
    ::close(in_);
    in_ = -1;
  }
  // Reads the report until `text` has come; false when the report ended first.
  bool readUntil(const std::string& text) {
    char buf[4096];
    while (report_.find(text) == std::string::npos) {
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      report_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  // The exit status, or minus the signal that ended the run.
  int wait() {
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    pid_ = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
  }
  int kill(int signal = SIGKILL) {
    ::kill(pid_, signal);
    return wait();
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string report_;
};

// The deck of files-all-units split after its segmented-run card: the input phase, then the
// meteorology cards that the day loop reads.
struct SplitDeck {
  std::string input, days;
};

SplitDeck splitDeck() {
  const std::string deck = deckText("files-all-units.deck");
  const size_t at = deck.find("ENDR\n0 2\n") + 9;
  return {deck.substr(0, at), deck.substr(at)};
}

// files-all-units.deck with the first stack's emission rate doubled: the outputs of an earlier run
// that differ from this deck's in every file.
std::string earlierDeck() {
  std::string deck = deckText("files-all-units.deck");
  deck.replace(deck.find("  150.00"), 8, "  300.00");
  return deck;
}

// The last line the input phase prints; the report up to it goes out once every output is open.
const std::string kInputDone = "THE NUMBER OF   DAYS  PREVIOUSLY COMPLETED EQUAL   0";

TEST(SafeOutputs, KillInTheMiddleOfARunLeavesTheEarlierFiles) {
  const auto dir = kvtest::scratchDir("safe-kill");
  const Outcome earlier = kestravon(dir, kAllUnits, deckText("files-all-units.deck"));
  ASSERT_EQ(earlier.status, 0) << earlier.err;
  const auto before = snapshot(dir, kAllUnits);

  const SplitDeck deck = splitDeck();
  LiveRun run(dir, kAllUnits);
  run.feed(deck.input + deck.days.substr(0, deck.days.size() / 2));  // the first of two days
  ASSERT_TRUE(run.readUntil(kInputDone));
  size_t open = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    open += e.path().filename().string().find(".tmp-") != std::string::npos;
  }
  EXPECT_EQ(open, kAllUnits.size()) << "every output is open before the first day";
  EXPECT_EQ(run.kill(), -SIGKILL);

  EXPECT_EQ(snapshot(dir, kAllUnits), before);
  for (const auto& n : kAllUnits) EXPECT_FALSE(fs::exists(dir / (n + ".incomplete"))) << n;
}

// SIGINT, SIGTERM and SIGHUP stop a run as an error does: the earlier files stay, what the run
// wrote is kept as NAME.incomplete, no temporary or lock is left, and the status is 128 + the
// signal. The run waits for the cards of its first day when the signal comes.
TEST(SafeOutputs, AStopSignalEndsTheRunAsAnErrorDoes) {
  const struct {
    int signal;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(name);
    const auto dir = kvtest::scratchDir("safe-signal");
    ASSERT_EQ(kestravon(dir, kAllUnits, earlierDeck()).status, 0);
    const auto before = snapshot(dir, kAllUnits);
    LiveRun run(dir, kAllUnits);
    run.feed(splitDeck().input);
    ASSERT_TRUE(run.readUntil(kInputDone));
    EXPECT_EQ(run.kill(signal), 128 + signal);
    const std::string said = std::string("interrupted by ") + name + " (signal " +
                             std::to_string(signal) + "): the run stops as on an error";
    kvtest::ProgramResult err{0, "", kvtest::readFile(dir / "live-stderr.txt"), {}};
    kvtest::separateFileBindings(err);
    EXPECT_EQ(err.err, "kestravon: " + said + "\n");
    EXPECT_TRUE(run.readUntil("**ERROR** " + said + "\r\nStop - Program terminated.\r\n"));
    EXPECT_EQ(snapshot(dir, kAllUnits), before);
    for (const auto& n : {"partial.bin", "hourly.bin", "period.bin"}) expectIncomplete(dir, n);
    EXPECT_FALSE(fs::exists(dir / "cards.txt.incomplete"));
    EXPECT_FALSE(fs::exists(dir / "restart.bin.incomplete"));
    expectNoLeftovers(dir);
    fs::remove_all(dir);
  }
}

// A run killed outright leaves its temporaries; the next run on the same files takes their locks,
// which no run holds, so it knows them dead: it removes them and says so.
TEST(SafeOutputs, TheRunAfterAKillRemovesTheTemporariesItLeft) {
  const auto dir = kvtest::scratchDir("safe-stale");
  {
    LiveRun run(dir, kAllUnits);
    run.feed(splitDeck().input);
    ASSERT_TRUE(run.readUntil(kInputDone));
    EXPECT_EQ(run.kill(), -SIGKILL);
  }
  std::map<std::string, std::string> unitOf = {{"partial.bin", "10"},
                                               {"hourly.bin", "12"},
                                               {"period.bin", "13"},
                                               {"cards.txt", "1"},
                                               {"restart.bin", "14"}};
  std::vector<std::string> said;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    const size_t at = n.find(".tmp-");
    if (at == std::string::npos) continue;
    const std::string target = n.substr(0, at);
    said.push_back("kestravon: unit " + unitOf.at(target) + " (" + target + "): removed ./" + n +
                   ", left by a run that did not end (no run holds the lock of the file)");
  }
  ASSERT_EQ(said.size(), kAllUnits.size());
  const Outcome next = kestravon(dir, kAllUnits, deckText("files-all-units.deck"));
  EXPECT_EQ(next.status, 0) << next.err;
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = next.err.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(next.err.substr(at, end - at));
  }
  std::sort(lines.begin(), lines.end());
  std::sort(said.begin(), said.end());
  EXPECT_EQ(lines, said);
  expectNoLeftovers(dir);
  fs::remove_all(dir);
}

TEST(SafeOutputs, SecondRunOnTheSameFilesStopsAndTheFirstEndsWell) {
  const auto reference = kvtest::scratchDir("safe-two-reference");
  ASSERT_EQ(kestravon(reference, kAllUnits, deckText("files-all-units.deck")).status, 0);
  const auto expected = snapshot(reference, kAllUnits);

  const auto dir = kvtest::scratchDir("safe-two");
  const SplitDeck deck = splitDeck();
  LiveRun first(dir, kAllUnits);
  first.feed(deck.input);
  ASSERT_TRUE(first.readUntil(kInputDone));

  const Outcome second = kestravon(dir, kAllUnits, deckText("files-all-units.deck"));
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err,
            "kestravon: unit 10 (partial.bin): another run is writing this file; wait for that "
            "run to end, or give this run another file\n");
  // Refused before it opened anything: no file of its own is left beside the first run's.
  for (const auto& n : kAllUnits) EXPECT_FALSE(fs::exists(dir / (n + ".incomplete"))) << n;

  first.feed(deck.days);
  first.endDeck();
  EXPECT_TRUE(first.readUntil("Stop - Program terminated.\r\n"));
  EXPECT_EQ(first.wait(), 0);
  for (const auto& n : kAllUnits) {
    EXPECT_EQ(kvtest::readFile(dir / n), expected.at(n).bytes) << n;
    EXPECT_FALSE(fs::exists(dir / (n + ".incomplete"))) << n;
  }
  expectNoLeftovers(dir);
}

// The restart record is put in place last: a kill at any rename of the end of the segment (the
// six journals first, one beside each output and the manifest, then the outputs) leaves the
// earlier restart record, with the outputs renamed before it new and the rest as the earlier run
// left them, so that no new restart record stands beside old hourly files.
TEST(SafeOutputs, KillBetweenTheRenamesNeverLeavesANewRestartBesideOldFiles) {
  if (!haveStrace()) GTEST_SKIP() << "strace is not installed: it kills the run at each rename";
  const size_t journals = kAllUnits.size() + 1;
  // The renames of the outputs in kAllUnits, after the journals; the manifest's comes before the
  // restart record's.
  auto renameOf = [&](size_t i) { return journals + 1 + i + (i + 1 == kAllUnits.size() ? 1 : 0); };
  const size_t last = renameOf(kAllUnits.size() - 1);
  for (size_t k = 1; k <= last + 1; ++k) {
    SCOPED_TRACE("killed at rename " + std::to_string(k));
    const auto dir = kvtest::scratchDir("safe-renames");
    ASSERT_EQ(kestravon(dir, kAllUnits, earlierDeck()).status, 0);
    const auto before = snapshot(dir, kAllUnits);
    const kvtest::PrivateDevice null(kvtest::Device::kNull);
    const std::string killer = underStrace(
        traceTo(null, "-e inject=rename:error=EIO:signal=KILL:when=" + std::to_string(k)));
    const Outcome r =
        kestravon(dir, kAllUnits, deckText("files-all-units.deck"), "> stdout.txt", killer);
    EXPECT_EQ(r.status, k <= last ? 128 + SIGKILL : 0) << r.err;
    for (size_t i = 0; i < kAllUnits.size(); ++i) {
      const bool renamed = renameOf(i) < k;
      const std::string bytes = kvtest::readFile(dir / kAllUnits[i]);
      EXPECT_EQ(bytes == before.at(kAllUnits[i]).bytes, !renamed) << kAllUnits[i];
    }
    fs::remove_all(dir);
  }
}

// The files of a segment are put in place as one set, the restart record last. A kill or an I/O
// error at each rename and each fsync of the end of a first segment leaves the earlier set whole,
// the new set whole, or a journal from which the next segment completes the new set: that segment
// then ends as after the earlier first segment or as after this one, never with a mix of the two,
// and it says when it completed a set. A new restart record never stands beside older files.
TEST(SafeOutputs, AFaultAtEachStepOfTheCommitLeavesTheWholeOldSetOrTheWholeNew) {
  if (!haveStrace()) GTEST_SKIP() << "strace is not installed: it injects the faults";
  const std::vector<std::string> first = {"hourly.bin", "period.bin", "restart.bin"};
  const std::vector<std::string> second = {"restart.bin", "hourly.bin", "period.bin"};
  const std::vector<std::string> set = {"hourly.bin", "period.bin", "restart.bin",
                                        "restart.bin.manifest"};
  const std::string segment1 = deckText("files-segment1.deck");
  const std::string segment2 = deckText("files-segment2.deck");
  std::string earlier = segment1;
  earlier.replace(earlier.find("  150.00"), 8, "  300.00");
  auto bytesOf = [](const fs::path& dir, const std::vector<std::string>& names) {
    std::map<std::string, std::string> b;
    for (const auto& n : names) b[n] = kvtest::readFile(dir / n);
    return b;
  };
  // The two first segments and what the second segment makes of each.
  const auto reference = kvtest::scratchDir("safe-set-reference");
  ASSERT_EQ(kestravon(reference, first, earlier).status, 0);
  const auto oldSet = bytesOf(reference, set);
  ASSERT_EQ(kestravon(reference, second, segment2).status, 0);
  const auto oldEnd = bytesOf(reference, first);
  fs::remove_all(reference);
  fs::create_directories(reference);
  ASSERT_EQ(kestravon(reference, first, segment1).status, 0);
  const auto newSet = bytesOf(reference, set);
  ASSERT_EQ(kestravon(reference, second, segment2).status, 0);
  const auto newEnd = bytesOf(reference, first);
  ASSERT_TRUE(oldSet != newSet && oldEnd != newEnd);

  int faults = 0, completed = 0;
  for (const char* call : {"rename", "fsync"}) {
    for (const bool kill : {true, false}) {
      for (int k = 1;; ++k) {
        SCOPED_TRACE(std::string(kill ? "killed" : "I/O error") + " at " + call + " " +
                     std::to_string(k));
        const auto dir = kvtest::scratchDir("safe-set");
        ASSERT_EQ(kestravon(dir, first, earlier).status, 0);
        ASSERT_TRUE(bytesOf(dir, set) == oldSet) << "the earlier set differs from its reference";
        const Outcome r =
            kestravon(dir, first, segment1, "> stdout.txt",
                      underStrace("-o trace.txt -e trace=" + std::string(call) +
                                  " -e inject=" + call + ":error=EIO" +
                                  (kill ? ":signal=KILL" : "") + ":when=" + std::to_string(k)));
        const std::string trace = kvtest::readFile(dir / "trace.txt");
        if (trace.find("INJECTED") == std::string::npos &&
            trace.find("killed by SIGKILL") == std::string::npos) {
          // Past the last call: the run ended well.
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_TRUE(bytesOf(dir, set) == newSet) << "the new set is not in place";
          fs::remove_all(dir);
          break;
        }
        ++faults;
        bool journal = false;
        for (const auto& n : set) journal = journal || fs::exists(dir / (n + ".journal"));
        const auto now = bytesOf(dir, set);
        if (!journal) {
          EXPECT_TRUE(now == oldSet || now == newSet) << "a mixed set without a journal";
        } else if (now.at("restart.bin") == newSet.at("restart.bin")) {
          EXPECT_TRUE(now == newSet) << "a new restart record beside older files";
        }
        const Outcome next = kestravon(dir, second, segment2);
        EXPECT_EQ(next.status, 0) << next.err;
        const auto end = bytesOf(dir, first);
        EXPECT_TRUE(end == (journal || now == newSet ? newEnd : oldEnd))
            << "the next segment continued from a mixed set";
        const bool said = next.err.find("completed putting in place") != std::string::npos;
        EXPECT_EQ(said, journal) << next.err;
        completed += said;
        for (const auto& n : set) EXPECT_FALSE(fs::exists(dir / (n + ".journal"))) << n;
        expectNoLeftovers(dir);
        fs::remove_all(dir);
      }
    }
  }
  // Four journals and four files renamed; their temporaries, the journals and the folders synced.
  EXPECT_GE(faults, 2 * (8 + 12));
  EXPECT_GT(completed, 0);
}

// An I/O error injected into the one write of unit 12's buffer: the run stops naming the file and
// the reason, and the earlier hourly file stays.
TEST(SafeOutputs, InjectedWriteErrorStopsTheRun) {
  if (!haveStrace()) GTEST_SKIP() << "strace is not installed: it injects the write error";
  const auto dir = kvtest::scratchDir("safe-eio");
  const std::string deck = deckText("files-all-units.deck");
  ASSERT_EQ(
      kestravon(dir, kAllUnits, deck, "> stdout.txt", underStrace("-o trace.txt -y -e trace=write"))
          .status,
      0);
  const auto before = snapshot(dir, kAllUnits);
  // Which write of the run is the first one to unit 12's file.
  const std::string trace = kvtest::readFile(dir / "trace.txt");
  size_t nth = 0, at = 0;
  bool found = false;
  while (!found && (at = trace.find("write(", at)) != std::string::npos) {
    ++nth;
    const size_t end = trace.find('\n', at);
    found = trace.substr(at, end - at).find("/hourly.bin.tmp-") != std::string::npos;
    at = end;
  }
  ASSERT_TRUE(found) << trace.substr(0, 2000);

  const kvtest::PrivateDevice null(kvtest::Device::kNull);
  const Outcome r = kestravon(
      dir, kAllUnits, deck, "> stdout.txt",
      underStrace(traceTo(null, "-e inject=write:error=EIO:when=" + std::to_string(nth))));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("kestravon: unit 12 (hourly.bin): cannot write"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
  EXPECT_EQ(snapshot(dir, kAllUnits), before);
  EXPECT_TRUE(fs::exists(dir / "hourly.bin.incomplete"));
  expectNoLeftovers(dir);
}

// A small file system that fills up: the outputs, or the report, on a 1 MB tmpfs with no space
// left.
TEST(SafeOutputs, FullSmallFileSystemStopsTheRunAndKeepsTheEarlierFiles) {
  const auto dir = kvtest::scratchDir("safe-small");
  const auto small = dir / "small";
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a 1 MB tmpfs here (" << std::strerror(errno)
                 << "); the full disk is also tested with a full device";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};

  std::vector<std::string> onSmall;
  for (const auto& n : kAllUnits) onSmall.push_back("small/" + n);
  const std::string deck = deckText("files-all-units.deck");
  ASSERT_EQ(kestravon(dir, onSmall, deck).status, 0);
  const auto before = snapshot(dir, onSmall);
  {
    const int fd = ::open((small / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }

  const Outcome outputs = kestravon(dir, onSmall, deck);
  EXPECT_EQ(outputs.status, 1);
  EXPECT_NE(outputs.err.find(kNoSpace), std::string::npos) << outputs.err;
  EXPECT_NE(outputs.err.find("(small/"), std::string::npos) << outputs.err;

  const Outcome report = kestravon(dir, kAllUnits, deck, "> small/report.txt");
  EXPECT_EQ(report.status, 1);
  EXPECT_EQ(report.err,
            "kestravon: unit 6 (standard output): cannot write the report: " + kNoSpace + "\n");

  EXPECT_EQ(snapshot(dir, onSmall), before);
  expectNoLeftovers(small);
  expectNoLeftovers(dir);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Files that must not be written

// A run of files-met-oneday.deck in a folder that holds the meteorology file and an earlier run's
// outputs.
fs::path folderWithEarlierRun(const std::string& name) {
  const auto dir = kvtest::scratchDir(name);
  const std::string table = std::string(KV_SOURCE_DIR) + "/tests/decks/met-file.table";
  EXPECT_EQ(kvtest::runProgram("kestravon-met", {table, "met.bin"}, "", dir).status, 0);
  std::vector<std::string> args = {"met.bin"};
  args.insert(args.end(), kMetUnits.begin(), kMetUnits.end());
  EXPECT_EQ(kestravon(dir, args, deckText("files-met-oneday.deck")).status, 0);
  return dir;
}

struct Refusal {
  const char* name;
  void (*prepare)(const fs::path& dir);  // links and files the case needs, or nullptr
  std::vector<std::string> args;         // after "met.bin" unless it names met.bin itself
  std::string stdoutTo;
  std::string said;  // the one diagnostic line, after "kestravon: "
  // An output that is the report too: the report of the stop goes into it, as the shell asked.
  const char* reportedTo = nullptr;
};

void link(const fs::path& dir, const char* from, const char* to) {
  fs::create_hard_link(dir / from, dir / to);
}

const Refusal kRefusals[] = {
    {"deck-as-output",
     nullptr,
     {"met.bin", "stdin.txt", "hourly.bin", "period.bin"},
     "> stdout.txt",
     "unit 10 (partial concentrations) is given the file stdin.txt, which is the deck the run "
     "reads on standard input; each unit needs a file of its own"},
    {"deck-through-a-hard-link",
     [](const fs::path& d) { link(d, "stdin.txt", "deck.txt"); },
     {"met.bin", "partial.bin", "deck.txt", "period.bin"},
     "> stdout.txt",
     "unit 12 (hourly concentrations) is given the file deck.txt, which is the deck the run reads "
     "on standard input; each unit needs a file of its own"},
    {"deck-through-a-symbolic-link",
     [](const fs::path& d) { fs::create_symlink("stdin.txt", d / "deck.txt"); },
     {"met.bin", "partial.bin", "hourly.bin", "deck.txt"},
     "> stdout.txt",
     "unit 13 (averaging-period concentrations) is given the file deck.txt, which is the deck the "
     "run reads on standard input; each unit needs a file of its own"},
    {"deck-as-dev-stdin",
     nullptr,
     {"met.bin", "/dev/stdin", "hourly.bin", "period.bin"},
     "> stdout.txt",
     "unit 10 (partial concentrations) is given the file /dev/stdin, which is the deck the run "
     "reads on standard input; each unit needs a file of its own"},
    {"report-as-output",
     nullptr,
     {"met.bin", "partial.bin", "stdout.txt", "period.bin"},
     "> stdout.txt",
     "unit 12 (hourly concentrations) is given the file stdout.txt, which is the report the run "
     "writes on standard output; each unit needs a file of its own"},
    {"hourly-file-hard-linked-to-the-report",
     [](const fs::path& d) { link(d, "hourly.bin", "report.txt"); },
     {"met.bin", "partial.bin", "hourly.bin", "period.bin"},
     ">> report.txt",
     "unit 12 (hourly concentrations) is given the file hourly.bin, which is the report the run "
     "writes on standard output; each unit needs a file of its own",
     "hourly.bin"},
    {"diagnostics-as-output",
     [](const fs::path& d) { kvtest::writeFile(d / "stderr.txt", ""); },
     {"met.bin", "partial.bin", "hourly.bin", "stderr.txt"},
     "> stdout.txt",
     "unit 13 (averaging-period concentrations) is given the file stderr.txt, which is the "
     "diagnostics the run writes on standard error; each unit needs a file of its own"},
    {"meteorology-through-a-hard-link",
     [](const fs::path& d) { link(d, "met.bin", "met-link.bin"); },
     {"met.bin", "partial.bin", "met-link.bin", "period.bin"},
     "> stdout.txt",
     "units 11 and 12 are both given the file met-link.bin; each unit needs a file of its own"},
    // An output that exists and is not of the kind it will hold.
    {"output-is-a-meteorology-file",
     [](const fs::path& d) { fs::copy_file(d / "met.bin", d / "met2.bin"); },
     {"met.bin", "partial.bin", "hourly.bin", "met2.bin"},
     "> stdout.txt",
     "unit 13 (met2.bin): the run would replace this file, which looks like a meteorology file "
     "(unit 11), with an averaging-period concentration file (unit 13)"},
    {"output-is-text",
     [](const fs::path& d) { kvtest::writeFile(d / "notes.txt", "the notes of a study\n"); },
     {"met.bin", "notes.txt", "hourly.bin", "period.bin"},
     "> stdout.txt",
     "unit 10 (notes.txt): the run would replace this file, which looks like a text file (a "
     "table, a deck or a report), not a record file, with a partial-concentration file (unit "
     "10)"},
    // The meteorology file not first: its kind is named before its header is read.
    {"files-in-the-wrong-order",
     nullptr,
     {"hourly.bin", "met.bin", "partial.bin", "period.bin"},
     "> stdout.txt",
     "unit 11 (hourly.bin): expected a meteorology file (unit 11), the file looks like an hourly "
     "concentration file (unit 12)"},
    // A link planted under a lock name would have the run create the file it points to.
    {"lock-name-is-a-symbolic-link",
     [](const fs::path& d) { fs::create_symlink("planted", d / "hourly.bin.lock"); },
     {"met.bin", "partial.bin", "hourly.bin", "period.bin"},
     "> stdout.txt",
     "unit 12 (hourly.bin): the lock file hourly.bin.lock is a symbolic link; a lock is taken "
     "only on a file of its own (remove hourly.bin.lock once no run uses hourly.bin)"},
};

class RefusedRun : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedRun, StopsNamingBothAndWritesNothing) {
  const Refusal& c = GetParam();
  const auto dir = folderWithEarlierRun(std::string("refused-") + c.name);
  if (c.prepare != nullptr) c.prepare(dir);
  const std::string deck = deckText("files-met-oneday.deck");
  kvtest::writeFile(dir / "stdin.txt", deck);
  std::vector<std::string> kept = {"met.bin"};
  for (const auto& n : kMetUnits) {
    if (c.reportedTo == nullptr || n != c.reportedTo) kept.push_back(n);
  }
  const auto before = snapshot(dir, kept);
  const Outcome r = kestravon(dir, c.args, deck, c.stdoutTo);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestravon: " + c.said + "\n");
  EXPECT_EQ(kvtest::readFile(dir / "stdin.txt"), deck);
  EXPECT_EQ(snapshot(dir, kept), before);
  EXPECT_FALSE(fs::exists(dir / "planted"));
  for (const auto& n : kMetUnits) EXPECT_FALSE(fs::exists(dir / (n + ".incomplete"))) << n;
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
  fs::remove_all(dir);
}

void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedRun, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& p) {
                           std::string n = p.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// A report on a regular file is locked as the outputs are: a second run appending to a report
// that another run holds writes not a byte of it, and says why on standard error.
TEST(SafeOutputs, AReportThatAnotherRunHoldsGetsNothing) {
  const auto dir = kvtest::scratchDir("safe-report-lock");
  kvtest::writeFile(dir / "report.txt", "the report of the run that holds it\n");
  const int held = ::open((dir / "report.txt.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const Outcome r =
      kestravon(dir, {"hourly.bin", "period.bin"}, deckText("files-whole.deck"), ">> report.txt");
  ::close(held);
  EXPECT_EQ(r.status, 1);
  const std::string path = fs::canonical(dir / "report.txt").string();
  EXPECT_EQ(r.err, "kestravon: unit 6 (" + path + "): another run is writing this file (it holds " +
                       "the lock " + path + ".lock); wait for that run to end, or give this run " +
                       "another file\n");
  EXPECT_EQ(kvtest::readFile(dir / "report.txt"), "the report of the run that holds it\n");
  EXPECT_FALSE(fs::exists(dir / "hourly.bin"));
  // Once it is free, the report is written and its lock removed at the end.
  const Outcome free =
      kestravon(dir, {"hourly.bin", "period.bin"}, deckText("files-whole.deck"), "> report.txt");
  EXPECT_EQ(free.status, 0) << free.err;
  EXPECT_TRUE(kvtest::readFile(dir / "report.txt").ends_with("Stop - Program terminated.\r\n"));
  expectNoLeftovers(dir);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// A continued segment checks the restart record and the files it continues against the manifest
// that the segment before left beside the record: a file of another run, of the same kind and
// size, stops it before it reads a record, and a check says the same.
TEST(SafeOutputs, AContinuedSegmentRefusesAFileTheManifestDoesNotGive) {
  const std::vector<std::string> first = {"hourly.bin", "period.bin", "restart.bin"};
  const std::vector<std::string> second = {"restart.bin", "hourly.bin", "period.bin"};
  const auto dir = kvtest::scratchDir("safe-manifest");
  const auto other = kvtest::scratchDir("safe-manifest-other");
  std::string earlier = deckText("files-segment1.deck");
  earlier.replace(earlier.find("  150.00"), 8, "  300.00");
  ASSERT_EQ(kestravon(other, first, earlier).status, 0);
  ASSERT_EQ(kestravon(dir, first, deckText("files-segment1.deck")).status, 0);
  const std::string manifest = kvtest::readFile(dir / "restart.bin.manifest");
  EXPECT_TRUE(manifest.starts_with("kestravon segment manifest 1\nunit 12 ")) << manifest;
  fs::copy_file(other / "hourly.bin", dir / "hourly.bin", fs::copy_options::overwrite_existing);
  const std::string copied = kvtest::readFile(dir / "hourly.bin");
  for (const bool check : {false, true}) {
    std::vector<std::string> args = second;
    if (check) args.insert(args.begin(), "--check");
    const Outcome r = kestravon(dir, args, deckText("files-segment2.deck"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        r.err.starts_with("kestravon: unit 12 (hourly.bin): not the file the segment that "
                          "wrote the restart record left (the manifest "))
        << r.err;
    EXPECT_NE(r.err.find("a continued segment reads only that segment's files\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(kvtest::readFile(dir / "hourly.bin"), copied);
  EXPECT_FALSE(fs::exists(dir / "hourly.bin.incomplete"));
  expectNoLeftovers(dir);
  fs::remove_all(dir);
  fs::remove_all(other);
}

// A journal beside a file of the run: a check reads nothing past it; a run completes the set,
// saying so, and goes on with the completed files.
TEST(SafeOutputs, AJournalStopsACheckAndARunCompletesIt) {
  const auto dir = kvtest::scratchDir("safe-journal");
  const std::vector<std::string> units = {"hourly.bin", "period.bin"};
  ASSERT_EQ(kestravon(dir, units, deckText("files-whole.deck")).status, 0);
  // A set whose period file is in place and whose hourly file waits under its temporary.
  const std::string hourly = kvtest::readFile(dir / "hourly.bin");
  const std::string temp = (dir / "hourly.bin.tmp-AbC123").string();
  fs::rename(dir / "hourly.bin", temp);
  kvtest::writeFile(dir / "hourly.bin", "the hourly file of an earlier run");
  const std::string size = std::to_string(hourly.size());
  const std::string journal =
      std::string("kestravon journal 1\n") + size + '\0' + temp + '\0' +
      (dir / "hourly.bin").string() + '\0' + std::to_string(fs::file_size(dir / "period.bin")) +
      '\0' + (dir / "period.bin.tmp-XyZ789").string() + '\0' + (dir / "period.bin").string() + '\0';
  kvtest::writeFile(dir / "period.bin.journal", journal);

  const Outcome check =
      kestravon(dir, {"--check", "hourly.bin", "period.bin"}, deckText("files-whole.deck"));
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.err,
            "kestravon: period.bin: the files of an earlier run were not all put in "
            "place (the journal period.bin.journal lists them); a run on these files "
            "completes them first\n");
  EXPECT_EQ(kvtest::readFile(dir / "hourly.bin"), "the hourly file of an earlier run");

  const Outcome run = kestravon(dir, units, deckText("files-whole.deck"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "kestravon: period.bin: completed putting in place the files of a run that "
            "stopped before all were in place (journal period.bin.journal): " +
                (dir / "hourly.bin").string() + "\n");
  EXPECT_EQ(kvtest::readFile(dir / "hourly.bin"), hourly);
  EXPECT_FALSE(fs::exists(dir / "period.bin.journal"));
  expectNoLeftovers(dir);
  fs::remove_all(dir);
}

}  // namespace
