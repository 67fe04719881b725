#include "dispersion/HourlyConcentrations.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dispersion/ComplexTerrain.h"
#include "dispersion/PairKernel.h"
#include "dispersion/PairState.h"
#include "dispersion/PlumeRise.h"
#include "dispersion/SectorChi.h"
#include "dispersion/SectorGeometry.h"

namespace kv {

namespace {

// Valley mode with terrain adjustment (m): a plume lower than kValleyUnadjusted is not adjusted,
// an adjusted plume is kept at least kValleyFloor up, and one that the terrain buries is weakened
// by kValleyBurial / (H + kValleyBurial) until it lies kValleyBurial deep.
constexpr float kValleyUnadjusted = 10.0001f;
constexpr float kValleyFloor = 10.0f;
constexpr float kValleyBurial = 400.0f;
// The valley's 24-hour value from the one-hour value.
constexpr float kValleyDayFactor = 0.25f;

// What every pair of the hour shares, read once before the pair loop.
struct HourSettings {
  bool terrain;        // terrain adjustment of the plume height
  bool noGradual;      // no gradual plume rise
  bool initialSize;    // buoyancy-induced spread
  int32_t complex;     // complex-terrain option, 0 for flat terrain
  bool valley;         // valley screening
  bool partials;       // partial-concentration records on unit 10
  bool loadGround;     // the receptor's ground elevation is read by some treatment
  bool gradualFeedsH;  // the gradual rise lowers the plume
  bool gradualUsed;    // the gradual rise is wanted at all
  float FACT, HCONV, HTOPMN, DECAY, CTER, HL, SINT, COST;
  int32_t KST, IPOL, KCASE;
  bool calm;
};

HourSettings hourSettings(const RunConfig& cfg, const HourMet& hr, int32_t KCASE) {
  HourSettings s{};
  s.terrain = cfg.terrainAdjustment();
  s.noGradual = cfg.noGradualRise();
  s.initialSize = cfg.initialPlumeSize();
  s.complex = cfg.complexTerrain();
  s.valley = cfg.valley();
  s.partials = cfg.writePartial();
  // The terrain treatments compare the receptor's ground with the stack base, so they need it
  // even when the flat-terrain adjustment is off.
  s.loadGround = s.terrain || s.complex > 0;
  s.gradualFeedsH = !s.noGradual;
  s.gradualUsed = s.initialSize || !s.noGradual;
  s.FACT = cfg.FACT;
  s.HCONV = cfg.HCONV;
  s.HTOPMN = cfg.HTOPMN;
  s.DECAY = cfg.DECAY;
  s.CTER = hr.CTER;
  s.HL = hr.HL;
  s.SINT = hr.SINT;
  s.COST = hr.COST;
  s.KST = hr.KST;
  s.IPOL = cfg.IPOL;
  s.KCASE = KCASE;
  s.calm = hr.ICALM == 1;
  return s;
}

// The receptor's partial-concentration record, for the file writer after the hour.
void keepPartials(Run& run, int32_t J) {
  HourPartials& kept = run.results.partials;
  kept.kept(J) = true;
  std::copy_n(run.results.CPART.data(), run.sources.NPT, &kept.CPART(1, J));
}

// The flat-terrain adjustment of the plume height, with the valley rules. Returns false when
// the valley reduction leaves nothing; RED is the valley reduction divisor.
bool adjustForTerrain(const HourSettings& s, PairState& p, float& RED) {
  RED = 1.0f;
  if (!s.terrain) return true;
  // The plume comes down by the fraction (1 - CTER) of the terrain rise, and goes up by the same
  // fraction over ground lower than the stack base.
  const float DZ = p.ZGCUR - p.SELCUR;
  const float H0 = p.H;
  p.H = p.H + (s.CTER * DZ - DZ) * s.HCONV;
  if (!s.valley) return true;
  // A plume already near the ground is left where it is; an adjusted plume is kept at least
  // 10 m up, and one that the terrain buries is weakened by 400 / (H + 400) until it is 400 m
  // deep.
  if (H0 < kValleyUnadjusted) {
    p.H = H0;
    return true;
  }
  if (p.H <= 0.0f) {
    if (p.H <= -kValleyBurial) return false;
    RED = kValleyBurial / (p.H + kValleyBurial);
  }
  if (p.H < kValleyFloor) p.H = kValleyFloor;
  return true;
}

// Where each source lies from one receptor in the hour's wind: the downwind and crosswind
// distances of every source, and the sources whose pair can contribute. Formed for all sources
// at once so that the rejections run four lanes at a time; the arithmetic of each distance is
// that of a single pair.
class PairGeometry {
 public:
  void startHour(const Run& run) {
    NPT_ = run.sources.NPT;
    for (int32_t I = 1; I <= NPT_; ++I) {
      XS_[I - 1] = run.sources.src(I).XS;
      YS_[I - 1] = run.sources.src(I).YS;
      downwind_[I - 1] = 0;
    }
    // Padding lanes lie upwind so that they never count.
    for (int32_t k = NPT_; k < kPadded; ++k) XS_[k] = YS_[k] = 0.0f;
  }

