#include "output/Averaging.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "input/InputChecks.h"
#include "records/Stop.h"
#include "run/Plausibility.h"

namespace kv {

namespace {

constexpr float kThreeQuarters = 0.75f;
constexpr float kRoundUp = 0.99f;   // with the three quarters: the smallest whole hours not less
constexpr int32_t kCalmMark = 100;  // added to the stored hour of a block that held a calm hour
constexpr int32_t kCalmKeys = 11;   // KARG 22, 33, 44, 55: averaging time 2 to 5 with a calm hour

// Three quarters of `hours`, rounded up: the fewest hours a block or the period of record is
// divided by, however many of its hours were calm.
int32_t threeQuartersOf(int32_t hours) {
  return static_cast<int32_t>(static_cast<float>(hours) * kThreeQuarters + kRoundUp);
}

std::string_view flagOf(const Receptor& r, size_t n) {
  return std::string_view(&r.RFLAG[n], 1);
}

// Flag column n of a final table's row: "*" on the receptor it marks, else the receptor's flag.
std::string_view markOr(const Receptor& r, size_t n, bool marked) {
  return marked ? std::string_view("*") : flagOf(r, n);
}

// The larger of the non-calm hours and three quarters of the period rounded up, so that a
// period of many calm hours is not averaged over a handful of hours.
int32_t periodDivisor(int32_t NAVG, int32_t NCALM) {
  const auto N75 = static_cast<int32_t>(0.75 * static_cast<double>(NAVG) + 0.99);
  return std::max(N75, NAVG - NCALM);
}

// SUMAV(J, K) = SUMAV(J, K) / D for every receptor.
void divideBlock(Run& run, int32_t K, float D) {
  auto& SUMAV = run.averages.SUMAV;
  for (int32_t J = 1; J <= run.receptors.NREC; ++J) SUMAV(J, K) = SUMAV(J, K) / D;
}

// A block of `length` hours whose divisor counts only its non-calm hours NV, but at least
// `floor` of them. Counts the hour in hand and offers the block when it is complete.
void countBlock(Run& run, bool calm, int32_t K, int32_t length, int32_t floor, int32_t& N,
                int32_t& NV, int32_t& ICF) {
  N += 1;
  NV += 1;
  if (calm) {
    NV -= 1;
    ICF = 1;
  }
  if (N == length) {
    NV = std::max(NV, floor);
    divideBlock(run, K, static_cast<float>(NV));
    updateHighFive(run, ICF == 1 ? K * kCalmKeys : K);
    N = 0;
    NV = 0;
    ICF = 0;
  }
}

// The receptor with the largest value; only a strictly larger value replaces the one in hand, so
// the lowest receptor number wins a tie.
template <class Value>
int32_t highestReceptor(int32_t NREC, Value value) {
  int32_t best = 1;
  for (int32_t J = 2; J <= NREC; ++J) {
    if (value(J) > value(best)) best = J;
  }
  return best;
}

// The source whose contribution made a receptor's hourly total non-finite, as far as the hour's
// values tell it: its partial concentration (unit 10), its significant-source column, its plume
// of the hour or its emission rate. 0 when every source's own part is finite: then the sum of
// the contributions is what overflowed.
int32_t sourceOfNonFinite(const Run& run, const Hour& hour, int32_t J) {
  const Results& res = run.results;
  const SourceTable& st = run.sources;
  const PlumeTable& plume = run.plume;
  auto faulty = [&](int32_t I) {
    const PointSource& s = st.src(I);
    if (run.config.writePartial() && !std::isfinite(res.partials.CPART(I, J))) return true;
    if (s.ISRANK != 0 && !std::isfinite(res.CONTR(J, s.ISRANK))) return true;
    for (const float v : {plume.HFIN(I), plume.DHFIN(I), plume.XFIN(I), plume.USTK(I),
                          plume.HSTK(I), hour.rates(I)}) {
      if (!std::isfinite(v)) return true;
    }
    return false;
  };
  for (int32_t I = 1; I <= st.NPT; ++I) {
    if (faulty(I)) return I;
  }
  return 0;
}

// A concentration that is not a number, or infinite, would be passed over by the five-highest
// comparisons and leave tables that look right and are not: the run stops at the hour, naming
// the receptor and the source. `sum` names the sum that is not finite.
[[noreturn]] void stopOnNonFinite(Run& run, int32_t J, float value, const char* sum,
                                  int32_t source) {
  const RunClock& clk = run.clock;
  const char* text = std::isnan(value) ? "NAN" : (value > 0 ? "INFINITY" : "-INFINITY");
  char from[64] = "";
  if (source > 0) std::snprintf(from, sizeof from, " FROM POINT SOURCE%4d", source);
  static const RecordLayout kNonFinite(
      "(' NON-FINITE ',A,' (',A,') AT RECEPTOR',I4,A,' ON DAY',I4,', HOUR',I3)");
  const std::string upperSum = upperText(sum);
  run.units.print.write(kNonFinite, {std::string_view(upperSum), text, J, from, clk.JDAY, clk.IHR});
  const Receptor& r = run.receptors.rec(J);
  std::string diagnostic = "day " + std::to_string(clk.JDAY) + ", hour " + std::to_string(clk.IHR) +
                           ": the " + sum + " at receptor " + std::to_string(J) + " (" +
                           nameText(r.RNAME) + ")";
  if (source > 0) {
    const PointSource& s = run.sources.src(source);
    diagnostic += " from point source " + std::to_string(source) + " (" + nameText(s.SNAME) + ")";
  } else if (std::string_view(sum) == "hourly concentration") {
    diagnostic += ", the sum of finite contributions of the point sources,";
  }
  stopAfterMessage(diagnostic + " is " + (std::isnan(value) ? "nan" : "infinite") +
                   ": no result can be made of it; check the source and weather values of the "
                   "hour");
}

// Every receptor's concentration of the hour and sum of the period is finite; once per receptor.
void checkHourIsFinite(Run& run, const Hour& hour) {
  const Results& res = run.results;
  for (int32_t J = 1; J <= run.receptors.NREC; ++J) {
    if (!std::isfinite(res.TOTALL(J))) {
      stopOnNonFinite(run, J, res.TOTALL(J), "hourly concentration",
                      sourceOfNonFinite(run, hour, J));
    }
    if (!std::isfinite(res.PTOTAL(J))) {
      stopOnNonFinite(run, J, res.PTOTAL(J), "averaging-period sum", 0);
    }
  }
}

void printRunTitle(const Run& run, PrintFile& print) {
  static const RecordLayout kTitle("('0',T30,'KESTRAVON (DATED 92290) '//1X,20A4/1X,20A4/1X,20A4)");
  const auto& TITLE = run.config.TITLE;
  print.write(kTitle, {OutItem::texts(std::string_view(TITLE.data(), TITLE.size()), 4)});
}

void printHighFiveHeading(const Run& run, PrintFile& print, int32_t K) {
  static const RecordLayout kCalmHeading(
      "('1',T29,'FIVE HIGHEST ',I2,'-HOUR ',A4,'CONCENTRATIONS((ENDING ON JULIAN DAY, HOUR)'/1X,"
      "T55,'(MICROGRAMS/M**3)'/1X,T36,'C-FLAG IDENTIFIES CONCENTRATIONS AFFECTED BY CALM HOURS'//"
      "2X,'RECEPTOR ',T38,4(I1,20X),I1/1X)");
  static const RecordLayout kValleyHeading(
      "('1',T33,'VALLEY: FIVE HIGHEST 24-HOUR ',A4,' CONCENTRATIONS',' (WIND DIRECTION)'/1X,T55,"
      "'(MICROGRAMS/M**3)'//2X,'RECEPTOR',T38,4(I1,20X),I1/1X)");
  static const RecordLayout kHeading(
      "('0',T41,'FIVE HIGHEST ',I2,'-HOUR ',A4,' CONCENTRATIONS((ENDING ON JULIAN DAY, HOUR)'/1X,"
      "T55,'(MICROGRAMS/M**3)'//2X,'RECEPTOR ',T38,4(I1,20X),I1/1X)");
  const RunConfig& cfg = run.config;
  const std::string_view PNAME = cfg.PNAME();
  if (cfg.calmProcessing() && K != 1) {
    print.write(kCalmHeading, {cfg.IAVT(K), PNAME, 1, 2, 3, 4, 5});
  } else if (cfg.valley()) {
    print.write(kValleyHeading, {PNAME, 1, 2, 3, 4, 5});
  } else {
    print.write(kHeading, {cfg.IAVT(K), PNAME, 1, 2, 3, 4, 5});
  }
}

// One row; the receptor's first and second flag columns carry "*" when it has the highest first
// and second high of the table. The stored hours of blocks that held a calm hour carry 100, which
// with calm processing the row shows as a "C" after the value.
void printHighFiveRow(const Run& run, PrintFile& print, int32_t J, int32_t K, bool first,
                      bool second) {
  static const RecordLayout kValleyRow(
      "(' ',2X,I3,'(',F7.2,',',F7.2,')',2(3X,A1,6P,F9.2,A1,1X,'(',0P,F5.1,')'),3(4X,6P,F9.2,A1,"
      "1X,'(',0P,F5.1,')'))");
  static const RecordLayout kRow(
      "(' ',2X,I3,'(',F7.2,',',F7.2,')',2(1X,A1,6P,F9.2,A1,1X,'(',I3,',',I2,')'),3(2X,6P,F9.2,A1,"
      "1X,'(',I3,',',I2,')'))");
  const Averages& av = run.averages;
  const Receptor& r = run.receptors.rec(J);
  std::array<char, 5> CFLAG;
  std::array<int32_t, 5> hour;
  for (int32_t n = 1; n <= 5; ++n) {
    const auto k = static_cast<size_t>(n - 1);
    const bool calm = run.config.calmProcessing() && av.HI5H(n, J, K) > 24;
    CFLAG[k] = calm ? 'C' : ' ';
    hour[k] = calm ? av.HI5H(n, J, K) - kCalmMark : av.HI5H(n, J, K);
  }
  auto C = [&](int32_t n) { return std::string_view(&CFLAG[static_cast<size_t>(n - 1)], 1); };
  auto V = [&](int32_t n) { return av.HI5V(n, J, K); };
  auto D = [&](int32_t n) { return av.HI5D(n, J, K); };
  auto H = [&](int32_t n) { return hour[static_cast<size_t>(n - 1)]; };
  const std::string_view F1 = markOr(r, 0, first), F2 = markOr(r, 1, second);
  if (run.config.valley()) {
    // The day slot of a valley entry holds its wind direction in tenths of a degree.
    auto WDH = [&](int32_t n) { return static_cast<float>(D(n)) / 10.0f; };
    print.write(kValleyRow, {J,      r.XR, r.YR, F1,     V(1), C(1), WDH(1), F2,   V(2), C(2),
                             WDH(2), V(3), C(3), WDH(3), V(4), C(4), WDH(4), V(5), C(5), WDH(5)});
  } else {
    print.write(kRow, {J,    r.XR, r.YR, F1,   V(1), C(1), D(1), H(1), F2,   V(2), C(2), D(2), H(2),
                       V(3), C(3), D(3), H(3), V(4), C(4), D(4), H(4), V(5), C(5), D(5), H(5)});
  }
}

}  // namespace

void startPeriodSums(Run& run) {
  Results& res = run.results;
  const size_t NREC = static_cast<size_t>(run.receptors.NREC);
  std::fill_n(res.PTOTAL.data(), NREC, 0.0f);
  for (int32_t k = 1; k <= kContrColumns; ++k) std::fill_n(&res.PCONTR(1, k), NREC, 0.0f);
}

void accumulateHour(Run& run, const Hour& hour) {
  checkHourIsFinite(run, hour);
  const RunConfig& cfg = run.config;
  Averages& av = run.averages;
  // Without the final tables the sums serve nothing, except that calm processing still needs
  // the previous hour's flow vector below.
  if (cfg.deleteFinalTables() && !cfg.calmProcessing()) return;
  const int32_t NREC = run.receptors.NREC;
  for (int32_t J = 1; J <= NREC; ++J) {
    const float c = run.results.TOTALL(J);
    for (int32_t k = 1; k <= cfg.NHI5; ++k) av.SUMAV(J, k) = av.SUMAV(J, k) + c;
    av.PORSUM(J) = av.PORSUM(J) + c;
    // No concentration is negative, so the period-of-record sum bounds every block sum.
    if (!std::isfinite(av.PORSUM(J)))
      stopOnNonFinite(run, J, av.PORSUM(J), "period-of-record sum", 0);
  }
  av.JDHI = cfg.valley() ? static_cast<int32_t>(hour.met.WD * 10.0f) : run.clock.JDAY;
  updateHighFive(run, 1);
  if (cfg.valley()) return;

  // Three-hour blocks divide by 3 whatever the calms.
  av.N3 += 1;
  const bool calm = hour.met.ICALM == 1;
  if (calm) av.ICF3 = 1;
  if (av.N3 == 3) {
    divideBlock(run, 2, 3.0f);
    updateHighFive(run, av.ICF3 == 1 ? 22 : 2);
    av.N3 = 0;
    av.ICF3 = 0;
  }
  countBlock(run, calm, 3, 8, 6, av.N8, av.NV8, av.ICF8);
  countBlock(run, calm, 4, 24, 18, av.N24, av.NV24, av.ICF24);
  // The calm test of the next hour compares with this hour's flow vector.
  run.met.IFVPRV = run.day.IFV(run.clock.IHR);
  if (cfg.NHI5 == 5) {
    const int32_t NAV5 = cfg.IAVT(5);
    countBlock(run, calm, 5, NAV5, threeQuartersOf(NAV5), av.NU, av.NVU, av.ICFU);
  }
}

void updateHighFive(Run& run, int32_t KARG) {
  if (run.config.deleteFinalTables()) return;
  Averages& av = run.averages;
  const bool calm = KARG > 5;
  const int32_t K = calm ? KARG / kCalmKeys : KARG;
  const int32_t hour = run.clock.IHR + (calm ? kCalmMark : 0);
  for (int32_t J = 1; J <= run.receptors.NREC; ++J) {
    const float A = av.SUMAV(J, K);
    if (!(av.HI5V(5, J, K) < A)) continue;
    // Strict comparisons: an equal earlier entry stays ahead of the new one.
    int32_t n = 1;
    while (!(av.HI5V(n, J, K) < A)) ++n;
    for (int32_t m = 4; m >= n; --m) {
      av.HI5V(m + 1, J, K) = av.HI5V(m, J, K);
      av.HI5D(m + 1, J, K) = av.HI5D(m, J, K);
      av.HI5H(m + 1, J, K) = av.HI5H(m, J, K);
    }
    av.HI5V(n, J, K) = A;
    av.HI5D(n, J, K) = av.JDHI;
    av.HI5H(n, J, K) = hour;
  }
  for (int32_t J = 1; J <= run.receptors.NREC; ++J) av.SUMAV(J, K) = 0.0f;
}

void averagePeriodSums(Run& run) {
  Results& res = run.results;
  const auto D = static_cast<float>(periodDivisor(run.clock.NAVG, run.met.NCALM));
  const auto divide = [D](float* sums, int32_t n) {
    for (int32_t k = 0; k < n; ++k) sums[k] = sums[k] / D;
  };
  const int32_t NREC = run.receptors.NREC;
  divide(res.PTOTAL.data(), NREC);
  for (int32_t k = 1; k <= kContrColumns; ++k) divide(&res.PCONTR(1, k), NREC);
}

void averagePeriodOfRecord(Run& run) {
  const RunConfig& cfg = run.config;
  Averages& av = run.averages;
  const int32_t NREC = run.receptors.NREC;
  for (int32_t J = 1; J <= NREC; ++J) {
    run.receptors.rec(J).RFLAG[0] = ' ';
    run.receptors.rec(J).RFLAG[1] = ' ';
  }
  if (cfg.valley()) return;

  av.HREND = static_cast<float>(run.clock.IPEND);
  const int32_t NHRS = av.NHRS;
  const int32_t NCALMR = run.met.NCALMR;
  int32_t D = NHRS;
  if (cfg.calmProcessing()) {
    D = NHRS <= 24 ? std::max(NHRS - NCALMR, threeQuartersOf(NHRS)) : NHRS - NCALMR;
  }
  // A long run in which every hour was calm has no hours to average over; its table shows the
  // (zero) sums rather than undefined quotients.
  if (D < 1) D = 1;
  for (int32_t J = 1; J <= NREC; ++J) av.PORSUM(J) = av.PORSUM(J) / static_cast<float>(D);
}

void printPeriodOfRecord(const Run& run, PrintFile& print) {
  static const RecordLayout kCalms("(5X,T98,'# CALMS FOR PERIOD: ',I4)");
  static const RecordLayout kHeading(
      "('0',T9,'      RECEPTORS'//1X,'RECEPTOR    IDENTIFICATION  EAST     NORTH     RECEPTOR HT"
      "     RECEPTOR GROUND LEVEL',T99,'AVG CONC FOR PERIOD'/1X,T30,'COORD',T39,'COORD  ABV LOCAL "
      "GRD LVL       ELEVATION',T94,'DAY',F4.0,'HR',F3.0,' TO DAY',F4.0,'HR',F3.0/1X,T31,'(USER "
      "UNITS)        (METERS)         (USER HT UNITS)',T100,'(MICROGRAMS/M**3)'/1X)");
  static const RecordLayout kRow("(1X,T3,I3,10X,2A4,5X,F8.2,2X,F8.2,F10.1,F20.1,T110,A1,6P,F7.2)");
  const RunConfig& cfg = run.config;
  const Averages& av = run.averages;
  const int32_t NREC = run.receptors.NREC;
  if (cfg.valley()) return;

  printRunTitle(run, print);
  if (cfg.calmProcessing()) print.write(kCalms, {run.met.NCALMR});
  // "*" marks the receptor with the highest average.
  const int32_t IMAXR = highestReceptor(NREC, [&](int32_t J) { return av.PORSUM(J); });
  print.write(kHeading, {cfg.STDAY, cfg.STHR, run.met.DAYEND, av.HREND});
  for (int32_t J = 1; J <= NREC; ++J) {
    const Receptor& r = run.receptors.rec(J);
    print.write(kRow, {J, OutItem::texts(std::string_view(r.RNAME.data(), r.RNAME.size()), 4), r.XR,
                       r.YR, r.ZR, r.ZG, markOr(r, 0, J == IMAXR), av.PORSUM(J)});
  }
}

void printHighFiveTables(const Run& run, PrintFile& print) {
  const Averages& av = run.averages;
  const int32_t NREC = run.receptors.NREC;
  if (NREC < 1) return;
  for (int32_t K = 1; K <= run.config.NHI5; ++K) {
    // "*" marks the highest first-high in the first flag column and the highest second-high in
    // the second.
    const int32_t IMX1 = highestReceptor(NREC, [&](int32_t J) { return av.HI5V(1, J, K); });
    const int32_t IMX2 = highestReceptor(NREC, [&](int32_t J) { return av.HI5V(2, J, K); });
    printHighFiveHeading(run, print, K);
    for (int32_t J = 1; J <= NREC; ++J) printHighFiveRow(run, print, J, K, J == IMX1, J == IMX2);
  }
}

}  // namespace kv
