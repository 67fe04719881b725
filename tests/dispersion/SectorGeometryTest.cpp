// The geometry of a pair and the limits of the sector kernel. Distances worked out by hand; the
// kernel must give nothing exactly where the geometric rejections say so, since the pair loop
// rejects pairs with those tests before it calls the kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dispersion/SectorChi.h"
#include "dispersion/SectorGeometry.h"

namespace kv {
namespace {

// c = 0.6, s = 0.8, FACT = 0.5: X = (2 x 0.6 + 1 x 0.8) x 0.5 = 1, Y = (2 x 0.8 - 1 x 0.6) x 0.5
// = 0.5; the receptor on the other side of the source gives the negated distances.
TEST(SectorGeometry, DownwindAndCrosswindDistances) {
  EXPECT_FLOAT_EQ(downwindDistance(1, 2, 0.6f, 0.8f, 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(crosswindDistance(1, 2, 0.6f, 0.8f, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(downwindDistance(-1, -2, 0.6f, 0.8f, 0.5f), -1.0f);
  EXPECT_FLOAT_EQ(crosswindDistance(-1, -2, 0.6f, 0.8f, 0.5f), -0.5f);
  // Wind from the north (c = 1, s = 0): the receptor 3 units south of the source lies 3 km
  // downwind; one 4 units west of it lies crosswind only.
  EXPECT_EQ(downwindDistance(0, 3, 1, 0, 1), 3.0f);
  EXPECT_EQ(downwindDistance(4, 0, 1, 0, 1), 0.0f);
  EXPECT_EQ(crosswindDistance(4, 0, 1, 0, 1), -4.0f);
}

struct Edge {
  const char* name;
  float X, Y;
  bool upwind, tooNear, outside;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const Edge kEdges[] = {
    {"at the source", 0.0f, 0.0f, true, true, false},
    {"upwind", -1.0f, 0.0f, true, true, true},
    {"just under 1 m", std::nextafter(0.001f, 0.0f), 0.0f, false, true, false},
    {"1 m", 0.001f, 0.0f, false, false, false},
    {"on the sector's edge", 2.0f, 0.19891f * 2.0f, false, false, false},
    {"just outside the edge", 2.0f, std::nextafter(0.19891f * 2.0f, 1.0f), false, false, true},
    {"other side, outside", 2.0f, -0.5f, false, false, true},
    {"distances not a number", kNaN, kNaN, false, false, false},
};

TEST(SectorGeometry, RejectionsAtTheirEdges) {
  for (const Edge& e : kEdges) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(upwind(e.X), e.upwind);
    EXPECT_EQ(tooNear(e.X), e.tooNear);
    EXPECT_EQ(outsideSector(e.X, e.Y), e.outside);
    EXPECT_EQ(inSector(e.X, e.Y), !e.upwind && !e.tooNear && !e.outside);
  }
}

// Class F, plume and receptor at the ground (so that even 1 m gives a value): around the sector's
// edges, at 1 m and on the far side of the source, the kernel gives 0 exactly when the pair lies
// outside.
TEST(SectorGeometry, KernelGivesNothingExactlyOutside) {
  for (const float X : {0.001f, std::nextafter(0.001f, 0.0f), 0.5f, 3.0f, -0.5f}) {
    for (const float f : {0.0f, 0.5f, 0.99999f, 1.0f, 1.00001f, 2.0f}) {
      for (const float sign : {1.0f, -1.0f}) {
        const float Y = sign * f * kHalfSectorTan * std::fabs(X);
        SCOPED_TRACE(testing::Message() << "X " << X << " Y " << Y);
        PairState p;
        p.U = 3;
        p.Z = 0;
        p.H = 0;
        p.HL = 1000;
        p.X = X;
        p.Y = Y;
        p.KST = 6;
        sectorChi(p, false);
        if (X > 0) {
          EXPECT_EQ(p.CHI > 0.0f, !tooNear(X) && !outsideSector(X, Y));
        } else {
          EXPECT_EQ(p.CHI, 0.0f);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kv