  // Fills the distances from the receptor at (XR, YR) and the list of candidate sources: every
  // source not upwind (X <= 0 rejects a pair before anything else), and with `sectorFirst` only
  // those the kernel would not reject as outside the sector or nearer than 1 m.
  void forReceptor(float XR, float YR, const HourSettings& s, bool sectorFirst) {
    const float c = s.COST, sn = s.SINT, F = s.FACT;
    for (int32_t k = 0; k < NPT_; ++k) {
      const float DX = XS_[k] - XR;
      const float DY = YS_[k] - YR;
      X_[k] = downwindDistance(DX, DY, c, sn, F);
      Y_[k] = crosswindDistance(DX, DY, c, sn, F);
    }
    for (int32_t k = NPT_; k < kPadded; ++k) X_[k] = -1.0f, Y_[k] = 0.0f;
    count_ = 0;
    for (int32_t k = 0; k < NPT_; k += 4) {
      unsigned keep = laneMask(k, sectorFirst);
      while (keep != 0) {
        const int32_t b = __builtin_ctz(keep);
        candidates_[count_++] = k + b + 1;
        keep &= keep - 1;
      }
    }
  }

  // The same list from the receptor's bearing index: only the sources whose bearing lies within
  // the hour's sector and a margin, and those the index cannot place, are tested exactly, in
  // source order. The downwind marks of the other sources are not made here (see markDownwind).
  void forReceptorIndexed(float XR, float YR, const HourSettings& s, const SourceBearings& b,
                          int32_t J, double psi) {
    const std::array<uint64_t, 4> mask = b.sourcesToTest(J, psi);
    const float c = s.COST, sn = s.SINT, F = s.FACT;
    count_ = 0;
    for (uint32_t w = 0; w < 4; ++w) {
      uint64_t bits = mask[w];
      while (bits != 0) {
        const int32_t k = static_cast<int32_t>(w * 64u) + __builtin_ctzll(bits);
        bits &= bits - 1;
        const float DX = XS_[k] - XR;
        const float DY = YS_[k] - YR;
        const float X = downwindDistance(DX, DY, c, sn, F);
        const float Y = crosswindDistance(DX, DY, c, sn, F);
        X_[k] = X;
        Y_[k] = Y;
        if (!upwind(X)) downwind_[k] = 1;
        if (inSector(X, Y)) candidates_[count_++] = k + 1;
      }
    }
  }

  // Marks source I downwind when one of the receptors `evaluated` lies downwind of it this hour,
  // by the same test as the pair loop; for the sources the indexed lists did not reach.
  void markDownwind(int32_t I, const Run& run, const bool* evaluated, const HourSettings& s) {
    const int32_t k = I - 1;
    if (downwind_[k] != 0) return;
    const float c = s.COST, sn = s.SINT, F = s.FACT;
    for (int32_t J = 1; J <= run.receptors.NREC; ++J) {
      if (!evaluated[J]) continue;
      const Receptor& r = run.receptors.rec(J);
      const float DX = XS_[k] - r.XR;
      const float DY = YS_[k] - r.YR;
      if (!upwind(downwindDistance(DX, DY, c, sn, F))) {
        downwind_[k] = 1;
        return;
      }
    }
  }

