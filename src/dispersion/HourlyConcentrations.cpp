#include "dispersion/HourlyConcentrations.h"

#include <cmath>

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

void writePartials(Run& run, int32_t J) {
  RecordBuffer& rec = run.units.scratch;
  rec.clear();
  rec.put(run.clock.IYR);
  rec.put(run.clock.JDAY);
  rec.put(run.clock.IHR);
  rec.put(J);
  rec.put(std::span<const float>(run.results.CPART.first(run.sources.NPT)));
  run.units.output(10).write(rec);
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

}  // namespace

void hourlyConcentrations(Run& run) {
  run.results.KCASE = selectTerrainCase(run.config.IOPT(25), run.hour.CTER);
  const HourSettings s = hourSettings(run);

  const int32_t NPT = run.sources.NPT;
  const int32_t NREC = run.receptors.NREC;
  PlumeTable& plume = run.plume;
  Results& res = run.results;
  for (int32_t I = 1; I <= NPT; ++I) plume.HFIN(I) = 0;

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

    for (int32_t I = 1; I <= NPT; ++I) {
      const PointSource& src = run.sources.src(I);
      res.CPART(I) = 0;
      float C = 0;
      if (!s.calm) {
        p.SELCUR = src.SELEV;
        const float DX = src.XS - rec.XR;
        const float DY = src.YS - rec.YR;
        const float X = (DY * s.COST + DX * s.SINT) * s.FACT;
        if (X <= 0.0f) continue;  // upwind: nothing, not even a zero, is accumulated
        p.X = X;
        p.Y = (DY * s.SINT - DX * s.COST) * s.FACT;

        const float Q = src.Q(s.IPOL);
        p.H = plume.HFIN(I);
        if (p.H == 0.0f) {
          const PlumeRiseResult r = plumeRise(src, Q, run.hour, run.config);
          plume.HFIN(I) = r.HFIN;
          plume.DHFIN(I) = r.DHFIN;
          plume.XFIN(I) = r.XFIN;
          plume.USTK(I) = r.USTK;
          plume.HSTK(I) = r.HSTK;
          plume.FBUOY(I) = r.FBUOY;
          p.H = r.HFIN;
        }
        p.DH = plume.DHFIN(I);

        if (plume.XFIN(I) > X && s.gradualUsed) {
          p.DH = gradualRise(plume.FBUOY(I), plume.USTK(I), plume.DHFIN(I), X);
          if (s.gradualFeedsH) p.H = plume.HSTK(I) + p.DH;
        }
        p.U = plume.USTK(I);

        if (!(s.KST <= 4 && p.H >= s.HL)) {
          float RED = 1.0f;
          if (pairChi(run, s, p, RED)) {
            const float TT = p.X / p.U;
            float CHI = p.CHI;
            if (s.valley) CHI = CHI * 0.25f / RED;
            C = Q * CHI / std::exp(s.DECAY * TT);
          }
        }
      }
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
    if (s.partials) writePartials(run, J);
  }
}

}  // namespace kv
