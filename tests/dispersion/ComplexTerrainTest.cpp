// Complex-terrain treatments against an independent double-precision evaluation (python3) of the
// same treatments over an independent kernel (see SectorChiTest.cpp). The base pair: class D,
// U = 4 m/s, receptor at the ground (Z0 = 0), plume at H0 = 120 m, lid at 800 m, X = 2 km,
// Y = 0.1 km (radial distance sqrt(4.01) = 2.002498), source base 200 height units of 0.5 m
// (100 m), ZMIN = 10 m. Receptor ground 100, 200, 320 units puts it DZ = -50, 0, +60 m from the
// stack base. For example case 0 with CTER = 0.5 and DZ = +60: HE = 120 - 0.5*60 = 90, and the
// kernel at H = 90, Z = 0, HL = 800.
#include <gtest/gtest.h>

#include <cmath>

#include "dispersion/ComplexTerrain.h"

namespace kv {
namespace {

struct Pair {
  float Z0 = 0, H0 = 120, HL0 = 800, X = 2, Y = 0.1f;
  int32_t KST = 4;
  float ZG = 200;
};

PairState state(const Pair& b) {
  PairState p;
  p.U = 4;
  p.Z = b.Z0;
  p.H = b.H0;
  p.HL = b.HL0;
  p.X = b.X;
  p.Y = b.Y;
  p.KST = b.KST;
  p.ZGCUR = b.ZG;
  p.SELCUR = 200;
  return p;
}

TerrainSettings settings(float CTER, float ZMIN = 10) {
  return {CTER, ZMIN, 0.5f, 0};
}

void expectRel(float actual, double expected) {
  if (expected == 0.0) {
    EXPECT_EQ(actual, 0.0f);
  } else {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 2e-6);
  }
}

TEST(SelectTerrainCase, OptionAndTerrainFactor) {
  struct Case {
    int32_t IOPT25;
    float CTER;
    int32_t KCASE;
  };
  const float justBelow = std::nextafter(0.001f, 0.0f);
  const Case cases[] = {
      {0, 0.0f, 0},   {1, 0.5f, 0},      {1, 0.001f, 0}, {1, justBelow, 1}, {1, 0.0f, 1},
      {2, 0.5f, 2},   {2, 0.0f, 2},      {3, 0.0f, 3},   {3, 0.5f, 3},      {4, 0.5f, 4},
      {4, 0.001f, 4}, {4, justBelow, 5}, {5, 0.0f, 6},   {5, 0.5f, 6},      {6, 0.0f, 0},
      {7, 0.0f, 0},   {-1, 0.0f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selectTerrainCase(c.IOPT25, c.CTER), c.KCASE)
        << "IOPT(25) " << c.IOPT25 << " CTER " << c.CTER;
  }
}

struct Case {
  const char* name;
  int32_t KCASE;
  float CTER;
  Pair pair;
  double CHI;
  float ZMIN = 10;
};

TEST(ComplexTerrainChi, EveryCaseBelowAtAndAboveTheStackBase) {
  Pair below, level, above;
  below.ZG = 100;
  above.ZG = 320;
  const double ground120 = 2.8999307375419114e-07;       // the kernel at H = 120, Z = 0, HL = 800
  const double ground120NoLid = 2.8998814503190965e-07;  // the same with HL = 5000
  const Case cases[] = {
      // Case 0 (CTER = 0.5): HE = 145, 120, 90.
      {"0 below", 0, 0.5f, below, 7.786360770705336e-08},
      {"0 level", 0, 0.5f, level, ground120},
      {"0 above", 0, 0.5f, above, 1.0125740714504378e-06},
      // Case 1 (CTER = 0, lid 5000): HE = 170, 120, 60; DIFF = -70, -120 (no reduction).
      {"1 below", 1, 0.0f, below, 1.6312787150617212e-08},
      {"1 level", 1, 0.0f, level, ground120NoLid},
      {"1 above", 1, 0.0f, above, 2.4734580414512e-06},
      // Case 2 continues as case 0 (CTER > 0.001); the centreline values 2.527e-6 do not bind.
      {"2 below", 2, 0.5f, below, 7.786360770705336e-08},
      {"2 level", 2, 0.5f, level, ground120},
      {"2 above", 2, 0.5f, above, 1.0125740714504378e-06},
      // ... and as case 1 with CTER = 0.
      {"2/1 below", 2, 0.0f, below, 1.6312787150617212e-08},
      {"2/1 level", 2, 0.0f, level, ground120NoLid},
      {"2/1 above", 2, 0.0f, above, 2.4734580414512e-06},
      // Case 3: lifted plume and lid over lower ground (H = 170, HL = 850); nothing changes at
      // DZ = 0; receptor and lid follow higher ground (Z = 60, HL = 860).
      {"3 below", 3, 0.5f, below, 1.6313064407459878e-08},
      {"3 level", 3, 0.5f, level, ground120},
      {"3 above", 3, 0.5f, above, 1.240822128235813e-06},
      // Case 4 is the adjusted height with the hour's lid.
      {"4 below", 4, 0.5f, below, 7.786360770705336e-08},
      {"4 level", 4, 0.5f, level, ground120},
      {"4 above", 4, 0.5f, above, 1.0125740714504378e-06},
      // Case 5 (lid 5000): adjusted height where DZ <= 0, H = H0 - DZ = 60 above.
      {"5 below", 5, 0.0f, below, 1.6312787150617212e-08},
      {"5 level", 5, 0.0f, level, ground120NoLid},
      {"5 above", 5, 0.0f, above, 2.4734580414512e-06},
      // Case 6 continues as case 4, or as case 5 with CTER = 0.
      {"6 below", 6, 0.5f, below, 7.786360770705336e-08},
      {"6 level", 6, 0.5f, level, ground120},
      {"6 above", 6, 0.5f, above, 1.0125740714504378e-06},
      {"6/5 below", 6, 0.0f, below, 1.6312787150617212e-08},
      {"6/5 level", 6, 0.0f, level, ground120NoLid},
      {"6/5 above", 6, 0.0f, above, 2.4734580414512e-06},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PairState p = state(c.pair);
    EXPECT_EQ(complexTerrainChi(p, c.KCASE, settings(c.CTER, c.ZMIN)), 0);
    expectRel(p.CHI, c.CHI);
    // Heights and lid are handed back as they came; R is the radial distance.
    EXPECT_EQ(p.Z, c.pair.Z0);
    EXPECT_EQ(p.H, c.pair.H0);
    EXPECT_EQ(p.HL, c.pair.HL0);
    expectRel(p.R, 2.0024984394500787);
  }
}

TEST(ComplexTerrainChi, AdjustedHeightFloors) {
  // DZ = +200 m: HE = 120 - 0.5*200 = 20 < CTER*H0 = 60, so 60; with ZMIN = 70, 70.
  Pair high;
  high.ZG = 600;
  PairState p = state(high);
  complexTerrainChi(p, 0, settings(0.5f));
  expectRel(p.CHI, 2.4735000810585773e-06);
  p = state(high);
  complexTerrainChi(p, 4, settings(0.5f, 70));
  expectRel(p.CHI, 1.9109803691210366e-06);
}

TEST(ComplexTerrainChi, FourHundredMetreRule) {
  // DZ = 200 m, receptor 120 m up: ZREC = 300 + 120 = 420, HTOP = 100 + 120 = 220, DIFF = 200:
  // FAC = (400 - 200)/400 = 0.5 of the kernel at H = max(10, 0) = 10, Z = 120, HL = 5000
  // (3.171619e-7).
  Pair p200;
  p200.ZG = 600;
  p200.Z0 = 120;
  PairState p = state(p200);
  complexTerrainChi(p, 1, settings(0.0f));
  expectRel(p.CHI, 1.5858093783994854e-07);

  // DIFF = 500 + 20 - 220 = 300: FAC = 0.25.
  Pair p300;
  p300.ZG = 1000;
  p300.Z0 = 20;
  p = state(p300);
  complexTerrainChi(p, 1, settings(0.0f));
  expectRel(p.CHI, 1.1477013403028243e-06);

  // DIFF = 500 + 120 - 220 = 400 exactly: nothing, and no evaluation (X stays downwind).
  Pair p400;
  p400.ZG = 1000;
  p400.Z0 = 120;
  p = state(p400);
  p.SZ = -1;
  complexTerrainChi(p, 1, settings(0.0f));
  EXPECT_EQ(p.CHI, 0.0f);
  EXPECT_EQ(p.X, 2.0f);
  EXPECT_EQ(p.SZ, -1.0f);

  // Ground below the stack base: no reduction and no test of DIFF. Class C at 20 km, receptor
  // 600 m up, ground 50 m below the base: ZREC = 650, HTOP = 220, DIFF = 430, and still the full
  // kernel value at H = 170, Z = 600, HL = 5000.
  Pair low;
  low.ZG = 100;
  low.Z0 = 600;
  low.KST = 3;
  low.X = 20;
  low.Y = 1;
  p = state(low);
  complexTerrainChi(p, 1, settings(0.0f));
  expectRel(p.CHI, 2.169019356002504e-08);
  // The same receptor over ground level with the base: DIFF = 600 + 100 - 220 = 480 -> 0.
  low.ZG = 200;
  p = state(low);
  complexTerrainChi(p, 1, settings(0.0f));
  EXPECT_EQ(p.CHI, 0.0f);
}

TEST(ComplexTerrainChi, CasesTwoAndSixNeverExceedTheCentreline) {
  // With CTER = 0 over high ground, case 1 (DZ = 200 m: plume at 10 m, receptor at the ground)
  // and case 5 (DZ = 150 m: plume at 10 m, receptor 40 m up) give more than the receptor would
  // get at the plume's own height, 2.526939e-6 (centreline H = Z = 120, HL = 800).
  struct Capped {
    int32_t KCASE, direct;
    float ZG;
    double uncapped;
  };
  const Capped cases[] = {{2, 1, 600, 3.963537452761011e-06}, {6, 5, 500, 3.6520551730566666e-06}};
  for (const Capped& c : cases) {
    SCOPED_TRACE(c.KCASE);
    Pair high;
    high.ZG = c.ZG;
    PairState p = state(high);
    complexTerrainChi(p, c.KCASE, settings(0.0f));
    expectRel(p.CHI, 2.5269389094370003e-06);
    // Reached directly, cases 1 and 5 have no cap.
    p = state(high);
    complexTerrainChi(p, c.direct, settings(0.0f));
    expectRel(p.CHI, c.uncapped);
  }
}

// CTER exactly 0.001: cases 2 and 6 continue as cases 1 and 5 (inclusive test).
TEST(ComplexTerrainChi, ContinuationAtTerrainFactorOneThousandth) {
  Pair above;
  above.ZG = 320;
  PairState two = state(above);
  complexTerrainChi(two, 2, settings(0.001f));
  // Case 1 with CTER 0.001: HE = 120 - 0.999*60 = 60.06, lid 5000.
  expectRel(two.CHI, 2.4699241759801603e-06);
  PairState six = state(above);
  complexTerrainChi(six, 6, settings(0.001f));
  // Case 5: H = H0 - DZ = 60 whatever CTER is.
  expectRel(six.CHI, 2.4734580414512e-06);
}

TEST(ComplexTerrainChi, CaseFiveHoldsThePlumeAtTheMinimumHeight) {
  // DZ = 115 m: HE = 5 <= ZMIN, so H = 10 and the receptor keeps its distance below the plume:
  // Z = ZREC - (HTOP - ZMIN) = 215 - 210 = 5. DZ = 150 m: Z = 250 - 210 = 40.
  Pair p115, p150;
  p115.ZG = 430;
  p150.ZG = 500;
  PairState p = state(p115);
  complexTerrainChi(p, 5, settings(0.0f));
  expectRel(p.CHI, 4.930954296819158e-06);
  EXPECT_EQ(p.Z, 0.0f);
  p = state(p150);
  complexTerrainChi(p, 5, settings(0.0f));
  expectRel(p.CHI, 3.6520551730566666e-06);
}

// Each evaluation of cases 2 and 6 starts from the pair's downwind distance, so the second one
// sees the same geometry as the first and the radial distance is sqrt(X^2 + Y^2), not
// sqrt(X^2 + 2 Y^2).
TEST(ComplexTerrainChi, SecondEvaluationMeasuresFromTheDownwindDistance) {
  Pair wide;
  wide.ZG = 320;
  wide.Y = 0.39f;  // close to the sector edge 0.19891 * 2 = 0.39782
  for (const int32_t KCASE : {2, 6}) {
    SCOPED_TRACE(KCASE);
    PairState twice = state(wide);
    complexTerrainChi(twice, KCASE, settings(0.5f));
    PairState once = state(wide);
    complexTerrainChi(once, 4, settings(0.5f));
    EXPECT_EQ(twice.R, once.R);
    EXPECT_EQ(twice.CHI, once.CHI);
    EXPECT_NEAR(twice.R, std::sqrt(4.0 + 0.39 * 0.39), 1e-6);
    EXPECT_EQ(twice.X, 2.0f);  // the downwind distance is never overwritten
  }
}

TEST(ComplexTerrainChi, PlumeRaisedAboveTheLidIsReported) {
  // Case 0 over ground 50 m below the base: HE = 120 + 0.5*50 = 145 above a lid of 130, with the
  // receptor at 140 m: both above the lid.
  Pair p;
  p.ZG = 100;
  p.HL0 = 130;
  p.Z0 = 140;
  PairState s = state(p);
  EXPECT_EQ(complexTerrainChi(s, 0, settings(0.5f)), 1);
  EXPECT_EQ(s.CHI, 0.0f);
  p.Z0 = 0;
  s = state(p);
  EXPECT_EQ(complexTerrainChi(s, 0, settings(0.5f)), 0);
  EXPECT_EQ(s.CHI, 0.0f);
}

}  // namespace
}  // namespace kv
