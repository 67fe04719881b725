// The pair kernel: the eight-lane path gives the bits of the portable one-lane path for every
// pair (all classes, lids, receptor forms and options, the edges of the tables and of the
// series, values that are not numbers), a pair alone gives the bits it gets in a batch, and the
// exponentials and powers are the correctly rounded values of double-precision arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dispersion/PairKernel.h"
#include "dispersion/PairKernelMath.h"
#include "dispersion/PairKernelScalar.h"

namespace kv {
namespace {

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Equal bits, or both NaN (a NaN's payload is not part of any result that is written).
bool sameBits(float a, float b) {
  return bitsOf(a) == bitsOf(b) || (a != a && b != b);
}

// The pairs come from a fixed seed, the same in every run.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : engine_(seed) {}
  float uniform(float lo, float hi) {
    const float u = static_cast<float>(engine_() >> 8) * (1.0f / 16777216.0f);
    return lo + (hi - lo) * u;
  }
  bool chance(float p) { return uniform(0.0f, 1.0f) < p; }

 private:
  std::mt19937 engine_;
};

constexpr float kBreakpoints[] = {0.1f,  0.15f, 0.2f,  0.25f, 0.3f,  0.4f,  0.5f,
                                  0.7f,  1.0f,  2.0f,  3.0f,  3.11f, 4.0f,  7.0f,
                                  10.0f, 15.0f, 20.0f, 30.0f, 35.0f, 40.0f, 60.0f};

// A radial distance on a breakpoint, just below or just above it, or anywhere from 1 m to 80 km.
float distance(Lcg& g) {
  if (g.chance(0.25f)) {
    const float b = kBreakpoints[static_cast<int>(g.uniform(0.0f, 20.999f))];
    const float pick = g.uniform(0.0f, 3.0f);
    return pick < 1 ? b : pick < 2 ? std::nextafter(b, 0.0f) : std::nextafter(b, 100.0f);
  }
  return 0.001f * std::pow(80000.0f, g.uniform(0.0f, 1.0f));
}

struct Batch {
  KernelSettings k;
  ZForm form;
  bool lid;
  int32_t n;
  PairLanes lanes;
};

// Pairs as the hourly loop and the terrain treatments hand them over, each with its own mixing
// height but all with a lid or all without, with the edges mixed in: plumes near the lid,
// sigma-z near 1.6 HL, lids at 4999 m, exponents near 50, and now and then a value that is not
// a number.
void fill(Batch& b, Lcg& g, int32_t rep) {
  KernelSettings& k = b.k;
  k.KST = 1 + rep % 7;  // 7 stands for any class outside 1 to 6
  k.IOPT4 = rep % 2;
  k.DECAY = g.chance(0.3f) ? 0.0f : g.uniform(0.001f, 0.2f);
  k.valley = g.chance(0.1f);
  b.form = static_cast<ZForm>(rep % 3);
  b.lid = k.KST < 5 && g.chance(0.8f);
  b.n = 1 + static_cast<int32_t>(g.uniform(0.0f, kKernelBatch - 0.001f));
  PairLanes& p = b.lanes;
  for (int32_t i = 0; i < b.n; ++i) {
    const float R = distance(g);
    float HL = b.lid ? g.uniform(30.0f, 3000.0f) : g.uniform(5000.0f, 9000.0f);
    if (b.lid && g.chance(0.05f)) HL = 4999.0f;
    if (!b.lid && k.KST >= 5) HL = g.uniform(30.0f, 3000.0f);
    if (!b.lid && g.chance(0.1f)) HL = 5000.0f;
    if (b.lid && g.chance(0.02f)) {
      // sigma-z about 1.6 HL: uniform mixing or the last images of the series
      const float SZ = pairSigmaZ(KernelPath::kPortable, R, k.KST);
      HL = std::min(4999.0f, SZ / 1.6f * g.uniform(0.999f, 1.001f));
    }
    p.HL[i] = HL;
    p.Y[i] = R * g.uniform(-0.195f, 0.195f);
    p.X[i] = std::sqrt(std::max(R * R - p.Y[i] * p.Y[i], 1e-6f));
    p.H[i] = g.uniform(1.0f, std::min(HL, 1200.0f));
    p.Z[i] = b.form == ZForm::kGround  ? 0.0f
             : b.form == ZForm::kBelow ? -g.uniform(0.1f, 50.0f)
                                       : g.uniform(0.5f, 0.9f * HL);
    p.U[i] = g.uniform(1.0f, 15.0f);
    p.DH[i] = g.uniform(0.0f, 400.0f);
    p.Q[i] = g.uniform(0.1f, 800.0f);
    p.RED[i] = k.valley && g.chance(0.5f) ? g.uniform(1.0f, 40.0f) : 1.0f;
    if (g.chance(0.003f)) {
      const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), 1e30f, 0.0f};
      float* fields[] = {p.X + i, p.Y + i, p.H + i, p.U + i, p.DH + i};
      *fields[static_cast<int>(g.uniform(0.0f, 4.999f))] =
          odd[static_cast<int>(g.uniform(0, 3.999f))];
    }
  }
}

