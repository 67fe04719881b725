#pragma once
// The entry points of the file compiled for AVX2 and FMA (PairKernelAvx2.cpp); called only
// when the processor has both. Single pairs there take the one-lane arithmetic with FMA
// instructions, which gives the same bits as the portable one and as the eight lanes.
#include <cstdint>

#include "dispersion/KernelTypes.h"

namespace kv::avx2 {

void evaluatePairs(const KernelSettings& k, ZForm form, bool lid, PairLanes& lanes, int32_t n);
float pairChi(const KernelSettings& k, ZForm form, float X, float Y, float H, float Z, float U,
              float DH, float& R, float& SZ);
float pairDecayed(const KernelSettings& k, float CHI, float R, float U, float Q, float RED);
float pairSigmaZ(float X, int32_t KST);

}  // namespace kv::avx2
