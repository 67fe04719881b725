// The longest record of each unit: a record of that length reads whole, one byte more is refused,
// naming the file and the record, before the rest of it is read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "records/ConcentrationRecords.h"
#include "records/EmissionRecord.h"
#include "records/MetRecords.h"
#include "records/RecordFile.h"
#include "records/RestartRecord.h"
#include "records/Stop.h"

namespace kv {
namespace {

std::string tempPath(const std::string& name) {
  return testing::TempDir() + "kv_limit_" + name;
}

// A file of one header-sized record and then one record of `bytes` bytes, through the framing.
void writeFileWithRecord(const std::string& path, int unit, size_t bytes) {
  RecordFile f;
  f.openWrite(path, unit);
  RecordBuffer small;
  small.putText("HEAD");
  f.write(small);
  RecordBuffer big(bytes);
  big.putText(std::string(bytes, 'x'));
  f.write(big);
  f.end();
  f.close();
}

// The diagnostic of reading the whole file, or "" when it reads without a fault.
std::string readAll(const std::string& path, int unit) {
  testing::internal::CaptureStderr();
  try {
    RecordFile f;
    f.openRead(path, unit);
    RecordBuffer r;
    while (f.read(r)) {
    }
  } catch (const RunStop& stop) {
    kv::printStop(stop);  // as main does
    return testing::internal::GetCapturedStderr();
  }
  testing::internal::GetCapturedStderr();
  return "";
}

// The longest records the model writes or reads on each unit fit its limit.
static_assert(maxRecordBytes(10) == periodReceptorBytes(180));
static_assert(maxRecordBytes(10) >= partialRecordBytes(250));
static_assert(maxRecordBytes(11) == kMetDayBytes);
static_assert(maxRecordBytes(12) == receptorRecordBytes(180));
static_assert(maxRecordBytes(13) == receptorRecordBytes(180));
static_assert(maxRecordBytes(14) >= kRestartBytes);
static_assert(maxRecordBytes(15) >= emissionRecordBytes(250));

TEST(RecordSizeLimit, LongestRecordOfEachUnitReadsAndOneByteMoreIsRefused) {
  for (int unit : {10, 11, 12, 13, 14, 15}) {
    SCOPED_TRACE(unit);
    const size_t max = maxRecordBytes(unit);
    const std::string path = tempPath("unit" + std::to_string(unit) + ".bin");
    writeFileWithRecord(path, unit, max);
    EXPECT_EQ(readAll(path, unit), "");
    writeFileWithRecord(path, unit, max + 1);
    EXPECT_EQ(readAll(path, unit), "kestravon: unit " + std::to_string(unit) + " (" + path +
                                       "), record 2: the record is longer than " +
                                       std::to_string(max) + " bytes, the longest a unit " +
                                       std::to_string(unit) +
                                       " file holds: the file is of another kind, or damaged\n");
  }
}

// A record that claims 400 MB in 128-byte blocks: the refusal comes at the first block past the
// limit, so a file cut right after that block is refused for its length, not for its end.
TEST(RecordSizeLimit, RefusedAtTheFirstBlockPastTheLimit) {
  const std::string path = tempPath("huge.bin");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputc(0x4B, f);
  const std::string block = "\x81" + std::string(128, 'x') + "\x81";
  for (size_t k = 0; k * 128 <= kMetDayBytes; ++k) std::fwrite(block.data(), 1, block.size(), f);
  std::fclose(f);
  const std::string said = readAll(path, 11);
  EXPECT_NE(said.find("record 1: the record is longer than 684 bytes"), std::string::npos) << said;
}

// Units without a kind of their own take records of any length.
TEST(RecordSizeLimit, OtherUnitsHaveNoLimit) {
  const std::string path = tempPath("nokind.bin");
  writeFileWithRecord(path, 0, 100000);
  EXPECT_EQ(readAll(path, 0), "");
}

}  // namespace
}  // namespace kv
