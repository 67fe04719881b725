// The sector kernel against an independent double-precision evaluation (python3):
//   R = sqrt(X*X+Y*Y); ARC = 392.7*R; T = 2*SZ*SZ; g(a) = 0 if a >= 50 else exp(-a)
//   no lid, Z = 0: 0.79788*exp(-H*H/T)/(U*SZ*ARC)
//   no lid, Z > 0: (g((Z-H)**2/T)+g((Z+H)**2/T))/(U*SZ*ARC*2.5066)
//   lid: images at D = 2*N*HL, N = 1, 2, ... until the first term below 0.01 (included)
// with SZ from the class's power law at R.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dispersion/SectorChi.h"

namespace kv {
namespace {

PairState pair(float U, float Z, float H, float HL, float X, float Y, int32_t KST, float DH = 0) {
  PairState p;
  p.U = U;
  p.Z = Z;
  p.H = H;
  p.HL = HL;
  p.X = X;
  p.Y = Y;
  p.KST = KST;
  p.DH = DH;
  return p;
}

void expectRel(float actual, double expected, double tol = 2e-6) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * tol);
}

struct Evaluated {
  const char* name;
  PairState in;
  int32_t IOPT4;
  double CHI, R, SZ;
};

TEST(SectorChi, EvaluatedPairsMatchIndependentValues) {
  const Evaluated cases[] = {
      // Classes E and F have no lid, even one below the plume.
      {"E lid below plume", pair(4, 0, 100, 50, 1.5f, 0.1f, 5), 0, 2.0250779556946248e-08,
       1.5033296378372907, 27.970282384965884},
      {"F receptor above ground", pair(4, 10, 100, 50, 1.5f, 0.1f, 6), 0, 3.7740752092896536e-11,
       1.5033296378372907, 18.055672370396273},
      // Class D with the plume exactly at the lid is evaluated, with the image series.
      {"D H = HL ground", pair(4, 0, 100, 100, 2, 0.2f, 4), 0, 1.393638127635246e-06,
       2.009975124224178, 50.31230464331469},
      {"D H = HL Z = 60", pair(4, 60, 100, 100, 2, 0.2f, 4), 0, 3.6939251038422947e-06,
       2.009975124224178, 50.31230464331469},
      // A lid of 5000 m is no lid; 4999 m adds images that barely matter at this depth.
      {"C HL 5000", pair(3, 0, 150, 5000, 5, 0.5f, 3), 0, 4.3034552832012977e-07, 5.024937810560445,
       267.68357533467275},
      {"C HL 4999", pair(3, 0, 150, 4999, 5, 0.5f, 3), 0, 4.3035284259704253e-07, 5.024937810560445,
       267.68357533467275},
      {"C HL 4999 Z = 25", pair(3, 25, 150, 4999, 5, 0.5f, 3), 0, 4.290669873034284e-07,
       5.024937810560445, 267.68357533467275},
      // sigma-z 267.7 under a 200 m lid: several images on each side.
      {"C series above ground", pair(3, 20, 150, 200, 5, 0.5f, 3), 0, 8.444566027359853e-07,
       5.024937810560445, 267.68357533467275},
      {"C series at ground", pair(3, 0, 150, 200, 5, 0.5f, 3), 0, 8.444481534606494e-07,
       5.024937810560445, 267.68357533467275},
      {"D shallow lid", pair(3, 10, 40, 50, 0.9f, 0.1f, 4), 0, 1.440450346561791e-05,
       0.9055385138137417, 29.612596221293554},
      // DH = 35 adds 35/3.5 = 10 m in quadrature: sqrt(18.268136**2 + 100) = 20.82606.
      {"F initial plume size", pair(4, 0, 80, 1000, 0.8f, 0, 5, 35), 1, 1.9050945419755315e-08, 0.8,
       20.826060757045802},
      {"F without initial size", pair(4, 0, 80, 1000, 0.8f, 0, 5, 35), 0, 2.380653054028243e-09,
       0.8, 18.268136376110267},
      // The smallest distance evaluated: 1 m, ground-level plume.
      {"one metre", pair(4, 0, 0, 1000, 0.001f, 0, 6), 0, 9.342347696658283, 0.001,
       0.05437016611595178},
  };
  for (const Evaluated& c : cases) {
    SCOPED_TRACE(c.name);
    PairState p = c.in;
    EXPECT_FALSE(sectorChi(p, c.IOPT4));
    expectRel(p.CHI, c.CHI);
    expectRel(p.R, c.R);
    EXPECT_EQ(p.X, c.in.X);  // the downwind distance stays as it came
    expectRel(p.SZ, c.SZ);
  }
}

TEST(SectorChi, MixingHeightScreenOfClassesAToD) {
  // Plume below the lid, receptor above it: 0, no message.
  PairState p = pair(4, 120, 100, 110, 2, 0.2f, 4);
  EXPECT_FALSE(sectorChi(p, 0));
  EXPECT_EQ(p.CHI, 0.0f);
  EXPECT_EQ(p.X, 2.0f);  // early exits leave X alone
  // Plume just above the lid, receptor below it: 0, no message.
  p = pair(4, 50, std::nextafter(100.0f, 200.0f), 100, 2, 0.2f, 4);
  EXPECT_FALSE(sectorChi(p, 0));
  EXPECT_EQ(p.CHI, 0.0f);
  // Both at or above the lid: the caller reports it.
  p = pair(4, 100, 101, 100, 2, 0.2f, 4);
  EXPECT_TRUE(sectorChi(p, 0));
  EXPECT_EQ(p.CHI, 0.0f);
  EXPECT_EQ(p.X, 2.0f);
  // Class E: no screen.
  p = pair(4, 100, 101, 100, 2, 0.2f, 5);
  EXPECT_FALSE(sectorChi(p, 0));
  EXPECT_GT(p.CHI, 0.0f);
}

