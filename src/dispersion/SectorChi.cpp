#include "dispersion/SectorChi.h"

#include <cmath>

#include "dispersion/SectorGeometry.h"
#include "dispersion/SigmaZ.h"

namespace kv {

namespace {

constexpr float kArcPerKm = 392.7f;  // sector width per km of radius: 1000 x 2 pi / 16 (m)
constexpr float kRootTwoOverPi = 0.79788f;
constexpr float kRootTwoPi = 2.5066f;
constexpr float kUniformMixing = 1.6f;  // sz / HL beyond which the plume fills the mixed layer
constexpr float kUnderflow = 50.0f;     // e^-50 and below count as 0
constexpr float kSeriesEnd = 0.01f;

// The series of images at the ground and the lid dies off within a few sigma-z of the plume,
// and sigma-z is at most 1.6 HL there, so a handful of terms suffices for any real mixing
// height. The cap is reached only with heights far outside any physical range; it keeps such
// input from holding the run.
constexpr int32_t kMaxImages = 10000;

float gaussTerm(float d, float T) {
  const float a = d * d / T;
  if (a >= kUnderflow) return 0.0f;
  return std::exp(-a);
}

}  // namespace

bool sectorChi(PairState& p, bool initialPlumeSize) {
  const float Z = p.Z;
  const float H = p.H;
  const float HL = p.HL;

  if (p.KST < 5) {
    if (H <= HL && Z > HL) {
      p.CHI = 0;
      return false;
    }
    if (H > HL) {
      p.CHI = 0;
      return Z >= HL;
    }
  }
  if (tooNear(p.X)) {
    p.CHI = 0;
    return false;
  }
  if (outsideSector(p.X, p.Y)) {
    p.CHI = 0;
    return false;
  }

  const float R = std::sqrt(p.X * p.X + p.Y * p.Y);
  p.X = R;
  const float ARC = kArcPerKm * R;
  float SZ = sigmaZ(R, p.KST);
  if (initialPlumeSize) {
    const float grow = p.DH / 3.5f;
    SZ = std::sqrt(SZ * SZ + grow * grow);
  }
  p.SZ = SZ;
  const float U = p.U;
  const float T = 2.0f * SZ * SZ;

  if (p.KST >= 5 || HL >= kNoLid) {
    if (Z < 0.0f) {
      p.CHI = 0;
    } else if (Z == 0.0f) {
      const float A = H * H / T;
      if (A >= kUnderflow) {
        p.CHI = 0;
      } else {
        p.CHI = kRootTwoOverPi * std::exp(-A) / (U * SZ * ARC);
      }
    } else {
      const float E1 = gaussTerm(Z - H, T);
      const float E2 = gaussTerm(Z + H, T);
      p.CHI = (E1 + E2) / (U * SZ * ARC * kRootTwoPi);
    }
    return false;
  }

  if (SZ / HL > kUniformMixing) {
    p.CHI = 1.0f / (U * HL * ARC);
    return false;
  }
  if (Z < 0.0f) {
    p.CHI = 0;
    return false;
  }
  const float C = 1.0f / (U * SZ * ARC * kRootTwoPi);
  float SUM = 0;
  // The series stops after the first term below 0.01, which is included; a term that is not a
  // number ends it as well.
  if (Z > 0.0f) {
    const float E1 = gaussTerm(Z - H, T);
    const float E2 = gaussTerm(Z + H, T);
    for (int32_t N = 1; N <= kMaxImages; ++N) {
      const float D = static_cast<float>(N) * 2.0f * HL;
      const float TERM = gaussTerm(Z - H - D, T) + gaussTerm(Z + H - D, T) +
                         gaussTerm(Z - H + D, T) + gaussTerm(Z + H + D, T);
      SUM = SUM + TERM;
      if (!(TERM >= kSeriesEnd)) break;
    }
    p.CHI = (E1 + E2 + SUM) * C;
  } else {
    const float E = 2.0f * gaussTerm(H, T);
    for (int32_t N = 1; N <= kMaxImages; ++N) {
      const float D = static_cast<float>(N) * 2.0f * HL;
      const float TERM = 2.0f * gaussTerm(H - D, T) + 2.0f * gaussTerm(H + D, T);
      SUM = SUM + TERM;
      if (!(TERM >= kSeriesEnd)) break;
    }
    p.CHI = (E + SUM) * C;
  }
  return false;
}

}  // namespace kv
