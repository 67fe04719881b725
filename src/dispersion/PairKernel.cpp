#include "dispersion/PairKernel.h"

#include <cstdlib>
#include <cstring>

#include "dispersion/PairKernelAvx2.h"
#include "dispersion/PairKernelMath.h"
#include "dispersion/PairKernelScalar.h"

namespace kv {

using pairmath::ScalarLanes;

namespace {

// KESTRAVON_NO_AVX2 set to anything but "" or "0" makes the run take the portable path, as a
// processor without AVX2 would: the results are the same, which the tests check by running
// both ways.
KernelPath choosePath() {
  const char* no = std::getenv("KESTRAVON_NO_AVX2");
  if (no != nullptr && *no != '\0' && std::strcmp(no, "0") != 0) return KernelPath::kPortable;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return KernelPath::kAvx2;
  return KernelPath::kPortable;
}

}  // namespace

KernelPath bestKernelPath() {
  static const KernelPath best = choosePath();
  return best;
}

const char* kernelPathName(KernelPath path) {
  return path == KernelPath::kAvx2 ? "AVX2 and FMA, eight pairs at a time" : "portable";
}

void evaluatePairs(KernelPath path, const KernelSettings& k, ZForm form, bool lid, PairLanes& lanes,
                   int32_t n) {
  if (path == KernelPath::kAvx2) return avx2::evaluatePairs(k, form, lid, lanes, n);
  pairmath::evaluateBatch<ScalarLanes>(k, form, lid, lanes, n);
}

float pairChi(KernelPath path, const KernelSettings& k, float X, float Y, float H, float Z, float U,
              float DH, float& R, float& SZ) {
  const ZForm form = pairZForm(k, Z);
  if (path == KernelPath::kAvx2) return avx2::pairChi(k, form, X, Y, H, Z, U, DH, R, SZ);
  return pairmath::singleChi<ScalarLanes>(k, form, X, Y, H, Z, U, DH, R, SZ);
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
