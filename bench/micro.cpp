// Micro-benchmarks of the hot operations: the sector kernel, sigma-z, the plume rise and one
// report line of ten concentrations. The inputs are spread over the ranges the capacity case
// meets, so that branch prediction sees a realistic mix rather than one repeated case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "dispersion/PairKernel.h"
#include "dispersion/PairState.h"
#include "dispersion/PlumeRise.h"
#include "dispersion/SectorChi.h"
#include "dispersion/SigmaZ.h"
#include "records/PrintFile.h"
#include "records/RecordLayout.h"
#include "run/MetState.h"
#include "run/RunConfig.h"
#include "run/SourceTable.h"
#include "support/PrivateDevice.h"

namespace {

// A small linear congruential generator: the same inputs on every machine and every run.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : s_(seed) {}
  float uniform(float lo, float hi) {
    s_ = s_ * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(s_ >> 8) * (1.0f / 16777216.0f);
  }
  int32_t classOf() { return 1 + static_cast<int32_t>(uniform(0.0f, 5.999f)); }

 private:
  uint32_t s_;
};

constexpr size_t kInputs = 4096;  // a power of two, so that the index wraps with a mask

// Pairs that pass every early rejection and reach sigma-z and the exponentials: inside the
// sector, downwind, a mix of classes, lids and receptor heights.
std::vector<kv::PairState> inSectorPairs() {
  Lcg g(17);
  std::vector<kv::PairState> v(kInputs);
  for (kv::PairState& p : v) {
    p.KST = g.classOf();
    p.X = g.uniform(0.2f, 25.0f);
    p.Y = g.uniform(-0.19f, 0.19f) * p.X;
    p.U = g.uniform(1.0f, 12.0f);
    p.H = g.uniform(30.0f, 600.0f);
    p.HL = g.uniform(1.0f, 2.0f) * p.H;  // the plume under the lid
    if (g.uniform(0.0f, 1.0f) < 0.2f) p.HL = 5000.0f;
    p.Z = g.uniform(0.0f, 1.0f) < 0.7f ? 0.0f : g.uniform(1.0f, 20.0f);
    p.DH = g.uniform(10.0f, 300.0f);
  }
  return v;
}

// Pairs that the sector test rejects: downwind, but outside the 22.5-degree sector.
std::vector<kv::PairState> outOfSectorPairs() {
  std::vector<kv::PairState> v = inSectorPairs();
  Lcg g(23);
  for (kv::PairState& p : v) p.Y = p.X * g.uniform(0.21f, 3.0f) * (g.uniform(0, 1) < 0.5f ? -1 : 1);
  return v;
}

