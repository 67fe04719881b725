// What every program does with the names of its outputs: a device or a FIFO is written and never
// replaced, a link leads to the file that is written, a folder or a folder it may not write in
// stops the program with nothing left behind, an output that is one of its inputs (or another
// output, or a file of another kind) is refused before anything is opened; standard output that
// cannot take the output is an error; every program has one command-line style.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

const fs::path kExample = fs::path(KV_SOURCE_DIR) / "examples/flat-week";
const fs::path kGolden = fs::path(KV_SOURCE_DIR) / "tests/golden/examples/flat-week";

// A folder holding a finished run of the flat-week example and the tables its programs read.
fs::path finishedRun(const std::string& name) {
  const fs::path dir = kvtest::scratchDir(name);
  for (const char* f : {"deck.txt", "met.table", "run.toml"}) fs::copy_file(kExample / f, dir / f);
  for (const char* f : {"met.bin", "hourly.bin", "period.bin", "report.txt"}) {
    fs::copy_file(kGolden / f, dir / f);
  }
  kvtest::writeFile(dir / "emis.table", "88 1 1 10.5 2.25\n88 1 2 10.5 2.5\n");
  kvtest::writeFile(dir / "obs.csv", "not read\n");
  return dir;
}

struct Shell {
  int status = -1;
  std::string err;
};

// Runs `command` (the programs by name) in `dir` through the shell, standard error kept.
Shell sh(const fs::path& dir, const std::string& command) {
  const std::string line =
      "cd " + kvtest::shellQuote(dir.string()) + " && PATH=" + kvtest::shellQuote(KV_BUILD_DIR) +
      ":\"$PATH\" setsid -w sh -c " + kvtest::shellQuote(command) + " 2> stderr.txt";
  const int raw = std::system(line.c_str());
  Shell r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.err = kvtest::readFile(dir / "stderr.txt");
  return r;
}

std::string replaced(std::string command, const std::string& out) {
  const size_t at = command.find("OUT");
  return command.replace(at, 3, out);
}

// One output of each program; OUT stands for its name.
struct ProgramOutput {
  const char* what;
  const char* command;
};
const ProgramOutput kOutputs[] = {
    {"model hourly file", "kestravon --met met.bin --hourly OUT --period p.bin < deck.txt > r.txt"},
    {"met file", "kestravon-met --surface 14732 88 --mixing 14735 88 met.table OUT"},
    {"emission file", "kestravon-emis emis.table OUT"},
    {"statistics table", "kestravon-stats --deck deck.txt --hourly hourly.bin --out OUT"},
    {"summary page", "kestravon-summary --deck deck.txt --hourly hourly.bin --out OUT"},
    {"GeoPackage",
     "kestravon-gis --deck deck.txt --hourly hourly.bin --site run.toml --format gpkg --out OUT"},
    {"KML",
     "kestravon-gis --deck deck.txt --hourly hourly.bin --site run.toml --format kml "
     "--out OUT"},
    {"map", "kestravon-map --no-png hourly.bin OUT"},
    {"deck of a run", "kestravon-deck --run run.toml --deck OUT > r.txt"},
};

bool isCharDevice(const fs::path& p, dev_t rdev) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev;
}

TEST(OutputSafety, ADeviceOrAFifoIsWrittenAndNeverReplaced) {
  const dev_t null = makedev(1, 3), full = makedev(1, 7);
  for (const ProgramOutput& p : kOutputs) {
    SCOPED_TRACE(p.what);
    const fs::path dir = finishedRun("out-device");
    ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, null), 0);
    ASSERT_EQ(::mknod((dir / "full").c_str(), S_IFCHR | 0666, full), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);

    const Shell toNull = sh(dir, replaced(p.command, "null"));
    EXPECT_EQ(toNull.status, 0) << toNull.err;
    EXPECT_TRUE(isCharDevice(dir / "null", null));

    // A full disk: the program fails, and the device stays a device.
    const Shell toFull = sh(dir, replaced(p.command, "full"));
    EXPECT_EQ(toFull.status, 1) << toFull.err;
    EXPECT_NE(toFull.err.find("No space left on device"), std::string::npos) << toFull.err;
    EXPECT_TRUE(isCharDevice(dir / "full", full));

    const Shell toFifo = sh(dir, "(timeout 60 cat fifo > got &) ; sleep 0.1; " +
                                     replaced(p.command, "fifo") + "; sleep 0.2");
    EXPECT_EQ(toFifo.status, 0) << toFifo.err;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "fifo")));
    EXPECT_GT(fs::file_size(dir / "got"), 0u);
    for (const auto& e : fs::directory_iterator(dir)) {
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
  }
}

