#pragma once
// The concentrations of the hour and of the averaging period, in g/m3.
#include <array>
#include <cstdint>

#include "run/Capacities.h"

namespace kv {

// A receptor that the flat-terrain computation skips carries this value in TOTALL and PTOTAL.
constexpr float kNotEvaluated = 9.9999E30f;

// Each receptor's sources in the order of their bearing from it, made at the first hour of the
// run (positions do not change): the pair loop then tests exactly only the sources that lie
// within the hour's sector and a margin, instead of every source.
struct SourceBearings {
  bool built = false;
  bool usable = false;  // false when FACT or a position leaves the bearings without meaning
  std::array<std::array<float, kMaxSources>, kMaxReceptors> angle{};     // radians, ascending
  std::array<std::array<uint8_t, kMaxSources>, kMaxReceptors> source{};  // source number - 1
  std::array<int16_t, kMaxReceptors> count{};
  // Sources tested exactly at every hour: nearer than the kernel's 1 m, or without a bearing.
  std::array<std::array<uint64_t, 4>, kMaxReceptors> always{};
  static_assert(kMaxSources <= 256, "source numbers are kept in a byte and in four 64-bit masks");
};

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
  Table1<float, kMaxSources> CPART;  // per source at the receptor in hand
  HourPartials partials;
  int32_t KCASE = 0;  // complex-terrain case of the hour
  SourceBearings bearings;
};

}  // namespace kv
