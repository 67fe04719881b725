#include "dispersion/HourlyConcentrations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "dispersion/ComplexTerrain.h"
#include "dispersion/PairGeometry.h"
#include "dispersion/PairKernel.h"
#include "dispersion/PairScreen.h"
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
  float FACT, HCONV, HTOPMN, CTER, HL, SINT, COST, ZMIN;
  int32_t KST, KCASE;
  bool calm;
  KernelSettings kernel;
  TerrainSettings terrainSettings;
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
  s.CTER = hr.CTER;
  s.HL = hr.HL;
  s.SINT = hr.SINT;
  s.COST = hr.COST;
  s.KST = hr.KST;
  s.KCASE = KCASE;
  s.calm = hr.ICALM == 1;
  s.ZMIN = cfg.ZMIN;
  s.kernel.KST = s.KST;
  s.kernel.HL = s.HL;
  s.kernel.IOPT4 = s.initialSize ? 1 : 0;
  s.kernel.DECAY = cfg.DECAY;
  s.kernel.valley = s.valley;
  s.terrainSettings = TerrainSettings{s.CTER, cfg.ZMIN, s.HCONV, s.initialSize};
  return s;
}

// The receptor's partial-concentration record, for the file writer after the hour.
void keepPartials(Results& res, int32_t NPT, int32_t J) {
  HourPartials& kept = res.partials;
  kept.kept(J) = true;
  std::copy_n(res.CPART.data(), NPT, &kept.CPART(1, J));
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

// The factor of the gradual rise of a source whose first pair needing it is yet to come.
constexpr float kFactorNotMade = std::numeric_limits<float>::quiet_NaN();

}  // namespace

// A thread's working tables for an hour: where the sources lie from the receptor in hand, the
// receptors evaluated, the plume rise of every source, the part of the gradual rise that depends
// on the source and the hour, and the pairs waiting for the kernel.
struct HourScratch {
  PairGeometry geo;
  bool evaluated[kMaxReceptors + 1];
  // The rise of every source in the hour, made at its first evaluated receptor (`risePrepared`)
  // in one pass over the sources: the hour's pairs then only read it. The sources whose rise
  // the hour computes (out.risen) are as before: those with a candidate pair or a receptor
  // downwind; their rises enter the hour's results after its pairs.
  PlumeTable rise;
  bool risePrepared = false;
  // The part of the two-thirds law that depends on the source and the hour alone, or
  // kFactorNotMade.
  float gradualFactor[kMaxSources + 1];
  PairBatches batches;
};

