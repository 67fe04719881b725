// Exponentials and powers eight at a time (compiled with -mavx2 -mfma): the kernel's own,
// evaluated in double and rounded once, against SLEEF's deterministic ones when the SLEEF
// development package is there (cinz: no FMA, the same on every vector extension; finz: with
// FMA). Nanoseconds per value; skipped on a processor without AVX2 and FMA.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "dispersion/PairKernelAvx2Lanes.h"
#include "dispersion/PairKernelMath.h"
#if defined(KV_BENCH_SLEEF)
#include <sleef.h>
#endif

namespace {

using Lanes = kv::pairmath::Avx2Lanes;
constexpr size_t kValues = 4096;

struct Inputs {
  alignas(32) float a[kValues];  // exponents in [-50, 0], as the Gaussian terms take them
  alignas(32) float x[kValues];  // distances in [0.05, 40] km, as sigma-z takes them
  alignas(32) float b[kValues];  // sigma-z exponents
  Inputs() {
    uint32_t s = 41;
    auto u = [&] {
      s = s * 1664525u + 1013904223u;
      return static_cast<float>(s >> 8) * (1.0f / 16777216.0f);
    };
    for (size_t i = 0; i < kValues; ++i) a[i] = -50.0f * u(), x[i] = 0.05f + 40.0f * u();
    for (size_t i = 0; i < kValues; ++i) b[i] = 0.2f + 1.9f * u();
  }
};

bool haveAvx2(benchmark::State& state) {
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return true;
  state.SkipWithError("no AVX2 and FMA");
  return false;
}

template <class Fn>
void eightAtATime(benchmark::State& state, Fn fn) {
  if (!haveAvx2(state)) return;
  static const Inputs in;
  alignas(32) float out[8];
  size_t i = 0;
  for (auto _ : state) {
    fn(in, i, out);
    benchmark::DoNotOptimize(out[0]);
    i = (i + 8) & (kValues - 1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 8);
}

void BM_ownExp8(benchmark::State& state) {
  eightAtATime(state, [](const Inputs& in, size_t i, float* out) {
    Lanes::store(out, kv::pairmath::expF<Lanes>(Lanes::load(in.a + i)));
  });
}
BENCHMARK(BM_ownExp8);

void BM_ownPow8(benchmark::State& state) {
  eightAtATime(state, [](const Inputs& in, size_t i, float* out) {
    Lanes::store(out,
                 kv::pairmath::powPositiveF<Lanes>(Lanes::load(in.x + i), Lanes::load(in.b + i)));
  });
}
BENCHMARK(BM_ownPow8);

#if defined(KV_BENCH_SLEEF)
void BM_sleefCinzExp8(benchmark::State& state) {
  eightAtATime(state, [](const Inputs& in, size_t i, float* out) {
    _mm256_store_ps(out, Sleef_cinz_expf8_u10avx(_mm256_load_ps(in.a + i)));
  });
}
BENCHMARK(BM_sleefCinzExp8);

void BM_sleefCinzPow8(benchmark::State& state) {
  eightAtATime(state, [](const Inputs& in, size_t i, float* out) {
    _mm256_store_ps(out,
                    Sleef_cinz_powf8_u10avx(_mm256_load_ps(in.x + i), _mm256_load_ps(in.b + i)));
  });
}
BENCHMARK(BM_sleefCinzPow8);

void BM_sleefFinzExp8(benchmark::State& state) {
  eightAtATime(state, [](const Inputs& in, size_t i, float* out) {
    _mm256_store_ps(out, Sleef_finz_expf8_u10avx2(_mm256_load_ps(in.a + i)));
  });
}
BENCHMARK(BM_sleefFinzExp8);

void BM_sleefFinzPow8(benchmark::State& state) {
  eightAtATime(state, [](const Inputs& in, size_t i, float* out) {
    _mm256_store_ps(out,
                    Sleef_finz_powf8_u10avx2(_mm256_load_ps(in.x + i), _mm256_load_ps(in.b + i)));
  });
}
BENCHMARK(BM_sleefFinzPow8);
#endif

}  // namespace
