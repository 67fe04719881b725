#pragma once
// The concentrations of the hour and of the averaging period, in g/m3.
#include <array>
#include <cstdint>

#include "run/Capacities.h"

namespace kv {

// A receptor that the flat-terrain computation skips carries this value in TOTALL and PTOTAL.
constexpr float kNotEvaluated = 9.9999E30f;

// The partial-concentration records of the hour (unit 10), kept by the hour's computation until
// the file writer writes them: for each receptor that has a record, every source's contribution.
struct HourPartials {
  Table1<bool, kMaxReceptors> kept;                 // receptor J has a record this hour
  Table2<float, kMaxSources, kMaxReceptors> CPART;  // CPART(I, J): from source I at receptor J
};

struct Results {
  Table1<float, kMaxReceptors> TOTALL;                // hour, all sources
  Table2<float, kMaxReceptors, kContrColumns> CONTR;  // hour, per significance rank; col 26 sum
  Table1<float, kMaxReceptors> PTOTAL;                // period sums (then averages)
  Table2<float, kMaxReceptors, kContrColumns> PCONTR;
  // The CONTR cells of significant sources the last hour set, (J - 1) + (K - 1) * kMaxReceptors
  // for receptor J and rank K: every other cell of columns 1 to kMaxSignificant holds 0.
  std::array<uint16_t, static_cast<size_t>(kMaxReceptors) * kMaxSignificant> contrSet{};
  int32_t contrSetCount = 0;
  Table1<float, kMaxSources> CPART;  // per source at the receptor in hand
  HourPartials partials;
  int32_t KCASE = 0;  // complex-terrain case of the hour
};

}  // namespace kv
