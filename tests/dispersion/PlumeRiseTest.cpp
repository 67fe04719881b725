// Plume rise: expected values worked out independently in double precision (python3), e.g.
//   U = UA*(HS/ZA)**P; F = FPRIME*(TS-TA)/TS; DH = 21.425*F**0.75/U; XF = 0.049*F**0.625
// and compared to about 6 significant figures; branch choices at equalities are checked exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dispersion/PlumeRise.h"

namespace kv {
namespace {

struct Stack {
  float HSTACK, TEXIT, DSTACK, VEXIT, FPRIME;
};
struct Weather {
  float UA, TA;
  int32_t KST;
};

PointSource source(const Stack& s) {
  PointSource p;
  p.HSTACK = s.HSTACK;
  p.TEXIT = s.TEXIT;
  p.DSTACK = s.DSTACK;
  p.VEXIT = s.VEXIT;
  p.FPRIME = s.FPRIME;
  p.QSO2 = 100;
  p.QCARD = 100;
  return p;
}

HourMet hour(const Weather& w) {
  HourMet h;
  h.UA = w.UA;
  h.TA = w.TA;
  h.KST = w.KST;
  return h;
}

RunConfig config(float P, int32_t IOPT2 = 0, int32_t IOPT6 = 0) {
  RunConfig c;
  c.ZA = 10;
  for (int k = 1; k <= 6; ++k) c.PEXP(k) = P;
  c.IOPT(2) = IOPT2;
  c.IOPT(6) = IOPT6;
  return c;
}

void expectRel(float actual, double expected, const char* what, double tol = 2e-6) {
  if (expected == 0.0) {
    EXPECT_EQ(actual, 0.0f) << what;
  } else {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * tol) << what;
  }
}

struct Expected {
  double HFIN, DHFIN, XFIN, USTK, HSTK, FBUOY;
};

void expectRise(const PlumeRiseResult& r, const Expected& e) {
  expectRel(r.HFIN, e.HFIN, "HFIN");
  expectRel(r.DHFIN, e.DHFIN, "DHFIN");
  expectRel(r.XFIN, e.XFIN, "XFIN");
  expectRel(r.USTK, e.USTK, "USTK");
  expectRel(r.HSTK, e.HSTK, "HSTK");
  expectRel(r.FBUOY, e.FBUOY, "FBUOY");
}

struct Case {
  const char* name;
  Stack stack;
  Weather weather;
  float P;
  int32_t IOPT2;
  Expected e;
};

TEST(PlumeRise, BranchesAgainstIndependentValues) {
  const Case cases[] = {
      // A 0.5 m stack counts as 1 m: U = 2*(1/10)**0.15 = 1.41589; VS/U = 0.70626 < 1.5, so
      // HSP = 1 + 2*0.5*(0.70626-1.5) = 0.20627; F = 0, DT = 0 < DTC: momentum, DH = 3*1*0.5/U.
      {"short stack",
       {0.5f, 293, 0.5f, 1, 0},
       {2, 293, 4},
       0.15f,
       0,
       {1.265671930778443, 1.0594031584670658, 0, 1.4158915687682758, 0.2062687723113772, 0}},
      // No wind at all: U is raised to 1; HSP = 20 + 2*0.5*(1-1.5) = 19.5; DH = 3*1*0.5/1.
      {"calm anemometer", {20, 293, 0.5f, 1, 0}, {0, 293, 4}, 0.15f, 0, {21, 1.5, 0, 1, 19.5, 0}},
      // VS/U = 2/4 = 0.5: HSP = 5 + 2*3*(0.5-1.5) = -1 -> 0; DH = 3*2*3/4 = 4.5.
      {"downwash 0.5", {5, 290, 3, 2, 0}, {4, 290, 4}, 0, 0, {4.5, 4.5, 0, 4, 0, 0}},
      // The same with downwash off: HSP = 5.
      {"downwash off", {5, 290, 3, 2, 0}, {4, 290, 4}, 0, 1, {9.5, 4.5, 0, 4, 5, 0}},
      // VS/U = 6/4 = 1.5 exactly: no downwash; DH = 3*6*3/4 = 13.5.
      {"downwash 1.5", {5, 290, 3, 6, 0}, {4, 290, 4}, 0, 0, {18.5, 13.5, 0, 4, 5, 0}},
      // VS/U = 1: HSP = 10 + 2*3*(1-1.5) = 7; DH = 3*4*3/4 = 9.
      {"downwash 1.0", {10, 290, 3, 4, 0}, {4, 290, 4}, 0, 0, {16, 9, 0, 4, 7, 0}},
      // F = 110*200/400 = 55 exactly takes the large-flux law: XF = 0.119*55**0.4,
      // DH = 38.71*55**0.6/4 (DTC = 0.00575*400*10**0.66667/2**0.33333 = 8.47 <= 200).
      {"F exactly 55",
       {30, 400, 2, 10, 110},
       {4, 200, 4},
       0,
       0,
       {137.14719192348286, 107.14719192348285, 0.591142300259558, 4, 30, 55}},
      // F = 54.995 takes the small-flux law: XF = 0.049*F**0.625, DH = 21.425*F**0.75/4.
      {"F just below 55",
       {30, 400, 2, 10, 109.99f},
       {4, 200, 4},
       0,
       0,
       {138.16910692280558, 108.16910692280558, 0.5996503396649856, 4, 30, 54.995}},
      // Air warmer than the exit gas in class B: momentum, DH = 3*10*1.5/U with
      // U = 4*(30/10)**0.15 = 4.71659; F = FPRIME*(-10)/280 keeps its sign.
      {"cool plume B",
       {30, 280, 1.5f, 10, 2.45153f * 10 * 2.25f},
       {4, 290, 2},
       0.15f,
       0,
       {39.54078994365394, 9.54078994365394, 0, 4.716590582725466, 30, -1.9699794642857142}},
      // Exit at ambient temperature: F = 0 and DT = 0 < DTC: momentum, DH = 3*8*2/U,
      // U = 5*6**0.1 = 5.98116, HSP = 60 + 4*(8/U-1.5) = 59.35014.
      {"ambient exit",
       {60, 290, 2, 8, 2.45153f * 8 * 4},
       {5, 290, 3},
       0.1f,
       0,
       {67.375340833247, 8.025204499948195, 0, 5.981155994256577, 59.3501363332988, 0}},
      // Class E: S = 9.80616*0.02/280; DTC = 0.019582*280*12*sqrt(S) < 140, buoyant:
      // DH = 2.6*(F/(U*S))**0.333333, XF = 0.0020715*U/sqrt(S), U = 3*5**0.35.
      {"E buoyant",
       {50, 420, 2, 12, 2.45153f * 12 * 4},
       {3, 280, 5},
       0.35f,
       0,
       {107.16284544475329, 57.16284544475328, 0.4124394738860597, 5.269395014838082, 50,
        39.22448}},
      // Class F uses 0.035 K/m: S = 9.80616*0.035/280, U = 3*5**0.55.
      {"F buoyant",
       {50, 420, 2, 12, 2.45153f * 12 * 4},
       {3, 280, 6},
       0.55f,
       0,
       {92.60919048957129, 42.6091904895713, 0.43016512799086914, 7.2703405999279616, 50,
        39.22448}},
      // Stable momentum, large stack: 1.5*(280*400*9/(4*250*U))**0.333333/S**0.166667 = 23.7315
      // is below 3*20*3/U = 24.76, so it is kept.
      {"F momentum formula",
       {50, 250, 3, 20, 2.45153f * 20 * 9},
       {3, 280, 6},
       0.55f,
       0,
       {73.73150471862951, 23.731504718629516, 0, 7.2703405999279616, 50, -52.953047999999995}},
      // Stable momentum, small stack: the formula gives 0.334, DHM = 3*0.5*0.2/U = 0.041264.
      {"F momentum minimum",
       {50, 250, 0.2f, 0.5f, 2.45153f * 0.5f * 0.04f},
       {3, 280, 6},
       0.55f,
       0,
       {49.468772568922695, 0.041263541353615894, 0, 7.2703405999279616, 49.42750902756908,
        -0.0058836719999999995}},
      // No exit velocity, hot plume, class E: F = 0 and DTC = 0, so the buoyant branch is taken:
      // DH = 0 but XF = 0.0020715*U/sqrt(S) is still stored; HSP = 50 + 4*(0-1.5) = 44.
      {"E no exit velocity",
       {50, 400, 2, 0, 0},
       {3, 280, 5},
       0.35f,
       0,
       {44, 0, 0.4124394738860597, 5.269395014838082, 44, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PointSource src = source(c.stack);
    expectRise(plumeRise(src, src.QSO2, hour(c.weather), config(c.P, c.IOPT2)), c.e);
  }
}

// DT equal to DTC is buoyancy-dominated. With VS = DS = 1 the crossover is 0.0297 * TS, which for
// TS = 312.5 rounds to 9.28125 exactly, and 312.5 - 303.21875 = 9.28125 exactly.
TEST(PlumeRise, TemperatureDifferenceAtCrossoverIsBuoyant) {
  const RunConfig cfg = config(0);
  const PointSource src = source({40, 312.5f, 1, 1, 100});
  // F = 100*9.28125/312.5 = 2.97; XF = 0.049*2.97**0.625, DH = 21.425*2.97**0.75/5;
  // VS/U = 0.2: HSP = 40 + 2*(0.2-1.5) = 37.4.
  expectRise(plumeRise(src, 100, hour({5, 303.21875f, 4}), cfg),
             {47.09433812522521, 9.694338125225212, 0.09675398489624132, 5, 37.4, 2.97});
  // One step warmer air: DT just below DTC, momentum DH = 3*1*1/5.
  const PlumeRiseResult m =
      plumeRise(src, 100, hour({5, std::nextafter(303.21875f, 400.0f), 4}), cfg);
  EXPECT_EQ(m.XFIN, 0.0f);
  expectRel(m.DHFIN, 0.6, "DHFIN");

  // Large flux: 0.00575 * 312.5 rounds to 1.796875, and 312.5 - 310.703125 = 1.796875;
  // F = 20000*1.796875/312.5 = 115: XF = 0.119*115**0.4, DH = 38.71*115**0.6/5.
  const PointSource big = source({40, 312.5f, 1, 1, 20000});
  expectRise(plumeRise(big, 100, hour({5, 310.703125f, 4}), cfg),
             {170.8356486676703, 133.4356486676703, 0.79401022933439, 5, 37.4, 115});
  EXPECT_EQ(plumeRise(big, 100, hour({5, std::nextafter(310.703125f, 400.0f), 4}), cfg).XFIN, 0.0f);
}

// With hourly emissions the exit velocity and flux scale with Q / QCARD: twice the card rate is
// the same plume as a card with twice the exit velocity and flux.
TEST(PlumeRise, HourlyEmissionsScaleVelocityAndFlux) {
  const RunConfig cfg = config(0.1f, 0, 1);
  const PointSource src = source({60, 400, 2, 8, 2.45153f * 8 * 4});
  const HourMet h = hour({5, 290, 3});
  // F = 78.4490*110/400*2 = 43.1469 < 55; U = 5*6**0.1; DH = 21.425*F**0.75/U.
  expectRise(plumeRise(src, 200, h, cfg),
             {120.30427647729897, 60.30427647729896, 0.5152758104296903, 5.981155994256577, 60,
              43.146927999999996});
  // A rate of 0: no exit velocity and no flux, no rise; HSP = 60 + 4*(0-1.5) = 54.
  expectRise(plumeRise(src, 0, h, cfg), {54, 0, 0, 5.981155994256577, 54, 0});
  // Off: the hour's rate is ignored.
  const PlumeRiseResult off = plumeRise(src, 0, h, config(0.1f));
  expectRel(off.FBUOY, 78.449 * 110 / 400, "FBUOY");
}

// The cards refuse these values, but the function must still return without trapping.
TEST(PlumeRise, DegenerateInputReturns) {
  PointSource src = source({30, 0, 0, 5, 0});
  // A zero exit temperature and diameter: 0 / 0 in the flux and the crossover. The wind at stack
  // top does not depend on the exit gas and stays what the power law gives.
  const PlumeRiseResult zeroExit = plumeRise(src, 100, hour({4, 290, 4}), config(0.15f));
  EXPECT_TRUE(std::isfinite(zeroExit.USTK));
  EXPECT_GT(zeroExit.USTK, 0.0f);
  RunConfig noZA = config(0.15f, 0, 1);
  noZA.ZA = 0;
  src = source({30, 400, 2, 5, 40});
  src.QCARD = 0;
  for (int32_t KST = 1; KST <= 7; ++KST) {
    const PlumeRiseResult r = plumeRise(src, 100, hour({4, 290, KST}), noZA);
    // inf or NaN is an acceptable answer here, but never a plume below the ground.
    EXPECT_FALSE(r.HFIN < 0) << "class " << KST;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const PlumeRiseResult unknown = plumeRise(src, nan, hour({nan, nan, 4}), noZA);
  EXPECT_FALSE(std::isfinite(unknown.HFIN));  // an unknown hour gives no plausible height
}

TEST(PlumeRise, GradualRiseFollowsTwoThirdsLawUpToFinalRise) {
  // 160*40**0.333333*0.3**0.666667/5 = 49.04372
  EXPECT_NEAR(gradualRise(40, 5, 100, 0.3f), 49.04372368522411, 49.04372 * 2e-6);
  // 160*40**0.333333*0.05**0.666667/5 = 14.85305
  EXPECT_NEAR(gradualRise(40, 5, 100, 0.05f), 14.853051171897338, 14.85305 * 2e-6);
  // Beyond the final rise the final rise is returned.
  EXPECT_EQ(gradualRise(40, 5, 30, 0.3f), 30.0f);
  // No flux: no gradual rise.
  EXPECT_EQ(gradualRise(0, 5, 0, 0.3f), 0.0f);
}

}  // namespace
}  // namespace kv
