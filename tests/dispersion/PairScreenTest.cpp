// The flat-terrain screens as flags: a table of pairs worked out from the rules (a plume at or
// above the lid in classes A to D goes no further and is not reported; a receptor above the lid
// under a plume below it gets nothing; a pair nearer than 1 m or outside the sector gets
// nothing), then every combination of edge values against the kernel's own early rejections.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dispersion/PairScreen.h"

namespace kv {
namespace {

PairState pair(int32_t KST, float H, float Z, float HL, float X, float Y) {
  return PairState{.Z = Z, .H = H, .HL = HL, .X = X, .Y = Y, .KST = KST};
}

TEST(PairScreen, FollowsTheRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    PairState p;
    int32_t evaluate, unreliable;
  };
  const Case cases[] = {
      {"plume under the lid, receptor at the ground", pair(4, 100, 0, 500, 2, 0.1f), 1, 0},
      {"plume at the lid", pair(4, 500, 0, 500, 2, 0.1f), 0, 0},
      {"plume above the lid, receptor above it too", pair(1, 600, 700, 500, 2, 0), 0, 0},
      {"stable: the lid does not count", pair(5, 600, 700, 500, 2, 0), 1, 0},
      {"receptor above the lid", pair(3, 100, 600, 500, 2, 0), 0, 0},
      {"receptor at the lid", pair(3, 100, 500, 500, 2, 0), 1, 0},
      {"nearer than 1 m", pair(6, 100, 0, 500, 0.0009f, 0), 0, 0},
      {"at 1 m", pair(6, 100, 0, 500, 0.001f, 0), 1, 0},
      {"outside the sector", pair(6, 100, 0, 500, 1, 0.2f), 0, 0},
      {"on the sector's edge", pair(6, 100, 0, 500, 1, 0.19891f), 1, 0},
      // A plume height that is not a number fails every comparison with the lid.
      {"plume height not a number", pair(2, nan, 0, 500, 1, 0), 1, 0},
      {"crosswind distance not a number", pair(2, 100, 0, 500, 1, nan), 1, 0},
  };
  for (const Case& c : cases) {
    const PairScreenFlags f = flatPairScreen(c.p);
    EXPECT_EQ(f.evaluate, c.evaluate) << c.name;
    EXPECT_EQ(f.unreliable, c.unreliable) << c.name;
  }
}

TEST(PairScreen, AgreesWithTheKernelsRejectionsOnEveryEdge) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float lid = 500.0f;
  const std::vector<float> heights = {-1.0f, 0.0f, 499.99997f, lid, 500.00003f, 5000.0f, inf, nan};
  const std::vector<float> Xs = {nan, -1.0f, 0.0f, 0.00099999f, kMinDistance, 0.5f, 10.0f, inf};
  int64_t checked = 0;
  for (int32_t KST = 1; KST <= 6; ++KST) {
    for (float H : heights) {
      for (float Z : heights) {
        for (float X : Xs) {
          const float edge = kHalfSectorTan * X;
          for (float Y :
               {0.0f, edge, -edge, std::nextafter(edge, inf), -std::nextafter(edge, inf), nan}) {
            const PairState p = pair(KST, H, Z, lid, X, Y);
            const bool early = KST <= 4 && H >= lid;
            const SectorScreen s = sectorScreen(p);
            const PairScreenFlags f = flatPairScreen(p);
            ASSERT_EQ(f.evaluate, !early && s == SectorScreen::kEvaluate ? 1 : 0)
                << KST << " " << H << " " << Z << " " << X << " " << Y;
            ASSERT_EQ(f.unreliable, !early && s == SectorScreen::kUnreliable ? 1 : 0)
                << KST << " " << H << " " << Z << " " << X << " " << Y;
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, 6 * 8 * 8 * 8 * 6);
}

}  // namespace
}  // namespace kv