namespace {

// The rise of every source in the hour, into the thread's table.
void prepareRise(const Deck& deck, const Hour& hour, const DispersionWork& work, HourScratch& w) {
  for (int32_t I = 1; I <= deck.sources.NPT; ++I) {
    storePlumeRise(w.rise, I,
                   plumeRise(deck.sources.src(I), work.riseTerms[static_cast<size_t>(I - 1)],
                             hour.rates(I), hour.met, deck.config));
    w.gradualFactor[I] = kFactorNotMade;
  }
  w.risePrepared = true;
}

// Source I's rise of the hour enters the hour's results.
void enterRise(int32_t I, const HourScratch& w, HourConcentrations& out) {
  const PlumeTable& rise = w.rise;
  PlumeTable& plume = out.plume;
  plume.HFIN(I) = rise.HFIN(I);
  plume.DHFIN(I) = rise.DHFIN(I);
  plume.XFIN(I) = rise.XFIN(I);
  plume.USTK(I) = rise.USTK(I);
  plume.HSTK(I) = rise.HSTK(I);
  plume.FBUOY(I) = rise.FBUOY(I);
}

// The plume of source I at the downwind distance X of a candidate pair: the plume rise of the
// hour (which the pair marks for the hour's results), then the gradual rise; sets p.H, p.DH and
// p.U.
void plumeAtPair(const HourSettings& s, PairState& p, int32_t I, float X, HourScratch& w,
                 HourConcentrations& out) {
  out.risen[static_cast<size_t>(I - 1)] = 1;
  const PlumeTable& plume = w.rise;
  p.H = plume.HFIN(I);
  p.DH = plume.DHFIN(I);
  if (plume.XFIN(I) > X && s.gradualUsed) {
    // The factor is made at the source's first pair that needs it; a factor that is not a
    // number is made again each time, with the same result.
    float& factor = w.gradualFactor[I];
    if (std::isnan(factor)) factor = gradualRiseFactor(plume.FBUOY(I));
    p.DH = gradualRiseFromFactor(factor, plume.USTK(I), plume.DHFIN(I), X);
    if (s.gradualFeedsH) p.H = plume.HSTK(I) + p.DH;
  }
  p.U = plume.USTK(I);
}

// One downwind candidate pair of source I at the receptor whose height and ground are in p, X
// and Y its downwind and crosswind distances: the plume at the pair, then the pair's
// concentration, now for the terrain treatments, or by the kernel in a batch. Returns false when
// the pair adds nothing; otherwise the pair is the next of the hour's pairs.
bool pairConcentration(const Deck& deck, const Hour& hour, const HourSettings& s, PairState& p,
                       int32_t I, float X, float Y, HourScratch& w, HourConcentrations& out,
                       int32_t& n) {
  p.SELCUR = deck.sources.src(I).SELEV;
  p.X = X;
  p.Y = Y;
  const float Q = hour.rates(I);
  plumeAtPair(s, p, I, X, w, out);

  if (s.KST <= 4 && p.H >= s.HL) return false;
  const size_t q = static_cast<size_t>(n);
  if (s.complex > 0) {
    out.pairs.source[q] = static_cast<int16_t>(I - 1);
    out.unreliable += w.batches.addTerrainPair(p, Q, n++, s.KCASE, s.terrainSettings, out.pairs);
    return true;
  }
  float RED = 1.0f;
  if (!adjustForTerrain(s, p, RED)) return false;
  const SectorScreen screen = sectorScreen(p);
  if (screen == SectorScreen::kUnreliable) ++out.unreliable;
  if (screen != SectorScreen::kEvaluate) return false;
  out.pairs.source[q] = static_cast<int16_t>(I - 1);
  w.batches.add(p, Q, RED, n++, out.pairs);
  return true;
}

// The candidate pairs of a receptor in flat terrain without the terrain adjustment, as
// pairConcentration makes them: nothing moves the plume after its rise, so every pair of the
// receptor goes to the same batch; each pair is written in the next place and counted only
// when its screens keep it.
void flatPairs(const Hour& hour, const HourSettings& s, const PairState& receptor,
               const PairGeometry& geo, HourScratch& w, HourConcentrations& out, int32_t& n) {
  const int32_t b = PairBatches::batchOf(s.kernel, receptor.Z, receptor.HL);
  PairState p = receptor;
  int32_t unreliable = 0;
  for (int32_t c = 0; c < geo.count(); ++c) {
    const int32_t I = geo.candidate(c);
    p.X = geo.candidateX(c);
    p.Y = geo.candidateY(c);
    plumeAtPair(s, p, I, p.X, w, out);
    const PairScreenFlags f = flatPairScreen(p);
    unreliable += f.unreliable;
    out.pairs.source[static_cast<size_t>(n)] = static_cast<int16_t>(I - 1);
    n += w.batches.addIf(f.evaluate, b, p, hour.rates(I), 1.0f, n, out.pairs);
  }
  out.unreliable += unreliable;
}

}  // namespace

DispersionWork::DispersionWork() = default;
DispersionWork::~DispersionWork() = default;

void DispersionWork::prepare(const Deck& deck, int32_t threads, int32_t hours,
                             const ForEachTask& forEach) {
  if (!bearings.built) buildSourceBearings(bearings, deck, forEach);
  riseTerms.clear();
  rank.clear();
  for (int32_t I = 1; I <= deck.sources.NPT; ++I) {
    riseTerms.push_back(stackRiseTerms(deck.sources.src(I), deck.config));
    rank.push_back(static_cast<uint8_t>(deck.sources.src(I).ISRANK));
  }
  scratch_.clear();
  for (int32_t t = 0; t < threads; ++t) scratch_.push_back(std::make_unique<HourScratch>());
  hours_.clear();
  hours_.resize(static_cast<size_t>(hours));
  const size_t pairs =
      static_cast<size_t>(deck.sources.NPT) * static_cast<size_t>(deck.receptors.NREC);
  for (HourConcentrations& h : hours_) {
    h.pairs.source.resize(pairs);
    h.pairs.C.resize(pairs);
    prepareHourSums(h.sums, deck.sources.NPT, deck.receptors.NREC);
  }
}

