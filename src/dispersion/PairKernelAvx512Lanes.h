#pragma once
// The sixteen-lane family of the pair arithmetic (PairKernelMath.h) in AVX-512F intrinsics:
// sixteen floats, or two halves of eight doubles, with the masks as bit masks. Each lane runs
// the IEEE operations of the eight-lane family, so every lane gets the bits a single pair gets.
// Only for files compiled with -mavx512f, and internal to them, like the arithmetic.
// g++ 12's AVX-512 header fills its "undefined" registers from themselves and then warns that
// they are used uninitialized (a known compiler fault); the warnings are silenced for the header
// alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>

namespace kv {
namespace {
namespace pairmath {

struct F16 {
  __m512 v;
};
struct D8 {
  __m512d v;
};
struct MF16 {
  __mmask16 m;
};
struct MD8 {
  __mmask8 m;
};

inline F16 operator+(F16 a, F16 b) {
  return {_mm512_add_ps(a.v, b.v)};
}
inline F16 operator-(F16 a, F16 b) {
  return {_mm512_sub_ps(a.v, b.v)};
}
inline F16 operator*(F16 a, F16 b) {
  return {_mm512_mul_ps(a.v, b.v)};
}
inline F16 operator/(F16 a, F16 b) {
  return {_mm512_div_ps(a.v, b.v)};
}
// The sign bit flipped, as the scalar negation does (AVX-512F has no float xor).
inline F16 operator-(F16 a) {
  return {_mm512_castsi512_ps(
      _mm512_xor_si512(_mm512_castps_si512(a.v), _mm512_set1_epi32(INT32_MIN)))};
}
inline D8 operator+(D8 a, D8 b) {
  return {_mm512_add_pd(a.v, b.v)};
}
inline D8 operator-(D8 a, D8 b) {
  return {_mm512_sub_pd(a.v, b.v)};
}
inline D8 operator*(D8 a, D8 b) {
  return {_mm512_mul_pd(a.v, b.v)};
}
inline D8 operator/(D8 a, D8 b) {
  return {_mm512_div_pd(a.v, b.v)};
}

struct Avx512Lanes {
  static constexpr int32_t kLanes = 16;
  using F = F16;
  using D = D8;
  static constexpr double kInfinity = __builtin_inf();
  static constexpr double kQuietNaN = __builtin_nan("");

  static F fset(float v) { return {_mm512_set1_ps(v)}; }
  static D dset(double v) { return {_mm512_set1_pd(v)}; }
  static F select(MF16 m, F a, F b) { return {_mm512_mask_blend_ps(m.m, b.v, a.v)}; }
  static D select(MD8 m, D a, D b) { return {_mm512_mask_blend_pd(m.m, b.v, a.v)}; }
  // Ordered comparisons: false when either side is NaN, as the scalar operators.
  static MF16 gt(F a, F b) { return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_GT_OQ)}; }
  static MF16 ge(F a, F b) { return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_GE_OQ)}; }
  static MD8 gt(D a, D b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ)}; }
  static MD8 lt(D a, D b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ)}; }
  static MD8 eq(D a, D b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ)}; }
  static MF16 andm(MF16 a, MF16 b) { return {static_cast<__mmask16>(a.m & b.m)}; }
  static MD8 andm(MD8 a, MD8 b) { return {static_cast<__mmask8>(a.m & b.m)}; }
  static MF16 notm(MF16 a) { return {static_cast<__mmask16>(~a.m)}; }
  static bool any(MF16 a) { return a.m != 0; }
  static D fma(D a, D b, D c) { return {_mm512_fmadd_pd(a.v, b.v, c.v)}; }
  static F sqrt(F a) { return {_mm512_sqrt_ps(a.v)}; }
  // The lanes of a batch are aligned to 32 bytes, not 64.
  static F load(const float* p) { return {_mm512_loadu_ps(p)}; }
  static void store(float* p, F v) { _mm512_storeu_ps(p, v.v); }

  static D pow2Shifted(D t) {
    const __m512i bits = _mm512_add_epi64(_mm512_slli_epi64(_mm512_castpd_si512(t.v), 52),
                                          _mm512_set1_epi64(int64_t{1023} << 52));
    return {_mm512_castsi512_pd(bits)};
  }
  static void splitExponent(D x, D& e, D& m) {
    const __m512i bits = _mm512_castpd_si512(x.v);
    const __m512i mant =
        _mm512_or_si512(_mm512_and_si512(bits, _mm512_set1_epi64((int64_t{1} << 52) - 1)),
                        _mm512_set1_epi64(int64_t{1023} << 52));
    m = {_mm512_castsi512_pd(mant)};
    const __m512i ebits =
        _mm512_or_si512(_mm512_srli_epi64(bits, 52), _mm512_set1_epi64(int64_t{0x433} << 52));
    e = D{_mm512_castsi512_pd(ebits)} - dset(4503599627370496.0);
    e = e - dset(1023.0);
  }
  static void widen(F x, D& lo, D& hi) {
    lo = {_mm512_cvtps_pd(_mm512_castps512_ps256(x.v))};
    hi = {_mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x.v), 1)))};
  }
  static F narrow(D lo, D hi) {
    const __m256 l = _mm512_cvtpd_ps(lo.v), h = _mm512_cvtpd_ps(hi.v);
    return {_mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(l)), _mm256_castps_pd(h), 1))};
  }
};

}  // namespace pairmath
}  // namespace
}  // namespace kv