// Batches over the ranges of every input, a few with a NaN, an infinity, 1e30 or 0 in one field:
// the lanes of `path` give every pair the portable path's bits.
void expectPortableBits(KernelPath path) {
  Lcg g(2024);
  auto a = std::make_unique<Batch>();
  auto v = std::make_unique<Batch>();
  int64_t pairs = 0, differ = 0;
  for (int32_t rep = 0; rep < 6000; ++rep) {
    fill(*a, g, rep);
    *v = *a;
    evaluatePairs(KernelPath::kPortable, a->k, a->form, a->lid, a->lanes, a->n);
    evaluatePairs(path, v->k, v->form, v->lid, v->lanes, v->n);
    for (int32_t i = 0; i < a->n; ++i, ++pairs) {
      const PairLanes& s = a->lanes;
      const PairLanes& w = v->lanes;
      if (sameBits(s.R[i], w.R[i]) && sameBits(s.SZ[i], w.SZ[i]) && sameBits(s.CHI[i], w.CHI[i]) &&
          sameBits(s.C[i], w.C[i])) {
        continue;
      }
      if (++differ <= 5) {
        ADD_FAILURE() << "class " << a->k.KST << " HL " << a->lanes.HL[i] << " form "
                      << static_cast<int>(a->form) << " pair " << i << ": C " << s.C[i] << " / "
                      << w.C[i] << ", SZ " << s.SZ[i] << " / " << w.SZ[i];
      }
    }
  }
  EXPECT_EQ(differ, 0) << "of " << pairs << " pairs";
  EXPECT_GT(pairs, 700000);
}

TEST(PairKernel, EightLanesGiveThePortableBits) {
  if (!kernelPathRuns(KernelPath::kAvx2)) GTEST_SKIP() << "this processor lacks AVX2 or FMA";
  expectPortableBits(KernelPath::kAvx2);
}

TEST(PairKernel, SixteenLanesGiveThePortableBits) {
  if (!kernelPathRuns(KernelPath::kAvx512)) GTEST_SKIP() << "this processor lacks AVX-512F";
  expectPortableBits(KernelPath::kAvx512);
}

TEST(PairKernel, APairAloneGetsItsBitsInABatch) {
  Lcg g(7);
  auto b = std::make_unique<Batch>();
  for (KernelPath path : {KernelPath::kPortable, KernelPath::kAvx2, KernelPath::kAvx512}) {
    if (!kernelPathRuns(path)) continue;
    for (int32_t rep = 0; rep < 300; ++rep) {
      fill(*b, g, rep);
      const PairLanes in = b->lanes;
      evaluatePairs(path, b->k, b->form, b->lid, b->lanes, b->n);
      for (int32_t i = 0; i < b->n; ++i) {
        KernelSettings k = b->k;
        k.HL = in.HL[i];
        if (pairZForm(k, in.Z[i]) != b->form) continue;
        float R = 0, SZ = 0;
        const float CHI =
            pairChi(path, k, in.X[i], in.Y[i], in.H[i], in.Z[i], in.U[i], in.DH[i], R, SZ);
        const float C = pairDecayed(path, k, CHI, R, in.U[i], in.Q[i], in.RED[i]);
        ASSERT_TRUE(sameBits(CHI, b->lanes.CHI[i]) && sameBits(C, b->lanes.C[i]) &&
                    sameBits(R, b->lanes.R[i]) && sameBits(SZ, b->lanes.SZ[i]))
            << kernelPathName(path) << " class " << b->k.KST << " pair " << i;
      }
    }
  }
}

