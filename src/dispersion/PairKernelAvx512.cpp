// The pair arithmetic in sixteen float lanes (two halves of eight doubles for the exponentials
// and powers), compiled with -mavx512f; nothing in this file may run on a processor without it.
// Only intrinsics and the internal arithmetic are used here, no inline function of a library
// that another file could share.
#include "dispersion/PairKernelAvx512.h"

#include "dispersion/PairKernelAvx512Lanes.h"
#include "dispersion/PairKernelMath.h"

namespace kv::avx512 {

void evaluatePairs(const KernelSettings& k, ZForm form, bool lid, PairLanes& lanes, int32_t n) {
  pairmath::evaluateBatch<pairmath::Avx512Lanes>(k, form, lid, lanes, n);
}

}  // namespace kv::avx512
