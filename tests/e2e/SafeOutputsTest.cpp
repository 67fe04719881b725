// A run that fails never destroys the results of an earlier run: the built program on decks of
// tests/decks whose files an earlier run left in the folder, under the faults a user meets (a
// full disk, a closed or full standard output, a wrong year, an I/O error, a kill, a second run
// on the same files). Each failure ends with status 1 and a message naming the file; the earlier
// files keep every byte and their inode (they were not replaced by equal ones); what the failed
// run wrote is kept as NAME.incomplete without an end mark; no temporary or lock file is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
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

// Runs kestravon in `dir` with `args` and the deck on standard input. `stdoutTo` redirects
// standard output ("> /dev/full", ">&-"); `tracer` goes before the program (strace).
Outcome kestravon(const fs::path& dir, const std::vector<std::string>& args,
                  const std::string& deck, const std::string& stdoutTo = "> stdout.txt",
                  const std::string& tracer = "") {
  kvtest::writeFile(dir / "stdin.txt", deck);
  std::remove((dir / "stdout.txt").c_str());
  std::string cmd = "cd " + kvtest::shellQuote(dir.string()) + " && setsid -w " + tracer + " " +
                    kvtest::shellQuote(std::string(KV_BUILD_DIR) + "/kestravon");
  for (const auto& a : args) cmd += " " + kvtest::shellQuote(a);
  cmd += " < stdin.txt " + stdoutTo + " 2> stderr.txt";
  const int raw = std::system(("(" + cmd + ") 2>/dev/null").c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = kvtest::readFile(dir / "stdout.txt");
  kvtest::ProgramResult r{o.status, o.out, kvtest::readFile(dir / "stderr.txt"), {}};
  kvtest::separateFileBindings(r);
  o.err = r.err;
  return o;
}

bool haveStrace() {
  return std::system("strace -V >/dev/null 2>&1") == 0;
}

// The program under strace with `options`. The leak check of a sanitizer build cannot work under
// a tracer and would fail the run at its exit, so it is left out there.
std::string underStrace(const std::string& options) {
  return "env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace " + options;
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
     "> /dev/full",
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
     {"/dev/full"},
     "> stdout.txt",
     {"unit 10 (/dev/full): cannot write record ", kNoSpace},
     "",
     {"hourly.bin", "period.bin"}},
    {"unit12-on-full-disk",
     false,
     {"", "/dev/full"},
     "> stdout.txt",
     {"unit 12 (/dev/full): " + kFull},
     "",
     {"partial.bin", "period.bin", "cards.txt", "restart.bin"}},
    {"unit13-on-full-disk",
     false,
     {"", "", "/dev/full"},
     "> stdout.txt",
     {"unit 13 (/dev/full): " + kFull},
     "",
     {"partial.bin", "hourly.bin", "cards.txt", "restart.bin"}},
    {"unit1-on-full-disk",
     false,
     {"", "", "", "/dev/full"},
     "> stdout.txt",
     {"unit 1 (/dev/full): " + kFull},
     "",
     {"partial.bin", "hourly.bin", "period.bin", "restart.bin"}},
    // The restart record is larger than the stream's buffer: its first write fails.
    {"unit14-on-full-disk",
     false,
     {"", "", "", "", "/dev/full"},
     "> stdout.txt",
     {"unit 14 (/dev/full): cannot write record 1: " + kNoSpace},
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
  int kill() {
    ::kill(pid_, SIGKILL);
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

// The restart record is put in place last: a kill at any of the five renames of the end of the
// segment leaves the earlier restart record, with the outputs renamed before it new and the rest
// as the earlier run left them, so that no new restart record stands beside old hourly files.
TEST(SafeOutputs, KillBetweenTheRenamesNeverLeavesANewRestartBesideOldFiles) {
  if (!haveStrace()) GTEST_SKIP() << "strace is not installed: it kills the run at each rename";
  for (size_t k = 1; k <= kAllUnits.size() + 1; ++k) {
    SCOPED_TRACE("killed at rename " + std::to_string(k));
    const auto dir = kvtest::scratchDir("safe-renames");
    for (const auto& n : kAllUnits) kvtest::writeFile(dir / n, "earlier " + n);
    const std::string killer = underStrace(
        "-o /dev/null -e inject=rename:error=EIO:signal=KILL:when=" + std::to_string(k));
    const Outcome r =
        kestravon(dir, kAllUnits, deckText("files-all-units.deck"), "> stdout.txt", killer);
    EXPECT_EQ(r.status, k <= kAllUnits.size() ? 128 + SIGKILL : 0) << r.err;
    for (size_t i = 0; i < kAllUnits.size(); ++i) {
      const bool renamed = i + 1 < k;
      const std::string bytes = kvtest::readFile(dir / kAllUnits[i]);
      EXPECT_EQ(bytes == "earlier " + kAllUnits[i], !renamed) << kAllUnits[i];
    }
  }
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

  const Outcome r =
      kestravon(dir, kAllUnits, deck, "> stdout.txt",
                underStrace("-o /dev/null -e inject=write:error=EIO:when=" + std::to_string(nth)));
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
                 << "); the full disk is also tested with /dev/full";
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