TEST(PairKernel, ReceptorFormsFollowTheFormulasComparisons) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int32_t KST;
    float HL;
    float Z;
    ZForm form;
  };
  const Case cases[] = {
      {4, 800, -1, ZForm::kBelow},   {4, 800, 0, ZForm::kGround},  {4, 800, 2, ZForm::kAbove},
      {6, 800, 0, ZForm::kGround},   {6, 800, 2, ZForm::kAbove},   {3, 5000, 0, ZForm::kGround},
      {4, 800, nan, ZForm::kGround}, {5, 800, nan, ZForm::kAbove}, {3, 5000, nan, ZForm::kAbove},
  };
  for (const Case& c : cases) {
    KernelSettings k;
    k.KST = c.KST;
    k.HL = c.HL;
    EXPECT_EQ(pairZForm(k, c.Z), c.form) << c.KST << " " << c.HL << " " << c.Z;
  }
}

TEST(PairKernel, NoDecayLeavesTheEmissionTimesChi) {
  KernelSettings k;
  k.DECAY = 0;
  const float CHI = 3.25e-7f, Q = 123.5f;
  EXPECT_EQ(pairDecayed(KernelPath::kPortable, k, CHI, 4.0f, 3.0f, Q, 1.0f), Q * CHI);
  k.valley = true;
  EXPECT_EQ(pairDecayed(KernelPath::kPortable, k, CHI, 4.0f, 3.0f, Q, 2.0f),
            Q * (CHI * 0.25f / 2.0f));
  // 693 / 4 h over 2 h of travel (R / U = 7.2 km / 1 m/s): e^-0.3465, 0.70714 of the mass left.
  k.valley = false;
  k.DECAY = 693.0f / 14400.0f;
  EXPECT_NEAR(pairDecayed(KernelPath::kPortable, k, 1.0f, 7.2f, 1.0f, 1.0f, 1.0f),
              std::exp(-0.3465), 1e-6);
}

float floatOf(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Every 97th float of the ranges the kernel meets, against double arithmetic rounded to float.
TEST(PairKernel, ExponentialsAndPowersAreCorrectlyRounded) {
  using L = pairmath::ScalarLanes;
  constexpr uint32_t kStride = 97;
  int64_t n = 0, off = 0;
  for (uint32_t u = bitsOf(1e-8f); u < bitsOf(60.0f); u += kStride, ++n) {
    const float a = floatOf(u);
    if (!sameBits(pairmath::expF<L>(-a), static_cast<float>(std::exp(-static_cast<double>(a)))))
      ++off;
    if (!sameBits(pairmath::expF<L>(a / 4), static_cast<float>(std::exp(a / 4.0)))) ++off;
  }
  EXPECT_EQ(off, 0) << "of " << 2 * n << " exponentials";
  n = off = 0;
  for (uint32_t u = bitsOf(0.001f); u < bitsOf(100.0f); u += kStride) {
    const float x = floatOf(u);
    for (float b : {2.1166f, 0.9447f, 0.21716f, 0.666667f}) {
      const float ref =
          static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(b)));
      if (!sameBits(pairmath::powPositiveF<L>(x, b), ref)) ++off;
      ++n;
    }
  }
  EXPECT_EQ(off, 0) << "of " << n << " powers";
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(pairmath::expF<L>(0.0f), 1.0f);
  EXPECT_EQ(pairmath::expF<L>(-200.0f), 0.0f);
  EXPECT_EQ(pairmath::expF<L>(100.0f), inf);
  EXPECT_EQ(pairmath::expF<L>(-inf), 0.0f);
  EXPECT_TRUE(std::isnan(pairmath::expF<L>(std::nanf(""))));
  EXPECT_EQ(pairmath::powPositiveF<L>(0.0f, 0.5f), 0.0f);
  EXPECT_EQ(pairmath::powPositiveF<L>(inf, 0.5f), inf);
  EXPECT_TRUE(std::isnan(pairmath::powPositiveF<L>(-1.0f, 0.5f)));
  EXPECT_EQ(pairmath::powPositiveF<L>(1e-40f, 1.0f), 1e-40f);  // a subnormal argument
}

}  // namespace
}  // namespace kv
