#pragma once
// The preprocessed meteorology file (unit 11): a 16-byte header record of four integers, then one
// 684-byte record per day, in day order from Julian day 1. Shared by the model, which reads it,
// and by the file maker, which writes and dumps it.
#include <array>
#include <cstddef>
#include <cstdint>

#include "records/RecordFile.h"

namespace kv {

struct MetFileHeader {
  int32_t ISFCF = 0;  // surface station number
  int32_t ISFYF = 0;  // surface data year (two digits)
  int32_t IMXF = 0;   // mixing-height station number
  int32_t IMXYF = 0;  // mixing-height data year (two digits)
};

// One day record as it stands on the file. The flow vectors are the directions toward which the
// wind blows; the model turns the transport vector into the direction it blows from.
struct MetDayRecord {
  int32_t IYRM = 0;                // two-digit year
  int32_t IWORD2 = 0;              // not used by the model; the file maker stores the Julian day
  float DAYM = 0;                  // Julian day
  std::array<int32_t, 24> IKST{};  // stability class, hours 1 to 24
  std::array<float, 24> QU{};      // wind speed (m/s)
  std::array<float, 24> TEMP{};    // temperature (K)
  std::array<float, 24> AFV{};     // flow vector for the calm tests (deg)
  std::array<float, 24> FV{};      // flow vector for transport (deg)
  std::array<float, 48> HMIX{};    // two mixing heights per hour, (first, second) pairs (m)
};

constexpr size_t kMetHeaderBytes = 16;
constexpr size_t kMetDayBytes = 684;

void putMetHeader(RecordBuffer& rec, const MetFileHeader& h);
void getMetHeader(RecordBuffer& rec, MetFileHeader& h);
void putMetDay(RecordBuffer& rec, const MetDayRecord& d);
void getMetDay(RecordBuffer& rec, MetDayRecord& d);

}  // namespace kv
