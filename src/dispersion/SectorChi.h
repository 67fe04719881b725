#pragma once
// The sector-averaged Gaussian kernel: concentration per unit emission rate at one receptor from
// one source, spread evenly across a 22.5-degree sector and Gaussian in the vertical, reflected
// at the ground and, for classes A to D under a lid below 5000 m, between ground and lid.
#include <cstdint>

#include "dispersion/PairState.h"

namespace kv {

// Reads U, Z, H, HL, X, Y, KST, DH of the pair; sets CHI (s/m3) and, after passing the early
// rejections, X = the radial distance (km) and SZ. `initialPlumeSize` (option 4) adds the
// buoyancy-induced spread DH / 3.5 in quadrature. Returns true when plume and receptor both lie
// above the mixing height (classes A to D): the caller reports that no reliable computation can be
// made.
bool sectorChi(PairState& p, bool initialPlumeSize);

}  // namespace kv
