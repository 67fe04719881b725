#pragma once
// The eight-lane family of the pair arithmetic (PairKernelMath.h) in AVX2 and FMA intrinsics:
// eight floats, or two halves of four doubles. Only for files compiled with -mavx2 -mfma, and
// internal to them, like the arithmetic.
#include <immintrin.h>

#include <cstdint>

namespace kv {
namespace {
namespace pairmath {

struct F8 {
  __m256 v;
};
struct D4 {
  __m256d v;
};
struct MF8 {
  __m256 v;
};
struct MD4 {
  __m256d v;
};

inline F8 operator+(F8 a, F8 b) {
  return {_mm256_add_ps(a.v, b.v)};
}
inline F8 operator-(F8 a, F8 b) {
  return {_mm256_sub_ps(a.v, b.v)};
}
inline F8 operator*(F8 a, F8 b) {
  return {_mm256_mul_ps(a.v, b.v)};
}
inline F8 operator/(F8 a, F8 b) {
  return {_mm256_div_ps(a.v, b.v)};
}
inline F8 operator-(F8 a) {
  return {_mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f))};
}
inline D4 operator+(D4 a, D4 b) {
  return {_mm256_add_pd(a.v, b.v)};
}
inline D4 operator-(D4 a, D4 b) {
  return {_mm256_sub_pd(a.v, b.v)};
}
inline D4 operator*(D4 a, D4 b) {
  return {_mm256_mul_pd(a.v, b.v)};
}
inline D4 operator/(D4 a, D4 b) {
  return {_mm256_div_pd(a.v, b.v)};
}

struct Avx2Lanes {
  static constexpr int32_t kLanes = 8;
  using F = F8;
  using D = D4;
  static constexpr double kInfinity = __builtin_inf();
  static constexpr double kQuietNaN = __builtin_nan("");

  static F fset(float v) { return {_mm256_set1_ps(v)}; }
  static D dset(double v) { return {_mm256_set1_pd(v)}; }
  static F select(MF8 m, F a, F b) { return {_mm256_blendv_ps(b.v, a.v, m.v)}; }
  static D select(MD4 m, D a, D b) { return {_mm256_blendv_pd(b.v, a.v, m.v)}; }
  // Ordered comparisons: false when either side is NaN, as the scalar operators.
  static MF8 gt(F a, F b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
  static MF8 ge(F a, F b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)}; }
  static MD4 gt(D a, D b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
  static MD4 lt(D a, D b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
  static MD4 eq(D a, D b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)}; }
  static MF8 andm(MF8 a, MF8 b) { return {_mm256_and_ps(a.v, b.v)}; }
  static MD4 andm(MD4 a, MD4 b) { return {_mm256_and_pd(a.v, b.v)}; }
  static MF8 notm(MF8 a) {
    return {_mm256_xor_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(-1)))};
  }
  static bool any(MF8 a) { return _mm256_movemask_ps(a.v) != 0; }
  static D fma(D a, D b, D c) { return {_mm256_fmadd_pd(a.v, b.v, c.v)}; }
  static F sqrt(F a) { return {_mm256_sqrt_ps(a.v)}; }
  static F load(const float* p) { return {_mm256_load_ps(p)}; }
  static void store(float* p, F v) { _mm256_store_ps(p, v.v); }

  static D pow2Shifted(D t) {
    const __m256i bits = _mm256_add_epi64(_mm256_slli_epi64(_mm256_castpd_si256(t.v), 52),
                                          _mm256_set1_epi64x(int64_t{1023} << 52));
    return {_mm256_castsi256_pd(bits)};
  }
  static void splitExponent(D x, D& e, D& m) {
    const __m256i bits = _mm256_castpd_si256(x.v);
    const __m256i mant =
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x((int64_t{1} << 52) - 1)),
                        _mm256_set1_epi64x(int64_t{1023} << 52));
    m = {_mm256_castsi256_pd(mant)};
    const __m256i ebits =
        _mm256_or_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(int64_t{0x433} << 52));
    e = D{_mm256_castsi256_pd(ebits)} - dset(4503599627370496.0);
    e = e - dset(1023.0);
  }
  static void widen(F x, D& lo, D& hi) {
    lo = {_mm256_cvtps_pd(_mm256_castps256_ps128(x.v))};
    hi = {_mm256_cvtps_pd(_mm256_extractf128_ps(x.v, 1))};
  }
  static F narrow(D lo, D hi) {
    return {_mm256_set_m128(_mm256_cvtpd_ps(hi.v), _mm256_cvtpd_ps(lo.v))};
  }
};

}  // namespace pairmath
}  // namespace
}  // namespace kv
