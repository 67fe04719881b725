#pragma once
// The pairs of an hour that wait for the kernel, one batch per receptor form and lid, with the
// place of each among the hour's pairs (or, for the terrain treatments, among their
// evaluations); a batch is evaluated when it is full and at the end of the hour, and its results
// go to their places, so the order of the pairs is never changed.
#include <cstdint>
#include <vector>

#include "dispersion/ComplexTerrain.h"
#include "dispersion/KernelTypes.h"
#include "dispersion/PairState.h"
#include "records/Buffer.h"

namespace kv {

// The hour's pairs that reached the concentration formulas, in receptor and source order: the
// source index (source number - 1, or -1 for a pair that gets nothing) and its concentration C.
struct HourPairs {
  Buffer<int16_t> source;
  Buffer<float> C;
};

class PairBatches {
 public:
  // The hour's kernel settings; `terrain` when the pairs are those of the terrain treatments.
  void startHour(const KernelSettings& k, bool terrain);

  // A pair that passed the kernel's early rejections, the pair `place` of the hour (whose source
  // the caller has entered in `out`): into the batch of its form and lid, with its emission rate
  // Q and valley reduction RED.
  void add(const PairState& p, float Q, float RED, int32_t place, HourPairs& out) {
    addTo(batchOf(k_, p.Z, p.HL), p, Q, RED, place, out);
  }
  // The batch of a pair with receptor height Z under the lid HL, in the hour's settings k.
  static int32_t batchOf(const KernelSettings& k, float Z, float HL) {
    KernelSettings lid = k;
    lid.HL = HL;
    return 2 * static_cast<int32_t>(pairZForm(lid, Z)) + (pairHasLid(k.KST, HL) ? 1 : 0);
  }
  // The same into batch b, which is batchOf the pair's.
  void addTo(int32_t b, const PairState& p, float Q, float RED, int32_t place, HourPairs& out) {
    addIf(1, b, p, Q, RED, place, out);
  }
  // The pair is written into the next lane of batch b and taken only when `keep` is 1 (else 0),
  // so that the caller need not branch on it; returns `keep`.
  int32_t addIf(int32_t keep, int32_t b, const PairState& p, float Q, float RED, int32_t place,
                HourPairs& out) {
    PairLanes& lanes = lanes_[b];
    const int32_t i = waiting_[b];
    lanes.X[i] = p.X, lanes.Y[i] = p.Y, lanes.H[i] = p.H, lanes.Z[i] = p.Z, lanes.HL[i] = p.HL;
    lanes.U[i] = p.U, lanes.DH[i] = p.DH, lanes.Q[i] = Q, lanes.RED[i] = RED;
    place_[b][i] = place;
    waiting_[b] = i + keep;
    if (waiting_[b] == kKernelBatch) evaluateWaiting(b, out);
    return keep;
  }

  // A pair of the terrain treatment KCASE, the pair `place` of the hour (its source entered in
  // `out` as for add): the early rejections
  // and their messages now, as sectorChi makes them, its evaluations gathered into the batches.
  // Returns the number of messages.
  int32_t addTerrainPair(const PairState& p, float Q, int32_t place, int32_t KCASE,
                         const TerrainSettings& t, HourPairs& out);

  // Evaluates what waits and puts every result in its place; the terrain treatments combine
  // their evaluations as they would have combined sectorChi's.
  void finish(int32_t KCASE, const TerrainSettings& t, HourPairs& out);

 private:
  friend class GatherEvaluations;
  friend class GiveEvaluations;
  // A pair of the terrain treatments waiting for its evaluations.
  struct DeferredPair {
    PairState p;
    float Q;
    int32_t place;
  };
  // The result of one kernel evaluation of a terrain treatment.
  struct Evaluation {
    float CHI, R, SZ;
  };
  static constexpr int32_t kDeferredPairs = 256;  // each makes at most two evaluations
  static constexpr int32_t kGroups = 6;           // batch 2 x form + lid

  KernelSettings k_;
  PairLanes lanes_[kGroups];
  int32_t place_[kGroups][kKernelBatch];
  int32_t waiting_[kGroups];
  bool deferring_ = false;  // the places are those of evaluations of the terrain treatments
  DeferredPair deferred_[kDeferredPairs];
  int32_t deferredCount_ = 0;
  Evaluation evaluations_[2 * kDeferredPairs];
  int32_t evaluationCount_ = 0;

  void evaluateWaiting(int32_t batch, HourPairs& out);
  void finishDeferred(int32_t KCASE, const TerrainSettings& t, HourPairs& out);
};

}  // namespace kv