TEST(OutputSafety, ALinkLeadsToTheFileWritten) {
  for (const ProgramOutput& p : kOutputs) {
    SCOPED_TRACE(p.what);
    const fs::path dir = finishedRun("out-link");
    fs::create_directory(dir / "real");
    kvtest::writeFile(dir / "real/old", "");
    fs::create_symlink("real/old", dir / "link");
    fs::create_symlink("real/new", dir / "dangling");
    const Shell toLink = sh(dir, replaced(p.command, "link"));
    EXPECT_EQ(toLink.status, 0) << toLink.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_GT(fs::file_size(dir / "real/old"), 0u);
    const Shell toDangling = sh(dir, replaced(p.command, "dangling"));
    EXPECT_EQ(toDangling.status, 0) << toDangling.err;
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    ASSERT_TRUE(fs::exists(dir / "real/new"));
    EXPECT_GT(fs::file_size(dir / "real/new"), 0u);
    // The temporaries lay beside the files the links lead to, and are gone.
    for (const auto& e : fs::directory_iterator(dir / "real")) {
      const std::string n = e.path().filename().string();
      EXPECT_TRUE(n == "old" || n == "new") << n;
    }
  }
}

TEST(OutputSafety, AFolderOrAFolderThatCannotBeWrittenStopsWithNothingLeft) {
  for (const ProgramOutput& p : kOutputs) {
    SCOPED_TRACE(p.what);
    const fs::path dir = finishedRun("out-folder");
    fs::permissions(dir, fs::perms::all);  // the programs below run as nobody
    for (const auto& e : fs::directory_iterator(dir)) {
      fs::permissions(e.path(), fs::perms::all);
    }
    fs::create_directory(dir / "folder");
    fs::create_directory(dir / "closed");
    fs::permissions(dir / "closed", fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    const Shell toFolder = sh(dir, replaced(p.command, "folder"));
    EXPECT_EQ(toFolder.status, 1) << toFolder.err;
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    // As root every folder can be written: the program runs as nobody.
    const Shell toClosed = sh(dir, "setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                       replaced(p.command, "closed/x"));
    EXPECT_EQ(toClosed.status, 1) << toClosed.err;
    EXPECT_TRUE(fs::is_empty(dir / "closed"));
  }
}

// The output that is an input, another output or a file of another kind: refused before
// anything is written, naming both, and every file as it was.
TEST(OutputSafety, AnOutputThatIsAnInputIsRefusedNamingBoth) {
  struct Case {
    const char* command;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"kestravon-met met.table met.table", {"met.table", "the input met.table"}},
      {"kestravon-met --observations obs.csv --station 40 -80 -5 --frequencies obs.csv met2.bin",
       {"obs.csv", "the input obs.csv"}},
      {"kestravon-met --observations obs.csv --station 40 -80 -5 --frequencies f.csv f.csv",
       {"f.csv", "the output f.csv"}},
      {"kestravon-emis emis.table emis.table", {"emis.table", "the input emis.table"}},
      {"kestravon-stats --deck deck.txt --hourly hourly.bin --out hourly.bin",
       {"hourly.bin", "the input hourly.bin"}},
      {"kestravon-stats --deck deck.txt --hourly hourly.bin --out linked.bin",
       {"linked.bin", "the input hourly.bin"}},
      {"kestravon-stats --deck deck.txt --hourly hourly.bin --out same.bin",
       {"same.bin", "the input hourly.bin"}},
      {"kestravon-stats --deck deck.txt --hourly hourly.bin --out out.csv > out.csv",
       {"out.csv", "standard output"}},
      {"kestravon-summary --deck deck.txt --hourly hourly.bin --out sub/../hourly.bin",
       {"sub/../hourly.bin", "the input hourly.bin"}},
      {"kestravon-gis --deck deck.txt --hourly hourly.bin --site run.toml --format gpkg "
       "--out hourly.bin",
       {"hourly.bin", "the input hourly.bin"}},
      {"kestravon-map hourly.bin period.bin", {"period.bin", "a text file"}},
      {"kestravon-map --deck deck.txt hourly.bin deck.txt", {"deck.txt", "the input deck.txt"}},
      {"kestravon-stats --deck deck.txt --hourly hourly.bin --out met.bin",
       {"met.bin", "a meteorology file (unit 11), not a text file"}},
      {"kestravon-met met.table report.txt", {"report.txt", "a text file", "not a meteorology"}},
      {"kestravon-emis emis.table hourly.bin", {"hourly.bin", "not an hourly emission file"}},
      {"kestravon-gis --deck deck.txt --hourly hourly.bin --site run.toml --out report.gpkg",
       {"report.gpkg", "not a GeoPackage"}},
      {"kestravon-deck --run run.toml --deck run.toml", {"run.toml", "the input run.toml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const fs::path dir = finishedRun("out-input");
    fs::create_directory(dir / "sub");
    fs::create_hard_link(dir / "hourly.bin", dir / "same.bin");
    fs::create_symlink("hourly.bin", dir / "linked.bin");
    fs::copy_file(dir / "report.txt", dir / "report.gpkg");
    std::vector<std::pair<fs::path, std::string>> before;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file()) before.emplace_back(e.path(), kvtest::readFile(e.path()));
    }
    const Shell r = sh(dir, c.command);
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string& n : c.named) EXPECT_NE(r.err.find(n), std::string::npos) << r.err;
    for (const auto& [path, bytes] : before) {
      if (path.filename() == "stderr.txt" || path.filename() == "out.csv") continue;
      EXPECT_EQ(kvtest::readFile(path), bytes) << path;
    }
  }
}

