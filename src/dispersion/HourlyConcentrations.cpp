#include "dispersion/HourlyConcentrations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dispersion/ComplexTerrain.h"
#include "dispersion/PairState.h"
#include "dispersion/PlumeRise.h"
#include "dispersion/SectorChi.h"

namespace kv {

namespace {

// What every pair of the hour shares, read once before the pair loop.
struct HourSettings {
  bool terrain;        // IOPT(1): terrain adjustment of the plume height
  bool noGradual;      // IOPT(3) = 1
  int32_t IOPT4;       // buoyancy-induced spread
  int32_t IOPT25;      // complex-terrain option
  bool valley;         // IOPT(27) = 1
  bool partials;       // IOPT(21): partial-concentration records on unit 10
  bool loadGround;     // the receptor's ground elevation is read by some treatment
  bool gradualFeedsH;  // the gradual rise lowers the plume (IOPT(3) not 1)
  bool gradualUsed;    // the gradual rise is wanted at all
  float FACT, HCONV, HTOPMN, DECAY, CTER, HL, SINT, COST;
  int32_t KST, IPOL, KCASE;
  bool calm;
};

HourSettings hourSettings(const Run& run) {
  const RunConfig& cfg = run.config;
  const HourMet& hr = run.hour;
  HourSettings s{};
  s.terrain = cfg.IOPT(1) != 0;
  s.noGradual = cfg.IOPT(3) == 1;
  s.IOPT4 = cfg.IOPT(4);
  s.IOPT25 = cfg.IOPT(25);
  s.valley = cfg.IOPT(27) == 1;
  s.partials = cfg.IOPT(21) != 0;
  // The terrain treatments compare the receptor's ground with the stack base, so they need it
  // even when the flat-terrain adjustment is off.
  s.loadGround = s.terrain || s.IOPT25 > 0;
  s.gradualFeedsH = !s.noGradual;
  s.gradualUsed = !(s.IOPT4 == 0 && s.noGradual);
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
  s.KCASE = run.results.KCASE;
  s.calm = hr.ICALM == 1;
  return s;
}

void reportUnreliable(Run& run, int32_t times) {
  static const RecordLayout kBothAbove(
      "('O','BOTH H AND Z ARE ABOVE THE MIXING HEIGHT SO A RELIABLE COMPUTATION CAN NOT BE "
      "MADE.')");
  for (int32_t k = 0; k < times; ++k) run.units.print.write(kBothAbove, {});
}

// The receptor's partial-concentration record, for the file writer after the hour.
void keepPartials(Run& run, int32_t J) {
  HourPartials& kept = run.results.partials;
  kept.kept(J) = true;
  std::copy_n(run.results.CPART.data(), run.sources.NPT, &kept.CPART(1, J));
}

// Concentration per unit emission of one downwind pair whose plume height and rise are in p.
// Returns false when the valley reduction leaves nothing; RED is the valley reduction divisor.
bool pairChi(Run& run, const HourSettings& s, PairState& p, float& RED) {
  RED = 1.0f;
  int32_t unreliable = 0;
  if (s.IOPT25 > 0) {
    const TerrainSettings t{s.CTER, run.config.ZMIN, s.HCONV, s.IOPT4};
    unreliable = complexTerrainChi(p, s.KCASE, t);
  } else {
    if (s.terrain) {
      // The plume comes down by the fraction (1 - CTER) of the terrain rise, and goes up by the
      // same fraction over ground lower than the stack base.
      const float DZ = p.ZGCUR - p.SELCUR;
      const float H0 = p.H;
      p.H = p.H + (s.CTER * DZ - DZ) * s.HCONV;
      if (s.valley) {
        // A plume already near the ground is left where it is; an adjusted plume is kept at
        // least 10 m up, and one that the terrain buries is weakened by 400 / (H + 400) until
        // it is 400 m deep.
        if (H0 < 10.0001f) {
          p.H = H0;
        } else {
          if (p.H <= 0.0f) {
            if (p.H <= -400.0f) return false;
            RED = 400.0f / (p.H + 400.0f);
          }
          if (p.H < 10.0f) p.H = 10.0f;
        }
      }
    }
    if (sectorChi(p, s.IOPT4)) unreliable = 1;
  }
  if (unreliable > 0) reportUnreliable(run, unreliable);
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
      X_[k] = (DY * c + DX * sn) * F;
      Y_[k] = (DY * sn - DX * c) * F;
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
  // the hour's sector and a margin, and those the index cannot place, are tested exactly (the
  // margin, 0.75 degrees, is far wider than the rounding of any distance), in source order. The
  // downwind marks of the other sources are not made here (see markDownwind).
  void forReceptorIndexed(float XR, float YR, const HourSettings& s, const SourceBearings& b,
                          int32_t J, double psi) {
    std::array<uint64_t, 4> mask = b.always[static_cast<size_t>(J - 1)];
    const auto& angle = b.angle[static_cast<size_t>(J - 1)];
    const auto& source = b.source[static_cast<size_t>(J - 1)];
    const int32_t n = b.count[static_cast<size_t>(J - 1)];
    auto take = [&](double lo, double hi) {
      const float* first = angle.data();
      const float* last = angle.data() + n;
      const float* a = std::lower_bound(first, last, static_cast<float>(lo));
      const float* e = std::upper_bound(first, last, static_cast<float>(hi));
      for (const float* q = a; q < e; ++q) {
        const uint32_t k = source[static_cast<size_t>(q - first)];
        mask[k >> 6] |= uint64_t{1} << (k & 63u);
      }
    };
    const double lo = psi - kWindow, hi = psi + kWindow;
    take(lo, hi);
    if (lo < -kPi) take(lo + 2 * kPi, kPi);
    if (hi > kPi) take(-kPi, hi - 2 * kPi);

    const float c = s.COST, sn = s.SINT, F = s.FACT;
    count_ = 0;
    for (uint32_t w = 0; w < 4; ++w) {
      uint64_t bits = mask[w];
      while (bits != 0) {
        const int32_t k = static_cast<int32_t>(w * 64u) + __builtin_ctzll(bits);
        bits &= bits - 1;
        const float DX = XS_[k] - XR;
        const float DY = YS_[k] - YR;
        const float X = (DY * c + DX * sn) * F;
        const float Y = (DY * sn - DX * c) * F;
        X_[k] = X;
        Y_[k] = Y;
        if (!(X <= 0.0f)) downwind_[k] = 1;
        if (!(X <= 0.0f) && !(X < 0.001f) && !(std::fabs(Y) > 0.19891f * X)) {
          candidates_[count_++] = k + 1;
        }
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
      const float X = (DY * c + DX * sn) * F;
      if (!(X <= 0.0f)) {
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
  static constexpr double kPi = 3.14159265358979323846;
  static constexpr double kWindow =
      12.0 * kPi / 180.0;  // the 11.25-degree half sector and a margin
  int32_t NPT_ = 0;
  int32_t count_ = 0;
  alignas(16) float XS_[kPadded], YS_[kPadded], X_[kPadded], Y_[kPadded];
  int32_t candidates_[kMaxSources];
  unsigned char downwind_[kPadded];

  // The pair tests exactly as the pair loop and the kernel write them, so that a distance that
  // is not a number passes them as it does there: not X <= 0; not X < 0.001; not |Y| > 0.19891 X.
  unsigned laneMask(int32_t k, bool sectorFirst) {
#if defined(__SSE2__)
    const __m128 X = _mm_load_ps(X_ + k);
    const __m128 absY =
        _mm_and_ps(_mm_load_ps(Y_ + k), _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    __m128 keep = _mm_cmpnle_ps(X, _mm_setzero_ps());
    const unsigned dw = static_cast<unsigned>(_mm_movemask_ps(keep));
    if (sectorFirst) {
      keep = _mm_and_ps(keep, _mm_cmpnlt_ps(X, _mm_set1_ps(0.001f)));
      keep = _mm_and_ps(keep, _mm_cmpngt_ps(absY, _mm_mul_ps(_mm_set1_ps(0.19891f), X)));
    }
    const unsigned m = static_cast<unsigned>(_mm_movemask_ps(keep));
#else
    unsigned dw = 0, m = 0;
    for (int32_t b = 0; b < 4; ++b) {
      const float X = X_[k + b];
      const bool down = !(X <= 0.0f);
      bool keep = down;
      if (sectorFirst) keep = keep && !(X < 0.001f) && !(std::fabs(Y_[k + b]) > 0.19891f * X);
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
// under a lid of 5000 m; there the receptor may be lifted further (cases 5 and 6 hold the plume
// at ZMIN over high ground), but the plume then stays at or below 5000 m as long as the hour's
// lid and ZMIN do. When this is true such pairs are rejected before any work.
// The bearing (radians, clockwise from north) of each source seen from each receptor, in the
// frame in which the pair loop measures X = dist cos(bearing - wind) and Y = dist sin(...): the
// source lies in the hour's sector exactly when its bearing is within 11.25 degrees of the
// direction the wind blows from. Sources nearer than 2 m (the kernel needs 1 m) and positions
// that are not finite are tested at every hour.
void buildSourceBearings(Run& run) {
  SourceBearings& b = run.results.bearings;
  b.built = true;
  const double F = run.config.FACT;
  b.usable = std::isfinite(F) && F > 0.0;
  if (!b.usable) return;
  const int32_t NPT = run.sources.NPT;
  for (int32_t J = 1; J <= run.receptors.NREC; ++J) {
    const Receptor& r = run.receptors.rec(J);
    const size_t j = static_cast<size_t>(J - 1);
    std::array<std::pair<float, uint8_t>, kMaxSources> sorted;
    int32_t n = 0;
    b.always[j] = {};
    for (int32_t I = 1; I <= NPT; ++I) {
      const PointSource& src = run.sources.src(I);
      const double DX = static_cast<double>(src.XS) - r.XR;
      const double DY = static_cast<double>(src.YS) - r.YR;
      const double dist = std::hypot(DX, DY) * F;
      const uint32_t k = static_cast<uint32_t>(I - 1);
      if (!std::isfinite(dist) || dist < 0.002) {
        b.always[j][k >> 6] |= uint64_t{1} << (k & 63u);
        continue;
      }
      sorted[static_cast<size_t>(n++)] = {static_cast<float>(std::atan2(DX, DY)),
                                          static_cast<uint8_t>(k)};
    }
    std::sort(sorted.begin(), sorted.begin() + n);
    for (int32_t q = 0; q < n; ++q) {
      b.angle[j][static_cast<size_t>(q)] = sorted[static_cast<size_t>(q)].first;
      b.source[j][static_cast<size_t>(q)] = sorted[static_cast<size_t>(q)].second;
    }
    b.count[j] = static_cast<int16_t>(n);
  }
}

bool outsideSectorIsSilent(const HourSettings& s, float Z0, float ZMIN) {
  if (s.KST >= 5) return true;
  if (s.IOPT25 == 0) return !(Z0 >= s.HL);
  if (!(Z0 < s.HL && Z0 < 5000.0f)) return false;
  if (s.KCASE != 5 && s.KCASE != 6) return true;
  return s.HL <= 5000.0f && ZMIN <= 5000.0f;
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

void hourlyConcentrations(Run& run) {
  run.results.KCASE = selectTerrainCase(run.config.IOPT(25), run.hour.CTER);
  const HourSettings s = hourSettings(run);

  const int32_t NPT = run.sources.NPT;
  const int32_t NREC = run.receptors.NREC;
  PlumeTable& plume = run.plume;
  Results& res = run.results;
  for (int32_t I = 1; I <= NPT; ++I) plume.HFIN(I) = 0;

  PairGeometry geo;
  geo.startHour(run);
  if (!run.results.bearings.built) buildSourceBearings(run);
  // The direction the wind blows from, as the hour's sine and cosine give it.
  const double psi = std::atan2(static_cast<double>(s.SINT), static_cast<double>(s.COST));
  const bool indexed = run.results.bearings.usable && std::isfinite(psi);
  bool evaluated[kMaxReceptors + 1] = {};
  // The part of the two-thirds law that depends on the source and the hour alone.
  float gradualFactor[kMaxSources + 1];

  PairState p;
  p.HL = s.HL;
  p.KST = s.KST;

  for (int32_t J = 1; J <= NREC; ++J) {
    const Receptor& rec = run.receptors.rec(J);
    if (s.loadGround) p.ZGCUR = rec.ZG;
    // With the flat-terrain adjustment a receptor above the lowest stack top cannot be treated.
    if (s.terrain && s.IOPT25 == 0 && !s.valley && rec.ZG > s.HTOPMN) {
      res.PTOTAL(J) = kNotEvaluated;
      res.TOTALL(J) = kNotEvaluated;
      continue;
    }
    p.Z = rec.ZR;
    for (int32_t I = 1; I <= NPT; ++I) res.CPART(I) = 0;
    // A calm hour gives every pair zero, and adding zero changes no sum.
    if (s.calm) {
      if (s.partials) keepPartials(run, J);
      continue;
    }
    evaluated[J] = true;
    const bool sectorFirst = outsideSectorIsSilent(s, p.Z, run.config.ZMIN);
    if (sectorFirst && indexed) {
      geo.forReceptorIndexed(rec.XR, rec.YR, s, run.results.bearings, J, psi);
    } else {
      geo.forReceptor(rec.XR, rec.YR, s, sectorFirst);
    }

    for (int32_t q = 0; q < geo.count(); ++q) {
      const int32_t I = geo.candidate(q);
      const PointSource& src = run.sources.src(I);
      const float X = geo.X(I);
      p.SELCUR = src.SELEV;
      p.X = X;
      p.Y = geo.Y(I);

      const float Q = src.Q(s.IPOL);
      p.H = plume.HFIN(I);
      if (p.H == 0.0f) {
        const PlumeRiseResult r = plumeRise(src, Q, run.hour, run.config);
        storePlumeRise(plume, I, r);
        gradualFactor[I] = gradualRiseFactor(r.FBUOY);
        p.H = r.HFIN;
      }
      p.DH = plume.DHFIN(I);

      if (plume.XFIN(I) > X && s.gradualUsed) {
        p.DH = gradualRiseFromFactor(gradualFactor[I], plume.USTK(I), plume.DHFIN(I), X);
        if (s.gradualFeedsH) p.H = plume.HSTK(I) + p.DH;
      }
      p.U = plume.USTK(I);

      if (s.KST <= 4 && p.H >= s.HL) continue;
      float RED = 1.0f;
      if (!pairChi(run, s, p, RED)) continue;
      float CHI = p.CHI;
      if (CHI == 0.0f) continue;  // nothing to decay, nothing to add
      const float TT = p.X / p.U;
      if (s.valley) CHI = CHI * 0.25f / RED;
      const float C = Q * CHI / std::exp(s.DECAY * TT);
      res.PTOTAL(J) += C;
      res.TOTALL(J) += C;
      const int32_t K = src.ISRANK;
      if (K != 0) {
        res.PCONTR(J, K) += C;
        res.CONTR(J, K) += C;
        res.PCONTR(J, kContrColumns) += C;
        res.CONTR(J, kContrColumns) += C;
      }
      res.CPART(I) = C;
    }
    if (s.partials) keepPartials(run, J);
  }
  // Every source with a receptor downwind has the rise of the hour, as the hourly pages show it,
  // also when none of those receptors lay in its sector.
  for (int32_t I = 1; I <= NPT; ++I) {
    if (plume.HFIN(I) != 0.0f) continue;
    if (indexed) geo.markDownwind(I, run, evaluated, s);
    if (!geo.downwind(I)) continue;
    const PointSource& src = run.sources.src(I);
    storePlumeRise(plume, I, plumeRise(src, src.Q(s.IPOL), run.hour, run.config));
  }
}

}  // namespace kv
