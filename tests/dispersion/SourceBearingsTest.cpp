// The bins of the bearing index hold, for any direction of the wind, every source whose bearing
// lies within the half sector and its margin of it, across the wrap at +-180 degrees too.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dispersion/SourceBearings.h"

namespace kv {
namespace {

TEST(SourceBearings, EveryBinHoldsTheSourcesWithinTheWindow) {
  auto deck = std::make_unique<Deck>();
  deck->config.FACT = 1;
  // Sources every 0.7 degrees over half the circle from -180 degrees, 2 km from a receptor at the
  // origin, and one at it.
  deck->sources.NPT = 250;
  for (int32_t I = 1; I <= 249; ++I) {
    const double bearing = -SourceBearings::kPi + 0.7 * (I - 1) * SourceBearings::kPi / 180.0;
    deck->sources.src(I).XS = static_cast<float>(2.0 * std::sin(bearing));
    deck->sources.src(I).YS = static_cast<float>(2.0 * std::cos(bearing));
  }
  deck->receptors.NREC = 1;
  auto b = std::make_unique<SourceBearings>();
  buildSourceBearings(*b, *deck);
  ASSERT_TRUE(b->usable);
  auto has = [](const SourceBearings::SourceMask& m, int32_t I) {
    const uint32_t k = static_cast<uint32_t>(I - 1);
    return (m[k >> 6] >> (k & 63u) & 1u) != 0;
  };
  int64_t within = 0;
  for (int32_t step = 0; step <= 3600; ++step) {
    const double psi = -SourceBearings::kPi + step * SourceBearings::kPi / 1800.0;
    const SourceBearings::SourceMask& m = b->sourcesToTest(1, psi);
    EXPECT_TRUE(has(m, 250)) << "the source at the receptor is always tested";
    for (int32_t I = 1; I <= 249; ++I) {
      const double a = std::atan2(static_cast<double>(deck->sources.src(I).XS),
                                  static_cast<double>(deck->sources.src(I).YS));
      const double d = std::remainder(a - psi, 2 * SourceBearings::kPi);
      if (std::fabs(d) > SourceBearings::kWindow) continue;
      ++within;
      ASSERT_TRUE(has(m, I)) << "source " << I << " at psi " << psi;
    }
  }
  EXPECT_GT(within, 3600 * 15);  // about 34 sources in a window over half the circle
}

}  // namespace
}  // namespace kv