// Standard output on a full disk: every write, flush and close of it is checked.
TEST(OutputSafety, StandardOutputThatCannotTakeTheOutputIsAnError) {
  const fs::path dir = finishedRun("out-stdout");
  ASSERT_EQ(::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  const char* commands[] = {
      "kestravon-stats --deck deck.txt --hourly hourly.bin",
      "kestravon-stats --deck deck.txt --hourly hourly.bin --json",
      "kestravon-met --dump met.bin",
      "kestravon-emis --dump emis.bin",
      "kestravon-dump hourly hourly.bin",
      "kestravon-dump frequencies met.bin",
      "kestravon-deck --describe deck.txt",
      "kestravon-deck run.toml",
      "kestravon-met --version",
  };
  ASSERT_EQ(sh(dir, "kestravon-emis emis.table emis.bin").status, 0);
  for (const char* c : commands) {
    SCOPED_TRACE(c);
    const Shell r = sh(dir, std::string(c) + " > full");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
  }
}

// One style: --help is the usage on standard output, exit 0; a mistake is the reason, the
// synopsis and where to find more on standard error, exit 2, in the same words everywhere.
TEST(OutputSafety, EveryProgramHasOneCommandLineStyle) {
  const fs::path dir = kvtest::scratchDir("cli-style");
  for (const char* p : {"kestravon", "kestravon-met", "kestravon-emis", "kestravon-dump",
                        "kestravon-map", "kestravon-stats", "kestravon-summary", "kestravon-gis",
                        "kestravon-deck", "kestravon-limits"}) {
    SCOPED_TRACE(p);
    const std::string program = p;
    const auto help = kvtest::runProgram(program, {"--help"}, "", dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: " + program + " ", 0), 0u) << help.out.substr(0, 80);
    EXPECT_EQ(help.err, "");
    const auto wrong = kvtest::runProgram(program, {"--colour"}, "", dir);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    const auto said = kvtest::textLines(wrong.err);
    ASSERT_GE(said.size(), 3u) << wrong.err;
    EXPECT_EQ(said.front(), program + ": unknown option --colour");
    EXPECT_EQ(said[1].rfind("usage: " + program + " ", 0), 0u) << wrong.err;
    EXPECT_EQ(said.back(), "try '" + program + " --help' for more");
    // The synopsis, not the whole help.
    EXPECT_LT(said.size() + 3, kvtest::textLines(help.out).size()) << wrong.err;
  }
}

}  // namespace
