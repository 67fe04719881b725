#include "dispersion/SourceBearings.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kv {

namespace {

// Sources nearer than twice the kernel's least distance are tested at every hour.
constexpr double kLeastIndexed = 0.002;  // km
// Radians: a millionth of a bin, far more than the rounding of a bearing stored as a float.
constexpr double kBinRounding = 1e-6;

// The bins of receptor j: each source goes into every bin from the one of its bearing less the
// window to the one of its bearing plus the window; the window is widened by far more than the
// rounding of a bin's bounds, so that a direction on a bound finds the source in either bin.
void binSources(SourceBearings& b, size_t j) {
  constexpr int32_t kBins = SourceBearings::kBins;
  for (auto& bin : b.binned) bin[j] = b.always[j];
  for (int32_t q = 0; q < b.count[j]; ++q) {
    const double a = b.angle[j][static_cast<size_t>(q)];
    const uint32_t k = b.source[j][static_cast<size_t>(q)];
    const double window = SourceBearings::kWindow + kBinRounding;
    const auto first = static_cast<int32_t>(
        std::floor((a - window + SourceBearings::kPi) / SourceBearings::kBinWidth));
    const auto last = static_cast<int32_t>(
        std::floor((a + window + SourceBearings::kPi) / SourceBearings::kBinWidth));
    for (int32_t bin = first; bin <= last; ++bin) {
      const int32_t wrapped = ((bin % kBins) + kBins) % kBins;
      b.binned[static_cast<size_t>(wrapped)][j][k >> 6] |= uint64_t{1} << (k & 63u);
    }
  }
}

// The bearings and bins of receptor J.
void receptorBearings(SourceBearings& b, const Deck& deck, double F, int32_t J) {
  const int32_t NPT = deck.sources.NPT;
  const Receptor& r = deck.receptors.rec(J);
  const size_t j = static_cast<size_t>(J - 1);
  std::array<std::pair<float, uint8_t>, kMaxSources> sorted;
  int32_t n = 0;
  b.always[j] = {};
  for (int32_t I = 1; I <= NPT; ++I) {
    const PointSource& src = deck.sources.src(I);
    const double DX = static_cast<double>(src.XS) - r.XR;
    const double DY = static_cast<double>(src.YS) - r.YR;
    const double dist = std::hypot(DX, DY) * F;
    const uint32_t k = static_cast<uint32_t>(I - 1);
    if (!std::isfinite(dist) || dist < kLeastIndexed) {
      b.always[j][k >> 6] |= uint64_t{1} << (k & 63u);
      continue;
    }
    sorted[static_cast<size_t>(n++)] = {static_cast<float>(std::atan2(DX, DY)),
                                        static_cast<uint8_t>(k)};
  }
  std::sort(sorted.begin(), sorted.begin() + n);
  for (int32_t q = 0; q < n; ++q) {
    b.angle[j][static_cast<size_t>(q)] = sorted[static_cast<size_t>(q)].first;
    b.source[j][static_cast<size_t>(q)] = sorted[static_cast<size_t>(q)].second;
  }
  b.count[j] = static_cast<int16_t>(n);
  binSources(b, j);
}

}  // namespace

// The bearing (radians, clockwise from north) of each source seen from each receptor, in the
// frame in which the pair loop measures X = dist cos(bearing - wind) and Y = dist sin(...): the
// source lies in the hour's sector exactly when its bearing is within 11.25 degrees of the
// direction the wind blows from. Near sources and positions that are not finite are tested at
// every hour.
void buildSourceBearings(SourceBearings& b, const Deck& deck, const ForEachTask& forEach) {
  b.built = true;
  const double F = deck.config.FACT;
  b.usable = std::isfinite(F) && F > 0.0;
  if (!b.usable) return;
  const int32_t NREC = deck.receptors.NREC;
  // Groups of receptors, so that two threads seldom write the same cache line of the bins.
  constexpr int32_t kGroup = 8;
  const auto group = [&](int32_t g) {
    for (int32_t J = g * kGroup + 1; J <= std::min(NREC, (g + 1) * kGroup); ++J) {
      receptorBearings(b, deck, F, J);
    }
  };
  const int32_t groups = (NREC + kGroup - 1) / kGroup;
  if (forEach) {
    forEach(groups, group);
  } else {
    for (int32_t g = 0; g < groups; ++g) group(g);
  }
}

}  // namespace kv
