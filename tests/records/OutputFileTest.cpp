#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "records/OutputFile.h"
#include "records/Stop.h"
#include "support/PrivateDevice.h"
#include "support/Stops.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A fresh folder of its own for each test.
fs::path folder(const std::string& name) {
  const fs::path d =
      fs::path(testing::TempDir()) / ("kv_output_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

std::string text(const fs::path& p) {
  std::string s;
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (f == nullptr) return "(none)";
  for (int c; (c = std::getc(f)) != EOF;) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

void put(const fs::path& p, const std::string& s) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fputs(s.c_str(), f);
  std::fclose(f);
}

// The names in the folder, sorted, besides the ones a test made itself.
std::vector<std::string> names(const fs::path& d) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(d)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Writes `s` through a new output on `name` and closes the stream, leaving the end to the test.
std::FILE* writeNew(OutputFile& out, const fs::path& name, const std::string& s) {
  std::FILE* f = out.open(name.string(), "unit 12", OutputFile::Start::kEmpty);
  EXPECT_NE(f, nullptr) << std::strerror(errno);
  if (f != nullptr) {
    std::fputs(s.c_str(), f);
    EXPECT_EQ(std::fclose(f), 0);
  }
  return f;
}

TEST(OutputFile, WrittenUnderATemporaryNameBesideTheFinalOneUntilCommitted) {
  const auto d = folder("new");
  const auto name = d / "hourly.bin";
  OutputFile out;
  writeNew(out, name, "new");
  EXPECT_TRUE(out.pending());
  EXPECT_FALSE(fs::exists(name));
  const fs::path temp = out.temporaryName();
  EXPECT_EQ(temp.parent_path(), d);
  EXPECT_EQ(temp.filename().string().rfind("hourly.bin.tmp-", 0), 0u) << temp;
  EXPECT_EQ(text(temp), "new");
  EXPECT_TRUE(fs::exists(d / "hourly.bin.lock"));
  out.commit();
  out.unlock();
  EXPECT_EQ(text(name), "new");
  EXPECT_EQ(names(d), std::vector<std::string>{"hourly.bin"});
  // The permissions a file made by fopen gets, not the private ones of mkstemp.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(modeOf(name), 0666u & ~mask);
}

// The ends of an output over an earlier run's file: the normal end replaces it (keeping its
// permissions), a stop keeps the new bytes as NAME.incomplete, a discard keeps nothing. No
// temporary and no lock file is left by any of them.
TEST(OutputFile, EachEndLeavesTheEarlierFileOrReplacesIt) {
  const struct {
    const char* name;
    void (*end)(OutputFile&);
    const char* final;
    const char* incomplete;
  } cases[] = {
      {"commit", [](OutputFile& o) { o.commit(); }, "new", "(none)"},
      {"keep incomplete", [](OutputFile& o) { o.keepIncomplete(); }, "old", "new"},
      // A record file is kept without its end mark (here: without its last byte).
      {"keep incomplete, cut", [](OutputFile& o) { o.keepIncomplete(2); }, "old", "ne"},
      {"discard", [](OutputFile& o) { o.discard(); }, "old", "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = folder("ends");
    const auto name = d / "period.bin";
    put(name, "old");
    ::chmod(name.c_str(), 0640);
    OutputFile out;
    writeNew(out, name, "new");
    EXPECT_EQ(text(name), "old");
    c.end(out);
    out.unlock();
    EXPECT_FALSE(out.pending());
    EXPECT_EQ(text(name), c.final);
    EXPECT_EQ(text(d / "period.bin.incomplete"), c.incomplete);
    EXPECT_EQ(modeOf(name), 0640u);
    std::vector<std::string> expected = {"period.bin"};
    if (std::string(c.incomplete) != "(none)") expected.push_back("period.bin.incomplete");
    EXPECT_EQ(names(d), expected);
  }
}

TEST(OutputFile, ContinuedFileIsACopyOfTheEarlierOne) {
  const auto d = folder("continue");
  const auto name = d / "hourly.bin";
  put(name, "12345");
  OutputFile out;
  std::FILE* f = out.open(name.string(), "unit 12", OutputFile::Start::kContinue);
  ASSERT_NE(f, nullptr);
  char got[6] = {};
  EXPECT_EQ(std::fread(got, 1, 5, f), 5u);  // read from its start
  EXPECT_EQ(std::string(got), "12345");
  std::fseek(f, 0, SEEK_END);
  std::fputs("67", f);
  std::fclose(f);
  EXPECT_EQ(text(name), "12345");
  out.commit();
  out.unlock();
  EXPECT_EQ(text(name), "1234567");

  OutputFile missing;
  errno = 0;
  EXPECT_EQ(missing.open((d / "none.bin").string(), "unit 13", OutputFile::Start::kContinue),
            nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(names(d), std::vector<std::string>{"hourly.bin"});
}

// Names that cannot be created give no stream and the system's reason, as fopen does, and leave
// nothing behind.
TEST(OutputFile, NamesThatCannotBeCreatedGiveTheReason) {
  const auto d = folder("refused");
  fs::create_directory(d / "folder");
  const struct {
    fs::path name;
    int err;
  } cases[] = {{d / "folder", EISDIR}, {d / "no" / "such.bin", ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutputFile out;
    errno = 0;
    EXPECT_EQ(out.open(c.name.string(), "unit 10", OutputFile::Start::kEmpty), nullptr);
    EXPECT_EQ(errno, c.err);
  }
  EXPECT_EQ(names(d), std::vector<std::string>{"folder"});
}

// A device or a FIFO is written directly: no temporary, no lock file beside it, and it stays
// what it is.
TEST(OutputFile, DevicesAndFifosAreWrittenDirectly) {
  {
    const kvtest::PrivateDevice null(kvtest::Device::kNull);
    OutputFile out;
    std::FILE* f = out.open(null.path().string(), "unit 10", OutputFile::Start::kEmpty);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(out.pending());
    EXPECT_FALSE(fs::exists(null.path().string() + ".lock"));
    std::fclose(f);
    out.commit();
    EXPECT_TRUE(fs::is_character_file(null.path()));
    EXPECT_EQ(names(null.path().parent_path()), std::vector<std::string>{"null"});
  }
  const auto d = folder("fifo");
  const auto fifo = d / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  OutputFile out;
  std::FILE* f = out.open(fifo.string(), "unit 12", OutputFile::Start::kEmpty);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(out.pending());
  std::fputs("through", f);
  std::fclose(f);
  out.commit();
  char got[8] = {};
  EXPECT_EQ(::read(reader, got, 7), 7);
  EXPECT_EQ(std::string(got), "through");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(names(d), std::vector<std::string>{"pipe"});
}

// A link to a file: the file it leads to is replaced, beside itself, and the link stays a link.
TEST(OutputFile, LinkedFileIsReplacedAndTheLinkKept) {
  const auto d = folder("link");
  fs::create_directory(d / "data");
  put(d / "data" / "hourly.bin", "old");
  fs::create_symlink(d / "data" / "hourly.bin", d / "link.bin");
  OutputFile out;
  writeNew(out, d / "link.bin", "new");
  EXPECT_EQ(fs::path(out.temporaryName()).parent_path(), d / "data");
  EXPECT_TRUE(fs::exists(d / "data" / "hourly.bin.lock"));
  out.commit();
  out.unlock();
  EXPECT_TRUE(fs::is_symlink(d / "link.bin"));
  EXPECT_EQ(text(d / "data" / "hourly.bin"), "new");
  EXPECT_EQ(names(d / "data"), std::vector<std::string>{"hourly.bin"});
}

// A second writer of the same file stops at once, naming it and saying another run has it; once
// the first has ended, the file is free again. A lock file that a killed run left behind holds
// nobody off.
TEST(OutputFile, SecondWriterOfOneFileStops) {
  const auto d = folder("lock");
  const auto name = d / "hourly.bin";
  put(d / "hourly.bin.lock", "");  // left by a run that was killed
  OutputFile first;
  writeNew(first, name, "first");

  OutputFile second;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(kvtest::stopsWithDiagnostic(
      [&] { second.open(name.string(), "unit 12", OutputFile::Start::kEmpty); }));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("unit 12 (" + name.string() + "): another run is writing this file"),
            std::string::npos)
      << said;
  EXPECT_FALSE(second.pending());

  first.commit();
  first.unlock();
  EXPECT_FALSE(fs::exists(d / "hourly.bin.lock"));
  writeNew(second, name, "second");
  second.commit();
  second.unlock();
  EXPECT_EQ(text(name), "second");
  EXPECT_EQ(names(d), std::vector<std::string>{"hourly.bin"});
}

}  // namespace
}  // namespace kv
