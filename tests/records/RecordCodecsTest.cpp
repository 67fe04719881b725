// One codec per binary record kind: each record is checked field by field at the offsets the
// file layouts give, by its length, and by a round trip through its decoder.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "records/ConcentrationRecords.h"
#include "records/EmissionRecord.h"
#include "records/MetRecords.h"
#include "records/RecordFile.h"
#include "records/RestartRecord.h"

namespace kv {
namespace {

// The little-endian 32-bit word at byte `at` of a record, put together by hand.
uint32_t wordAt(const RecordBuffer& rec, size_t at) {
  const auto b = rec.bytes();
  uint32_t u = 0;
  for (int k = 3; k >= 0; --k) u = (u << 8) | static_cast<uint32_t>(b[at + static_cast<size_t>(k)]);
  return u;
}
int32_t intAt(const RecordBuffer& rec, size_t at) {
  return static_cast<int32_t>(wordAt(rec, at));
}
float realAt(const RecordBuffer& rec, size_t at) {
  return std::bit_cast<float>(wordAt(rec, at));
}

// A record read back as the model reads one: its bytes through a buffer positioned at the start.
RecordBuffer readBack(const RecordBuffer& written) {
  RecordBuffer in;
  const auto b = written.bytes();
  in.putText(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  return in;
}

TEST(RecordCodecs, LengthsOfTheFileLayouts) {
  // Worked out from the layouts: 4 bytes per integer or real, 1 per title character.
  EXPECT_EQ(kFileHeaderBytes, 248u);                  // NPER, NAVG, 3 x 80 characters
  EXPECT_EQ(receptorRecordBytes(3), 28u);             // NREC, 3 XR, 3 YR
  EXPECT_EQ(periodReceptorBytes(3), 32u);             // NREC, NPT, 3 XR, 3 YR
  EXPECT_EQ(concentrationRecordBytes(3), 20u);        // JDAY, IHR, 3 values
  EXPECT_EQ(partialRecordBytes(2), 24u);              // IYR, JDAY, IHR, J, 2 values
  EXPECT_EQ(kRestartBytes, 54740u);                   // 4 + 720 + 12 + 18000 + 4 + 36000
  EXPECT_EQ(kMetHeaderBytes, 16u);                    // four integers
  EXPECT_EQ(kMetDayBytes, 684u);                      // 3 words, 5 x 24 and 48 hourly values
  EXPECT_EQ(emissionRecordBytes(2), 12u);             // IDATE, 2 rates
  EXPECT_EQ(1 + framedBytes(kRestartBytes), 55597u);  // the restart file without its end mark
}

TEST(RecordCodecs, FileHeader) {
  FileHeader h;
  h.NPER = 7;
  h.NAVG = 3;
  h.TITLE.fill(' ');
  std::memcpy(h.TITLE.data(), "FIRST", 5);
  std::memcpy(h.TITLE.data() + 80, "SECOND", 6);
  RecordBuffer rec;
  rec.put(int32_t{99});  // put* makes the record afresh
  putFileHeader(rec, h);
  ASSERT_EQ(rec.size(), kFileHeaderBytes);
  EXPECT_EQ(intAt(rec, 0), 7);
  EXPECT_EQ(intAt(rec, 4), 3);
  EXPECT_EQ(static_cast<char>(rec.bytes()[8]), 'F');
  EXPECT_EQ(static_cast<char>(rec.bytes()[88]), 'S');
  RecordBuffer in = readBack(rec);
  FileHeader back;
  getFileHeader(in, back);
  EXPECT_EQ(back.NPER, 7);
  EXPECT_EQ(back.NAVG, 3);
  EXPECT_EQ(back.TITLE, h.TITLE);
  EXPECT_EQ(back.titleLine(1), "FIRST");
  EXPECT_EQ(back.titleLine(2), "SECOND");
  EXPECT_EQ(back.titleLine(3), "");
}

TEST(RecordCodecs, ReceptorRecords) {
  const std::array<float, 3> XR{1.5f, -2.25f, 0.0f}, YR{0.5f, 3.0f, -1.0f};
  RecordBuffer rec;
  putReceptorRecord(rec, XR, YR);
  ASSERT_EQ(rec.size(), receptorRecordBytes(3));
  EXPECT_EQ(intAt(rec, 0), 3);
  EXPECT_EQ(realAt(rec, 4), 1.5f);
  EXPECT_EQ(realAt(rec, 16), 0.5f);  // YR(1) after the three XR
  std::array<float, 180> x{}, y{};
  RecordBuffer in = readBack(rec);
  EXPECT_EQ(getReceptorRecord(in, x, y), 3);
  EXPECT_EQ(x[1], -2.25f);
  EXPECT_EQ(y[2], -1.0f);
  EXPECT_EQ(in.remaining(), 0u);

  putPeriodReceptors(rec, 2, XR, YR);
  ASSERT_EQ(rec.size(), periodReceptorBytes(3));
  EXPECT_EQ(intAt(rec, 0), 3);
  EXPECT_EQ(intAt(rec, 4), 2);
  EXPECT_EQ(realAt(rec, 8), 1.5f);
  EXPECT_EQ(realAt(rec, 20), 0.5f);
  in = readBack(rec);
  int32_t NPT = 0;
  x.fill(0);
  EXPECT_EQ(getPeriodReceptors(in, NPT, x, y), 3);
  EXPECT_EQ(NPT, 2);
  EXPECT_EQ(x[0], 1.5f);
  EXPECT_EQ(y[1], 3.0f);
}

// A count that the record does not bear out, or that does not fit, reads no positions.
TEST(RecordCodecs, ReceptorCountThatDoesNotFitReadsNoPositions) {
  struct Case {
    int32_t NREC;
    size_t positions;  // pairs actually in the record
    size_t room;       // receptors the caller has room for
  } cases[] = {{4, 3, 180}, {2, 3, 180}, {3, 3, 2}, {-1, 0, 180}};
  for (const Case& c : cases) {
    RecordBuffer rec;
    rec.put(c.NREC);
    for (size_t k = 0; k < 2 * c.positions; ++k) rec.put(1.0f);
    RecordBuffer in = readBack(rec);
    std::vector<float> x(c.room, -7.0f), y(c.room, -7.0f);
    EXPECT_EQ(getReceptorRecord(in, x, y), c.NREC);
    EXPECT_EQ(x[0], -7.0f) << c.NREC;
    EXPECT_EQ(in.remaining(), 8 * c.positions);
  }
}

// The hourly record of unit 12 (JDAY, IHR, TOTALL) and the period record of unit 13 (JDAY,
// IPSTRT, PTOTAL) share one layout.
TEST(RecordCodecs, HourlyAndPeriodRecords) {
  struct Case {
    int32_t JDAY, hour;
    std::vector<float> values;
  } cases[] = {
      {32, 5, {1.0E-6f, 9.9999E30f, 0.0f}},  // an hour; a receptor not evaluated
      {123, 7, {4.1666E29f, 2.5E-6f}},       // a period that began at hour 7
  };
  for (const Case& c : cases) {
    RecordBuffer rec;
    putConcentrationRecord(rec, c.JDAY, c.hour, c.values);
    ASSERT_EQ(rec.size(), concentrationRecordBytes(c.values.size()));
    EXPECT_EQ(intAt(rec, 0), c.JDAY);
    EXPECT_EQ(intAt(rec, 4), c.hour);
    for (size_t j = 0; j < c.values.size(); ++j) EXPECT_EQ(realAt(rec, 8 + 4 * j), c.values[j]);
    RecordBuffer in = readBack(rec);
    int32_t JDAY = 0, hour = 0;
    std::vector<float> back(c.values.size());
    getConcentrationRecord(in, JDAY, hour, back);
    EXPECT_EQ(JDAY, c.JDAY);
    EXPECT_EQ(hour, c.hour);
    EXPECT_EQ(back, c.values);
  }
}

TEST(RecordCodecs, PartialRecord) {
  const std::array<float, 2> CPART{3.5E-7f, 0.0f};
  RecordBuffer rec;
  putPartialRecord(rec, 88, 1, 24, 3, CPART);
  ASSERT_EQ(rec.size(), partialRecordBytes(2));
  const int32_t stamp[4] = {88, 1, 24, 3};
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(intAt(rec, 4 * k), stamp[k]);
  EXPECT_EQ(realAt(rec, 16), 3.5E-7f);
  RecordBuffer in = readBack(rec);
  int32_t IYR = 0, JDAY = 0, IHR = 0, J = 0;
  std::array<float, 2> back{};
  getPartialRecord(in, IYR, JDAY, IHR, J, back);
  EXPECT_EQ(IYR, 88);
  EXPECT_EQ(JDAY, 1);
  EXPECT_EQ(IHR, 24);
  EXPECT_EQ(J, 3);
  EXPECT_EQ(back, CPART);
}

// Every field of the restart record at the offset of its layout: IDAY 0, PORSUM 4, NHRS 724,
// STDAY 728, STHR 732, HI5V 736, NCALMR 18736, HI5D 18740, HI5H 36740.
TEST(RecordCodecs, RestartRecordAtTheOffsetsOfItsLayout) {
  auto r = std::make_unique<RestartRecord>();
  r->IDAY = 31;
  for (size_t j = 0; j < r->PORSUM.size(); ++j) r->PORSUM[j] = static_cast<float>(j) * 0.5f;
  r->NHRS = 744;
  r->STDAY = 1.0f;
  r->STHR = 2.0f;
  for (size_t e = 0; e < kRestartEntries; ++e) {
    r->HI5V[e] = static_cast<float>(e) + 0.25f;
    r->HI5D[e] = static_cast<int32_t>(e) + 1;
    r->HI5H[e] = static_cast<int32_t>(e % 24) + 101;
  }
  r->NCALMR = 7;
  RecordBuffer rec(kRestartBytes);
  putRestartRecord(rec, *r);
  ASSERT_EQ(rec.size(), kRestartBytes);
  EXPECT_EQ(intAt(rec, 0), 31);
  EXPECT_EQ(realAt(rec, 4 + 4 * 179), 89.5f);
  EXPECT_EQ(intAt(rec, 724), 744);
  EXPECT_EQ(realAt(rec, 728), 1.0f);
  EXPECT_EQ(realAt(rec, 732), 2.0f);
  EXPECT_EQ(realAt(rec, 736), 0.25f);
  EXPECT_EQ(intAt(rec, 18736), 7);
  EXPECT_EQ(intAt(rec, 18740), 1);
  EXPECT_EQ(intAt(rec, 36740), 101);
  // Rank 2, receptor 3, averaging time 4: entry 1 + 5 x (2 + 180 x 3) = 2711.
  EXPECT_EQ(RestartRecord::at(2, 3, 4), 2711u);
  EXPECT_EQ(intAt(rec, 18740 + 4 * 2711), 2712);
  EXPECT_EQ(intAt(rec, kRestartBytes - 4), static_cast<int32_t>(4499 % 24) + 101);

  RecordBuffer in = readBack(rec);
  auto back = std::make_unique<RestartRecord>();
  getRestartRecord(in, *back);
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_EQ(back->IDAY, r->IDAY);
  EXPECT_EQ(back->PORSUM, r->PORSUM);
  EXPECT_EQ(back->NHRS, r->NHRS);
  EXPECT_EQ(back->STDAY, r->STDAY);
  EXPECT_EQ(back->STHR, r->STHR);
  EXPECT_EQ(back->HI5V, r->HI5V);
  EXPECT_EQ(back->NCALMR, r->NCALMR);
  EXPECT_EQ(back->HI5D, r->HI5D);
  EXPECT_EQ(back->HI5H, r->HI5H);
}

TEST(RecordCodecs, MetHeaderAndDay) {
  RecordBuffer rec;
  putMetHeader(rec, {14732, 88, 14735, 89});
  ASSERT_EQ(rec.size(), kMetHeaderBytes);
  EXPECT_EQ(intAt(rec, 0), 14732);
  EXPECT_EQ(intAt(rec, 12), 89);
  RecordBuffer in = readBack(rec);
  MetFileHeader h;
  getMetHeader(in, h);
  EXPECT_EQ(h.ISFCF, 14732);
  EXPECT_EQ(h.ISFYF, 88);
  EXPECT_EQ(h.IMXF, 14735);
  EXPECT_EQ(h.IMXYF, 89);

  MetDayRecord d;
  d.IYRM = 88;
  d.IWORD2 = 2;
  d.DAYM = 2.0f;
  for (size_t i = 0; i < 24; ++i) {
    d.IKST[i] = static_cast<int32_t>(i % 6) + 1;
    d.QU[i] = 1.0f + static_cast<float>(i);
    d.TEMP[i] = 270.0f + static_cast<float>(i);
    d.AFV[i] = 10.0f * static_cast<float>(i);
    d.FV[i] = 5.0f * static_cast<float>(i);
    d.HMIX[2 * i] = 500.0f;
    d.HMIX[2 * i + 1] = 600.0f + static_cast<float>(i);
  }
  putMetDay(rec, d);
  ASSERT_EQ(rec.size(), kMetDayBytes);
  // IYRM, IWORD2, DAYM at 0, 4, 8; the hourly arrays of 96 bytes from 12; HMIX from 492.
  EXPECT_EQ(intAt(rec, 8 + 4 + 4 * 23), 6);  // IKST(24)
  EXPECT_EQ(realAt(rec, 108), 1.0f);         // QU(1)
  EXPECT_EQ(realAt(rec, 204), 270.0f);       // TEMP(1)
  EXPECT_EQ(realAt(rec, 300 + 4), 10.0f);    // AFV(2)
  EXPECT_EQ(realAt(rec, 396 + 8), 10.0f);    // FV(3)
  EXPECT_EQ(realAt(rec, 492 + 4), 600.0f);   // second mixing height of hour 1
  in = readBack(rec);
  MetDayRecord back;
  getMetDay(in, back);
  EXPECT_EQ(back.IYRM, 88);
  EXPECT_EQ(back.IWORD2, 2);
  EXPECT_EQ(back.DAYM, 2.0f);
  EXPECT_EQ(back.IKST, d.IKST);
  EXPECT_EQ(back.QU, d.QU);
  EXPECT_EQ(back.TEMP, d.TEMP);
  EXPECT_EQ(back.AFV, d.AFV);
  EXPECT_EQ(back.FV, d.FV);
  EXPECT_EQ(back.HMIX, d.HMIX);
}

TEST(RecordCodecs, EmissionRecord) {
  const std::array<float, 2> rates{12.5f, 0.0f};
  RecordBuffer rec;
  putEmissionRecord(rec, 8800124, rates);
  ASSERT_EQ(rec.size(), emissionRecordBytes(2));
  EXPECT_EQ(intAt(rec, 0), 8800124);
  EXPECT_EQ(realAt(rec, 4), 12.5f);
  RecordBuffer in = readBack(rec);
  int32_t IDATE = 0;
  std::array<float, 2> back{};
  getEmissionRecord(in, IDATE, back);
  EXPECT_EQ(IDATE, 8800124);
  EXPECT_EQ(back, rates);
}

}  // namespace
}  // namespace kv
