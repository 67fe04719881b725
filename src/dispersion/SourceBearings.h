#pragma once
// Each receptor's sources in the order of their bearing from it, made at the first hour of the
// run (positions do not change): the pair loop then tests exactly only the sources that lie
// within the hour's sector and a margin, instead of every source.
#include <array>
#include <cstdint>

#include "run/Run.h"

namespace kv {

struct SourceBearings {
  bool built = false;
  bool usable = false;  // false when FACT or a position leaves the bearings without meaning
  std::array<std::array<float, kMaxSources>, kMaxReceptors> angle{};     // radians, ascending
  std::array<std::array<uint8_t, kMaxSources>, kMaxReceptors> source{};  // source number - 1
  std::array<int16_t, kMaxReceptors> count{};
  // Sources tested exactly at every hour: nearer than the kernel's 1 m, or without a bearing.
  std::array<std::array<uint64_t, 4>, kMaxReceptors> always{};
  static_assert(kMaxSources <= 256, "source numbers are kept in a byte and in four 64-bit masks");

  // The sources of receptor J to be tested exactly in a wind from the bearing psi (radians):
  // those within the half sector and a margin of it, and those always tested. Bit k of the
  // mask is source k + 1.
  std::array<uint64_t, 4> sourcesToTest(int32_t J, double psi) const;
};

// Fills the bearings of every receptor's sources from the run's positions and FACT.
void buildSourceBearings(SourceBearings& b, const Run& run);

}  // namespace kv
