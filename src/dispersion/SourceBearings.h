#pragma once
// Each receptor's sources in the order of their bearing from it, made at the first hour of the
// run (positions do not change): the pair loop then tests exactly only the sources that lie
// within the hour's sector and a margin, instead of every source.
#include <algorithm>
#include <array>
#include <cstdint>

#include "dispersion/SectorGeometry.h"
#include "run/Deck.h"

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

 private:
  static constexpr double kPi = 3.14159265358979323846;
  // The margin, 0.75 degrees, is far wider than the rounding of any distance.
  static constexpr double kMarginDegrees = 0.75;
  static constexpr double kWindow = (kHalfSectorDegrees + kMarginDegrees) * kPi / 180.0;
};

// Called for every receptor and hour: defined here so that the pair loop has it inline.
inline std::array<uint64_t, 4> SourceBearings::sourcesToTest(int32_t J, double psi) const {
  const size_t j = static_cast<size_t>(J - 1);
  std::array<uint64_t, 4> mask = always[j];
  const auto& a = angle[j];
  const auto& s = source[j];
  const int32_t n = count[j];
  auto take = [&](double lo, double hi) {
    const float* first = a.data();
    const float* last = a.data() + n;
    const float* b = std::lower_bound(first, last, static_cast<float>(lo));
    const float* e = std::upper_bound(first, last, static_cast<float>(hi));
    for (const float* q = b; q < e; ++q) {
      const uint32_t k = s[static_cast<size_t>(q - first)];
      mask[k >> 6] |= uint64_t{1} << (k & 63u);
    }
  };
  const double lo = psi - kWindow, hi = psi + kWindow;
  take(lo, hi);
  if (lo < -kPi) take(lo + 2 * kPi, kPi);
  if (hi > kPi) take(-kPi, hi - 2 * kPi);
  return mask;
}

// Fills the bearings of every receptor's sources from the deck's positions and FACT.
void buildSourceBearings(SourceBearings& b, const Deck& deck);

}  // namespace kv