namespace {

// The receptor's pairs: how it is treated this hour, and each candidate pair in source order.
void receptorPairs(const Deck& deck, const Hour& hour, const HourSettings& s,
                   const DispersionWork& work, double psi, bool indexed, int32_t J, PairState& p,
                   HourScratch& w, HourConcentrations& out, int32_t& n) {
  const size_t j = static_cast<size_t>(J - 1);
  out.first[j] = n;
  if (J == 1) w.risePrepared = false;  // the hour's first receptor
  const Receptor& rec = deck.receptors.rec(J);
  if (s.loadGround) p.ZGCUR = rec.ZG;
  // With the flat-terrain adjustment a receptor above the lowest stack top cannot be treated.
  if (s.terrain && s.complex == 0 && !s.valley && rec.ZG > s.HTOPMN) {
    out.treated[j] = HourConcentrations::Treated::kSkipped;
    return;
  }
  p.Z = rec.ZR;
  // A calm hour gives every pair zero, and adding zero changes no sum.
  if (s.calm) {
    out.treated[j] = HourConcentrations::Treated::kCalm;
    return;
  }
  out.treated[j] = HourConcentrations::Treated::kEvaluated;
  w.evaluated[J] = true;
  if (!w.risePrepared) prepareRise(deck, hour, work, w);
  PairGeometry& geo = w.geo;
  const bool sectorFirst = outsideSectorIsSilent(s, p.Z, s.ZMIN);
  if (sectorFirst && indexed) {
    geo.forReceptorIndexed(rec.XR, rec.YR, work.bearings, J, psi);
  } else {
    geo.forReceptor(rec.XR, rec.YR, sectorFirst);
  }
  if (s.complex == 0 && !s.terrain) {
    flatPairs(hour, s, p, geo, w, out, n);
    return;
  }
  for (int32_t c = 0; c < geo.count(); ++c) {
    pairConcentration(deck, hour, s, p, geo.candidate(c), geo.candidateX(c), geo.candidateY(c), w,
                      out, n);
  }
}

// Every source with a receptor downwind has the rise of the hour, as the hourly pages show it,
// also when none of those receptors lay in its sector; the rises of the hour's sources (those
// and the sources with a candidate pair) enter its results.
void riseOfDownwindSources(const Deck& deck, const Hour& hour, const DispersionWork& work,
                           bool indexed, HourScratch& w, HourConcentrations& out) {
  for (int32_t I = 1; I <= deck.sources.NPT; ++I) {
    uint8_t& risen = out.risen[static_cast<size_t>(I - 1)];
    if (risen == 0) {
      if (indexed) w.geo.markDownwind(I, deck.receptors, w.evaluated);
      if (!w.geo.downwind(I)) continue;
      risen = 1;
      // A receptor downwind was evaluated, so the rise is there; made here should it not be.
      if (!w.risePrepared) prepareRise(deck, hour, work, w);
    }
    enterRise(I, w, out);
  }
}

}  // namespace

void computeHour(const Deck& deck, const Hour& hour, const DispersionWork& work, HourScratch& w,
                 HourConcentrations& out) {
  out.KCASE = selectTerrainCase(deck.config.complexTerrain(), hour.met.CTER);
  const HourSettings s = hourSettings(deck.config, hour.met, out.KCASE);
  const int32_t NPT = deck.sources.NPT;
  const int32_t NREC = deck.receptors.NREC;
  out.unreliable = 0;
  for (int32_t I = 1; I <= NPT; ++I) out.plume.HFIN(I) = 0;
  out.risen.fill(0);
  w.batches.startHour(s.kernel, s.complex > 0);
  w.geo.startHour(deck.sources, s.COST, s.SINT, s.FACT);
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
    receptorPairs(deck, hour, s, work, psi, indexed, J, p, w, out, n);
  }
  out.first[static_cast<size_t>(NREC)] = n;
  w.batches.finish(s.KCASE, s.terrainSettings, out.pairs);
  riseOfDownwindSources(deck, hour, work, indexed, w, out);
  formHourSums(out.pairs, out.first.data(), out.treated.data(), work.rank.data(), NPT, NREC,
               out.sums);
}

