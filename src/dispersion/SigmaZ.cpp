#include "dispersion/SigmaZ.h"

#include "dispersion/PairKernel.h"

namespace kv {

// The tables and their power laws are the pair kernel's, so that a single sigma-z has the bits
// of the one in a batch of pairs.
float sigmaZ(float X, int32_t KST) {
  return pairSigmaZ(bestKernelPath(), X, KST);
}

}  // namespace kv