TEST(SectorChi, SectorEdgeIsInside) {
  // Y = 0.19891 * X exactly (times 2 is exact in binary).
  const float edge = 0.19891f * 2.0f;
  for (const float Y : {edge, -edge}) {
    PairState p = pair(4, 0, 30, 5000, 2, Y, 4);
    sectorChi(p, 0);
    // R = sqrt(4 + 0.39782**2) = 2.039181; 0.79788*exp(-900/T)/(U*SZ*ARC)
    expectRel(p.CHI, 4.119717980293814e-06);
    expectRel(p.R, 2.0391813927162046);
  }
  PairState p = pair(4, 0, 30, 5000, 2, std::nextafter(edge, 1.0f), 4);
  sectorChi(p, 0);
  EXPECT_EQ(p.CHI, 0.0f);
  EXPECT_EQ(p.X, 2.0f);
}

TEST(SectorChi, BelowOneMetreGivesNothing) {
  PairState p = pair(4, 0, 0, 1000, std::nextafter(0.001f, 0.0f), 0, 6);
  p.SZ = 7;
  sectorChi(p, 0);
  EXPECT_EQ(p.CHI, 0.0f);
  EXPECT_EQ(p.X, std::nextafter(0.001f, 0.0f));
  EXPECT_EQ(p.SZ, 7.0f);
}

// Class C at 1 km has sigma-z = 61.141 exactly; 61.141 / 38.2131233 rounds to 1.6 exactly, and the
// next lower lid makes the quotient exceed 1.6. At that depth the series and the uniform value
// agree to seven figures, but a receptor below ground tells them apart: the series gives it 0, the
// uniform mixing 1/(U*HL*ARC).
TEST(SectorChi, UniformMixingBeginsAboveOnePointSix) {
  const float atLimit = 38.2131233215332f;
  const float deeper = std::nextafter(atLimit, 0.0f);
  PairState p = pair(2.5f, -5, 20, atLimit, 1, 0, 3);
  sectorChi(p, 0);
  EXPECT_EQ(p.SZ, 61.141f);
  EXPECT_EQ(p.CHI, 0.0f);
  p = pair(2.5f, 5, 20, atLimit, 1, 0, 3);
  sectorChi(p, 0);
  expectRel(p.CHI, 2.6655482864165507e-05);  // the series

  // 1/(2.5*38.2131195*392.7) = 2.6655486e-05 for any Z, H
  for (const float Z : {-5.0f, 0.0f, 5.0f}) {
    p = pair(2.5f, Z, 20, deeper, 1, 0, 3);
    sectorChi(p, 0);
    expectRel(p.CHI, 2.665548552509973e-05);
  }
}

TEST(SectorChi, ReceptorBelowGroundGetsNothing) {
  PairState p = pair(4, -1, 30, 5000, 2, 0.2f, 4);
  sectorChi(p, 0);
  EXPECT_EQ(p.CHI, 0.0f);
  p = pair(4, -1, 30, 300, 2, 0.2f, 4);
  sectorChi(p, 0);
  EXPECT_EQ(p.CHI, 0.0f);
  p = pair(4, -1, 30, 300, 2, 0.2f, 6);
  sectorChi(p, 0);
  EXPECT_EQ(p.CHI, 0.0f);
}

TEST(SectorChi, DeepPlumeUnderflowsToZero) {
  // H*H/T = 1e6/(2*27.97**2) = 639 >= 50
  PairState p = pair(4, 0, 1000, 5000, 1.5f, 0.1f, 5);
  sectorChi(p, 0);
  EXPECT_EQ(p.CHI, 0.0f);
  p = pair(4, 10, 1000, 5000, 1.5f, 0.1f, 5);
  sectorChi(p, 0);
  EXPECT_EQ(p.CHI, 0.0f);
}

TEST(SectorChi, SecondEvaluationMeasuresTheSameGeometry) {
  PairState p = pair(4, 0, 30, 5000, 2, 0.3f, 4);
  sectorChi(p, 0);
  expectRel(p.R, std::sqrt(4.0 + 0.09));
  const float first = p.CHI;
  // The radial distance has a field of its own, so the downwind distance is still 2 km.
  sectorChi(p, 0);
  EXPECT_EQ(p.X, 2.0f);
  expectRel(p.R, std::sqrt(4.0 + 0.09));
  EXPECT_EQ(p.CHI, first);
}

// Mixing heights and plume heights outside any physical range must end, whatever they give, and
// what they give is never a negative concentration (NaN aside: the input checks keep it out).
TEST(SectorChi, NoInputHoldsTheSeries) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float heights[] = {nan, inf, -inf, 0.0f, -0.0f, -10.0f, 1e-30f, 1e-45f, 1e30f};
  for (const float HL : heights) {
    for (const float H : {nan, 0.0f, 20.0f, -1e30f, 1e30f}) {
      for (const float Z : {nan, 0.0f, 5.0f}) {
        for (const int32_t KST : {1, 4, 6}) {
          PairState p = pair(3, Z, H, HL, 2, 0.1f, KST, 40);
          sectorChi(p, 1);
          EXPECT_FALSE(p.CHI < 0) << "HL " << HL << " H " << H << " Z " << Z << " KST " << KST;
          p = pair(3, Z, H, HL, nan, nan, KST, nan);
          sectorChi(p, 1);
          EXPECT_FALSE(p.CHI < 0) << "HL " << HL << " H " << H << " Z " << Z << " KST " << KST;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kv
