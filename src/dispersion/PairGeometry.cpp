#include "dispersion/PairGeometry.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dispersion/SectorGeometry.h"

namespace kv {

void PairGeometry::startHour(const SourceTable& sources, float COST, float SINT, float FACT) {
  NPT_ = sources.NPT;
  COST_ = COST;
  SINT_ = SINT;
  FACT_ = FACT;
  for (int32_t I = 1; I <= NPT_; ++I) {
    XS_[I - 1] = sources.src(I).XS;
    YS_[I - 1] = sources.src(I).YS;
    downwind_[I - 1] = 0;
  }
  // Padding lanes lie upwind so that they never count.
  for (int32_t k = NPT_; k < kPadded; ++k) XS_[k] = YS_[k] = 0.0f;
}

void PairGeometry::forReceptor(float XR, float YR, bool sectorFirst) {
  const float c = COST_, sn = SINT_, F = FACT_;
  for (int32_t k = 0; k < NPT_; ++k) {
    const float DX = XS_[k] - XR;
    const float DY = YS_[k] - YR;
    X_[k] = downwindDistance(DX, DY, c, sn, F);
    Y_[k] = crosswindDistance(DX, DY, c, sn, F);
  }
  for (int32_t k = NPT_; k < kPadded; ++k) X_[k] = -1.0f, Y_[k] = 0.0f;
  count_ = 0;
  for (int32_t k = 0; k < NPT_; k += 4) {
    unsigned keep = laneMask(k, sectorFirst);
    while (keep != 0) {
      const int32_t b = __builtin_ctz(keep);
      candidates_[count_] = k + b + 1;
      candidateX_[count_] = X_[k + b];
      candidateY_[count_] = Y_[k + b];
      ++count_;
      keep &= keep - 1;
    }
  }
}

void PairGeometry::forReceptorIndexed(float XR, float YR, const SourceBearings& b, int32_t J,
                                      double psi) {
  const SourceBearings::SourceMask& mask = b.sourcesToTest(J, psi);
  const float c = COST_, sn = SINT_, F = FACT_;
  // Every tested source is written as the next candidate and kept by counting it only when it
  // passes: the tests decide no branch, so their outcome is never mispredicted.
  int32_t count = 0;
  for (uint32_t w = 0; w < 4; ++w) {
    uint64_t bits = mask[w];
    while (bits != 0) {
      const int32_t k = static_cast<int32_t>(w * 64u) + __builtin_ctzll(bits);
      bits &= bits - 1;
      const float DX = XS_[k] - XR;
      const float DY = YS_[k] - YR;
      const float X = downwindDistance(DX, DY, c, sn, F);
      const float Y = crosswindDistance(DX, DY, c, sn, F);
      downwind_[k] |= static_cast<unsigned char>(!upwind(X));
      candidates_[count] = k + 1;
      candidateX_[count] = X;
      candidateY_[count] = Y;
      count += static_cast<int32_t>(!upwind(X)) & static_cast<int32_t>(!tooNear(X)) &
               static_cast<int32_t>(!outsideSector(X, Y));
    }
  }
  count_ = count;
}

void PairGeometry::markDownwind(int32_t I, const ReceptorTable& receptors, const bool* evaluated) {
  const int32_t k = I - 1;
  if (downwind_[k] != 0) return;
  const float c = COST_, sn = SINT_, F = FACT_;
  for (int32_t J = 1; J <= receptors.NREC; ++J) {
    if (!evaluated[J]) continue;
    const Receptor& r = receptors.rec(J);
    const float DX = XS_[k] - r.XR;
    const float DY = YS_[k] - r.YR;
    if (!upwind(downwindDistance(DX, DY, c, sn, F))) {
      downwind_[k] = 1;
      return;
    }
  }
}

// The pair tests of SectorGeometry.h four lanes at a time, each written as its negation so that
// a distance that is not a number passes them as it does there.
unsigned PairGeometry::laneMask(int32_t k, bool sectorFirst) {
#if defined(__SSE2__)
  const __m128 X = _mm_load_ps(X_ + k);
  const __m128 absY = _mm_and_ps(_mm_load_ps(Y_ + k), _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
  __m128 keep = _mm_cmpnle_ps(X, _mm_setzero_ps());
  const unsigned dw = static_cast<unsigned>(_mm_movemask_ps(keep));
  if (sectorFirst) {
    keep = _mm_and_ps(keep, _mm_cmpnlt_ps(X, _mm_set1_ps(kMinDistance)));
    keep = _mm_and_ps(keep, _mm_cmpngt_ps(absY, _mm_mul_ps(_mm_set1_ps(kHalfSectorTan), X)));
  }
  const unsigned m = static_cast<unsigned>(_mm_movemask_ps(keep));
#else
  unsigned dw = 0, m = 0;
  for (int32_t b = 0; b < 4; ++b) {
    const float X = X_[k + b];
    const bool down = !upwind(X);
    const bool keep = sectorFirst ? inSector(X, Y_[k + b]) : down;
    dw |= static_cast<unsigned>(down) << b;
    m |= static_cast<unsigned>(keep) << b;
  }
#endif
  for (int32_t b = 0; b < 4; ++b) downwind_[k + b] |= static_cast<unsigned char>((dw >> b) & 1u);
  return m;
}

}  // namespace kv