  int32_t count() const { return count_; }
  int32_t candidate(int32_t q) const { return candidates_[q]; }
  float X(int32_t I) const { return X_[I - 1]; }
  float Y(int32_t I) const { return Y_[I - 1]; }
  // Whether the source had a receptor downwind in the hour so far.
  bool downwind(int32_t I) const { return downwind_[I - 1] != 0; }

 private:
  static constexpr int32_t kPadded = kMaxSources + 3;
  int32_t NPT_ = 0;
  int32_t count_ = 0;
  alignas(16) float XS_[kPadded], YS_[kPadded], X_[kPadded], Y_[kPadded];
  int32_t candidates_[kMaxSources];
  unsigned char downwind_[kPadded];

  // The pair tests of SectorGeometry.h four lanes at a time, each written as its negation so that
  // a distance that is not a number passes them as it does there.
  unsigned laneMask(int32_t k, bool sectorFirst) {
#if defined(__SSE2__)
    const __m128 X = _mm_load_ps(X_ + k);
    const __m128 absY =
        _mm_and_ps(_mm_load_ps(Y_ + k), _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    __m128 keep = _mm_cmpnle_ps(X, _mm_setzero_ps());
    const unsigned dw = static_cast<unsigned>(_mm_movemask_ps(keep));
    if (sectorFirst) {
      keep = _mm_and_ps(keep, _mm_cmpnlt_ps(X, _mm_set1_ps(kMinDistance)));
      keep = _mm_and_ps(keep, _mm_cmpngt_ps(absY, _mm_mul_ps(_mm_set1_ps(kHalfSectorTan), X)));
    }
    const unsigned m = static_cast<unsigned>(_mm_movemask_ps(keep));
#else
    unsigned dw = 0, m = 0;
    for (int32_t b = 0; b < 4; ++b) {
      const float X = X_[k + b];
      const bool down = !upwind(X);
      const bool keep = sectorFirst ? inSector(X, Y_[k + b]) : down;
      dw |= static_cast<unsigned>(down) << b;
      m |= static_cast<unsigned>(keep) << b;
    }
#endif
    for (int32_t b = 0; b < 4; ++b) downwind_[k + b] |= static_cast<unsigned char>((dw >> b) & 1u);
    return m;
  }
};

// A pair outside the sector gets nothing from the kernel, and has no other effect unless the
// kernel would report both heights above the lid: that needs classes A to D and a receptor at or
// above the lid the kernel is given. The pair loop has already refused a plume at or above the
// hour's lid, so in flat terrain the receptor height decides. The terrain treatments lift the lid
// and the receptor by the same depth, evaluate the centreline under the lifted lid, or evaluate
// under a lid of kNoLid; there the receptor may be lifted further (cases 5 and 6 hold the plume
// at ZMIN over high ground), but the plume then stays at or below kNoLid as long as the hour's
// lid and ZMIN do. When this is true such pairs are rejected before any work.
bool outsideSectorIsSilent(const HourSettings& s, float Z0, float ZMIN) {
  if (s.KST >= 5) return true;
  if (s.complex == 0) return !(Z0 >= s.HL);
  if (!(Z0 < s.HL && Z0 < kNoLid)) return false;
  if (s.KCASE != 5 && s.KCASE != 6) return true;
  return s.HL <= kNoLid && ZMIN <= kNoLid;
}

void storePlumeRise(PlumeTable& plume, int32_t I, const PlumeRiseResult& r) {
  plume.HFIN(I) = r.HFIN;
  plume.DHFIN(I) = r.DHFIN;
  plume.XFIN(I) = r.XFIN;
  plume.USTK(I) = r.USTK;
  plume.HSTK(I) = r.HSTK;
  plume.FBUOY(I) = r.FBUOY;
}

}  // namespace

// A pair of the terrain treatments waiting for its evaluations: the pair as the treatment
// takes it, its emission rate and its place among the hour's pairs.
struct DeferredPair {
  PairState p;
  float Q;
  int32_t place;
};
// The result of one kernel evaluation of a terrain treatment.
struct Evaluation {
  float CHI, R, SZ;
};
constexpr int32_t kDeferredPairs = 256;  // each makes at most two evaluations

// The pairs of the hour that wait for the kernel, one batch per receptor form and lid, with the
// place of each among the hour's pairs (or, for the terrain treatments, among their
// evaluations); a batch is evaluated when it is full and at the end of the hour, and its results
// go to their places, so the order of the pairs is never changed.
struct HourScratch {
  PairGeometry geo;
  bool evaluated[kMaxReceptors + 1];
  // The part of the two-thirds law that depends on the source and the hour alone.
  float gradualFactor[kMaxSources + 1];
  static constexpr int32_t kGroups = 6;  // batch 2 x form + lid
  PairLanes lanes[kGroups];
  int32_t place[kGroups][kKernelBatch];
  int32_t waiting[kGroups];
  bool deferring;  // the places are those of evaluations of the terrain treatments
  DeferredPair deferred[kDeferredPairs];
  int32_t deferredCount;
  Evaluation evaluations[2 * kDeferredPairs];
  int32_t evaluationCount;
};

namespace {

int32_t batchOf(ZForm form, bool lid) {
  return 2 * static_cast<int32_t>(form) + (lid ? 1 : 0);
}

// Evaluates the waiting pairs of one batch and puts their results in place.
void evaluateWaiting(HourScratch& w, const KernelSettings& k, int32_t batch,
                     HourConcentrations& out) {
  const int32_t n = w.waiting[batch];
  if (n == 0) return;
  PairLanes& lanes = w.lanes[batch];
  evaluatePairs(bestKernelPath(), k, static_cast<ZForm>(batch / 2), (batch & 1) != 0, lanes, n);
  for (int32_t i = 0; i < n; ++i) {
    const size_t q = static_cast<size_t>(w.place[batch][i]);
    if (w.deferring) {
      w.evaluations[q] = {lanes.CHI[i], lanes.R[i], lanes.SZ[i]};
    } else if (lanes.CHI[i] == 0.0f) {
      // A pair whose CHI is 0 has nothing to decay and nothing to add.
      out.source[q] = -1;
    } else {
      out.C[q] = lanes.C[i];
    }
  }
  w.waiting[batch] = 0;
}

// Puts a pair that passed the kernel's early rejections into the batch of its form and lid.
void addToBatch(HourScratch& w, const KernelSettings& k, const PairState& p, float Q, float RED,
                int32_t place, HourConcentrations& out) {
  KernelSettings lid = k;
  lid.HL = p.HL;
  const int32_t b = batchOf(pairZForm(lid, p.Z), pairHasLid(k.KST, p.HL));
  PairLanes& lanes = w.lanes[b];
  const int32_t i = w.waiting[b]++;
  lanes.X[i] = p.X, lanes.Y[i] = p.Y, lanes.H[i] = p.H, lanes.Z[i] = p.Z, lanes.HL[i] = p.HL;
  lanes.U[i] = p.U, lanes.DH[i] = p.DH, lanes.Q[i] = Q, lanes.RED[i] = RED;
  w.place[b][i] = place;
  if (w.waiting[b] == kKernelBatch) evaluateWaiting(w, k, b, out);
}

// The terrain treatments in two passes over the same pairs: the first makes the early
// rejections and their messages as sectorChi does and gathers the evaluations into the
// batches; once those are evaluated, the second gives each treatment its results in the same
// order, and the treatment combines them as it would have combined sectorChi's.
class GatherEvaluations : public SectorKernel {
 public:
  GatherEvaluations(HourScratch& w, const KernelSettings& k, HourConcentrations& out)
      : w_(w), k_(k), out_(out) {}
  bool evaluate(PairState& p, bool) override {
    const SectorScreen screen = sectorScreen(p);
    p.CHI = 0;
    if (screen != SectorScreen::kEvaluate) return screen == SectorScreen::kUnreliable;
    addToBatch(w_, k_, p, 1.0f, 1.0f, w_.evaluationCount++, out_);
    return false;
  }

