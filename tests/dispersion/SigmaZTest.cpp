// sigma-z of each class at every breakpoint and just below it. Expected values from python3 with
// the coefficients and the distance rounded to single precision, the power taken in double and
// the product rounded, i.e. f32(f32(a) * f32(x ** f32(b))); the rows on either side of a
// breakpoint differ by many units in the last place (E at 20 km: 1.2 units, the closest pair),
// so a match to one unit in the last place shows which row was taken.
#include <gtest/gtest.h>

#include <cmath>

#include "dispersion/SigmaZ.h"

namespace kv {
namespace {

float below(float x) {
  return std::nextafter(x, 0.0f);
}

void expectUlp(float actual, double expected) {
  EXPECT_NEAR(actual, expected, expected * 1.2e-7);
}

TEST(SigmaZ, EveryBreakpointTakesTheRowThatBeginsThere) {
  struct Case {
    int32_t KST;
    float X;
    double atBreak, justBelow;
  };
  const Case cases[] = {
      {1, 0.5f, 104.653137, 104.651695},          // A at 0.5: 453.85*x**2.1166
      {1, 0.400000006f, 71.163414, 71.1637192},   // A at 0.4: 346.75*x**1.7283
      {1, 0.300000012f, 47.4427719, 47.4407578},  // A at 0.3: 258.89*x**1.4094
      {1, 0.25f, 37.6734047, 37.6767006},         // A at 0.25: 217.41*x**1.2644
      {1, 0.200000003f, 29.3044014, 29.3019524},  // A at 0.2: 179.52*x**1.1262
      {1, 0.150000006f, 21.3950634, 21.3949986},  // A at 0.15: 170.22*x**1.0932
      {1, 0.100000001f, 13.9532995, 13.9475632},  // A at 0.1: 158.08*x**1.0542
      {2, 0.400000006f, 39.9981766, 39.999897},   // B at 0.4: 109.3*x**1.0971
      {2, 0.200000003f, 20.2325249, 20.2326069},  // B at 0.2: 98.483*x**0.98332
      {4, 30.0f, 251.160522, 251.166748},         // D at 30: 44.053*x**0.51179
      {4, 10.0f, 134.885101, 134.882828},         // D at 10: 36.65*x**0.56589
      {4, 3.0f, 65.1160812, 65.1164398},          // D at 3: 33.504*x**0.60486
      {4, 0.300000012f, 12.0929823, 12.0930014},  // D at 0.3: 32.093*x**0.81066
      {5, 40.0f, 141.857651, 141.86113},          // E at 40: 47.618*x**0.29592
      {5, 20.0f, 109.302727, 109.302742},         // E at 20: 35.42*x**0.37615
      {5, 10.0f, 79.0698547, 79.0714417},         // E at 10: 26.97*x**0.46713
      {5, 4.0f, 49.7682724, 49.7667961},          // E at 4: 24.703*x**0.50527
      {5, 2.0f, 33.4879799, 33.4886017},          // E at 2: 22.534*x**0.57154
      {5, 0.300000012f, 8.69773769, 8.69766808},  // E at 0.3: 21.628*x**0.7566
      {5, 0.100000001f, 3.53486919, 3.53419709},  // E at 0.1: 23.331*x**0.81956
      {6, 60.0f, 83.2550659, 83.2541733},         // F at 60: 34.219*x**0.21716
      {6, 30.0f, 68.835968, 68.8375397},          // F at 30: 27.074*x**0.27436
      {6, 15.0f, 54.8839989, 54.8855057},         // F at 15: 22.651*x**0.32681
      {6, 7.0f, 40.0011368, 39.9993057},          // F at 7: 17.836*x**0.41507
      {6, 3.0f, 26.9761543, 26.976244},           // F at 3: 16.187*x**0.4649
      {6, 2.0f, 21.6275082, 21.6271763},          // F at 2: 14.823*x**0.54503
      {6, 0.699999988f, 10.9298439, 10.9301004},  // F at 0.7: 13.953*x**0.68465
      {6, 0.200000003f, 4.09295321, 4.09293318},  // F at 0.2: 14.457*x**0.78407
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.KST << " at " << c.X);
    expectUlp(sigmaZ(c.X, c.KST), c.atBreak);
    expectUlp(sigmaZ(below(c.X), c.KST), c.justBelow);
  }
}

TEST(SigmaZ, OneKilometreGivesTheCoefficientItself) {
  // x**b = 1 at 1 km; rows 4 and 5 of D, 6 and 7 of E, 7 and 8 of F share the coefficient.
  EXPECT_EQ(sigmaZ(1.0f, 4), 32.093f);
  EXPECT_EQ(sigmaZ(1.0f, 5), 21.628f);
  EXPECT_EQ(sigmaZ(1.0f, 6), 13.953f);
  EXPECT_EQ(sigmaZ(1.0f, 3), 61.141f);
}

TEST(SigmaZ, LimitsOfFiveThousandMetres) {
  // Class A at 3.11 km keeps its power law: 453.85*3.11**2.1166 = 5010.59 (no cap in class A).
  EXPECT_NEAR(sigmaZ(3.11f, 1), 5010.5908203125, 5010.59 * 2e-7);
  EXPECT_EQ(sigmaZ(std::nextafter(3.11f, 4.0f), 1), 5000.0f);
  EXPECT_EQ(sigmaZ(10.0f, 1), 5000.0f);
  // Class B: 109.3*32.6**1.0971 = 4997.71 is under the cap; 33 km gives 5065 -> 5000; beyond 35
  // km the table is not used.
  EXPECT_NEAR(sigmaZ(32.6f, 2), 4997.711600536563, 4997.7 * 2e-6);
  EXPECT_EQ(sigmaZ(33.0f, 2), 5000.0f);
  EXPECT_EQ(sigmaZ(35.0f, 2), 5000.0f);
  EXPECT_EQ(sigmaZ(35.5f, 2), 5000.0f);
  // Class C: 61.141*100**0.91465 = 4126.98; at 200 km 7779.8 -> 5000.
  EXPECT_NEAR(sigmaZ(100.0f, 3), 4126.981647663208, 4127.0 * 2e-6);
  EXPECT_EQ(sigmaZ(200.0f, 3), 5000.0f);
  // The stable classes stay far below the cap even at 1000 km: F 34.219*1000**0.21716 = 152.2.
  EXPECT_NEAR(sigmaZ(1000.0f, 6), 34.219 * std::pow(1000.0, 0.21716), 152.2 * 2e-6);
}

TEST(SigmaZ, ClassOutsideOneToSixIsClassA) {
  for (const int32_t KST : {0, 7, -3, 100}) {
    SCOPED_TRACE(KST);
    EXPECT_EQ(sigmaZ(0.7f, KST), sigmaZ(0.7f, 1));
    EXPECT_EQ(sigmaZ(3.2f, KST), 5000.0f);
  }
  // 453.85*0.7**2.1166
  EXPECT_NEAR(sigmaZ(0.7f, 0), 453.85 * std::pow(0.7, 2.1166), 214.6 * 2e-6);
}

TEST(SigmaZ, SmallestDistanceUsesTheLastRow) {
  // 122.8*0.001**0.9447 and 15.209*0.001**0.81558
  EXPECT_NEAR(sigmaZ(0.001f, 1), 0.17992785573005676, 0.18 * 2e-6);
  EXPECT_NEAR(sigmaZ(0.001f, 6), 0.05437016114592552, 0.0544 * 2e-6);
}

}  // namespace
}  // namespace kv
