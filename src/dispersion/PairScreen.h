#pragma once
// The screens of a flat-terrain pair between its plume rise and the kernel, as flags rather
// than branches: which way a pair goes depends on its plume and distances, so a branch on it is
// mispredicted often, and the pair loop instead writes every pair and counts only those kept.
#include <cstdint>

#include "dispersion/PairState.h"
#include "dispersion/SectorChi.h"

namespace kv {

struct PairScreenFlags {
  int32_t evaluate;    // 1 when the pair reaches the kernel
  int32_t unreliable;  // 1 when the pair is one with plume and receptor above the lid
};

// The pair loop's rejection of a plume at or above the lid (classes A to D), then the kernel's
// early rejections (sectorScreen), each comparison as written there, so that a height or
// distance that is not a number falls the same way.
inline PairScreenFlags flatPairScreen(const PairState& p) {
  const int32_t lidClass = static_cast<int32_t>(p.KST < 5);
  const int32_t atLid = lidClass & static_cast<int32_t>(p.H >= p.HL);
  const int32_t above = static_cast<int32_t>(p.H > p.HL);
  const int32_t belowOut = static_cast<int32_t>(p.H <= p.HL) & static_cast<int32_t>(p.Z > p.HL);
  const int32_t lidNothing = lidClass & (belowOut | above);
  const int32_t sector =
      static_cast<int32_t>(!tooNear(p.X)) & static_cast<int32_t>(!outsideSector(p.X, p.Y));
  const int32_t passed = 1 - atLid;
  return {passed & (1 - lidNothing) & sector,
          passed & lidClass & above & static_cast<int32_t>(p.Z >= p.HL)};
}

}  // namespace kv
