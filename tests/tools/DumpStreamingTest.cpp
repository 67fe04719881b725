// kestravon-dump on the files a run that stopped leaves (no end-of-file mark), on files of
// another kind than asked for, on records longer than their kind holds, and on a file far larger
// than the dump's memory: it streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "records/MetRecords.h"
#include "records/RestartRecord.h"
#include "support/PrivateDevice.h"
#include "tools/DumpFixtures.h"

namespace {

namespace fs = std::filesystem;
using kvtest::HourValues;

const std::vector<float> kXR = {1.5f, -2.25f}, kYR = {0.5f, 3.0f};
const std::vector<HourValues> kHours = {{5, 1, {1.0e-6f, 2.0e-6f}}, {5, 2, {3.0e-6f, 4.0e-6f}}};

struct DumpStreaming : ::testing::Test {
  fs::path dir = kvtest::scratchDir("dump-streaming");
  kvtest::ProgramResult dump(const std::vector<std::string>& args) {
    return kvtest::runProgram("kestravon-dump", args, "", dir);
  }
  void TearDown() override { fs::remove_all(dir); }
};

// The NAME.incomplete of a stopped run holds its whole records and no end mark: refused as
// incomplete, or dumped as far as it goes with --incomplete.
TEST_F(DumpStreaming, IncompleteFilesAreRefusedUnlessAskedFor) {
  const fs::path hourly = dir / "hourly.bin.incomplete";
  kvtest::writeConcentrationFile(hourly, 2, 1, {"T"}, kXR, kYR, kHours, false);
  const fs::path period = dir / "period.bin.incomplete";
  kvtest::writeConcentrationFile(period, 2, 24, {"T"}, kXR, kYR, {{5, 1, {1.0e-6f, 2.0e-6f}}},
                                 false);
  const fs::path partial = dir / "partial.bin.incomplete";
  kvtest::writePartialFile(partial, 2, 1, {{1, kXR, kYR, {{88, 5, 1, 1, {1.0e-6f}}}}});
  {
    // The partial file again, cut after its last whole record.
    std::string bytes = kvtest::fileBytes(partial);
    bytes.pop_back();
    kvtest::writeFile(partial, bytes);
  }
  const struct {
    const char* kind;
    fs::path file;
    const char* after;  // the record the message names
    std::string output;
  } cases[] = {
      {"hourly", hourly, "after record 4", "day,hour,R1,R2\n5,1,1,2\n5,2,3,4\n"},
      {"period", period, "after record 3", "day,start_hour,R1,R2\n5,1,1,2\n"},
      {"partial", partial, "after record 3",
       "year,day,hour,receptor,source,concentration_ug_m3\n88,5,1,1,1,1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto r = dump({c.kind, c.file.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.file.string() + ": incomplete: the run stopped"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.after), std::string::npos) << r.err;
    r = dump({c.kind, c.file.string(), "--incomplete"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.output);
  }
  // The plot of what there is.
  const auto r = dump({"plot", hourly.string(), "--incomplete"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("AVERAGING TIME: 2 HOURS"), std::string::npos) << r.out;
  EXPECT_EQ(dump({"plot", hourly.string()}).status, 1);
}

// A file asked for as another kind says which kind it looks like, and which dump reads it.
TEST_F(DumpStreaming, AFileOfAnotherKindSaysWhichKindItLooksLike) {
  const fs::path hourly = dir / "hourly.bin";
  kvtest::writeConcentrationFile(hourly, 2, 1, {"T"}, kXR, kYR, kHours);
  const fs::path restart = dir / "restart.bin";
  {
    kv::RecordBuffer rec(kv::kRestartBytes);
    kv::putRestartRecord(rec, kv::RestartRecord{});
    kv::RecordFile f;
    f.openWrite(restart.string(), 14);
    f.write(rec);
    f.close();
  }
  const fs::path met = dir / "met.bin";
  {
    kv::RecordFile f;
    f.openWrite(met.string(), 11);
    kv::RecordBuffer rec;
    kv::putMetHeader(rec, kv::MetFileHeader{14732, 88, 14735, 88});
    f.write(rec);
    kv::MetDayRecord d;
    d.IYRM = 88;
    d.DAYM = 1.0f;
    kv::putMetDay(rec, d);
    f.write(rec);
    f.end();
  }
  kvtest::writeFile(dir / "met.table", "88 1 1 4 5.0 280 270 800\n");
  const struct {
    const char* kind;
    fs::path file;
    const char* says;
  } cases[] = {
      {"hourly", restart,
       "the file looks like a restart record (unit 14), which kestravon-dump "
       "restart reads"},
      {"restart", hourly,
       "the file looks like an hourly or averaging-period concentration file (unit 12 or 13), "
       "which kestravon-dump hourly or period reads"},
      {"partial", met,
       "the file looks like a meteorology file (unit 11), which kestravon-met --dump reads"},
      {"period", dir / "met.table",
       "the file looks like a text file (a table, a deck or a report), not a record file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto r = dump({c.kind, c.file.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// A record longer than any of its kind is refused at its first block past that length: a file
// that claims a record of 400 MB is never read in.
TEST_F(DumpStreaming, ARecordLongerThanItsKindIsRefusedUnread) {
  std::string bytes = "\x4B";
  const std::string block = "\x81" + std::string(128, '\x01') + "\x81";
  for (int k = 0; k < 20; ++k) bytes += block;  // the start of a record of 400 MB, cut off
  const fs::path bad = dir / "huge.bin";
  kvtest::writeFile(bad, bytes);
  const auto r = dump({"hourly", bad.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("record 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the record is longer than 1444 bytes"), std::string::npos) << r.err;
}

TEST_F(DumpStreaming, APipeIsRefused) {
  const auto r = dump({"hourly", dir.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
}

// The peak resident memory of the dump of `file`, in KiB, with its output thrown away.
long peakMemoryKiB(const std::vector<std::string>& args) {
  const std::string program = std::string(KV_BUILD_DIR) + "/kestravon-dump";
  const kvtest::PrivateDevice sink(kvtest::Device::kNull);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open(sink.c_str(), O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage use{};
  ::wait4(pid, &status, 0, &use);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return use.ru_maxrss;
}

// An hourly file of 40,000 hours at 180 receptors (29 MB): its plot (every record summed) and its
// CSV take far less memory than the file; reading it whole would take more than the file.
TEST_F(DumpStreaming, ALargeFileIsDumpedInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory and quarantine make resident size no "
                  "measure of the dump's own memory";
#endif
  const fs::path big = dir / "big.bin";
  {
    kv::RecordFile f;
    f.openWrite(big.string(), 12);
    kv::RecordBuffer rec;
    kvtest::putHeader(rec, 40000, 1, {"LARGE"});
    f.write(rec);
    std::vector<float> xy(180);
    for (size_t j = 0; j < xy.size(); ++j) xy[j] = static_cast<float>(j);
    rec.clear();
    rec.put(int32_t{180});
    rec.put(std::span<const float>(xy));
    rec.put(std::span<const float>(xy));
    f.write(rec);
    const std::vector<float> values(180, 1.0e-6f);
    for (int32_t h = 0; h < 40000; ++h) {
      rec.clear();
      rec.put(h / 24 % 366 + 1);
      rec.put(h % 24 + 1);
      rec.put(std::span<const float>(values));
      f.write(rec);
    }
    f.end();
  }
  const long fileKiB = static_cast<long>(fs::file_size(big) / 1024);
  ASSERT_GT(fileKiB, 28000);
  const long plot = peakMemoryKiB({"plot", big.string()});
  EXPECT_LT(plot, fileKiB / 2) << "peak " << plot << " KiB for a file of " << fileKiB << " KiB";
}

}  // namespace
