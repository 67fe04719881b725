#pragma once
// The arithmetic of one in-sector pair, written once for any number of lanes: sigma-z, the
// Gaussian terms with their images between the ground and the lid, and the decay on the way.
// A lane family L supplies float lanes F, double lanes D, their masks and the operations below;
// the one-lane family and the eight-lane family run exactly the same operations in the same
// order, each rounded as IEEE arithmetic rounds it, so every lane gets the bits a single pair
// gets. Fused multiply-adds appear only where they are written (L::fma), never by contraction.
//
// Exponentials and powers are evaluated in double precision and rounded once to float: exp by a
// reduction to e^r, |r| <= ln2 / 2, and a degree-12 polynomial; the power x^b as e^(b log x),
// log by the series of atanh on [sqrt(1/2), sqrt(2)). Both are within a few units of double
// precision, so the float result is the correctly rounded one but for about one value in 1e8.
//
// Every definition is internal to the file that includes this header: the files are compiled
// for different instruction sets, and no function of one may stand in for the other's.
#include <cstdint>

#include "dispersion/KernelTypes.h"

namespace kv {
namespace {
namespace pairmath {

// exp: the argument is clamped to +-200 (e^200 and e^-200 are far outside float range, so the
// rounded result is the same); 1.5 x 2^52 rounds a double to an integer by addition.
constexpr double kExpClamp = 200.0;
constexpr double kShifter = 6755399441055744.0;
constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kLn2Hi = 0.6931471805599453;
constexpr double kLn2Lo = 2.3190468138462996e-17;
constexpr double kSqrt2 = 1.4142135623730951;
// 1 / n!, n = 0 to 12
constexpr double kExpPoly[] = {
    1.0,        1.0,         1.0 / 2,      1.0 / 6,       1.0 / 24,       1.0 / 120,      1.0 / 720,
    1.0 / 5040, 1.0 / 40320, 1.0 / 362880, 1.0 / 3628800, 1.0 / 39916800, 1.0 / 479001600};
// 2 / (2n + 1), n = 0 to 10: log m = s x the sum of these times s^2n, s = (m - 1) / (m + 1)
constexpr double kLogPoly[] = {2.0,      2.0 / 3,  2.0 / 5,  2.0 / 7,  2.0 / 9, 2.0 / 11,
                               2.0 / 13, 2.0 / 15, 2.0 / 17, 2.0 / 19, 2.0 / 21};

// c[0] + c[1] x + ... + c[N-1] x^(N-1) by Estrin's scheme: pairs first, then pairs of pairs,
// so that the chain of dependent operations is about log2 N long instead of N.
template <class L, int N>
typename L::D polynomial(const double (&c)[N], typename L::D x) {
  using D = typename L::D;
  static_assert(N >= 9 && N <= 16, "three squarings cover degrees 8 to 15");
  const D x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
  auto pair = [&](int n) {
    if (n + 1 < N) return L::fma(L::dset(c[n + 1]), x, L::dset(c[n]));
    return L::dset(n < N ? c[n] : 0.0);
  };
  const D q0 = pair(0), q1 = pair(2), q2 = pair(4), q3 = pair(6);
  const D q4 = pair(8), q5 = pair(10), q6 = pair(12), q7 = pair(14);
  const D s0 = L::fma(q1, x2, q0), s1 = L::fma(q3, x2, q2);
  const D s2 = L::fma(q5, x2, q4), s3 = L::fma(q7, x2, q6);
  return L::fma(L::fma(s3, x4, s2), x8, L::fma(s1, x4, s0));
}

template <class L>
typename L::D expD(typename L::D x) {
  using D = typename L::D;
  // A NaN fails both comparisons and goes on as NaN.
  x = L::select(L::gt(x, L::dset(kExpClamp)), L::dset(kExpClamp), x);
  x = L::select(L::lt(x, L::dset(-kExpClamp)), L::dset(-kExpClamp), x);
  const D t = L::fma(x, L::dset(kInvLn2), L::dset(kShifter));
  const D k = t - L::dset(kShifter);
  D r = L::fma(k, L::dset(-kLn2Hi), x);
  r = L::fma(k, L::dset(-kLn2Lo), r);
  return polynomial<L>(kExpPoly, r) * L::pow2Shifted(t);
}

// log x for finite x > 0.
template <class L>
typename L::D logD(typename L::D x) {
  using D = typename L::D;
  D e, m;
  L::splitExponent(x, e, m);  // x = m 2^e, 1 <= m < 2
  const auto big = L::gt(m, L::dset(kSqrt2));
  m = L::select(big, m * L::dset(0.5), m);
  e = L::select(big, e + L::dset(1.0), e);
  const D s = (m - L::dset(1.0)) / (m + L::dset(1.0));
  const D z = s * s;
  return L::fma(e, L::dset(kLn2Hi), L::fma(e, L::dset(kLn2Lo), s * polynomial<L>(kLogPoly, z)));
}

// e^x of a float, rounded once to float.
template <class L>
typename L::F expF(typename L::F x) {
  if constexpr (L::kLanes == 1) {
    return static_cast<float>(expD<L>(static_cast<double>(x)));
  } else {
    typename L::D lo, hi;
    L::widen(x, lo, hi);
    return L::narrow(expD<L>(lo), expD<L>(hi));
  }
}

// x^b for b > 0: 0 at 0, infinity at infinity, NaN for a negative or NaN x.
template <class L>
typename L::D powPositiveD(typename L::D x, typename L::D b) {
  using D = typename L::D;
  const auto ok = L::andm(L::gt(x, L::dset(0.0)), L::lt(x, L::dset(L::kInfinity)));
  const D y = b * logD<L>(L::select(ok, x, L::dset(1.0)));
  const D special = L::select(
      L::eq(x, L::dset(0.0)), L::dset(0.0),
      L::select(L::eq(x, L::dset(L::kInfinity)), L::dset(L::kInfinity), L::dset(L::kQuietNaN)));
  return L::select(ok, expD<L>(y), special);
}

template <class L>
typename L::F powPositiveF(typename L::F x, typename L::F b) {
  if constexpr (L::kLanes == 1) {
    return static_cast<float>(powPositiveD<L>(static_cast<double>(x), static_cast<double>(b)));
  } else {
    typename L::D xlo, xhi, blo, bhi;
    L::widen(x, xlo, xhi);
    L::widen(b, blo, bhi);
    return L::narrow(powPositiveD<L>(xlo, blo), powPositiveD<L>(xhi, bhi));
  }
}

// One row of a sigma-z table: sz = a x^b from `lower` km up to the next larger breakpoint.
struct SigmaRow {
  float lower;
  float a;
  float b;
};

constexpr SigmaRow kClassA[] = {{0.5f, 453.85f, 2.1166f}, {0.4f, 346.75f, 1.7283f},
                                {0.3f, 258.89f, 1.4094f}, {0.25f, 217.41f, 1.2644f},
                                {0.2f, 179.52f, 1.1262f}, {0.15f, 170.22f, 1.0932f},
                                {0.1f, 158.08f, 1.0542f}, {0.0f, 122.8f, 0.9447f}};
constexpr SigmaRow kClassB[] = {
    {0.4f, 109.3f, 1.0971f}, {0.2f, 98.483f, 0.98332f}, {0.0f, 90.673f, 0.93198f}};
constexpr SigmaRow kClassC[] = {{0.0f, 61.141f, 0.91465f}};
constexpr SigmaRow kClassD[] = {{30.0f, 44.053f, 0.51179f}, {10.0f, 36.65f, 0.56589f},
                                {3.0f, 33.504f, 0.60486f},  {1.0f, 32.093f, 0.64403f},
                                {0.3f, 32.093f, 0.81066f},  {0.0f, 34.459f, 0.86974f}};
constexpr SigmaRow kClassE[] = {
    {40.0f, 47.618f, 0.29592f}, {20.0f, 35.42f, 0.37615f}, {10.0f, 26.97f, 0.46713f},
    {4.0f, 24.703f, 0.50527f},  {2.0f, 22.534f, 0.57154f}, {1.0f, 21.628f, 0.63077f},
    {0.3f, 21.628f, 0.7566f},   {0.1f, 23.331f, 0.81956f}, {0.0f, 24.26f, 0.8366f}};
constexpr SigmaRow kClassF[] = {{60.0f, 34.219f, 0.21716f}, {30.0f, 27.074f, 0.27436f},
                                {15.0f, 22.651f, 0.32681f}, {7.0f, 17.836f, 0.41507f},
                                {3.0f, 16.187f, 0.4649f},   {2.0f, 14.823f, 0.54503f},
                                {1.0f, 13.953f, 0.63227f},  {0.7f, 13.953f, 0.68465f},
                                {0.2f, 14.457f, 0.78407f},  {0.0f, 15.209f, 0.81558f}};

constexpr float kMaxSZ = 5000.0f;
constexpr float kClassAEnd = 3.11f;  // the class A table ends here; sz is 5000 beyond
constexpr float kClassBEnd = 35.0f;

// The first row whose lower bound does not exceed X, or the last row when X is below them all
// (its own bound is never compared, so a negative or NaN distance lands there too).
template <class L, int N>
typename L::F powerLaw(const SigmaRow (&rows)[N], typename L::F X) {
  using F = typename L::F;
  F a = L::fset(rows[N - 1].a), b = L::fset(rows[N - 1].b);
  for (int k = N - 2; k >= 0; --k) {
    const auto from = L::ge(X, L::fset(rows[k].lower));
    a = L::select(from, L::fset(rows[k].a), a);
    b = L::select(from, L::fset(rows[k].b), b);
  }
  return a * powPositiveF<L>(X, b);
}

template <class L>
typename L::F capSZ(typename L::F SZ) {
  return L::select(L::gt(SZ, L::fset(kMaxSZ)), L::fset(kMaxSZ), SZ);
}

// sigma-z (m) at X km in class KST; 1 and any value outside 1 to 6 take class A.
template <class L>
typename L::F sigmaZLanes(typename L::F X, int32_t KST) {
  using F = typename L::F;
  // One lane need not form the power the cap replaces.
  if constexpr (L::kLanes == 1) {
    if ((KST == 2 && X > kClassBEnd) || ((KST < 2 || KST > 6) && X > kClassAEnd)) return kMaxSZ;
  }
  switch (KST) {
    case 2: {
      const F SZ = capSZ<L>(powerLaw<L>(kClassB, X));
      return L::select(L::gt(X, L::fset(kClassBEnd)), L::fset(kMaxSZ), SZ);
    }
    case 3:
      return capSZ<L>(powerLaw<L>(kClassC, X));
    case 4:
      return capSZ<L>(powerLaw<L>(kClassD, X));
    case 5:
      return capSZ<L>(powerLaw<L>(kClassE, X));
    case 6:
      return capSZ<L>(powerLaw<L>(kClassF, X));
    default:
      // Class A grows so fast that the table ends at 3.11 km; within it no cap applies.
      return L::select(L::gt(X, L::fset(kClassAEnd)), L::fset(kMaxSZ), powerLaw<L>(kClassA, X));
  }
}

constexpr float kArcPerKm = 392.7f;  // sector width per km of radius: 1000 x 2 pi / 16 (m)
constexpr float kRootTwoOverPi = 0.79788f;
constexpr float kRootTwoPi = 2.5066f;
constexpr float kNoLid = 5000.0f;
constexpr float kUniformMixing = 1.6f;  // sz / HL beyond which the plume fills the mixed layer
constexpr float kUnderflow = 50.0f;     // e^-50 and below count as 0
constexpr float kSeriesEnd = 0.01f;
constexpr float kPlumeGrowth = 3.5f;  // the buoyancy-induced spread is the rise / 3.5
// The series of images dies off within a few sigma-z of the plume, and sigma-z is at most
// 1.6 HL there, so a handful of terms suffices for any real mixing height. The cap is reached
// only with heights far outside any physical range; it keeps such input from holding the run.
constexpr int32_t kMaxImages = 10000;

// Classes A to D under a mixing height below 5000 m are reflected at the lid.
inline bool hasLid(int32_t KST, float HL) {
  return !(KST >= 5 || HL >= kNoLid);
}

// e^(-d^2 / T), taken as 0 from an exponent of 50 on.
template <class L>
typename L::F gaussTerm(typename L::F d, typename L::F T) {
  const typename L::F a = (d * d) / T;
  if constexpr (L::kLanes == 1) {
    if (a >= kUnderflow) return 0.0f;
    return expF<L>(-a);
  } else {
    return L::select(L::ge(a, L::fset(kUnderflow)), L::fset(0.0f), expF<L>(-a));
  }
}

// The concentration per unit emission (s/m3) of pairs inside the sector, X >= 0.001 km, that
// passed the mixing-height screen, all of one ZForm: sets R (the radial distance, km) and SZ.
template <class L, ZForm form, bool lid>
typename L::F chiLanes(const KernelSettings& k, typename L::F X, typename L::F Y, typename L::F H,
                       typename L::F Z, typename L::F U, typename L::F DH, typename L::F HL,
                       typename L::F& R, typename L::F& SZout) {
  using F = typename L::F;
  R = L::sqrt(X * X + Y * Y);
  const F ARC = L::fset(kArcPerKm) * R;
  F SZ = sigmaZLanes<L>(R, k.KST);
  if (k.IOPT4 != 0) {
    const F grow = DH / L::fset(kPlumeGrowth);
    SZ = L::sqrt(SZ * SZ + grow * grow);
  }
  SZout = SZ;
  const F T = L::fset(2.0f) * SZ * SZ;
  const F zero = L::fset(0.0f);

  if constexpr (!lid) {
    if constexpr (form == ZForm::kBelow) {
      return zero;
    } else if constexpr (form == ZForm::kGround) {
      const F A = (H * H) / T;
      if constexpr (L::kLanes == 1) {
        if (A >= kUnderflow) return zero;
      }
      const F chi = (L::fset(kRootTwoOverPi) * expF<L>(-A)) / ((U * SZ) * ARC);
      return L::select(L::ge(A, L::fset(kUnderflow)), zero, chi);
    } else {
      const F E1 = gaussTerm<L>(Z - H, T);
      const F E2 = gaussTerm<L>(Z + H, T);
      return (E1 + E2) / (((U * SZ) * ARC) * L::fset(kRootTwoPi));
    }
  }

  const auto uniform = L::gt(SZ / HL, L::fset(kUniformMixing));
  const F mixed = L::fset(1.0f) / ((U * HL) * ARC);
  if constexpr (L::kLanes == 1) {
    if (uniform) return mixed;
  }
  if constexpr (form == ZForm::kBelow) {
    return L::select(uniform, mixed, zero);
  } else {
    const F C = L::fset(1.0f) / (((U * SZ) * ARC) * L::fset(kRootTwoPi));
    F SUM = zero;
    // The series stops after the first term below 0.01, which is included; a term that is not
    // a number ends it as well. Lanes under uniform mixing take no part.
    auto active = L::notm(uniform);
    for (int32_t N = 1; N <= kMaxImages && L::any(active); ++N) {
      const F D = L::fset(static_cast<float>(N) * 2.0f) * HL;
      F TERM;
      if constexpr (form == ZForm::kAbove) {
        TERM = gaussTerm<L>(Z - H - D, T) + gaussTerm<L>(Z + H - D, T) +
               gaussTerm<L>(Z - H + D, T) + gaussTerm<L>(Z + H + D, T);
      } else {
        TERM = L::fset(2.0f) * gaussTerm<L>(H - D, T) + L::fset(2.0f) * gaussTerm<L>(H + D, T);
      }
      SUM = L::select(active, SUM + TERM, SUM);
      active = L::andm(active, L::ge(TERM, L::fset(kSeriesEnd)));
    }
    F chi;
    if constexpr (form == ZForm::kAbove) {
      chi = (gaussTerm<L>(Z - H, T) + gaussTerm<L>(Z + H, T) + SUM) * C;
    } else {
      chi = (L::fset(2.0f) * gaussTerm<L>(H, T) + SUM) * C;
    }
    return L::select(uniform, mixed, chi);
  }
}

// The pair's concentration (g/m3) from its CHI: the valley factor (divided by the valley
// reduction RED) and the decay over the travel quotient TT = R / U, Q x CHI / e^(DECAY TT).
template <class L>
typename L::F decayedLanes(const KernelSettings& k, typename L::F CHI, typename L::F R,
                           typename L::F U, typename L::F Q, typename L::F RED) {
  using F = typename L::F;
  const F TT = R / U;
  if (k.valley) CHI = (CHI * L::fset(0.25f)) / RED;
  return (Q * CHI) / expF<L>(L::fset(k.DECAY) * TT);
}

// Pairs i .. i + kLanes - 1 of p.
template <class L, ZForm form, bool lid>
void evaluateGroup(const KernelSettings& k, PairLanes& p, int32_t i) {
  using F = typename L::F;
  const F X = L::load(p.X + i), Y = L::load(p.Y + i), H = L::load(p.H + i);
  const F Z = L::load(p.Z + i), U = L::load(p.U + i), DH = L::load(p.DH + i);
  F R, SZ;
  const F CHI = chiLanes<L, form, lid>(k, X, Y, H, Z, U, DH, L::load(p.HL + i), R, SZ);
  const F C = decayedLanes<L>(k, CHI, R, U, L::load(p.Q + i), L::load(p.RED + i));
  L::store(p.R + i, R);
  L::store(p.SZ + i, SZ);
  L::store(p.CHI + i, CHI);
  L::store(p.C + i, C);
}

// A last group that does not fill the lanes is padded with copies of its last pair.
template <class L, ZForm form, bool lid>
void evaluateForm(const KernelSettings& k, PairLanes& p, int32_t n) {
  constexpr int32_t W = L::kLanes;
  int32_t i = 0;
  for (; i + W <= n; i += W) evaluateGroup<L, form, lid>(k, p, i);
  if (i == n) return;
  const int32_t last = n - 1;
  for (int32_t j = n; j < i + W; ++j) {
    p.X[j] = p.X[last], p.Y[j] = p.Y[last], p.H[j] = p.H[last], p.Z[j] = p.Z[last];
    p.U[j] = p.U[last], p.DH[j] = p.DH[last], p.Q[j] = p.Q[last], p.RED[j] = p.RED[last];
    p.HL[j] = p.HL[last];
  }
  evaluateGroup<L, form, lid>(k, p, i);
}

template <class L, bool lid>
void evaluateBatchOf(const KernelSettings& k, ZForm form, PairLanes& p, int32_t n) {
  switch (form) {
    case ZForm::kBelow:
      return evaluateForm<L, ZForm::kBelow, lid>(k, p, n);
    case ZForm::kGround:
      return evaluateForm<L, ZForm::kGround, lid>(k, p, n);
    case ZForm::kAbove:
      return evaluateForm<L, ZForm::kAbove, lid>(k, p, n);
  }
}

template <class L>
void evaluateBatch(const KernelSettings& k, ZForm form, bool lid, PairLanes& p, int32_t n) {
  if (lid) return evaluateBatchOf<L, true>(k, form, p, n);
  evaluateBatchOf<L, false>(k, form, p, n);
}

template <class L, bool lid>
float singleChiOf(const KernelSettings& k, ZForm form, float X, float Y, float H, float Z, float U,
                  float DH, float& R, float& SZ) {
  switch (form) {
    case ZForm::kBelow:
      return chiLanes<L, ZForm::kBelow, lid>(k, X, Y, H, Z, U, DH, k.HL, R, SZ);
    case ZForm::kGround:
      return chiLanes<L, ZForm::kGround, lid>(k, X, Y, H, Z, U, DH, k.HL, R, SZ);
    default:
      return chiLanes<L, ZForm::kAbove, lid>(k, X, Y, H, Z, U, DH, k.HL, R, SZ);
  }
}

template <class L>
float singleChi(const KernelSettings& k, ZForm form, float X, float Y, float H, float Z, float U,
                float DH, float& R, float& SZ) {
  if (hasLid(k.KST, k.HL)) return singleChiOf<L, true>(k, form, X, Y, H, Z, U, DH, R, SZ);
  return singleChiOf<L, false>(k, form, X, Y, H, Z, U, DH, R, SZ);
}

}  // namespace pairmath
}  // namespace
}  // namespace kv
