#include "dispersion/PairKernel.h"

#include "dispersion/PairKernelAvx2.h"
#include "dispersion/PairKernelMath.h"
#include "dispersion/PairKernelScalar.h"

namespace kv {

using pairmath::ScalarLanes;

KernelPath bestKernelPath() {
  static const KernelPath best = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
                                     ? KernelPath::kAvx2
                                     : KernelPath::kPortable;
  return best;
}

const char* kernelPathName(KernelPath path) {
  return path == KernelPath::kAvx2 ? "AVX2 and FMA, eight pairs at a time" : "portable";
}

ZForm pairZForm(const KernelSettings& k, float Z) {
  return pairmath::pairZFormOf(k, Z);
}

void evaluatePairs(KernelPath path, const KernelSettings& k, ZForm form, PairLanes& lanes,
                   int32_t n) {
  if (path == KernelPath::kAvx2) return avx2::evaluatePairs(k, form, lanes, n);
  pairmath::evaluateBatch<ScalarLanes>(k, form, lanes, n);
}

float pairChi(KernelPath path, const KernelSettings& k, float X, float Y, float H, float Z, float U,
              float DH, float& R, float& SZ) {
  if (path == KernelPath::kAvx2) return avx2::pairChi(k, X, Y, H, Z, U, DH, R, SZ);
  return pairmath::singleChi<ScalarLanes>(k, X, Y, H, Z, U, DH, R, SZ);
}

float pairDecayed(KernelPath path, const KernelSettings& k, float CHI, float R, float U, float Q,
                  float RED) {
  if (path == KernelPath::kAvx2) return avx2::pairDecayed(k, CHI, R, U, Q, RED);
  return pairmath::decayedLanes<ScalarLanes>(k, CHI, R, U, Q, RED);
}

float pairSigmaZ(KernelPath path, float X, int32_t KST) {
  if (path == KernelPath::kAvx2) return avx2::pairSigmaZ(X, KST);
  return pairmath::sigmaZLanes<ScalarLanes>(X, KST);
}

}  // namespace kv
