#include "input/SignificantSources.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "input/CardLayouts.h"
#include "records/Stop.h"

namespace kv {

namespace {

constexpr int kHeightClasses = 20;         // 5 m stack-height classes up to 100 m
constexpr float kHeightClassWidth = 5.0f;  // m

std::span<const int32_t> firstEntries(const Table1<int32_t, kMaxSignificant>& t, int32_t n) {
  return t.first(std::clamp(n, 0, kMaxSignificant));
}

// Ranks 1 to NSIGP by decreasing potential impact, ties to the lower source number. A chosen
// source's CHIMAX is spent (set to -1). Only sources not yet chosen compete, so that a source
// whose impact is -1 or less (a negative emission rate) still gets a rank of its own.
void rankByImpact(SourceTable& st) {
  std::array<bool, kMaxSources + 1> chosen{};
  for (int i = 1; i <= st.NSIGP; ++i) {
    int JMAX = 0;
    float CMAX = 0.0f;
    for (int j = 1; j <= st.NPT; ++j) {
      if (chosen[static_cast<size_t>(j)]) continue;
      if (JMAX == 0 || st.src(j).CHIMAX > CMAX) {
        CMAX = st.src(j).CHIMAX;
        JMAX = j;
      }
    }
    chosen[static_cast<size_t>(JMAX)] = true;
    st.ISORT(i) = JMAX;
    st.CHISRT(i) = CMAX;
    st.src(JMAX).CHIMAX = -1.0f;
  }
}

void printRanking(Run& run) {
  const SourceTable& st = run.sources;
  static const RecordLayout kHeading(
      "('0',T3,'SIGNIFICANT ',A4,' POINT SOURCES'//1X,T8,'RANK',T22,'CHI-MAX',T33,'SOURCE NO.'/"
      "1X,T17,'(MICROGRAMS/M**3)'/1X)");
  run.units.print.write(kHeading, {run.config.PNAME()});
  static const RecordLayout kRow("(1X,T9,I3,T18,6P,F12.2,T35,I3)");
  for (int i = 1; i <= st.NSIGP; ++i) {
    run.units.print.write(kRow, {i, st.CHISRT(i), st.ISORT(i)});
  }
}

// Total emission by physical stack height in 5 m classes, with the cumulative fraction of all
// emission; emission from stacks above 100 m is counted in the total only.
void printEmissionByHeight(Run& run) {
  const SourceTable& st = run.sources;
  const int32_t IPOL = run.config.IPOL;
  Table2<float, 2, kHeightClasses> EHT;
  float QTOT = 0.0f;
  for (int i = 1; i <= st.NPT; ++i) {
    const PointSource& s = st.src(i);
    const float Q = s.Q(IPOL);
    int k = 1;
    while (k <= kHeightClasses && !(s.HSTACK <= kHeightClassWidth * static_cast<float>(k))) ++k;
    if (k <= kHeightClasses) {
      EHT(1, k) += Q;
    } else {
      static const RecordLayout kAbove(
          "(1X,'HEIGHT ABOVE 100M FOR POINT SOURCE',I4,3X,' HEIGHT=',F6.2,' (METERS)','   "
          "EMISSIONS=',F10.2,' (G/SEC)')");
      run.units.print.write(kAbove, {i, s.HSTACK, Q});
    }
    QTOT += Q;
  }
  static const RecordLayout kHeading(
      "('0',4X,'TOTAL ',A4,' EMISSION AND CUMULATIVE FRACTION ACCORDING TO HEIGHT'//1X,T12,'TOTAL "
      "POINT   CUMULATIVE '/1X,'HEIGHT(M) EMISSIONS(G/S)  FRACTION'/1X)");
  run.units.print.write(kHeading, {run.config.PNAME()});
  // Without any emission there is nothing to apportion: the fractions stay 0.
  const auto share = [QTOT](float q) { return QTOT == 0.0f ? 0.0f : q / QTOT; };
  static const RecordLayout kRow("(1X,T2,I2,' -',I3,T11,F8.2,T26,F7.3,T41,F8.2,T56,F7.3)");
  EHT(2, 1) = share(EHT(1, 1));
  run.units.print.write(kRow, {0, 5, EHT(1, 1), EHT(2, 1)});
  for (int k = 2; k <= kHeightClasses; ++k) {
    EHT(2, k) = share(EHT(1, k)) + EHT(2, k - 1);
    run.units.print.write(kRow, {5 * k - 4, 5 * k, EHT(1, k), EHT(2, k)});
  }
  static const RecordLayout kTotal("('0',T2,'TOTAL',2X,F10.2)");
  run.units.print.write(kTotal, {QTOT});
}

// Every listed number must name a source: the significance ranks are stored per source.
void checkUserList(Run& run, int32_t NUSIG, const std::array<int32_t, kMaxSignificant>& list) {
  bool bad = false;
  for (int32_t n = 1; n <= NUSIG; ++n) {
    const int32_t entry = list[static_cast<size_t>(n - 1)];
    if (entry >= 1 && entry <= run.sources.NPT) continue;
    static const RecordLayout kOutside(
        "(' (MPS) THE INPUT SIGNIFICANT SOURCE NUMBER ',I4,' IN POSITION ',I2,' OF THE LIST ',"
        "'IS OUTSIDE 1 TO NPT (',I3,') - RUN TERMINATED, USER CHECK INPUT DATA.')");
    run.units.print.write(kOutside, {entry, n, run.sources.NPT});
    bad = true;
  }
  if (bad) stopRun();
}

// The user's list card; returns false when its count is 0, in which case the order comes from
// the ranking alone.
bool readUserList(Run& run) {
  SourceTable& st = run.sources;
  // One card of 26 three-column fields: the count, then up to 25 source numbers.
  int32_t NUSIG = 0;
  std::array<int32_t, kMaxSignificant> list{};
  run.units.card.read(significantListLayout(), {NUSIG, std::span<int32_t>(list)});
  const int32_t shown = std::clamp(NUSIG, 0, kMaxSignificant);
  static const RecordLayout kListed(
      "('0','  USER SPECIFIED ',I3,' (NPT) SIGNIFICANT POINT ','SOURCES AS LISTED BY POINT "
      "SOURCE NUMBER:'/2X,25I5)");
  run.units.print.write(kListed,
                        {NUSIG, std::span<const int32_t>(list).first(static_cast<size_t>(shown))});
  if (NUSIG > st.NSIGP) {
    static const RecordLayout kTooMany(
        "('1','***ERROR---USER TRIED TO SPECIFY ',I4,' SIGNIFICANT SOURCES, BUT IS ONLY ALLOWING "
        "',I3,' TOTAL SIGNIFICANT SOURCES IN THIS RUN.'/2X,'***RUN TERMINATED-CHECK INPUT "
        "DATA!***')");
    run.units.print.write(kTooMany, {NUSIG, st.NSIGP});
    stopRun();
  }
  if (NUSIG < 0) {
    static const RecordLayout kNegative(
        "(' (MPS) THE NUMBER OF INPUT SIGNIFICANT SOURCES ',I4,' WAS FOUND TO BE NEGATIVE - RUN "
        "TERMINATED, USER CHECK INPUT DATA.')");
    run.units.print.write(kNegative, {NUSIG});
    stopRun();
  }
  if (NUSIG == 0) return false;
  if (list[static_cast<size_t>(NUSIG - 1)] == 0) {
    static const RecordLayout kZero(
        "(' (MPS) THE INPUT SIGNIFICANT SOURCE NUMBER ','WAS FOUND TO EQUAL ZERO - USER CHECK "
        "INPUT DATA.')");
    run.units.print.write(kZero, {});
  }
  checkUserList(run, NUSIG, list);
  for (int j = 1; j <= NUSIG; ++j) st.IMPS(j) = list[static_cast<size_t>(j - 1)];
  for (int k = 1; k <= st.NSIGP - NUSIG; ++k) st.IMPS(NUSIG + k) = st.ISORT(k);
  return true;
}

void printSignificance(Run& run) {
  const SourceTable& st = run.sources;
  static const RecordLayout kReport(
      "('0',2X,'EMISSION INFORMATION FOR ',I4,' (NPT) POINT SOUR','CES HAS BEEN INPUT'/2X,I2,' "
      "SIGNIFICANT POINT SOURCES(NSIGP) ','ARE TO BE',' USED FOR THIS RUN'/2X,'THE ORDER OF "
      "SIGNIFICANCE(IMPS) FOR 25 OR LESS POINT SOURCES USED IN THIS RUN AS LISTED BY POINT "
      "SOURCE NUMBER:'/2X,25I5)");
  run.units.print.write(kReport, {st.NPT, st.NSIGP, firstEntries(st.IMPS, st.NSIGP)});
}

// The hourly emission ratio of the plume rise divides the hour's rate by the card rate.
void keepCardRates(Run& run) {
  SourceTable& st = run.sources;
  const int32_t IPOL = run.config.IPOL;
  for (int i = 1; i <= st.NPT; ++i) {
    PointSource& s = st.src(i);
    s.QCARD = s.Q(IPOL);
    if (s.QCARD != 0.0f) continue;
    static const RecordLayout kZeroRate(
        "(1X,'POINT SOURCE',I4,' (',3A4,') HAS AN EMISSION RATE OF ZERO ON ITS CARD; THE ',"
        "'HOURLY EMISSIONS ARE SCALED BY THAT RATE.'/' RUN TERMINATED----CHECK INPUT DATA')");
    run.units.print.write(kZeroRate, {i, OutItem::texts(std::string_view(s.SNAME.data(), 12), 4)});
    stopRun();
  }
}

}  // namespace

void selectSignificantSources(Run& run) {
  SourceTable& st = run.sources;
  const RunConfig& cfg = run.config;
  if (st.NSIGP != 0) {
    if (st.NPT < st.NSIGP) st.NSIGP = st.NPT;
    rankByImpact(st);
    if (!cfg.valley()) printRanking(run);
  }
  if (!cfg.deleteEmissionHeightTable()) printEmissionByHeight(run);
  static const RecordLayout kAdditional("('0',21X,'ADDITIONAL INFORMATION ON SOURCES.')");
  run.units.print.write(kAdditional, {});
  const bool listed = cfg.userSignificantSources() && readUserList(run);
  if (!listed) {
    for (int j = 1; j <= st.NSIGP; ++j) st.IMPS(j) = st.ISORT(j);
  }
  printSignificance(run);
  if (cfg.hourlyEmissions()) keepCardRates(run);
  for (int j = 1; j <= st.NSIGP; ++j) st.src(st.IMPS(j)).ISRANK = j;
}

}  // namespace kv