void BM_sectorChi_inSector(benchmark::State& state) {
  const std::vector<kv::PairState> in = inSectorPairs();
  size_t i = 0;
  for (auto _ : state) {
    kv::PairState p = in[i++ & (kInputs - 1)];
    benchmark::DoNotOptimize(kv::sectorChi(p, 1));
    benchmark::DoNotOptimize(p.CHI);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_sectorChi_inSector);

void BM_sectorChi_outOfSector(benchmark::State& state) {
  const std::vector<kv::PairState> in = outOfSectorPairs();
  size_t i = 0;
  for (auto _ : state) {
    kv::PairState p = in[i++ & (kInputs - 1)];
    benchmark::DoNotOptimize(kv::sectorChi(p, 1));
    benchmark::DoNotOptimize(p.CHI);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_sectorChi_outOfSector);

// The same in-sector pairs through the pair kernel, a batch at a time, grouped as the hourly loop
// groups them (the hour's class and lid, the receptor form): nanoseconds per pair.
void pairKernel(benchmark::State& state, kv::KernelPath path) {
  const std::vector<kv::PairState> in = inSectorPairs();
  auto lanes = std::make_unique<kv::PairLanes>();
  // Sixteen hours of one class and lid each, with the receptor at the ground or above it.
  struct Group {
    kv::KernelSettings k;
    kv::ZForm form;
    size_t first;
  };
  std::vector<Group> groups;
  for (size_t g = 0; g < 16; ++g) {
    kv::KernelSettings k;
    const kv::PairState& p = in[g * kv::kKernelBatch];
    k.KST = p.KST;
    k.HL = p.HL;
    k.IOPT4 = 1;
    k.DECAY = 0.048125f;
    groups.push_back(
        {k, g % 3 == 0 ? kv::ZForm::kAbove : kv::ZForm::kGround, g * kv::kKernelBatch});
  }
  size_t round = 0;
  for (auto _ : state) {
    const Group& g = groups[round++ & 15];
    for (int32_t i = 0; i < kv::kKernelBatch; ++i) {
      const kv::PairState& p = in[(g.first + static_cast<size_t>(i)) & (kInputs - 1)];
      lanes->X[i] = p.X, lanes->Y[i] = p.Y, lanes->H[i] = std::min(p.H, g.k.HL);
      lanes->Z[i] = g.form == kv::ZForm::kGround ? 0.0f : 1.0f + p.Z;
      lanes->HL[i] = g.k.HL;
      lanes->U[i] = p.U, lanes->DH[i] = p.DH, lanes->Q[i] = 1.0f, lanes->RED[i] = 1.0f;
    }
    kv::evaluatePairs(path, g.k, g.form, kv::pairHasLid(g.k.KST, g.k.HL), *lanes, kv::kKernelBatch);
    benchmark::DoNotOptimize(lanes->C[0]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kv::kKernelBatch);
}

void BM_pairKernel_portable(benchmark::State& state) {
  pairKernel(state, kv::KernelPath::kPortable);
}
BENCHMARK(BM_pairKernel_portable);

void BM_pairKernel_avx2(benchmark::State& state) {
  if (!kv::kernelPathRuns(kv::KernelPath::kAvx2)) {
    state.SkipWithError("no AVX2 and FMA");
    return;
  }
  pairKernel(state, kv::KernelPath::kAvx2);
}
BENCHMARK(BM_pairKernel_avx2);

void BM_pairKernel_avx512(benchmark::State& state) {
  if (!kv::kernelPathRuns(kv::KernelPath::kAvx512)) {
    state.SkipWithError("no AVX-512F");
    return;
  }
  pairKernel(state, kv::KernelPath::kAvx512);
}
BENCHMARK(BM_pairKernel_avx512);

// The C library's float exponential and power, as the kernel used them before.
void BM_libmExpf(benchmark::State& state) {
  Lcg g(9);
  std::vector<float> a(kInputs);
  for (float& v : a) v = -g.uniform(0.0f, 50.0f);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::exp(a[i++ & (kInputs - 1)]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_libmExpf);

void BM_libmPowf(benchmark::State& state) {
  Lcg g(9);
  std::vector<float> x(kInputs), b(kInputs);
  for (size_t k = 0; k < kInputs; ++k) x[k] = g.uniform(0.05f, 40.0f), b[k] = g.uniform(0.2f, 2.1f);
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ & (kInputs - 1);
    benchmark::DoNotOptimize(std::pow(x[k], b[k]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_libmPowf);

void BM_sigmaZ(benchmark::State& state) {
  Lcg g(5);
  std::vector<float> X(kInputs);
  std::vector<int32_t> K(kInputs);
  for (size_t k = 0; k < kInputs; ++k) {
    // log-spaced distances from 50 m to 40 km cover every row of every class
    X[k] = 0.05f * std::pow(800.0f, g.uniform(0.0f, 1.0f));
    K[k] = g.classOf();
  }
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ & (kInputs - 1);
    benchmark::DoNotOptimize(kv::sigmaZ(X[k], K[k]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_sigmaZ);

void BM_plumeRise(benchmark::State& state) {
  Lcg g(11);
  constexpr size_t kSources = 256;
  std::vector<kv::PointSource> src(kSources);
  for (kv::PointSource& s : src) {
    s.HSTACK = g.uniform(20.0f, 250.0f);
    s.DSTACK = g.uniform(0.5f, 8.0f);
    s.VEXIT = g.uniform(2.0f, 30.0f);
    s.TEXIT = g.uniform(285.0f, 520.0f);  // a few below the air: the momentum branch
    s.QSO2 = g.uniform(1.0f, 500.0f);
    s.QCARD = s.QSO2;
    s.FPRIME = s.VEXIT * s.DSTACK * s.DSTACK * 2.45153f;
  }
  std::vector<kv::HourMet> hours(64);
  for (kv::HourMet& h : hours) {
    h.KST = g.classOf();
    h.UA = g.uniform(1.0f, 12.0f);
    h.TA = g.uniform(260.0f, 305.0f);
    h.HL = g.uniform(100.0f, 2500.0f);
  }
  kv::RunConfig config;
  config.ZA = 10.0f;
  const float pexp[6] = {0.10f, 0.15f, 0.20f, 0.25f, 0.30f, 0.30f};
  for (int k = 1; k <= 6; ++k) config.PEXP(k) = pexp[k - 1];
  config.IPOL = 3;
  // The stack's terms are made once per source for the run, as the hourly loop does.
  std::vector<kv::StackRiseTerms> terms;
  for (const kv::PointSource& s : src) terms.push_back(kv::stackRiseTerms(s, config));
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i & (kSources - 1);
    const kv::PointSource& s = src[k];
    const kv::HourMet& h = hours[(i >> 8) & 63];
    ++i;
    benchmark::DoNotOptimize(kv::plumeRise(s, terms[k], s.QSO2, h, config));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_plumeRise);

// A record sink that only counts what it receives.
class DiscardSink : public kv::RecordSink {
 public:
  void record(std::string_view text) override { bytes += text.size(); }
  size_t bytes = 0;
};

// Ten concentrations of a summary row (g/m3, printed in micrograms by the scale factor).
std::array<float, 10> rowValues(Lcg& g) {
  std::array<float, 10> v{};
  for (float& c : v) c = g.uniform(0.0f, 1.0f) < 0.3f ? 0.0f : g.uniform(0.0f, 4.0e-4f);
  return v;
}

void BM_reportLine(benchmark::State& state) {
  static const kv::RecordLayout L("(1X,I3,2A1,6P,10F10.3)");
  Lcg g(3);
  std::array<std::array<float, 10>, 64> rows{};
  for (auto& r : rows) r = rowValues(g);
  DiscardSink sink;
  int32_t n = 0;
  for (auto _ : state) {
    const auto& r = rows[static_cast<size_t>(n) & 63];
    L.write(sink, {++n % 180 + 1, kv::OutItem::texts(std::string_view(" C"), 1),
                   std::span<const float>(r)});
  }
  benchmark::DoNotOptimize(sink.bytes);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(sink.bytes));
}
BENCHMARK(BM_reportLine);

// The same line through the print file to a null device of the benchmark's own: carriage
// control, trailing-blank removal, line ends and the buffered write.
void BM_reportLinePrintFile(benchmark::State& state) {
  static const kv::RecordLayout L("(1X,I3,2A1,6P,10F10.3)");
  std::FILE* nullDevice = nullptr;
  try {
    nullDevice = kvtest::openNullStream("wb");
  } catch (const std::system_error& e) {
    state.SkipWithError(e.what());
    return;
  }
  Lcg g(3);
  std::array<std::array<float, 10>, 64> rows{};
  for (auto& r : rows) r = rowValues(g);
  size_t bytes = 0;
  {
    kv::PrintFile print(nullDevice);
    int32_t n = 0;
    for (auto _ : state) {
      const auto& r = rows[static_cast<size_t>(n) & 63];
      print.write(L, {++n % 180 + 1, kv::OutItem::texts(std::string_view(" C"), 1),
                      std::span<const float>(r)});
    }
    bytes = static_cast<size_t>(state.iterations()) *
            L.format({1, kv::OutItem::texts(" C", 1), std::span<const float>(rows[0])}).size();
    print.finish();
  }
  std::fclose(nullDevice);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_reportLinePrintFile);

}  // namespace

BENCHMARK_MAIN();
