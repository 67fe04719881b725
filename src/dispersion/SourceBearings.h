#pragma once
// Each receptor's sources in the order of their bearing from it, made at the first hour of the
// run (positions do not change), and from them, for each of 256 bins of the direction the wind
// blows from, the sources whose bearing lies within the sector and a margin of some direction
// of the bin: the pair loop then tests exactly only those, instead of every source.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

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

  // The bins of the wind's direction, from -pi: 1.40625 degrees each.
  static constexpr int32_t kBins = 256;
  using SourceMask = std::array<uint64_t, 4>;  // bit k: source k + 1
  // For bin b and receptor J: the sources always tested, and every source whose bearing lies
  // within the half sector and its margin of a direction of the bin. An hour reads one bin for
  // every receptor, so the receptors of a bin lie side by side.
  std::array<std::array<SourceMask, kMaxReceptors>, kBins> binned{};

  // The sources of receptor J to be tested exactly in a wind from the bearing psi (radians,
  // -pi to pi): at least those within the half sector and a margin of it, and those always
  // tested. A source more is only tested more.
  const SourceMask& sourcesToTest(int32_t J, double psi) const;

  static constexpr double kPi = 3.14159265358979323846;
  static constexpr double kBinWidth = 2 * kPi / kBins;
  // The margin, 0.75 degrees, is far wider than the rounding of any distance.
  static constexpr double kMarginDegrees = 0.75;
  static constexpr double kWindow = (kHalfSectorDegrees + kMarginDegrees) * kPi / 180.0;
};

// Called for every receptor and hour: defined here so that the pair loop has it inline.
inline const SourceBearings::SourceMask& SourceBearings::sourcesToTest(int32_t J,
                                                                       double psi) const {
  const int32_t bin = std::clamp(static_cast<int32_t>((psi + kPi) / kBinWidth), 0, kBins - 1);
  return binned[static_cast<size_t>(bin)][static_cast<size_t>(J - 1)];
}

// Runs task(k) for k = 0 .. n - 1, side by side or one after another, and returns when all are
// done.
using ForEachTask = std::function<void(int32_t n, const std::function<void(int32_t)>& task)>;

// Fills the bearings of every receptor's sources from the deck's positions and FACT; the
// receptors are independent, and are filled in groups through `forEach` when one is given.
void buildSourceBearings(SourceBearings& b, const Deck& deck, const ForEachTask& forEach = {});

}  // namespace kv
