#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "records/RecordFile.h"
#include "records/Stop.h"
#include "support/PrivateDevice.h"

namespace kv {
namespace {

using Bytes = std::vector<unsigned char>;

std::string tempPath(const std::string& name) {
  return testing::TempDir() + "kv_records_" + name;
}

Bytes fileBytes(const std::string& path) {
  Bytes b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return b;
  int c;
  while ((c = std::getc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return b;
}

void writeBytes(const std::string& path, const Bytes& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

RecordBuffer recordOf(size_t n, unsigned char first = 0) {
  RecordBuffer r;
  std::string s;
  for (size_t k = 0; k < n; ++k) s.push_back(static_cast<char>(first + k));
  r.putText(s);
  return r;
}

template <class F>
std::string stopMessage(F&& statement) {
  testing::internal::CaptureStderr();
  try {
    statement();
  } catch (const RunStop& s) {
    kv::printStop(s);  // as main does
    EXPECT_EQ(s.status, 1);
    return testing::internal::GetCapturedStderr();
  }
  testing::internal::GetCapturedStderr();
  ADD_FAILURE() << "the statement did not stop the run";
  return {};
}

TEST(RecordFile, ThreeHundredByteRecordFraming) {
  std::string path = tempPath("300.bin");
  RecordFile f;
  f.openWrite(path, 10);
  f.write(recordOf(300));
  f.end();
  f.close();
  // 0x4B, then 0x81+128+0x81, 0x81+128+0x81, 44+44 bytes+44, then 0x82.
  Bytes expected{0x4B};
  for (size_t block = 0; block < 3; ++block) {
    size_t n = block < 2 ? 128 : 44;
    unsigned char len = block < 2 ? 0x81 : 44;
    expected.push_back(len);
    for (size_t k = 0; k < n; ++k) expected.push_back(static_cast<unsigned char>(block * 128 + k));
    expected.push_back(len);
  }
  expected.push_back(0x82);
  EXPECT_EQ(fileBytes(path), expected);
}

TEST(RecordFile, BlockBoundaries) {
  struct Case {
    size_t size;
    std::vector<int> lengthBytes;  // leading length byte of each block
  } cases[] = {
      {0, {0}},         {1, {1}},           {127, {127}},           {128, {128}},
      {129, {0x81, 1}}, {256, {0x81, 128}}, {257, {0x81, 0x81, 1}},
  };
  for (const auto& c : cases) {
    std::string path = tempPath("block.bin");
    RecordFile f;
    f.openWrite(path, 10);
    f.write(recordOf(c.size, 7));
    f.end();
    f.end();  // a second end writes nothing more
    f.close();
    Bytes b = fileBytes(path);
    size_t at = 1;
    for (int len : c.lengthBytes) {
      ASSERT_LT(at, b.size());
      EXPECT_EQ(b[at], len) << c.size;
      size_t n = len == 0x81 ? 128 : static_cast<size_t>(len);
      ASSERT_LT(at + n + 1, b.size());
      EXPECT_EQ(b[at + n + 1], len) << c.size;
      at += n + 2;
    }
    ASSERT_EQ(b.size(), at + 1) << c.size;
    EXPECT_EQ(b[at], 0x82);
    // And it reads back whole.
    RecordFile g;
    g.openRead(path, 11);
    RecordBuffer r;
    ASSERT_TRUE(g.read(r));
    EXPECT_EQ(r.size(), c.size);
    for (size_t k = 0; k < c.size; ++k) {
      EXPECT_EQ(static_cast<unsigned char>(r.bytes()[k]), static_cast<unsigned char>(7 + k));
    }
    EXPECT_FALSE(g.read(r));
    EXPECT_FALSE(g.read(r));
  }
}

TEST(RecordFile, LittleEndianFields) {
  RecordBuffer r;
  r.put(int32_t{0x01020304});
  r.put(1.0f);  // 0x3F800000
  r.put(int32_t{-2});
  const std::array<float, 2> xs{-2.0f, 0.5f};  // 0xC0000000, 0x3F000000
  r.put(std::span<const float>(xs));
  const std::array<int32_t, 1> ns{258};
  r.put(std::span<const int32_t>(ns));
  r.putText("AB");
  const unsigned char expected[] = {4, 3, 2,    1, 0, 0, 0x80, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF, 0,
                                    0, 0, 0xC0, 0, 0, 0, 0x3F, 2,    1,    0,    0,    'A',  'B'};
  ASSERT_EQ(r.size(), sizeof expected);
  for (size_t k = 0; k < sizeof expected; ++k) {
    EXPECT_EQ(static_cast<unsigned char>(r.bytes()[k]), expected[k]) << k;
  }
  std::string path = tempPath("fields.bin");
  RecordFile f;
  f.openWrite(path, 10);
  f.write(r);
  f.end();
  f.close();
  RecordFile g;
  g.openRead(path, 10);
  RecordBuffer in;
  ASSERT_TRUE(g.read(in));
  EXPECT_EQ(in.getInt(), 0x01020304);
  EXPECT_EQ(in.getReal(), 1.0f);
  EXPECT_EQ(in.getInt(), -2);
  std::array<float, 2> ys{};
  in.get(std::span<float>(ys));
  EXPECT_EQ(ys, xs);
  std::array<int32_t, 1> ms{};
  in.get(std::span<int32_t>(ms));
  EXPECT_EQ(ms[0], 258);
  char t[2];
  in.getText(t, 2);
  EXPECT_EQ(std::string(t, 2), "AB");
  EXPECT_EQ(in.remaining(), 0u);
  std::string msg = stopMessage([&] { in.getInt(); });
  EXPECT_EQ(msg, "kestravon: unit 10 (" + path + "), record 1: record holds 26 bytes, 30 needed\n");
}

TEST(RecordFile, DamageStopsTheRun) {
  std::string path = tempPath("damaged.bin");
  struct Case {
    Bytes bytes;
    std::string says;
  } cases[] = {
      {{0x4B, 2, 1, 2, 2, 3, 9, 8, 7, 4, 0x82}, "record 2"},  // trailing length byte 4, not 3
      {{0x4B, 2, 1, 2, 2, 3, 9, 8}, "ends inside"},
      {{0x4B, 0x81, 1, 2}, "ends inside"},
      {{0x4B, 0x90, 0x90}, "record 1"},
      {{0x4C, 0x82}, "not a record file"},
      {{}, "not a record file"},
  };
  for (const auto& c : cases) {
    writeBytes(path, c.bytes);
    std::string msg = stopMessage([&] {
      RecordFile f;
      f.openRead(path, 11);
      RecordBuffer r;
      while (f.read(r)) {
      }
    });
    EXPECT_NE(msg.find("unit 11 (" + path + ")"), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
  }
}

// A file of a companion program takes every fault as a value: the same diagnostic, thrown, and
// nothing written on standard error.
TEST(RecordFile, FaultsAsValuesCarryTheDiagnosticAndPrintNothing) {
  std::string path = tempPath("fault-value.bin");
  struct Case {
    Bytes bytes;
    std::string what, reason;
    bool takeInteger = false;  // take an integer from every record read
  } cases[] = {
      {{0x4B, 2, 1, 2, 2, 3, 9, 8, 7, 4, 0x82},
       "unit 12 (" + path +
           "), record 2: the length bytes of a block differ (3 and 4): the file "
           "is damaged",
       "the length bytes of a block differ (3 and 4): the file is damaged"},
      {{0x4B, 2, 1, 2, 2, 3, 9, 8},
       "unit 12 (" + path + "), record 2: the file ends inside the record",
       "the file ends inside the record"},
      {{},
       "unit 12 (" + path + "): not a record file (damaged or of another kind): it is empty",
       "not a record file (damaged or of another kind): it is empty"},
      // A record read whole but shorter than its fields.
      {{0x4B, 2, 1, 2, 2, 0x82},
       "unit 12 (" + path + "), record 1: record holds 2 bytes, 4 needed",
       "record holds 2 bytes, 4 needed",
       true},
  };
  for (const auto& c : cases) {
    writeBytes(path, c.bytes);
    testing::internal::CaptureStderr();
    try {
      RecordFile f(OnFault::Throw);
      f.openRead(path, 12);
      RecordBuffer r;
      while (f.read(r)) {
        if (c.takeInteger) r.getInt();
      }
      ADD_FAILURE() << "no fault for " << c.what;
    } catch (const RecordFileError& e) {
      EXPECT_EQ(std::string(e.what()), c.what);
      EXPECT_EQ(e.reason(), c.reason);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  RecordFile missing(OnFault::Throw);
  try {
    missing.openRead(tempPath("no-such-file.bin"), 14);
    ADD_FAILURE() << "a missing file opened";
  } catch (const RecordFileError& e) {
    EXPECT_EQ(e.reason(),
              "cannot open " + tempPath("no-such-file.bin") + ": No such file or directory");
  }
}

// The bytes a record takes on disk, as the framing gives them: the 300-byte record of the
// framing test takes 3 blocks, 306 bytes.
TEST(RecordFile, FramedBytes) {
  const std::pair<size_t, size_t> cases[] = {{0, 2},     {1, 3},     {128, 130},    {129, 133},
                                             {256, 260}, {300, 306}, {54740, 55596}};
  for (auto [bytes, framed] : cases) EXPECT_EQ(framedBytes(bytes), framed) << bytes;
}

TEST(RecordFile, ShortReadsSkipTheRestAndSkipCounts) {
  std::string path = tempPath("skip.bin");
  {
    RecordFile f;
    f.openWrite(path, 12);
    for (int32_t k = 1; k <= 3; ++k) {
      RecordBuffer r;
      r.put(k);
      r.put(k * 10);
      f.write(r);
    }
    EXPECT_EQ(f.recordNumber(), 3);
    f.end();
  }
  RecordFile g;
  g.openRead(path, 12);
  g.skip(1);
  RecordBuffer r;
  ASSERT_TRUE(g.read(r));
  EXPECT_EQ(r.getInt(), 2);  // the second field is left unread
  ASSERT_TRUE(g.read(r));
  EXPECT_EQ(r.getInt(), 3);
  EXPECT_EQ(g.recordNumber(), 3);
  g.rewind();
  std::string msg = stopMessage([&] { g.skip(5); });
  EXPECT_EQ(msg, "kestravon: unit 12 (" + path +
                     "): 5 records were to be skipped, the file holds only 3\n");
}

TEST(RecordFile, UpdateContinuesAfterTheLastRecordRead) {
  std::string path = tempPath("update.bin");
  {
    RecordFile f;
    f.openWrite(path, 13);
    f.write(recordOf(2, 1));
    f.write(recordOf(2, 3));
    f.write(recordOf(2, 5));
    f.end();
  }
  {
    RecordFile f;
    f.openUpdate(path, 13);
    f.skip(1);
    f.write(recordOf(1, 9));
    f.end();
  }
  EXPECT_EQ(fileBytes(path), (Bytes{0x4B, 2, 1, 2, 2, 1, 9, 1, 0x82}));
  {
    // Rewinding an updated file starts it afresh.
    RecordFile f;
    f.openUpdate(path, 13);
    f.skip(2);
    f.rewind();
    f.write(recordOf(0));
    f.end();
  }
  EXPECT_EQ(fileBytes(path), (Bytes{0x4B, 0, 0, 0x82}));
}

TEST(RecordFile, RewindAfterWritingEndsTheFileAndReadsFromTheStart) {
  std::string path = tempPath("rewind.bin");
  RecordFile f;
  f.openWrite(path, 14);
  RecordBuffer r;
  r.put(int32_t{77});
  f.write(r);
  f.rewind();
  RecordBuffer in;
  ASSERT_TRUE(f.read(in));
  EXPECT_EQ(in.getInt(), 77);
  EXPECT_FALSE(f.read(in));
  f.close();
  EXPECT_EQ(fileBytes(path), (Bytes{0x4B, 4, 77, 0, 0, 0, 4, 0x82}));
}

TEST(RecordFile, CloseWithoutEndWritesNoMark) {
  std::string path = tempPath("noend.bin");
  {
    RecordFile f;
    f.openWrite(path, 10);
    f.write(recordOf(1, 5));
    f.close();
  }
  EXPECT_EQ(fileBytes(path), (Bytes{0x4B, 1, 5, 1}));
  // Such a file (a run that stopped) reads to its last whole record.
  RecordFile g;
  g.openRead(path, 10);
  RecordBuffer r;
  EXPECT_TRUE(g.read(r));
  EXPECT_FALSE(g.read(r));
}

TEST(RecordFile, FilesThatCannotBeOpened) {
  std::string missing = tempPath("no/such/dir/file.bin");
  std::string msg = stopMessage([&] {
    RecordFile f;
    f.openRead(missing, 11);
  });
  EXPECT_EQ(msg, "kestravon: unit 11: cannot open " + missing + ": No such file or directory\n");
  msg = stopMessage([&] {
    RecordFile f;
    f.openWrite(missing, 10);
  });
  EXPECT_NE(msg.find("unit 10"), std::string::npos);
}

// A disk that takes nothing (a full device): the failure shows where the bytes leave the
// stream's buffer, at a record larger than the buffer, at the end mark's flush or at the close.
// Each stops the run once, naming the file, the record where there is one, and the system's
// reason; the file then closes without another word.
TEST(RecordFile, WriteErrorsStopTheRunNamingFileAndReason) {
  const kvtest::PrivateDevice full(kvtest::Device::kFull);
  const struct {
    const char* name;
    size_t recordBytes;
    void (*finish)(RecordFile&);
    const char* said;  // after "unit 12 (FILE): "
  } cases[] = {
      {"a record larger than the buffer", 2u << 20, [](RecordFile&) {},
       "cannot write record 1: No space left on device"},
      {"the end mark", 10, [](RecordFile& f) { f.end(); }, "cannot write: No space left on device"},
      {"the close", 10, [](RecordFile& f) { f.close(); }, "cannot write: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFile f;
    const RecordBuffer rec = recordOf(c.recordBytes);
    const std::string msg = stopMessage([&] {
      f.openWrite(full.path().string(), 12);
      f.write(rec);
      c.finish(f);
    });
    EXPECT_EQ(msg, "kestravon: unit 12 (" + full.path().string() + "): " + c.said + "\n");
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(f.close());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace
}  // namespace kv
