// The pair arithmetic in eight float lanes (two halves of four doubles for the exponentials and
// powers), compiled with -mavx2 -mfma; nothing in this file may run on a processor without them.
// Only intrinsics and the internal arithmetic are used here, no inline function of a library
// that another file could share.
#include "dispersion/PairKernelAvx2.h"

#include "dispersion/PairKernelAvx2Lanes.h"
#include "dispersion/PairKernelMath.h"
#include "dispersion/PairKernelScalar.h"

namespace kv {

namespace avx2 {

void evaluatePairs(const KernelSettings& k, ZForm form, bool lid, PairLanes& lanes, int32_t n) {
  pairmath::evaluateBatch<pairmath::Avx2Lanes>(k, form, lid, lanes, n);
}

float pairChi(const KernelSettings& k, ZForm form, float X, float Y, float H, float Z, float U,
              float DH, float& R, float& SZ) {
  return pairmath::singleChi<pairmath::ScalarLanes>(k, form, X, Y, H, Z, U, DH, R, SZ);
}

float pairDecayed(const KernelSettings& k, float CHI, float R, float U, float Q, float RED) {
  return pairmath::decayedLanes<pairmath::ScalarLanes>(k, CHI, R, U, Q, RED);
}

float pairSigmaZ(float X, int32_t KST) {
  return pairmath::sigmaZLanes<pairmath::ScalarLanes>(X, KST);
}

}  // namespace avx2
}  // namespace kv
