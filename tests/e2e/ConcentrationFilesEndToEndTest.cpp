// The concentration files and the segmented run as a user meets them: the built program over the
// decks of tests/decks, its binary files read back by the test's own reading of the framing.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

std::string deck(const std::string& name) {
  return kvtest::readFile(fs::path(KV_SOURCE_DIR) / "tests" / "decks" / name);
}

int32_t intAt(const Bytes& b, size_t at) {
  uint32_t u = 0;
  for (int k = 3; k >= 0; --k) {
    u = (u << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(k)]);
  }
  return static_cast<int32_t>(u);
}
float realAt(const Bytes& b, size_t at) {
  return std::bit_cast<float>(intAt(b, at));
}

// The records of a file framed as the record layer frames them: a leading 0x4B, blocks of a length
// byte, the data and the length byte again (0x81 for a full block that the record continues
// after), and 0x82 as the last byte.
std::vector<Bytes> records(const Bytes& f) {
  std::vector<Bytes> out;
  EXPECT_GE(f.size(), 2u);
  if (f.size() < 2) return out;
  EXPECT_EQ(f[0], '\x4B');
  size_t at = 1;
  Bytes rec;
  while (at < f.size() && f[at] != '\x82') {
    const auto L = static_cast<unsigned char>(f[at]);
    const size_t n = L == 0x81 ? 128 : L;
    EXPECT_LE(n, 128u);
    rec += f.substr(at + 1, n);
    EXPECT_EQ(static_cast<unsigned char>(f[at + 1 + n]), L) << "at byte " << at;
    at += n + 2;
    if (L != 0x81) {
      out.push_back(rec);
      rec.clear();
    }
  }
  EXPECT_EQ(at + 1, f.size()) << "the end mark is the last byte";
  return out;
}

// The report from the final tables on: the title block of the period-of-record table is the last
// place the program's name is printed.
std::string finalTables(const std::string& report) {
  const size_t at = report.rfind("KESTRAVON (DATED 92290)");
  return at == std::string::npos ? std::string() : report.substr(at);
}

TEST(ConcentrationFilesEndToEnd, RunSplitInTwoSegmentsEqualsTheRunDoneAtOnce) {
  const auto dir = kvtest::scratchDir("files-e2e-segments");
  const auto whole = kvtest::runProgram("kestravon", {"whole12.bin", "whole13.bin"},
                                        deck("files-whole.deck"), dir);
  ASSERT_EQ(whole.status, 0) << whole.err;

  // The first segment takes units 12 and 13 in the input phase and unit 14 at its end; the
  // second reads unit 14 first.
  const auto seg1 = kvtest::runProgram("kestravon", {"seg12.bin", "seg13.bin", "restart.bin"},
                                       deck("files-segment1.deck"), dir);
  ASSERT_EQ(seg1.status, 0) << seg1.err;
  EXPECT_EQ(seg1.out.find("FIVE HIGHEST"), std::string::npos) << "no final tables yet";
  EXPECT_NE(seg1.out.find("\r\n\r\n THIS SEGMENT OF A SEGMENTED RUN HAS COMPLETED    2 (IDAY) "
                          "DAYS.\r\nStop - Program terminated.\r\n"),
            std::string::npos);
  const auto restart = records(kvtest::readFile(dir / "restart.bin"));
  ASSERT_EQ(restart.size(), 1u);
  ASSERT_EQ(restart[0].size(), 54740u);
  EXPECT_EQ(intAt(restart[0], 0), 2);     // IDAY
  EXPECT_EQ(intAt(restart[0], 724), 48);  // NHRS: two days of 24 hours
  EXPECT_FALSE(fs::exists(dir / "restart.bin.tmp"));

  const auto seg2 = kvtest::runProgram("kestravon", {"restart.bin", "seg12.bin", "seg13.bin"},
                                       deck("files-segment2.deck"), dir);
  ASSERT_EQ(seg2.status, 0) << seg2.err;

  const auto tables = finalTables(whole.out);
  ASSERT_NE(tables.find("FIVE HIGHEST 12-HOUR"), std::string::npos);
  // The period of record runs from day 1, hour 1 although the second segment began on day 3.
  EXPECT_NE(tables.find("DAY  1.HR 1. TO DAY  4.HR24."), std::string::npos);
  EXPECT_EQ(finalTables(seg2.out), tables);

  const Bytes w12 = kvtest::readFile(dir / "whole12.bin"),
              w13 = kvtest::readFile(dir / "whole13.bin");
  EXPECT_EQ(kvtest::readFile(dir / "seg12.bin"), w12);
  EXPECT_EQ(kvtest::readFile(dir / "seg13.bin"), w13);
  // Header, receptor record and 96 hours; header, receptor record and four days.
  const auto r12 = records(w12);
  ASSERT_EQ(r12.size(), 98u);
  EXPECT_EQ(records(w13).size(), 6u);
  // Days 3 and 4, written by the second segment, are really there and not all zero.
  bool nonZero = false;
  for (size_t k = 2; k < r12.size(); ++k) {
    const int32_t day = 1 + static_cast<int32_t>((k - 2) / 24),
                  hour = 1 + static_cast<int32_t>((k - 2) % 24);
    ASSERT_EQ(r12[k].size(), 8u + 4u * 6u);
    EXPECT_EQ(intAt(r12[k], 0), day);
    EXPECT_EQ(intAt(r12[k], 4), hour);
    for (size_t J = 0; J < 6 && day == 4; ++J)
      nonZero = nonZero || realAt(r12[k], 8 + 4 * J) > 0.0f;
  }
  EXPECT_TRUE(nonZero);
}

