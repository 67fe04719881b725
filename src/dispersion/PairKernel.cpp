#include "dispersion/PairKernel.h"

#include <cstdlib>
#include <cstring>

#include "dispersion/PairKernelAvx2.h"
#include "dispersion/PairKernelAvx512.h"
#include "dispersion/PairKernelMath.h"
#include "dispersion/PairKernelScalar.h"

namespace kv {

using pairmath::ScalarLanes;

namespace {

bool refused(const char* variable) {
  const char* no = std::getenv(variable);
  return no != nullptr && *no != '\0' && std::strcmp(no, "0") != 0;
}

// KESTRAVON_NO_AVX2 set to anything but "" or "0" makes the run take the portable path, as a
// processor without AVX2 would, and KESTRAVON_NO_AVX512 the eight lanes: the results are the
// same, which the tests check by running every way.
KernelPath choosePath() {
  if (refused("KESTRAVON_NO_AVX2") || !kernelPathRuns(KernelPath::kAvx2)) {
    return KernelPath::kPortable;
  }
  if (refused("KESTRAVON_NO_AVX512") || !kernelPathRuns(KernelPath::kAvx512)) {
    return KernelPath::kAvx2;
  }
  return KernelPath::kAvx512;
}

}  // namespace

KernelPath bestKernelPath() {
  static const KernelPath best = choosePath();
  return best;
}

bool kernelPathRuns(KernelPath path) {
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  switch (path) {
    case KernelPath::kAvx2:
      return avx2;
    case KernelPath::kAvx512:
      return avx2 && __builtin_cpu_supports("avx512f");
    default:
      return true;
  }
}

const char* kernelPathName(KernelPath path) {
  switch (path) {
    case KernelPath::kAvx2:
      return "AVX2 and FMA, eight pairs at a time";
    case KernelPath::kAvx512:
      return "AVX-512F, sixteen pairs at a time";
    default:
      return "portable";
  }
}

void evaluatePairs(KernelPath path, const KernelSettings& k, ZForm form, bool lid, PairLanes& lanes,
                   int32_t n) {
  if (path == KernelPath::kAvx512) return avx512::evaluatePairs(k, form, lid, lanes, n);
  if (path == KernelPath::kAvx2) return avx2::evaluatePairs(k, form, lid, lanes, n);
  pairmath::evaluateBatch<ScalarLanes>(k, form, lid, lanes, n);
}

float pairChi(KernelPath path, const KernelSettings& k, float X, float Y, float H, float Z, float U,
              float DH, float& R, float& SZ) {
  const ZForm form = pairZForm(k, Z);
  if (path != KernelPath::kPortable) return avx2::pairChi(k, form, X, Y, H, Z, U, DH, R, SZ);
  return pairmath::singleChi<ScalarLanes>(k, form, X, Y, H, Z, U, DH, R, SZ);
}

float pairDecayed(KernelPath path, const KernelSettings& k, float CHI, float R, float U, float Q,
                  float RED) {
  if (path != KernelPath::kPortable) return avx2::pairDecayed(k, CHI, R, U, Q, RED);
  return pairmath::decayedLanes<ScalarLanes>(k, CHI, R, U, Q, RED);
}

float pairSigmaZ(KernelPath path, float X, int32_t KST) {
  if (path != KernelPath::kPortable) return avx2::pairSigmaZ(X, KST);
  return pairmath::sigmaZLanes<ScalarLanes>(X, KST);
}

}  // namespace kv
