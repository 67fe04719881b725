#pragma once
// The entry point of the file compiled for AVX-512F (PairKernelAvx512.cpp); called only when the
// processor has it (with AVX2 and FMA, whose file serves its single pairs).
#include <cstdint>

#include "dispersion/KernelTypes.h"

namespace kv::avx512 {

void evaluatePairs(const KernelSettings& k, ZForm form, bool lid, PairLanes& lanes, int32_t n);

}  // namespace kv::avx512
