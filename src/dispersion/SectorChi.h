#pragma once
// The sector-averaged Gaussian kernel: concentration per unit emission rate at one receptor from
// one source, spread evenly across a 22.5-degree sector and Gaussian in the vertical, reflected
// at the ground and, for classes A to D under a lid below 5000 m, between ground and lid.
#include <cstdint>

#include "dispersion/PairState.h"
#include "dispersion/SectorGeometry.h"

namespace kv {

// What the kernel's early rejections make of a pair, in their order: the mixing-height screen
// (classes A to D), the distance below 1 m, the sector. Only a pair that passes them reaches the
// formulas; `kUnreliable` is a pair with plume and receptor both above the mixing height.
enum class SectorScreen { kEvaluate, kNothing, kUnreliable };
inline SectorScreen sectorScreen(const PairState& p) {
  if (p.KST < 5) {
    if (p.H <= p.HL && p.Z > p.HL) return SectorScreen::kNothing;
    if (p.H > p.HL) return p.Z >= p.HL ? SectorScreen::kUnreliable : SectorScreen::kNothing;
  }
  if (tooNear(p.X) || outsideSector(p.X, p.Y)) return SectorScreen::kNothing;
  return SectorScreen::kEvaluate;
}

// Reads U, Z, H, HL, X, Y, KST, DH of the pair; sets CHI (s/m3) and, after passing the early
// rejections, R (the radial distance, km) and SZ. `initialPlumeSize` (option 4) adds the
// buoyancy-induced spread DH / 3.5 in quadrature. Returns true when plume and receptor both lie
// above the mixing height (classes A to D): the caller reports that no reliable computation can be
// made. The formulas are the pair kernel's (PairKernel.h), one pair at a time.
bool sectorChi(PairState& p, bool initialPlumeSize);

}  // namespace kv
