#include "dispersion/SectorChi.h"

#include "dispersion/PairKernel.h"
#include "dispersion/SectorGeometry.h"

namespace kv {

bool sectorChi(PairState& p, bool initialPlumeSize) {
  const SectorScreen screen = sectorScreen(p);
  if (screen != SectorScreen::kEvaluate) {
    p.CHI = 0;
    return screen == SectorScreen::kUnreliable;
  }
  KernelSettings k;
  k.KST = p.KST;
  k.HL = p.HL;
  k.IOPT4 = initialPlumeSize ? 1 : 0;
  p.CHI = pairChi(bestKernelPath(), k, p.X, p.Y, p.H, p.Z, p.U, p.DH, p.R, p.SZ);
  return false;
}

}  // namespace kv
