// The hourly pair loop over a Run filled directly. Expected values come from an independent
// double-precision model of the whole hour written in python3 (plume rise, gradual rise, terrain
// treatments, kernel with its image series, decay), fed the single-precision inputs below:
//   X = (DY*cos + DX*sin)*FACT, Y = (DY*sin - DX*cos)*FACT, DX = XS - XR, DY = YS - YR,
//   C = Q*CHI/exp(DECAY*R/U) summed over sources in order.
// Totals are compared to 1 part in 100000 (five significant figures) or better.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "dispersion/HourlyConcentrations.h"
#include "dispersion/SectorChi.h"
#include "run/Run.h"

namespace kv {
namespace {

struct FlatExpected {
  double TOTALL[6], CONTR1[6], CONTR2[6], CONTR26[6], HFIN[3], XFIN[3];
};
struct TerrainExpected {
  int32_t IOPT25, CTERx1000, KST;
  double TOTALL[6];
};

// Flat terrain, classes A to F: TOTALL(1..6), CONTR(J,1), CONTR(J,2), CONTR(J,26), HFIN, XFIN
const FlatExpected kFlat[6] = {
    {{7.1009959e-05, 0.000189926796, 7.28139528e-05, 9.17086006e-05, 0, 0.000133999258},
     {7.1009959e-05, 3.35783881e-05, 7.28139528e-05, 1.48414622e-05, 0, 2.35315064e-05},
     {0, 0.000156348408, 0, 7.02102651e-05, 0, 0.000110467752},
     {7.1009959e-05, 0.000189926796, 7.28139528e-05, 8.50517273e-05, 0, 0.000133999258},
     {236.471308, 30.6272402, 486.527109},
     {0.655221262, 0, 1.1317352}},
    {{0.000114219377, 0.000188311714, 5.92285272e-07, 9.82674531e-05, 0, 0.000141703165},
     {0.000114219377, 4.74394509e-05, 5.92285272e-07, 1.59089225e-05, 0, 2.69262475e-05},
     {0, 0.000140872263, 0, 7.52133726e-05, 0, 0.000114776917},
     {0.000114219377, 0.000188311714, 5.92285272e-07, 9.11222951e-05, 0, 0.000141703165},
     {207.059424, 29.6893668, 422.105924},
     {0.655221262, 0, 1.1317352}},
    {{6.62222104e-05, 0.000127344831, 8.47494828e-08, 6.87131909e-05, 0, 0.000106038362},
     {6.62222104e-05, 4.73653881e-05, 8.47494828e-08, 1.32782577e-05, 0, 2.86830235e-05},
     {0, 7.99794428e-05, 0, 4.8472443e-05, 0, 7.73553386e-05},
     {6.62222104e-05, 0.000127344831, 8.47494828e-08, 6.17507008e-05, 0, 0.000106038362},
     {143.617961, 26.5622177, 280.364043},
     {0.655221262, 0, 1.1317352}},
    {{6.60784398e-06, 2.66445728e-05, 1.48259728e-12, 5.11900308e-05, 0, 3.31620548e-05},
     {6.60784398e-06, 2.40522914e-05, 1.48259728e-12, 1.73452432e-05, 0, 2.37048341e-05},
     {0, 2.59228135e-06, 0, 1.88591943e-05, 0, 9.45722072e-06},
     {6.60784398e-06, 2.66445728e-05, 1.48259728e-12, 3.62044375e-05, 0, 3.31620548e-05},
     {114.608969, 25.1127982, 214.821159},
     {0.655221262, 0, 1.1317352}},
    {{2.1724005e-08, 3.07522623e-06, 0, 4.46172565e-05, 0, 8.37001002e-06},
     {2.1724005e-08, 3.04187956e-06, 0, 1.03195312e-05, 0, 7.74671056e-06},
     {0, 3.3346672e-08, 0, 3.20563791e-06, 0, 6.23299465e-07},
     {2.1724005e-08, 3.07522623e-06, 0, 1.35251691e-05, 0, 8.37001002e-06},
     {122.732344, 36.2567046, 193.19795},
     {0.596530124, 0.439094953, 0.713311856}},
    {{1.36269099e-13, 2.92863071e-08, 0, 6.42008307e-05, 0, 4.54683897e-07},
     {1.36269099e-13, 2.92860442e-08, 0, 1.54609622e-06, 0, 4.54449089e-07},
     {0, 2.6295278e-13, 0, 1.15099189e-08, 0, 2.34807903e-10},
     {1.36269099e-13, 2.92863071e-08, 0, 1.55760614e-06, 0, 4.54683897e-07},
     {118.20301, 37.2380622, 183.573846},
     {0.322636584, 0.199341365, 0.42729757}},
};
// class D with a half-life of 3600 s: DECAY = 693/3600
const double kDecayD[6] = {6.41431499e-06, 2.50365605e-05, 1.47047771e-12, 4.44209044e-05, 0,
                           3.03700384e-05};
// class C with IOPT(4) on
const double kInitialSizeC[6] = {7.10744687e-05, 0.000132867556, 1.67289823e-06, 6.84938664e-05, 0,
                                 0.000106648335};
// class B with IOPT(3) = 1 (no gradual rise)
const double kNoGradualB[6] = {0.000114219377, 0.000188311714, 3.11073917e-09, 9.82674531e-05, 0,
                               0.000141703165};
// class B with IOPT(3) = 1 and IOPT(4) on (gradual rise feeds only the spread)
const double kNoGradualSpreadB[6] = {
    0.000116620131, 0.000190482134, 4.22489668e-07, 9.82683688e-05, 0, 0.0001419661};
// Complex terrain: {IOPT(25), CTER x 1000, KST, TOTALL(1..6)}; HCONV = 0.3048
const TerrainExpected kTerrain[] = {
    {1,
     0,
     4,
     {2.71332392e-08, 2.41370717e-05, 0.00303544764, 0.000120247743, 0,
      0.000202975187}},                                                                 // KCASE 1
    {1, 0, 6, {0, 2.92860442e-08, 7.87325194e-06, 0.000418452659, 0, 0.000391099956}},  // KCASE 1
    {1,
     500,
     4,
     {5.65099411e-07, 2.45748241e-05, 7.49139284e-06, 0.000126760362, 0,
      0.000100095542}},                                                                   // KCASE 0
    {1, 500, 6, {1.90868813e-19, 2.92860443e-08, 0, 0.000171541409, 0, 5.67389227e-05}},  // KCASE 0
    {2,
     0,
     4,
     {2.71332392e-08, 2.41370717e-05, 0.00189685133, 8.23795759e-05, 0,
      0.000177435855}},                                                                 // KCASE 2
    {2, 0, 6, {0, 2.92860442e-08, 7.87325194e-06, 0.000326246473, 0, 0.000323447305}},  // KCASE 2
    {2,
     500,
     4,
     {5.65099411e-07, 2.45748241e-05, 7.49139284e-06, 0.000101374412, 0,
      8.29202251e-05}},                                                                   // KCASE 2
    {2, 500, 6, {1.90868813e-19, 2.92860443e-08, 0, 0.000140086961, 0, 5.67389227e-05}},  // KCASE 2
    {3,
     0,
     4,
     {2.71337003e-08, 2.4137482e-05, 0.00169367082, 5.00489507e-05, 0, 0.000106469604}},  // KCASE 3
    {3, 0, 6, {0, 2.92860442e-08, 3.93669288e-06, 2.44424319e-06, 0, 0.000148889168}},    // KCASE 3
    {3,
     500,
     4,
     {2.71337003e-08, 2.4137482e-05, 0.00169367082, 5.00489507e-05, 0, 0.000106469604}},  // KCASE 3
    {3, 500, 6, {0, 2.92860442e-08, 3.93669288e-06, 2.44424319e-06, 0, 0.000148889168}},  // KCASE 3
    {4,
     0,
     4,
     {2.71332392e-08, 2.41370717e-05, 0.00300466536, 9.19211602e-05, 0,
      0.000187044971}},                                                               // KCASE 5
    {4, 0, 6, {0, 2.92860442e-08, 7.87325194e-06, 2.90368323e-06, 0, 0.0001928463}},  // KCASE 5
    {4,
     500,
     4,
     {5.65099411e-07, 2.45748241e-05, 7.49139284e-06, 0.000126760362, 0,
      0.000100095542}},                                                                   // KCASE 4
    {4, 500, 6, {1.90868813e-19, 2.92860443e-08, 0, 0.000171541409, 0, 5.67389227e-05}},  // KCASE 4
    {5,
     0,
     4,
     {2.71332392e-08, 2.41370717e-05, 0.00189685133, 7.1312451e-05, 0, 0.000177435855}},  // KCASE 6
    {5, 0, 6, {0, 2.92860442e-08, 7.87325194e-06, 2.90368323e-06, 0, 0.0001928463}},      // KCASE 6
    {5,
     500,
     4,
     {5.65099411e-07, 2.45748241e-05, 7.49139284e-06, 0.000101374412, 0,
      8.29202251e-05}},                                                                   // KCASE 6
    {5, 500, 6, {1.90868813e-19, 2.92860443e-08, 0, 0.000140086961, 0, 5.67389227e-05}},  // KCASE 6
    {7,
     0,
     4,
     {2.71337003e-08, 2.4137482e-05, 0.00303549923, 0.000185171118, 0, 0.000215522675}},  // KCASE 0
    {7, 0, 6, {0, 2.92860442e-08, 7.87325194e-06, 0.000746232488, 0, 0.000438997905}},    // KCASE 0
    {7,
     500,
     4,
     {5.65099411e-07, 2.45748241e-05, 7.49139284e-06, 0.000126760362, 0,
      0.000100095542}},                                                                   // KCASE 0
    {7, 500, 6, {1.90868813e-19, 2.92860443e-08, 0, 0.000171541409, 0, 5.67389227e-05}},  // KCASE 0
};
// valley: receptors over ground 45, 50, 250, 450, 449 m; plume at 50 m
const double kValley[5] = {0.000313375826, 0.000313375826, 0.000156687913, 0, 7.83439565e-07};
// HFIN 50 XFIN 0.291852841
// valley, 8 m plume: never adjusted, no floor
const double kValleyLow[5] = {0.000904991006, 0.000904991006, 0.000904991006, 0.000904991006,
                              0.000904991006};

// Wind from 225 degrees (south-west); sine and cosine of 225 * 0.01745329 in single precision.
const float kSin = static_cast<float>(std::sin(225.0f * 0.01745329f));
const float kCos = static_cast<float>(std::cos(225.0f * 0.01745329f));

// A run with the weather of the hour in hand beside it, as the driver keeps it.
struct TestRun : Run {
  HourMet hour;
};

std::unique_ptr<TestRun> newRun() {
  auto run = std::make_unique<TestRun>();
  RunConfig& c = run->config;
  c.IPOL = 3;
  c.FACT = 1;
  c.HCONV = 1;
  c.HTOPMN = 99999;
  c.ZA = 10;
  const float P[6] = {0.07f, 0.07f, 0.1f, 0.15f, 0.35f, 0.55f};
  const float CONTER[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  for (int k = 1; k <= 6; ++k) {
    c.PEXP(k) = P[k - 1];
    c.CONTER(k) = CONTER[k - 1];
  }
  c.ZMIN = 10;
  return run;
}

std::unique_ptr<DispersionWork> newWork() {
  return std::make_unique<DispersionWork>();
}

void addSource(Run& run, float XS, float YS, float HS, float TS, float DS, float VS, float Q,
               float SELEV, int32_t ISRANK) {
  SourceTable& t = run.sources;
  PointSource& s = t.src(++t.NPT);
  s.XS = XS;
  s.YS = YS;
  s.HSTACK = HS;
  s.TEXIT = TS;
  s.DSTACK = DS;
  s.VEXIT = VS;
  s.FPRIME = 2.45153f * VS * DS * DS;
  s.QSO2 = Q;
  s.QCARD = Q;
  s.SELEV = SELEV;
  s.ISRANK = ISRANK;
}

void addReceptor(Run& run, float XR, float YR, float ZR, float ZG) {
  ReceptorTable& t = run.receptors;
  Receptor& r = t.rec(++t.NREC);
  r.XR = XR;
  r.YR = YR;
  r.ZR = ZR;
  r.ZG = ZG;
}

// Three stacks and six receptors, the fifth upwind of all of them.
void flatScene(Run& run) {
  addSource(run, 0, 0, 60, 420, 2.5f, 15, 100, 0, 1);
  addSource(run, 0.8f, -0.3f, 25, 300, 1, 5, 40, 0, 0);
  addSource(run, -0.5f, 0.4f, 100, 450, 4, 20, 500, 0, 2);
  addReceptor(run, 1, 1, 0, 0);
  addReceptor(run, 2, 2.2f, 0, 0);
  addReceptor(run, 0.3f, 0.25f, 0, 0);
  addReceptor(run, 5, 4.5f, 0, 0);
  addReceptor(run, -1, -1, 0, 0);
  addReceptor(run, 3, 3, 10, 0);
}

void setHour(TestRun& run, int32_t KST, float CTER = 0.5f) {
  const float UA[6] = {2.5f, 3, 5, 7, 4, 2};
  const float HL[6] = {900, 700, 1100, 650, 300, 100};
  HourMet& h = run.hour;
  h.WD = 225;
  h.SINT = kSin;
  h.COST = kCos;
  h.UA = UA[KST - 1];
  h.TA = 290;
  h.HL = HL[KST - 1];
  h.KST = KST;
  h.CTER = CTER;
  h.ICALM = 0;
}

// The hour in hand as a value, with the card rates, computed and entered into the run's sums;
// returns the count of pairs with plume and receptor above the mixing height.
int32_t computeAndEnter(TestRun& run, DispersionWork& work) {
  Hour h;
  h.met = run.hour;
  for (int32_t I = 1; I <= run.sources.NPT; ++I) h.rates(I) = run.sources.src(I).QSO2;
  return hourlyConcentrations(run, run, h, work);
}

void clearHour(Run& run) {
  run.results.TOTALL.fill(0);
  run.results.CONTR.fill(0);
}

void expectClose(float actual, double expected, double tol = 1e-5) {
  if (expected == 0.0) {
    EXPECT_EQ(actual, 0.0f);
  } else {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * tol);
  }
}

TEST(HourlyConcentrations, FlatTerrainEveryClass) {
  auto run = newRun();
  auto work = newWork();
  flatScene(*run);
  for (int32_t KST = 1; KST <= 6; ++KST) {
    SCOPED_TRACE(testing::Message() << "class " << KST);
    const FlatExpected& e = kFlat[KST - 1];
    setHour(*run, KST);
    clearHour(*run);
    run->results.PTOTAL.fill(0);
    run->results.PCONTR.fill(0);
    computeAndEnter(*run, *work);
    for (int32_t J = 1; J <= 6; ++J) {
      SCOPED_TRACE(J);
      expectClose(run->results.TOTALL(J), e.TOTALL[J - 1]);
      expectClose(run->results.PTOTAL(J), e.TOTALL[J - 1]);
      expectClose(run->results.CONTR(J, 1), e.CONTR1[J - 1]);
      expectClose(run->results.CONTR(J, 2), e.CONTR2[J - 1]);
      expectClose(run->results.CONTR(J, 26), e.CONTR26[J - 1]);
      expectClose(run->results.PCONTR(J, 26), e.CONTR26[J - 1]);
    }
    for (int32_t I = 1; I <= 3; ++I) {
      expectClose(run->plume.HFIN(I), e.HFIN[I - 1], 2e-6);
      expectClose(run->plume.XFIN(I), e.XFIN[I - 1], 2e-6);
    }
    // CPART keeps the last receptor's contributions.
    expectClose(run->results.CPART(1), e.CONTR1[5]);
  }
}

// A source whose receptors all lie upwind never needs its rise: HFIN stays 0 and XFIN keeps
// what it held.
TEST(HourlyConcentrations, UpwindReceptorsNeedNoRise) {
  auto run = newRun();
  auto work = newWork();
  addSource(*run, 0, 0, 60, 420, 2.5f, 15, 100, 0, 1);
  addReceptor(*run, -1, -1, 0, 0);
  addReceptor(*run, 0, 0, 0, 0);
  run->plume.XFIN(1) = 0.25f;
  setHour(*run, 4);
  run->results.PCONTR(1, 1) = 3;
  computeAndEnter(*run, *work);
  EXPECT_EQ(run->plume.HFIN(1), 0.0f);
  EXPECT_EQ(run->plume.XFIN(1), 0.25f);
  EXPECT_EQ(run->results.TOTALL(1), 0.0f);
  EXPECT_EQ(run->results.PCONTR(1, 1), 3.0f);
}

// The receptors' bearing index only spares the exact test of sources far outside the sector:
// over random scenes and wind directions (sources packed along the sector's edges, at the
// receptor, and a metre from it) every total, contribution, partial value and rise is the same
// bit for bit as with every source tested.
TEST(HourlyConcentrations, BearingIndexChangesNoValue) {
  uint32_t seed = 2024u;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;  // [0, 1)
  };
  for (int scene = 0; scene < 6; ++scene) {
    auto indexed = newRun();
    auto full = newRun();
    auto indexedWork = newWork();
    auto fullWork = newWork();
    for (auto* run : {indexed.get(), full.get()}) run->config.DECAY = 693.0f / 3600.0f;
    seed = 7u + static_cast<uint32_t>(scene);
    for (int i = 0; i < 40; ++i) {
      // Bearings near the 11.25-degree edges of a wind from 225 degrees, and anywhere.
      const float edge = (i % 4 == 0 ? 213.75f : i % 4 == 1 ? 236.25f : 360.0f * next());
      const float bearing = (edge + (next() - 0.5f) * 0.02f) * 0.01745329f;
      const float dist = i == 5 ? 0.0f : i == 6 ? 0.001f : 0.2f + 5.0f * next();
      const float height = 30 + 100 * next();
      for (auto* run : {indexed.get(), full.get()}) {
        addSource(*run, dist * std::sin(bearing), dist * std::cos(bearing), height, 400, 2, 10, 50,
                  0, i % 3 == 0 ? 1 + i / 3 % 25 : 0);
      }
    }
    for (auto* run : {indexed.get(), full.get()}) {
      addReceptor(*run, 0, 0, 0, 0);
      addReceptor(*run, 0.5f, -0.25f, 2, 0);
    }
    fullWork->bearings.built = true;  // no index: every source is tested
    fullWork->bearings.usable = false;
    for (int hour = 0; hour < 8; ++hour) {
      const int32_t KST = 1 + hour % 6;
      const float WD = hour == 0 ? 225.0f : 360.0f * next();
      for (auto* run : {indexed.get(), full.get()}) {
        setHour(*run, KST);
        run->hour.WD = WD;
        run->hour.SINT = std::sin(WD * 0.01745329f);
        run->hour.COST = std::cos(WD * 0.01745329f);
        clearHour(*run);
        computeAndEnter(*run, run == full.get() ? *fullWork : *indexedWork);
      }
      for (int32_t J = 1; J <= 2; ++J) {
        EXPECT_EQ(indexed->results.TOTALL(J), full->results.TOTALL(J)) << scene << " " << hour;
        EXPECT_EQ(indexed->results.PTOTAL(J), full->results.PTOTAL(J));
        for (int32_t K = 1; K <= 26; ++K) {
          EXPECT_EQ(indexed->results.CONTR(J, K), full->results.CONTR(J, K));
        }
      }
      for (int32_t I = 1; I <= 40; ++I) {
        EXPECT_EQ(indexed->results.CPART(I), full->results.CPART(I));
        EXPECT_EQ(indexed->plume.HFIN(I), full->plume.HFIN(I));
        EXPECT_EQ(indexed->plume.XFIN(I), full->plume.XFIN(I));
      }
    }
    EXPECT_TRUE(indexedWork->bearings.usable);
  }
}

// The bearing index is made at the first hour and kept for the whole run (positions do not
// change). Seen from receptor 1 at (1, 1) the sources lie at atan2(DX, DY): source 2 at
// atan2(-0.2, -1.3) = -2.98894, source 1 at -3 pi / 4 = -2.35619, source 3 at atan2(-1.5, -0.6)
// = -1.95130, in that order.
TEST(HourlyConcentrations, BearingIndexIsMadeOnceForTheRun) {
  auto run = newRun();
  auto work = newWork();
  flatScene(*run);
  setHour(*run, 4);
  EXPECT_FALSE(work->bearings.built);
  computeAndEnter(*run, *work);
  const SourceBearings& b = work->bearings;
  ASSERT_TRUE(b.built);
  ASSERT_TRUE(b.usable);
  ASSERT_EQ(b.count[0], 3);
  const double want[3] = {-2.98894, -2.35619, -1.95130};
  const int source[3] = {2, 1, 3};
  for (size_t q = 0; q < 3; ++q) {
    EXPECT_NEAR(b.angle[0][q], want[q], 1e-5);
    EXPECT_EQ(b.source[0][q] + 1, source[q]);
  }
  // Were the index made again, the moved source would change it.
  const auto before = b.angle[0];
  run->sources.src(1).XS = 50;
  clearHour(*run);
  computeAndEnter(*run, *work);
  EXPECT_EQ(b.angle[0], before);
}

// A receptor downwind but outside the sector gets nothing, yet the source's rise of the hour is
// computed as for any downwind receptor (the hourly pages print it): the values of source 1 in
// class D of the flat scene.
TEST(HourlyConcentrations, DownwindOutsideTheSectorStillHasTheRise) {
  auto run = newRun();
  auto work = newWork();
  addSource(*run, 0, 0, 60, 420, 2.5f, 15, 100, 0, 1);
  // DX = -1, DY = 0.2 with the wind from 225 degrees: X = 0.566 km, |Y| = 0.849 km > 0.19891 X.
  addReceptor(*run, 1, -0.2f, 0, 0);
  setHour(*run, 4);
  computeAndEnter(*run, *work);
  EXPECT_EQ(run->results.TOTALL(1), 0.0f);
  EXPECT_EQ(run->results.CPART(1), 0.0f);
  expectClose(run->plume.HFIN(1), kFlat[3].HFIN[0], 2e-6);
  expectClose(run->plume.XFIN(1), kFlat[3].XFIN[0], 2e-6);
}

TEST(HourlyConcentrations, PeriodSumsGrowOverHours) {
  auto run = newRun();
  auto work = newWork();
  flatScene(*run);
  setHour(*run, 4);
  computeAndEnter(*run, *work);
  clearHour(*run);
  computeAndEnter(*run, *work);
  expectClose(run->results.PTOTAL(2), 2 * kFlat[3].TOTALL[1]);
  expectClose(run->results.TOTALL(2), kFlat[3].TOTALL[1]);
  expectClose(run->results.PCONTR(2, 1), 2 * kFlat[3].CONTR1[1]);
}

TEST(HourlyConcentrations, OptionsOfRiseAndSpread) {
  struct Variant {
    int32_t KST, IOPT3, IOPT4;
    float DECAY;
    const double* TOTALL;
  };
  const Variant variants[] = {{4, 0, 0, 693.0f / 3600.0f, kDecayD},
                              {3, 0, 1, 0, kInitialSizeC},
                              {2, 1, 0, 0, kNoGradualB},
                              {2, 1, 1, 0, kNoGradualSpreadB}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(testing::Message() << "class " << v.KST);
    auto run = newRun();
    auto work = newWork();
    flatScene(*run);
    run->config.IOPT(3) = v.IOPT3;
    run->config.IOPT(4) = v.IOPT4;
    run->config.DECAY = v.DECAY;
    setHour(*run, v.KST);
    computeAndEnter(*run, *work);
    for (int32_t J = 1; J <= 6; ++J) expectClose(run->results.TOTALL(J), v.TOTALL[J - 1]);
  }
}

// Without pollutant loss the decay factor is exactly 1: the pair's value is Q * CHI.
TEST(HourlyConcentrations, NoDecayIsExactlyOne) {
  auto run = newRun();
  auto work = newWork();
  addSource(*run, 0, 0, 60, 420, 2.5f, 15, 100, 0, 1);
  addReceptor(*run, 2, 2.2f, 0, 0);
  setHour(*run, 4);
  computeAndEnter(*run, *work);
  PairState p;
  p.U = run->plume.USTK(1);
  p.H = run->plume.HFIN(1);
  p.DH = run->plume.DHFIN(1);
  p.HL = 650;
  p.KST = 4;
  p.X = (-2.2f * kCos + -2.0f * kSin);
  p.Y = (-2.2f * kSin - -2.0f * kCos);
  sectorChi(p, 0);
  EXPECT_EQ(run->results.TOTALL(1), 100.0f * p.CHI);
}

TEST(HourlyConcentrations, ComplexTerrainEveryCase) {
  for (const TerrainExpected& e : kTerrain) {
    SCOPED_TRACE(testing::Message()
                 << "IOPT(25) " << e.IOPT25 << " CTER " << e.CTERx1000 << " class " << e.KST);
    auto run = newRun();
    auto work = newWork();
    flatScene(*run);
    // Base elevations and receptor grounds in feet; terrain adjustment (IOPT(1)) off, so the
    // receptor grounds reach the treatments only because the complex-terrain option is on.
    run->config.HCONV = 0.3048f;
    run->config.IOPT(25) = e.IOPT25;
    const float SELEV[3] = {300, 200, 500};
    const float ZG[6] = {100, 300, 600, 1500, 0, 900};
    for (int32_t I = 1; I <= 3; ++I) run->sources.src(I).SELEV = SELEV[I - 1];
    for (int32_t J = 1; J <= 6; ++J) run->receptors.rec(J).ZG = ZG[J - 1];
    setHour(*run, e.KST, static_cast<float>(e.CTERx1000) / 1000.0f);
    computeAndEnter(*run, *work);
    for (int32_t J = 1; J <= 6; ++J) {
      SCOPED_TRACE(J);
      expectClose(run->results.TOTALL(J), e.TOTALL[J - 1]);
    }
  }
}

// Valley mode: class F, CTER 0, plume at 50 m over a stack base at 0 m, receptors all at the same
// place over grounds of 45, 50, 250, 450 and 449 m. Adjusted heights 5, 0, -200, -400, -399 m:
// 10 m without reduction, 10 m with RED = 400/400 = 1, 10 m with RED = 2, nothing, RED = 400.
// The receptors lie above the lowest stack top (50 m) and are evaluated all the same.
TEST(HourlyConcentrations, ValleyReduction) {
  auto run = newRun();
  auto work = newWork();
  RunConfig& c = run->config;
  c.IOPT(1) = 1;
  c.IOPT(2) = 1;
  c.IOPT(27) = 1;
  c.HTOPMN = 50;
  addSource(*run, 0, 0, 50, 290, 1, 0, 100, 0, 1);
  for (const float ZG : {45.0f, 50.0f, 250.0f, 450.0f, 449.0f}) addReceptor(*run, 1, 1.2f, 0, ZG);
  setHour(*run, 6, 0);
  run->hour.UA = 2;
  run->hour.HL = 5000;
  computeAndEnter(*run, *work);
  for (int32_t J = 1; J <= 5; ++J) expectClose(run->results.TOTALL(J), kValley[J - 1]);
  EXPECT_EQ(run->results.TOTALL(3), run->results.TOTALL(1) / 2);
  EXPECT_EQ(run->results.TOTALL(4), 0.0f);

  // A plume below 10.0001 m is never adjusted and keeps its own height (8 m, no floor of 10).
  // The work's tables are made for the deck's stacks, so a changed stack takes new ones.
  run->sources.src(1).HSTACK = 8;
  clearHour(*run);
  work = newWork();
  computeAndEnter(*run, *work);
  for (int32_t J = 1; J <= 5; ++J) expectClose(run->results.TOTALL(J), kValleyLow[J - 1]);
}

// The flat-terrain adjustment on and one stack, the lowest stack top at 60 m.
void adjustedStack(Run& run) {
  run.config.IOPT(1) = 1;
  run.config.HTOPMN = 60;
  addSource(run, 0, 0, 60, 420, 2.5f, 15, 100, 0, 1);
}

TEST(HourlyConcentrations, ReceptorAboveLowestStackTop) {
  auto run = newRun();
  auto work = newWork();
  adjustedStack(*run);
  addReceptor(*run, 2, 2.2f, 0, 60);                            // exactly at HTOPMN
  addReceptor(*run, 2, 2.2f, 0, std::nextafter(60.0f, 61.0f));  // above it
  setHour(*run, 4, 1.0f);                                       // CTER 1: no adjustment
  run->results.PCONTR(2, 1) = 7;
  computeAndEnter(*run, *work);
  expectClose(run->results.TOTALL(1), kFlat[3].CONTR1[1]);
  EXPECT_EQ(run->results.TOTALL(2), kNotEvaluated);
  EXPECT_EQ(run->results.PTOTAL(2), kNotEvaluated);
  EXPECT_EQ(run->results.CONTR(2, 1), 0.0f);
  EXPECT_EQ(run->results.PCONTR(2, 1), 7.0f);
}

// The hour's rises are made at its first evaluated receptor, which need not be the first one:
// with the first receptor skipped the source's rise and the pair are those of the hour still.
TEST(HourlyConcentrations, FirstReceptorSkipped) {
  auto run = newRun();
  auto work = newWork();
  adjustedStack(*run);
  addReceptor(*run, 2, 2.2f, 0, 61);  // above the lowest stack top: skipped
  addReceptor(*run, 2, 2.2f, 0, 0);
  setHour(*run, 4, 1.0f);
  computeAndEnter(*run, *work);
  EXPECT_EQ(run->results.TOTALL(1), kNotEvaluated);
  expectClose(run->results.TOTALL(2), kFlat[3].CONTR1[1]);
  expectClose(run->plume.HFIN(1), kFlat[3].HFIN[0], 2e-6);
  expectClose(run->plume.XFIN(1), kFlat[3].XFIN[0], 2e-6);
}

// The partial-concentration records the hour keeps for the file writer (unit 10): one per
// evaluated receptor, every source's contribution; none for a receptor the terrain adjustment
// skips.
TEST(HourlyConcentrations, CalmHourAndPartialRecords) {
  auto run = newRun();
  auto work = newWork();
  run->config.IOPT(1) = 1;
  run->config.IOPT(21) = 1;
  run->config.HTOPMN = 60;
  flatScene(*run);
  run->receptors.rec(4).ZG = 61;  // not evaluated: no record
  setHour(*run, 4, 1.0f);
  for (const bool calm : {true, false}) {
    SCOPED_TRACE(calm ? "calm hour" : "hour");
    run->hour.ICALM = calm ? 1 : 0;
    run->results.partials.kept.fill(false);
    clearHour(*run);
    computeAndEnter(*run, *work);
    if (calm) {
      for (int32_t I = 1; I <= 3; ++I) EXPECT_EQ(run->plume.HFIN(I), 0.0f);
      for (int32_t J : {1, 2, 3, 5, 6}) EXPECT_EQ(run->results.TOTALL(J), 0.0f);
    }
    EXPECT_FALSE(run->results.partials.kept(4));
    for (const int32_t J : {1, 2, 3, 5, 6}) {
      SCOPED_TRACE(testing::Message() << "receptor " << J);
      ASSERT_TRUE(run->results.partials.kept(J));
      double sum = 0;
      for (int32_t I = 1; I <= 3; ++I) sum += run->results.partials.CPART(I, J);
      // With CTER = 1 the adjustment changes nothing: the flat class D totals.
      if (calm) {
        EXPECT_EQ(sum, 0.0);
      } else {
        expectClose(static_cast<float>(sum), kFlat[3].TOTALL[J - 1]);
      }
    }
  }
}

// Case 6 continued as case 5 under a lid of 9999 m with ZMIN = 6000 m: the plume is held at ZMIN
// over the 100 m rise of the ground, above the 5000 m lid of case 5, and the receptor is lifted
// to 100 - (114.6 - 6000) = 5985 m, so even a receptor outside the sector is reported.
TEST(HourlyConcentrations, HeldPlumeAboveTheLidIsReportedOutsideTheSector) {
  {
    auto run = newRun();
    auto work = newWork();
    run->config.IOPT(1) = 1;
    run->config.IOPT(25) = 5;
    run->config.ZMIN = 6000;
    addSource(*run, 0, 0, 60, 420, 2.5f, 15, 100, 0, 1);
    addReceptor(*run, 2, -0.4f, 0, 100);  // X = 1.13 km, |Y| = 1.70 km
    setHour(*run, 4, 0.0f);
    run->hour.HL = 9999;
    // One line "BOTH H AND Z ARE ABOVE THE MIXING HEIGHT ..." in the hour's turn.
    EXPECT_EQ(computeAndEnter(*run, *work), 1);
    EXPECT_EQ(run->results.KCASE, 6);
    EXPECT_EQ(run->results.TOTALL(1), 0.0f);
  }
}

// In flat terrain (IOPT(25) = 0) and with the complex-terrain case 0 (IOPT(25) = 1, CTER 0.5),
// which lowers the plume the same way, the plume is lifted above the lid.
TEST(HourlyConcentrations, PlumeAndReceptorAboveLidAreReported) {
  for (int32_t IOPT25 : {0, 1}) {
    SCOPED_TRACE(IOPT25);
    {
      auto run = newRun();
      auto work = newWork();
      run->config.IOPT(1) = 1;
      run->config.IOPT(25) = IOPT25;
      run->config.HTOPMN = 60;
      addSource(*run, 0, 0, 60, 420, 2.5f, 15, 100, 0, 1);
      // Ground 2000 m below the base raises the plume by 0.5 * 2000 m above the 650 m lid; the
      // receptor stands 700 m above its ground.
      addReceptor(*run, 2, 2.2f, 700, -2000);
      addReceptor(*run, 2, 2.2f, 0, -2000);
      // Downwind but far outside the sector (X = 1.13 km, |Y| = 1.70 km): the lid test comes
      // first, so this pair is reported too.
      addReceptor(*run, 2, -0.4f, 700, -2000);
      setHour(*run, 4);
      // Two lines "BOTH H AND Z ARE ABOVE THE MIXING HEIGHT ..." in the hour's turn.
      EXPECT_EQ(computeAndEnter(*run, *work), 2);
      EXPECT_EQ(run->results.TOTALL(1), 0.0f);
      EXPECT_EQ(run->results.TOTALL(2), 0.0f);
      EXPECT_EQ(run->results.TOTALL(3), 0.0f);
    }
  }
}

}  // namespace
}  // namespace kv