namespace {

// The hour's rises into the run's plume table: HFIN is the hour's (0 where the hour computed no
// rise, as the hour's own table has it), the other values are the hour's where it computed the
// rise and stay as they were elsewhere.
void enterPlumeRise(const HourConcentrations& h, int32_t NPT, PlumeTable& plume) {
  const size_t n = static_cast<size_t>(NPT);
  std::copy_n(h.plume.HFIN.data(), n, plume.HFIN.data());
  const auto keep = [&](const Table1<float, kMaxSources>& from, Table1<float, kMaxSources>& to) {
    const float* f = from.data();
    float* t = to.data();
    for (size_t i = 0; i < n; ++i) t[i] = h.risen[i] != 0 ? f[i] : t[i];
  };
  keep(h.plume.DHFIN, plume.DHFIN);
  keep(h.plume.XFIN, plume.XFIN);
  keep(h.plume.USTK, plume.USTK);
  keep(h.plume.HSTK, plume.HSTK);
  keep(h.plume.FBUOY, plume.FBUOY);
}

// CPART(I) takes each pair's value at receptor J, every other source 0.
void receptorPartials(const HourConcentrations& h, int32_t NPT, int32_t J, Results& res) {
  const size_t j = static_cast<size_t>(J - 1);
  std::fill(res.CPART.data(), res.CPART.data() + NPT, 0.0f);
  for (int32_t q = h.first[j]; q < h.first[j + 1]; ++q) {
    const int32_t i = h.pairs.source[static_cast<size_t>(q)];
    if (i >= 0) res.CPART(i + 1) = h.pairs.C[static_cast<size_t>(q)];
  }
}

}  // namespace

void applyHourConcentrations(const Deck& deck, RunState& state, const HourConcentrations& h) {
  Results& res = state.results;
  res.KCASE = h.KCASE;
  const int32_t NPT = deck.sources.NPT;
  const int32_t NREC = deck.receptors.NREC;
  enterPlumeRise(h, NPT, state.plume);
  enterHourSums(h.sums, h.treated.data(), NREC, res);
  // CPART is the partial record of each receptor in turn and holds the last one's afterwards;
  // without partial records only that last one is formed.
  const bool partials = deck.config.writePartial();
  int32_t last = 0;
  for (int32_t J = 1; J <= NREC; ++J) {
    if (h.treated[static_cast<size_t>(J - 1)] == HourConcentrations::Treated::kSkipped) continue;
    last = J;
    if (!partials) continue;
    receptorPartials(h, NPT, J, res);
    keepPartials(res, NPT, J);
  }
  if (!partials && last != 0) receptorPartials(h, NPT, last, res);
}

namespace {

void prefetchBytes(const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  for (size_t k = 0; k < bytes; k += 64) __builtin_prefetch(p + k);
}

}  // namespace

void prefetchHourConcentrations(const Deck& deck, const HourConcentrations& h) {
  const size_t NPT = static_cast<size_t>(deck.sources.NPT);
  const HourSums& sums = h.sums;
  const int32_t blocks = sumBlocks(sums.receptors);
  if (blocks > 0) {
    const size_t last = static_cast<size_t>(blocks - 1);
    prefetchBytes(
        sums.rows.data(),
        sizeof(float) * static_cast<size_t>(sums.rowStart[last] + sums.rowCount[last] * kSumLanes));
  }
  prefetchBytes(sums.cells.data(), sizeof(HourSums::Cell) * static_cast<size_t>(sums.cellCount));
  prefetchBytes(&sums, sizeof(float) * 2 * kMaxReceptors);
  prefetchBytes(h.risen.data(), NPT);
  for (const auto* table : {&h.plume.HFIN, &h.plume.DHFIN, &h.plume.XFIN, &h.plume.USTK,
                            &h.plume.HSTK, &h.plume.FBUOY}) {
    prefetchBytes(table->data(), sizeof(float) * NPT);
  }
}

int32_t hourlyConcentrations(const Deck& deck, RunState& state, const Hour& hour,
                             DispersionWork& work) {
  if (!work.fits(deck)) work.prepare(deck, 1, 1);
  HourConcentrations& h = work.hour(0);
  computeHour(deck, hour, work, work.scratch(0), h);
  applyHourConcentrations(deck, state, h);
  return h.unreliable;
}

}  // namespace kv
