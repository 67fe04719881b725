// The bins of the bearing index hold, for any direction of the wind, every source whose bearing
// lies within the half sector and its margin of it, across the wrap at +-180 degrees too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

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

// The receptors' groups may be made in any order and on any thread: an index made with its
// groups taken last to first, and one made with them on threads of their own, are the index made
// one receptor after another, byte for byte, for receptors that do not fill the last group.
TEST(SourceBearings, GroupsMadeInAnyOrderGiveTheSameIndex) {
  auto deck = std::make_unique<Deck>();
  deck->config.FACT = 1;
  deck->sources.NPT = 200;
  for (int32_t I = 1; I <= 200; ++I) {
    deck->sources.src(I).XS = static_cast<float>(std::sin(I * 1.7) * 9.0);
    deck->sources.src(I).YS = static_cast<float>(std::cos(I * 2.3) * 9.0);
  }
  deck->receptors.NREC = 37;
  for (int32_t J = 1; J <= 37; ++J) {
    deck->receptors.rec(J).XR = static_cast<float>(J % 7 - 3);
    deck->receptors.rec(J).YR = static_cast<float>(J % 5 - 2);
  }
  auto serial = std::make_unique<SourceBearings>();
  buildSourceBearings(*serial, *deck);
  auto backwards = std::make_unique<SourceBearings>();
  buildSourceBearings(*backwards, *deck, [](int32_t n, const std::function<void(int32_t)>& task) {
    for (int32_t k = n - 1; k >= 0; --k) task(k);
  });
  auto threaded = std::make_unique<SourceBearings>();
  buildSourceBearings(*threaded, *deck, [](int32_t n, const std::function<void(int32_t)>& task) {
    std::vector<std::thread> threads;
    for (int32_t k = 0; k < n; ++k) threads.emplace_back(task, k);
    for (std::thread& t : threads) t.join();
  });
  EXPECT_EQ(std::memcmp(serial.get(), backwards.get(), sizeof(SourceBearings)), 0);
  EXPECT_EQ(std::memcmp(serial.get(), threaded.get(), sizeof(SourceBearings)), 0);
}

}  // namespace
}  // namespace kv
