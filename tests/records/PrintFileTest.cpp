#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "records/PrintFile.h"
#include "records/Stop.h"
#include "support/PrivateDevice.h"

namespace kv {
namespace {

std::string contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  int c;
  while ((c = std::getc(f)) != EOF) s.push_back(static_cast<char>(c));
  return s;
}

struct Case {
  std::vector<std::string> records;
  std::string bytes;  // after finish()
};

TEST(PrintFile, CarriageControlBytes) {
  const Case cases[] = {
      {{"1ABC"}, "\fABC\r\n"},
      {{" A", "0B"}, "A\r\n\r\nB\r\n"},  // double spacing: one empty line between
      {{" A", "+B"}, "A\rB\r\n"},        // overprinting returns the carriage only
      {{" A", " B"}, "A\r\nB\r\n"},
      {{" A  ", " B   "}, "A\r\nB\r\n"},  // trailing blanks are not written
      {{"xA"}, "A\r\n"},                  // any other character spaces singly
      {{""}, "\r\n"},
      {{" ", " "}, "\r\n\r\n"},
      {{"+A"}, "A\r\n"},      // nothing to overprint yet
      {{"0A"}, "\r\nA\r\n"},  // double spacing at the top of the file
      {{" A", "1B", "+C", "0D"}, "A\r\n\fB\rC\r\n\r\nD\r\n"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    std::FILE* f = std::tmpfile();
    {
      PrintFile p(f);
      for (const auto& r : c.records) p.record(r);
      p.finish();
    }
    EXPECT_EQ(contents(f), c.bytes);
    std::fclose(f);
  }
}

TEST(PrintFile, BannerThenStopLine) {
  std::FILE* f = std::tmpfile();
  PrintFile p(f);
  static const RecordLayout kBanner("('1',21X,'       KESTRAVON (DATED 92290)'/'1')");
  p.write(kBanner, {});
  p.finish();
  p.writeRaw("Stop - Program terminated.\r\n");
  // The banner line: 21 blanks from 21X and 7 of the text, after column 1.
  EXPECT_EQ(contents(f), "\f" + std::string(28, ' ') +
                             "KESTRAVON (DATED 92290)\r\n\f\r\nStop - Program terminated.\r\n");
  std::fclose(f);
}

TEST(PrintFile, LongReportsArriveWhole) {
  std::FILE* f = std::tmpfile();
  {
    PrintFile p(f);
    static const RecordLayout L("(1X,I6,120X,'|')");
    for (int32_t k = 0; k < 5000; ++k) p.write(L, {k});
    p.finish();
  }
  std::string s = contents(f);
  // Each line: 6 digits, 120 blanks, '|', CR LF.
  ASSERT_EQ(s.size(), 5000u * 129u);
  EXPECT_EQ(s.substr(128 * 129, 129), "   128" + std::string(120, ' ') + "|\r\n");
  std::fclose(f);
}

// A report that cannot be written stops the run the first time its bytes leave: a long report
// when its first block goes out, a short one at the last flush. The diagnostic comes once;
// nothing is written after it.
TEST(PrintFile, WriteErrorStopsTheRunOnceAndLosesTheRest) {
  const struct {
    const char* name;
    size_t lines;  // of 100 characters: 700 fill the first block of 64 KB
  } cases[] = {{"long report", 700}, {"short report", 3}};
  const kvtest::PrivateDevice device(kvtest::Device::kFull);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* full = std::fopen(device.c_str(), "w");
    ASSERT_NE(full, nullptr);
    {
      PrintFile p(full);
      const std::string line = " " + std::string(99, 'X');
      testing::internal::CaptureStderr();
      bool stopped = false;
      try {
        for (size_t k = 0; k < c.lines; ++k) p.record(line);
        p.finish();
      } catch (const RunStop& s) {
        kv::printStop(s);  // as main does
        stopped = s.status == 1;
      }
      EXPECT_TRUE(stopped);
      EXPECT_TRUE(p.failed());
      EXPECT_NO_THROW(p.record(line));
      EXPECT_NO_THROW(p.finish());
      EXPECT_NO_THROW(p.writeRaw("Stop - Program terminated.\r\n"));
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "kestravon: unit 6 (standard output): cannot write the report: No space left on "
                "device\n");
    }
    std::fclose(full);
  }
}

}  // namespace
}  // namespace kv
