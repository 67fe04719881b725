#pragma once
// The one-lane family of the pair arithmetic (PairKernelMath.h): plain float and double, with
// the fused multiply-adds written as such. Internal to the including file, like the arithmetic.
#include <cstdint>
#include <cstring>

namespace kv {
namespace {
namespace pairmath {

struct ScalarLanes {
  static constexpr int32_t kLanes = 1;
  using F = float;
  using D = double;
  using M = bool;
  static constexpr double kInfinity = __builtin_inf();
  static constexpr double kQuietNaN = __builtin_nan("");

  static F fset(float v) { return v; }
  static D dset(double v) { return v; }
  static F select(M m, F a, F b) { return m ? a : b; }
  static D select(M m, D a, D b) { return m ? a : b; }
  static M gt(F a, F b) { return a > b; }
  static M ge(F a, F b) { return a >= b; }
  static M gt(D a, D b) { return a > b; }
  static M lt(D a, D b) { return a < b; }
  static M eq(D a, D b) { return a == b; }
  static M andm(M a, M b) { return a && b; }
  static M notm(M a) { return !a; }
  static bool any(M a) { return a; }
  // Rounded once, on any processor: an instruction where there is one, the C library's exact
  // software fallback where there is none.
  static D fma(D a, D b, D c) { return __builtin_fma(a, b, c); }
  static F sqrt(F a) { return __builtin_sqrtf(a); }
  static F load(const float* p) { return *p; }
  static void store(float* p, F v) { *p = v; }

  // 2^k from t = 1.5 x 2^52 + k, |k| well inside the double exponent range.
  static D pow2Shifted(D t) {
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    bits = (bits << 52) + (uint64_t{1023} << 52);
    D r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
  }
  // x = m 2^e with 1 <= m < 2, for a normal positive x.
  static void splitExponent(D x, D& e, D& m) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint64_t mant = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52);
    std::memcpy(&m, &mant, sizeof m);
    // The biased exponent placed in the mantissa of 2^52 reads as 2^52 + exponent.
    const uint64_t ebits = (bits >> 52) | (uint64_t{0x433} << 52);
    D eb;
    std::memcpy(&eb, &ebits, sizeof eb);
    e = (eb - 4503599627370496.0) - 1023.0;
  }
};

}  // namespace pairmath
}  // namespace
}  // namespace kv