 private:
  HourScratch& w_;
  const KernelSettings& k_;
  HourConcentrations& out_;
};

class GiveEvaluations : public SectorKernel {
 public:
  explicit GiveEvaluations(const HourScratch& w) : w_(w) {}
  bool evaluate(PairState& p, bool) override {
    const SectorScreen screen = sectorScreen(p);
    if (screen != SectorScreen::kEvaluate) {
      p.CHI = 0;
      return screen == SectorScreen::kUnreliable;
    }
    const Evaluation& e = w_.evaluations[next_++];
    p.CHI = e.CHI;
    p.X = e.R;
    p.SZ = e.SZ;
    return false;
  }

 private:
  const HourScratch& w_;
  int32_t next_ = 0;
};

// Evaluates the gathered evaluations and finishes the waiting pairs of the terrain treatments:
// the combination of their results, the decay, the concentration in its place.
void finishDeferred(HourScratch& w, const KernelSettings& k, const HourSettings& s,
                    const TerrainSettings& t, HourConcentrations& out) {
  for (int32_t b = 0; b < HourScratch::kGroups; ++b) evaluateWaiting(w, k, b, out);
  GiveEvaluations give(w);
  for (int32_t d = 0; d < w.deferredCount; ++d) {
    const DeferredPair& pair = w.deferred[d];
    PairState p = pair.p;
    complexTerrainChi(p, s.KCASE, t, give);  // its messages were counted when gathering
    const size_t q = static_cast<size_t>(pair.place);
    if (p.CHI == 0.0f) {
      out.source[q] = -1;
    } else {
      out.C[q] = pairDecayed(bestKernelPath(), k, p.CHI, p.X, p.U, pair.Q, 1.0f);
    }
  }
  w.deferredCount = 0;
  w.evaluationCount = 0;
}

// One downwind candidate pair of source I at the receptor whose height and ground are in p, X
// and Y its downwind and crosswind distances: the plume rise of the hour (made at the source's
// first pair), the gradual rise, then the pair's concentration, now for the terrain
// treatments, or by the kernel in a batch. Returns false when the pair adds nothing; otherwise
// the pair is the next of the hour's pairs.
bool pairConcentration(const Run& run, const HourMet& hour, const HourSettings& s,
                       const KernelSettings& k, PairState& p, int32_t I, float X, float Y,
                       HourScratch& w, HourConcentrations& out, int32_t& n) {
  const PointSource& src = run.sources.src(I);
  PlumeTable& plume = out.plume;
  p.SELCUR = src.SELEV;
  p.X = X;
  p.Y = Y;

  const float Q = src.Q(s.IPOL);
  p.H = plume.HFIN(I);
  if (p.H == 0.0f) {
    const PlumeRiseResult r = plumeRise(src, Q, hour, run.config);
    storePlumeRise(plume, I, r);
    out.risen[static_cast<size_t>(I - 1)] = 1;
    w.gradualFactor[I] = gradualRiseFactor(r.FBUOY);
    p.H = r.HFIN;
  }
  p.DH = plume.DHFIN(I);

  if (plume.XFIN(I) > X && s.gradualUsed) {
    p.DH = gradualRiseFromFactor(w.gradualFactor[I], plume.USTK(I), plume.DHFIN(I), X);
    if (s.gradualFeedsH) p.H = plume.HSTK(I) + p.DH;
  }
  p.U = plume.USTK(I);

  if (s.KST <= 4 && p.H >= s.HL) return false;
  const size_t q = static_cast<size_t>(n);
  if (s.complex > 0) {
    const TerrainSettings t{s.CTER, run.config.ZMIN, s.HCONV, s.initialSize};
    w.deferred[w.deferredCount++] = {p, Q, n};
    GatherEvaluations gather(w, k, out);
    out.unreliable += complexTerrainChi(p, s.KCASE, t, gather);
    out.source[q] = static_cast<int16_t>(I - 1);
    ++n;
    if (w.deferredCount == kDeferredPairs) finishDeferred(w, k, s, t, out);
    return true;
  }
  float RED = 1.0f;
  if (!adjustForTerrain(s, p, RED)) return false;
  const SectorScreen screen = sectorScreen(p);
  if (screen == SectorScreen::kUnreliable) ++out.unreliable;
  if (screen != SectorScreen::kEvaluate) return false;
  out.source[q] = static_cast<int16_t>(I - 1);
  addToBatch(w, k, p, Q, RED, n++, out);
  return true;
}

void reportUnreliable(Run& run, int32_t times) {
  static const RecordLayout kBothAbove(
      "('O','BOTH H AND Z ARE ABOVE THE MIXING HEIGHT SO A RELIABLE COMPUTATION CAN NOT BE "
      "MADE.')");
  for (int32_t k = 0; k < times; ++k) run.units.print.write(kBothAbove, {});
}

}  // namespace

DispersionWork::DispersionWork() = default;
DispersionWork::~DispersionWork() = default;

void DispersionWork::prepare(const Run& run, int32_t threads, int32_t hours) {
  if (!bearings.built) buildSourceBearings(bearings, run);
  scratch_.clear();
  for (int32_t t = 0; t < threads; ++t) scratch_.push_back(std::make_unique<HourScratch>());
  hours_.clear();
  hours_.resize(static_cast<size_t>(hours));
  const size_t pairs =
      static_cast<size_t>(run.sources.NPT) * static_cast<size_t>(run.receptors.NREC);
  for (HourConcentrations& h : hours_) {
    h.source.resize(pairs);
    h.C.resize(pairs);
  }
}

void computeHour(const Run& run, const HourMet& hour, const DispersionWork& work, HourScratch& w,
                 HourConcentrations& out) {
  out.KCASE = selectTerrainCase(run.config.complexTerrain(), hour.CTER);
  const HourSettings s = hourSettings(run.config, hour, out.KCASE);
  KernelSettings k;
  k.KST = s.KST;
  k.HL = s.HL;
  k.IOPT4 = s.initialSize ? 1 : 0;
  k.DECAY = s.DECAY;
  k.valley = s.valley;

  const int32_t NPT = run.sources.NPT;
  const int32_t NREC = run.receptors.NREC;
  PlumeTable& plume = out.plume;
  out.unreliable = 0;
  for (int32_t I = 1; I <= NPT; ++I) plume.HFIN(I) = 0;
  out.risen.fill(0);
  std::fill(w.waiting, w.waiting + HourScratch::kGroups, 0);
  w.deferring = s.complex > 0;
  w.deferredCount = 0;
  w.evaluationCount = 0;

  PairGeometry& geo = w.geo;
  geo.startHour(run);
  const SourceBearings& bearings = work.bearings;
  // The direction the wind blows from, as the hour's sine and cosine give it.
  const double psi = std::atan2(static_cast<double>(s.SINT), static_cast<double>(s.COST));
  const bool indexed = bearings.usable && std::isfinite(psi);
  std::fill(w.evaluated, w.evaluated + NREC + 1, false);

  PairState p;
  p.HL = s.HL;
  p.KST = s.KST;
  int32_t n = 0;

  for (int32_t J = 1; J <= NREC; ++J) {
    const size_t j = static_cast<size_t>(J - 1);
    out.first[j] = n;
    const Receptor& rec = run.receptors.rec(J);
    if (s.loadGround) p.ZGCUR = rec.ZG;
    // With the flat-terrain adjustment a receptor above the lowest stack top cannot be treated.
    if (s.terrain && s.complex == 0 && !s.valley && rec.ZG > s.HTOPMN) {
      out.treated[j] = HourConcentrations::Treated::kSkipped;
      continue;
    }
    p.Z = rec.ZR;
    // A calm hour gives every pair zero, and adding zero changes no sum.
    if (s.calm) {
      out.treated[j] = HourConcentrations::Treated::kCalm;
      continue;
    }
    out.treated[j] = HourConcentrations::Treated::kEvaluated;
    w.evaluated[J] = true;
    const bool sectorFirst = outsideSectorIsSilent(s, p.Z, run.config.ZMIN);
    if (sectorFirst && indexed) {
      geo.forReceptorIndexed(rec.XR, rec.YR, s, bearings, J, psi);
    } else {
      geo.forReceptor(rec.XR, rec.YR, s, sectorFirst);
    }
    for (int32_t c = 0; c < geo.count(); ++c) {
      const int32_t I = geo.candidate(c);
      pairConcentration(run, hour, s, k, p, I, geo.X(I), geo.Y(I), w, out, n);
    }
  }
  out.first[static_cast<size_t>(NREC)] = n;
  if (w.deferring) {
    finishDeferred(w, k, s, TerrainSettings{s.CTER, run.config.ZMIN, s.HCONV, s.initialSize}, out);
  } else {
    for (int32_t b = 0; b < HourScratch::kGroups; ++b) evaluateWaiting(w, k, b, out);
  }

  // Every source with a receptor downwind has the rise of the hour, as the hourly pages show it,
  // also when none of those receptors lay in its sector.
  for (int32_t I = 1; I <= NPT; ++I) {
    if (plume.HFIN(I) != 0.0f) continue;
    if (indexed) geo.markDownwind(I, run, w.evaluated, s);
    if (!geo.downwind(I)) continue;
    const PointSource& src = run.sources.src(I);
    storePlumeRise(plume, I, plumeRise(src, src.Q(s.IPOL), hour, run.config));
    out.risen[static_cast<size_t>(I - 1)] = 1;
  }
}

void applyHourConcentrations(Run& run, const HourConcentrations& h) {
  Results& res = run.results;
  res.KCASE = h.KCASE;
  reportUnreliable(run, h.unreliable);
  const int32_t NPT = run.sources.NPT;
  PlumeTable& plume = run.plume;
  for (int32_t I = 1; I <= NPT; ++I) {
    plume.HFIN(I) = 0;
    if (h.risen[static_cast<size_t>(I - 1)] == 0) continue;
    plume.HFIN(I) = h.plume.HFIN(I);
    plume.DHFIN(I) = h.plume.DHFIN(I);
    plume.XFIN(I) = h.plume.XFIN(I);
    plume.USTK(I) = h.plume.USTK(I);
    plume.HSTK(I) = h.plume.HSTK(I);
    plume.FBUOY(I) = h.plume.FBUOY(I);
  }
  // CPART is the partial record of each receptor in turn and holds the last one's afterwards;
  // without partial records only that last one is formed.
  const bool partials = run.config.writePartial();
  std::array<int32_t, kMaxSources> rank;
  for (int32_t I = 1; I <= NPT; ++I) rank[static_cast<size_t>(I - 1)] = run.sources.src(I).ISRANK;
  int32_t last = 0;
  for (int32_t J = 1; J <= run.receptors.NREC; ++J) {
    const size_t j = static_cast<size_t>(J - 1);
    if (h.treated[j] == HourConcentrations::Treated::kSkipped) {
      res.PTOTAL(J) = kNotEvaluated;
      res.TOTALL(J) = kNotEvaluated;
      continue;
    }
    last = J;
    if (partials) std::fill(res.CPART.data(), res.CPART.data() + NPT, 0.0f);
    // The receptor's four running sums are held apart while its pairs are added in their order,
    // which leaves every sum as adding into the table would.
    float total = res.TOTALL(J), period = res.PTOTAL(J);
    float significant = res.CONTR(J, kContrColumns),
          periodSignificant = res.PCONTR(J, kContrColumns);
    for (int32_t q = h.first[j]; q < h.first[j + 1]; ++q) {
      const int32_t i = h.source[static_cast<size_t>(q)];
      if (i < 0) continue;
      const float C = h.C[static_cast<size_t>(q)];
      period += C;
      total += C;
      const int32_t K = rank[static_cast<size_t>(i)];
      if (K != 0) {
        res.PCONTR(J, K) += C;
        res.CONTR(J, K) += C;
        periodSignificant += C;
        significant += C;
      }
      res.CPART(i + 1) = C;
    }
    res.TOTALL(J) = total;
    res.PTOTAL(J) = period;
    res.CONTR(J, kContrColumns) = significant;
    res.PCONTR(J, kContrColumns) = periodSignificant;
    if (partials) keepPartials(run, J);
  }
  if (partials || last == 0) return;
  const size_t j = static_cast<size_t>(last - 1);
  std::fill(res.CPART.data(), res.CPART.data() + NPT, 0.0f);
  for (int32_t q = h.first[j]; q < h.first[j + 1]; ++q) {
    const int32_t i = h.source[static_cast<size_t>(q)];
    if (i >= 0) res.CPART(i + 1) = h.C[static_cast<size_t>(q)];
  }
}

void hourlyConcentrations(Run& run, DispersionWork& work) {
  if (!work.fits(run)) work.prepare(run, 1, 1);
  HourConcentrations& h = work.hour(0);
  computeHour(run, run.hour, work, work.scratch(0), h);
  applyHourConcentrations(run, h);
}

}  // namespace kv
