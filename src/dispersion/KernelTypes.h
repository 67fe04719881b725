#pragma once
// What the pair kernel takes and gives, shared by its dispatcher (PairKernel.h), its arithmetic
// (PairKernelMath.h), the files compiled for the wider instruction sets and the pair loop.
#include <cstdint>

namespace kv {

// How the receptor height enters the formulas. Below the ground nothing arrives (but under
// uniform mixing); at the ground the formulas are written out with Z = 0; above it the general
// form. A height that is not a number takes the general form without a lid and the ground form
// under one, as the comparisons of the formulas fall.
enum class ZForm : int32_t { kBelow = 0, kGround = 1, kAbove = 2 };

// What the pairs of one call share: the hour's class and lid, the options, the decay.
struct KernelSettings {
  int32_t KST = 0;    // stability class, 1 (A) to 6 (F)
  float HL = 0;       // mixing height (m)
  int32_t IOPT4 = 0;  // buoyancy-induced spread when not 0
  float DECAY = 0;    // 693 / half-life (s), or 0
  bool valley = false;
};

// Classes A to D under a mixing height HL below 5000 m are reflected at the lid. Inline for the
// pair loop, and used only by files compiled for every processor.
inline bool pairHasLid(int32_t KST, float HL) {
  return !(KST >= 5 || HL >= 5000.0f);
}

// The form of receptor height Z under the class and lid of the settings.
inline ZForm pairZForm(const KernelSettings& k, float Z) {
  if (Z < 0.0f) return ZForm::kBelow;
  if (pairHasLid(k.KST, k.HL)) return Z > 0.0f ? ZForm::kAbove : ZForm::kGround;
  return Z == 0.0f ? ZForm::kGround : ZForm::kAbove;
}

// Pairs of one ZForm, one per index, as structure of arrays. In: the downwind and crosswind
// distances X, Y (km; inside the sector, X >= 0.001), the plume and receptor heights H, Z (m),
// the mixing height HL (m), the wind at stack top U (m/s), the rise DH (m) of the
// buoyancy-induced spread, the emission rate Q (g/s) and the valley reduction RED. Out: the
// radial distance R (km), SZ (m), the concentration per unit emission CHI (s/m3) and the pair's
// concentration C (g/m3).
constexpr int32_t kKernelBatch = 256;
struct PairLanes {
  alignas(32) float X[kKernelBatch];
  alignas(32) float Y[kKernelBatch];
  alignas(32) float H[kKernelBatch];
  alignas(32) float Z[kKernelBatch];
  alignas(32) float HL[kKernelBatch];
  alignas(32) float U[kKernelBatch];
  alignas(32) float DH[kKernelBatch];
  alignas(32) float Q[kKernelBatch];
  alignas(32) float RED[kKernelBatch];
  alignas(32) float R[kKernelBatch];
  alignas(32) float SZ[kKernelBatch];
  alignas(32) float CHI[kKernelBatch];
  alignas(32) float C[kKernelBatch];
};

}  // namespace kv
