#pragma once
// The concentrations of the hour and of the averaging period, in g/m3.
#include <cstdint>

#include "run/Capacities.h"

namespace kv {

// A receptor that the flat-terrain computation skips carries this value in TOTALL and PTOTAL.
constexpr float kNotEvaluated = 9.9999E30f;

struct Results {
  Table1<float, kMaxReceptors> TOTALL;                // hour, all sources
  Table2<float, kMaxReceptors, kContrColumns> CONTR;  // hour, per significance rank; col 26 sum
  Table1<float, kMaxReceptors> PTOTAL;                // period sums (then averages)
  Table2<float, kMaxReceptors, kContrColumns> PCONTR;
  Table1<float, kMaxSources> CPART;  // per source at the receptor in hand
  int32_t KCASE = 0;                 // complex-terrain case of the hour
};

}  // namespace kv