// One day with two sources and three receptors that every hour evaluates. The three files must
// agree with one another exactly: each hourly value is the sum of that hour's partial
// concentrations in source order, and each period value the sum of the hours' partial
// concentrations, in the order the model adds them, divided by 24.
TEST(ConcentrationFilesEndToEnd, OneDayFilesMatchTheirLayoutsAndEachOther) {
  const auto dir = kvtest::scratchDir("files-e2e-oneday");
  const auto r = kvtest::runProgram("kestravon", {"partial.bin", "hourly.bin", "period.bin"},
                                    deck("files-oneday.deck"), dir);
  ASSERT_EQ(r.status, 0) << r.err;

  const Bytes f10 = kvtest::readFile(dir / "partial.bin");
  const Bytes f12 = kvtest::readFile(dir / "hourly.bin");
  const Bytes f13 = kvtest::readFile(dir / "period.bin");
  // Unit 10: 1 + (248 + 4) + (32 + 2) + 72 x (24 + 2) + 1 bytes; unit 12: 1 + 252 + 30 + 24 x 22
  // + 1; unit 13: 1 + 252 + 30 + (20 + 2) + 1.
  EXPECT_EQ(f10.size(), 2160u);
  EXPECT_EQ(f12.size(), 812u);
  EXPECT_EQ(f13.size(), 306u);
  const auto p = records(f10), h = records(f12), a = records(f13);
  ASSERT_EQ(p.size(), 2u + 72u);
  ASSERT_EQ(h.size(), 2u + 24u);
  ASSERT_EQ(a.size(), 3u);

  // Headers: NPER 1, NAVG 24 and the three title cards, the same on all three files.
  ASSERT_EQ(p[0].size(), 248u);
  EXPECT_EQ(intAt(p[0], 0), 1);
  EXPECT_EQ(intAt(p[0], 4), 24);
  Bytes title(80, ' ');
  title.replace(0, 59, "CONCENTRATION FILES OF ONE DAY: TWO STACKS, THREE RECEPTORS");
  EXPECT_EQ(p[0].substr(8, 80), title);
  EXPECT_EQ(h[0], p[0]);
  EXPECT_EQ(a[0], p[0]);

  // Receptor records: NREC and the coordinates; unit 10 carries NPT after NREC.
  const float XR[3] = {1.0f, 2.0f, 2.5f}, YR[3] = {1.5f, 0.5f, -1.0f};
  ASSERT_EQ(h[1].size(), 28u);
  ASSERT_EQ(p[1].size(), 32u);
  EXPECT_EQ(intAt(h[1], 0), 3);
  EXPECT_EQ(intAt(p[1], 0), 3);
  EXPECT_EQ(intAt(p[1], 4), 2);
  for (size_t J = 0; J < 3; ++J) {
    EXPECT_EQ(realAt(h[1], 4 + 4 * J), XR[J]);
    EXPECT_EQ(realAt(h[1], 16 + 4 * J), YR[J]);
  }
  EXPECT_EQ(p[1].substr(8), h[1].substr(4));
  EXPECT_EQ(a[1], h[1]);

  float PTOTAL[3] = {0, 0, 0};
  bool nonZero = false;
  for (int32_t hour = 1; hour <= 24; ++hour) {
    const Bytes& hr = h[static_cast<size_t>(1 + hour)];
    ASSERT_EQ(hr.size(), 20u);
    EXPECT_EQ(intAt(hr, 0), 1);
    EXPECT_EQ(intAt(hr, 4), hour);
    for (int32_t J = 1; J <= 3; ++J) {
      const Bytes& pr = p[static_cast<size_t>(2 + 3 * (hour - 1) + (J - 1))];
      ASSERT_EQ(pr.size(), 24u);
      EXPECT_EQ(intAt(pr, 0), 88);
      EXPECT_EQ(intAt(pr, 4), 1);
      EXPECT_EQ(intAt(pr, 8), hour);
      EXPECT_EQ(intAt(pr, 12), J);
      float TOTALL = 0;
      for (size_t I = 0; I < 2; ++I) {
        const float C = realAt(pr, 16 + 4 * I);
        TOTALL += C;
        PTOTAL[J - 1] += C;
      }
      EXPECT_EQ(realAt(hr, 8 + 4 * static_cast<size_t>(J - 1)), TOTALL) << hour << " " << J;
      nonZero = nonZero || TOTALL > 0.0f;
    }
  }
  EXPECT_TRUE(nonZero);
  ASSERT_EQ(a[2].size(), 20u);
  EXPECT_EQ(intAt(a[2], 0), 1);  // JDAY
  EXPECT_EQ(intAt(a[2], 4), 1);  // IPSTRT
  for (size_t J = 0; J < 3; ++J) EXPECT_EQ(realAt(a[2], 8 + 4 * J), PTOTAL[J] / 24.0f);
}

// A second segment whose card does not continue the first one stops before writing anything.
TEST(ConcentrationFilesEndToEnd, SegmentOutOfStepWithTheRestartRecordStops) {
  const auto dir = kvtest::scratchDir("files-e2e-mismatch");
  const auto seg1 = kvtest::runProgram("kestravon", {"seg12.bin", "seg13.bin", "restart.bin"},
                                       deck("files-segment1.deck"), dir);
  ASSERT_EQ(seg1.status, 0) << seg1.err;
  const Bytes before12 = kvtest::readFile(dir / "seg12.bin");
  std::string d2 = deck("files-segment2.deck");
  const size_t at = d2.find("\n2 4\n");
  ASSERT_NE(at, std::string::npos);
  d2.replace(at, 5, "\n1 4\n");
  const auto seg2 =
      kvtest::runProgram("kestravon", {"restart.bin", "seg12.bin", "seg13.bin"}, d2, dir);
  EXPECT_EQ(seg2.status, 1);
  EXPECT_NE(seg2.out.find("\r\n\r\n***DAYS DO NOT MATCH, IDAY =    1, IDAYS =    2\r\n"),
            std::string::npos);
  EXPECT_EQ(kvtest::readFile(dir / "seg12.bin"), before12);
}

}  // namespace
