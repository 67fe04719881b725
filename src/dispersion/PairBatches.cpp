#include "dispersion/PairBatches.h"

#include <algorithm>

#include "dispersion/PairKernel.h"
#include "dispersion/SectorChi.h"

namespace kv {

void PairBatches::startHour(const KernelSettings& k, bool terrain) {
  k_ = k;
  std::fill(waiting_, waiting_ + kGroups, 0);
  deferring_ = terrain;
  deferredCount_ = 0;
  evaluationCount_ = 0;
}

// Evaluates the waiting pairs of one batch and puts their results in place.
void PairBatches::evaluateWaiting(int32_t batch, HourPairs& out) {
  const int32_t n = waiting_[batch];
  if (n == 0) return;
  PairLanes& lanes = lanes_[batch];
  evaluatePairs(bestKernelPath(), k_, static_cast<ZForm>(batch / 2), (batch & 1) != 0, lanes, n);
  for (int32_t i = 0; i < n; ++i) {
    const size_t q = static_cast<size_t>(place_[batch][i]);
    if (deferring_) {
      evaluations_[q] = {lanes.CHI[i], lanes.R[i], lanes.SZ[i]};
    } else if (lanes.CHI[i] == 0.0f) {
      // A pair whose CHI is 0 has nothing to decay and nothing to add.
      out.source[q] = -1;
    } else {
      out.C[q] = lanes.C[i];
    }
  }
  waiting_[batch] = 0;
}

// The terrain treatments in two passes over the same pairs: the first makes the early
// rejections and their messages as sectorChi does and gathers the evaluations into the
// batches; once those are evaluated, the second gives each treatment its results in the same
// order, and the treatment combines them as it would have combined sectorChi's.
class GatherEvaluations : public SectorKernel {
 public:
  GatherEvaluations(PairBatches& b, HourPairs& out) : b_(b), out_(out) {}
  bool evaluate(PairState& p, bool) override {
    const SectorScreen screen = sectorScreen(p);
    p.CHI = 0;
    if (screen != SectorScreen::kEvaluate) return screen == SectorScreen::kUnreliable;
    b_.add(p, 1.0f, 1.0f, b_.evaluationCount_++, out_);
    return false;
  }

 private:
  PairBatches& b_;
  HourPairs& out_;
};

class GiveEvaluations : public SectorKernel {
 public:
  explicit GiveEvaluations(const PairBatches& b) : b_(b) {}
  bool evaluate(PairState& p, bool) override {
    const SectorScreen screen = sectorScreen(p);
    if (screen != SectorScreen::kEvaluate) {
      p.CHI = 0;
      return screen == SectorScreen::kUnreliable;
    }
    const PairBatches::Evaluation& e = b_.evaluations_[next_++];
    p.CHI = e.CHI;
    p.R = e.R;
    p.SZ = e.SZ;
    return false;
  }

 private:
  const PairBatches& b_;
  int32_t next_ = 0;
};

int32_t PairBatches::addTerrainPair(const PairState& p, float Q, int32_t place, int32_t KCASE,
                                    const TerrainSettings& t, HourPairs& out) {
  deferred_[deferredCount_++] = {p, Q, place};
  GatherEvaluations gather(*this, out);
  PairState q = p;
  const int32_t messages = complexTerrainChi(q, KCASE, t, gather);
  if (deferredCount_ == kDeferredPairs) finishDeferred(KCASE, t, out);
  return messages;
}

// Evaluates the gathered evaluations and finishes the waiting pairs of the terrain treatments:
// the combination of their results, the decay, the concentration in its place.
void PairBatches::finishDeferred(int32_t KCASE, const TerrainSettings& t, HourPairs& out) {
  for (int32_t b = 0; b < kGroups; ++b) evaluateWaiting(b, out);
  GiveEvaluations give(*this);
  for (int32_t d = 0; d < deferredCount_; ++d) {
    const DeferredPair& pair = deferred_[d];
    PairState p = pair.p;
    complexTerrainChi(p, KCASE, t, give);  // its messages were counted when gathering
    const size_t q = static_cast<size_t>(pair.place);
    if (p.CHI == 0.0f) {
      out.source[q] = -1;
    } else {
      out.C[q] = pairDecayed(bestKernelPath(), k_, p.CHI, p.R, p.U, pair.Q, 1.0f);
    }
  }
  deferredCount_ = 0;
  evaluationCount_ = 0;
}

void PairBatches::finish(int32_t KCASE, const TerrainSettings& t, HourPairs& out) {
  if (deferring_) {
    finishDeferred(KCASE, t, out);
  } else {
    for (int32_t b = 0; b < kGroups; ++b) evaluateWaiting(b, out);
  }
}

}  // namespace kv
