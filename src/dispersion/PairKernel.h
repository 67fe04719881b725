#pragma once
// The evaluation of in-sector pairs, one, eight or sixteen at a time, and the choice of the way:
// sigma-z, the Gaussian terms, the images between ground and lid, and the decay. Every way gives
// the same bits for every pair; the eight-lane way needs AVX2 and FMA, the sixteen-lane way
// AVX-512F as well, each chosen when the processor has them.
#include <cstdint>

#include "dispersion/KernelTypes.h"

namespace kv {

enum class KernelPath : int32_t {
  kPortable,  // one pair at a time, any x86-64 processor
  kAvx2,      // eight pairs at a time with AVX2 and FMA
  kAvx512,    // sixteen pairs at a time with AVX-512F (single pairs as kAvx2)
};

// The fastest path this processor can run, decided once per process; the environment variable
// KESTRAVON_NO_AVX512 (not empty, not "0") leaves out the sixteen lanes, KESTRAVON_NO_AVX2 the
// eight and the sixteen, as a processor without them would.
KernelPath bestKernelPath();
// Whether this processor can run `path` (whatever the environment says).
bool kernelPathRuns(KernelPath path);
const char* kernelPathName(KernelPath path);

// Evaluates pairs 0 .. n-1 of `lanes` (n at most kKernelBatch), all of ZForm `form` and all
// with a lid (pairHasLid of the class and the lane's HL) or all without; the settings' HL is
// not used here.
void evaluatePairs(KernelPath path, const KernelSettings& k, ZForm form, bool lid, PairLanes& lanes,
                   int32_t n);

// One pair with the same arithmetic: returns CHI and sets R and SZ.
float pairChi(KernelPath path, const KernelSettings& k, float X, float Y, float H, float Z, float U,
              float DH, float& R, float& SZ);
// One pair's concentration from its CHI, as evaluatePairs forms C.
float pairDecayed(KernelPath path, const KernelSettings& k, float CHI, float R, float U, float Q,
                  float RED);
// sigma-z (m) at X km in class KST, as the kernel forms it.
float pairSigmaZ(KernelPath path, float X, int32_t KST);

}  // namespace kv
