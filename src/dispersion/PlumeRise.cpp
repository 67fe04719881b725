#include "dispersion/PlumeRise.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

constexpr float kGravity = 9.80616f;

// Momentum rise in neutral and unstable air, and the upper bound of the stable momentum rise.
float momentumRise(float VS, float DS, float U) {
  return 3.0f * VS * DS / U;
}

// A stack shorter than a metre would put the wind profile at the ground.
float windHeight(const PointSource& src) {
  return src.HSTACK < 1.0f ? 1.0f : src.HSTACK;
}

}  // namespace

StackRiseTerms stackRiseTerms(const PointSource& src, const RunConfig& config) {
  StackRiseTerms t;
  const float HS = windHeight(src);
  for (int32_t k = 1; k <= 6; ++k) {
    t.windFactor[static_cast<size_t>(k - 1)] = std::pow(HS / config.ZA, config.PEXP(k));
  }
  t.VS13 = std::pow(src.VEXIT, 0.33333f);
  t.VS23 = std::pow(src.VEXIT, 0.66667f);
  t.DS13 = std::pow(src.DSTACK, 0.33333f);
  t.DS23 = std::pow(src.DSTACK, 0.66667f);
  return t;
}

PlumeRiseResult plumeRise(const PointSource& src, float Q, const HourMet& hour,
                          const RunConfig& config) {
  return plumeRise(src, stackRiseTerms(src, config), Q, hour, config);
}

PlumeRiseResult plumeRise(const PointSource& src, const StackRiseTerms& terms, float Q,
                          const HourMet& hour, const RunConfig& config) {
  const float TS = src.TEXIT;
  const float DS = src.DSTACK;
  float VS = src.VEXIT;
  const float TA = hour.TA;
  const int32_t KST = hour.KST;

  const float HS = windHeight(src);

  // Classes beyond F use the F profile; the table holds six exponents.
  float U = hour.UA * terms.windFactor[static_cast<size_t>(std::clamp(KST, 1, 6) - 1)];
  if (U < 1.0f) U = 1.0f;

  const float DT = TS - TA;
  float F = src.FPRIME * DT / TS;

  const bool hourlyVS = config.hourlyEmissions();
  if (hourlyVS) {
    const float RATIO = Q / src.QCARD;
    VS = VS * RATIO;
    F = F * RATIO;
  }

  float HSP = HS;
  if (!config.noDownwash()) {
    const float VSU = VS / U;
    if (VSU < 1.5f) {
      HSP = HS + 2.0f * DS * (VSU - 1.5f);
      if (HSP < 0.0f) HSP = 0.0f;
    }
  }

  float DH = 0;
  float XF = 0;
  if (KST <= 4) {
    bool buoyant = false;
    if (!(TA > TS)) {
      if (F < 55.0f) {
        const float DTC =
            0.0297f * TS * (hourlyVS ? std::pow(VS, 0.33333f) : terms.VS13) / terms.DS23;
        if (DT >= DTC) {
          XF = 0.049f * std::pow(F, 0.625f);
          DH = 21.425f * std::pow(F, 0.75f) / U;
          buoyant = true;
        }
      } else {
        const float DTC =
            0.00575f * TS * (hourlyVS ? std::pow(VS, 0.66667f) : terms.VS23) / terms.DS13;
        if (DT >= DTC) {
          XF = 0.119f * std::pow(F, 0.4f);
          DH = 38.71f * std::pow(F, 0.6f) / U;
          buoyant = true;
        }
      }
    }
    if (!buoyant) {
      DH = momentumRise(VS, DS, U);
      XF = 0;
    }
  } else {
    const float DTHDZ = KST == 5 ? 0.02f : 0.035f;
    const float S = kGravity * DTHDZ / TA;
    const float rootS = std::sqrt(S);
    bool buoyant = false;
    if (!(TA > TS)) {
      // The stable crossover is scaled by the ambient temperature, not the exit temperature.
      const float DTC = 0.019582f * TA * VS * rootS;
      if (DT >= DTC) {
        DH = 2.6f * std::pow(F / (U * S), 0.333333f);
        XF = 0.0020715f * U / rootS;
        buoyant = true;
      }
    }
    if (!buoyant) {
      const float DHM = momentumRise(VS, DS, U);
      DH = 1.5f * std::pow(TA * (VS * VS) * (DS * DS) / (4.0f * TS * U), 0.333333f) /
           std::pow(S, 0.166667f);
      if (DH > DHM) DH = DHM;
      XF = 0;
    }
  }

  PlumeRiseResult r;
  r.HFIN = HSP + DH;
  r.DHFIN = DH;
  r.XFIN = XF;
  r.USTK = U;
  r.HSTK = HSP;
  r.FBUOY = F;
  return r;
}

float gradualRiseFactor(float FBUOY) {
  // 160 = 1.6 x 1000^(2/3): the two-thirds law with the distance taken in kilometres.
  return 160.0f * std::pow(FBUOY, 0.333333f);
}

float gradualRiseFromFactor(float factor, float USTK, float DHFIN, float X) {
  const float DH = factor * std::pow(X, 0.666667f) / USTK;
  if (DHFIN < DH) return DHFIN;
  return DH;
}

float gradualRise(float FBUOY, float USTK, float DHFIN, float X) {
  return gradualRiseFromFactor(gradualRiseFactor(FBUOY), USTK, DHFIN, X);
}

}  // namespace kv
