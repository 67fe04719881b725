#pragma once
// Running block sums, the five-highest tables and the period-of-record sums.
#include <array>
#include <cstdint>

#include "run/Capacities.h"

namespace kv {

struct Averages {
  // HighFiveTable: rank n (1..5), receptor J, averaging time k; rank varies fastest.
  Table3<float, 5, kMaxReceptors, kAveragingTimes> HI5V;
  Table3<int32_t, 5, kMaxReceptors, kAveragingTimes> HI5D;  // day (valley: direction x 10)
  Table3<int32_t, 5, kMaxReceptors, kAveragingTimes> HI5H;  // hour, +100 with a calm hour
  Table2<float, kMaxReceptors, kAveragingTimes> SUMAV;      // current block sums
  int32_t JDHI = 0;
  int32_t N3 = 0, N8 = 0, N24 = 0, NU = 0;
  int32_t NV8 = 0, NV24 = 0, NVU = 0;
  int32_t ICF3 = 0, ICF8 = 0, ICF24 = 0, ICFU = 0;
  Table1<float, kMaxReceptors> PORSUM;  // period-of-record sums (then averages)
  int32_t NHRS = 0;                     // hours processed
  float HREND = 0;                      // FLOAT(IPEND) of the last period, for the final table
};

}  // namespace kv
