#include "met/MetInput.h"

#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "met/MetChecks.h"
#include "met/MetFile.h"
#include "met/PeriodSummary.h"
#include "records/Stop.h"
#include "run/Plausibility.h"

namespace kv {

namespace {

constexpr float kDegToRad = 0.01745329f;
constexpr float kListCalmSpeed = 1.01f;  // the daily listing marks an hour below this speed
constexpr float kListCalmTurn = 0.01f;   // ... whose flow vector moved less than this
constexpr float kCalmSpeed = 1.009f;     // the calm test of the hour itself
constexpr int32_t kMaxClass = 7;         // the file and the cards may give 7, used as 6

// INT of a real: truncation toward zero. Saturates instead of overflowing, so that a wild value
// can still be named in a message.
int32_t truncToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

std::string nonFiniteText(float v) {
  if (std::isnan(v)) return "NAN";
  return v > 0 ? "INFINITY" : "-INFINITY";
}

bool isValidClass(int32_t k) {
  return k >= 1 && k <= kMaxClass;
}

// A value the model cannot use: the message names it, the day and the hour, then the run stops.
[[noreturn]] void stopOnBadClass(Run& run, const char* where, int32_t k, int32_t day,
                                 int32_t hour) {
  static const RecordLayout kBadClass(
      "(' STABILITY CLASS ',A,' ON ',A,' FOR DAY',I4,', HOUR',I3,' IS NOT PERMITTED. CLASSES "
      "MUST BE BETWEEN 1 AND 7')");
  const std::string text = std::to_string(k);
  run.units.print.write(kBadClass, {std::string_view(text), where, day, hour});
  stopRun();
}

[[noreturn]] void stopOnNonFinite(Run& run, const char* what, float v, const char* where,
                                  int32_t day, int32_t hour) {
  static const RecordLayout kNonFinite(
      "(' NON-FINITE ',A,' (',A,') ON ',A,' FOR DAY',I4,', HOUR',I3)");
  const std::string text = nonFiniteText(v);
  run.units.print.write(kNonFinite, {what, std::string_view(text), where, day, hour});
  stopRun();
}

[[noreturn]] void stopOnNonFiniteTapeDay(Run& run, float v) {
  static const RecordLayout kNonFiniteDay(
      "(' NON-FINITE JULIAN DAY (',A,') ON MET. TAPE, DAY',I4,' EXPECTED')");
  const std::string text = nonFiniteText(v);
  run.units.print.write(kNonFiniteDay, {std::string_view(text), run.clock.IDAY});
  stopRun();
}

[[noreturn]] void stopOnNonFiniteCardDay(Run& run, float v, int32_t hour) {
  static const RecordLayout kNonFiniteDay(
      "(' NON-FINITE JULIAN DAY (',A,') ON MET. CARD FOR HOUR',I3)");
  const std::string text = nonFiniteText(v);
  run.units.print.write(kNonFiniteDay, {std::string_view(text), hour});
  stopRun();
}

constexpr const char* kOnTape = "MET. TAPE";
constexpr const char* kOnCard = "MET. CARD";

// A wind speed or mixing height below zero turns the plume's formulas inside out.
[[noreturn]] void stopOnNegative(Run& run, const char* what, float v, const char* unit,
                                 const char* where, int32_t day, int32_t hour,
                                 const std::string& diagnostic) {
  static const RecordLayout kNegative(
      "(' NEGATIVE ',A,' (',A,1X,A,') ON ',A,' FOR DAY',I4,', HOUR',I3,' IS NOT PERMITTED')");
  const std::string text = upperText(shortestRealText(v));
  const std::string unitText = upperText(unit);
  run.units.print.write(
      kNegative, {what, std::string_view(text), std::string_view(unitText), where, day, hour});
  stopAfterMessage(diagnostic + " is " + shortestRealText(v) + " " + unit +
                   "; it must not be negative");
}

// The plume rise divides by the ambient temperature, and the buoyancy of a plume is the
// difference of two temperatures on the absolute scale.
[[noreturn]] void stopOnTemperature(Run& run, float v, const char* where, int32_t day, int32_t hour,
                                    const std::string& diagnostic) {
  static const RecordLayout kBadTemperature(
      "(' TEMPERATURE OF ',A,' K ON ',A,' FOR DAY',I4,', HOUR',I3,' IS NOT PERMITTED. IT MUST BE "
      "GREATER THAN ZERO')");
  const std::string text = upperText(shortestRealText(v));
  run.units.print.write(kBadTemperature, {std::string_view(text), where, day, hour});
  stopAfterMessage(diagnostic + " is " + shortestRealText(v) + " K; it must be greater than 0");
}

// "unit 5, card 40: the meteorological card of day 1, hour 5".
std::string cardPlace(const Run& run, int32_t day, int32_t hour) {
  return "unit 5, card " + std::to_string(run.units.card.cardNumber()) +
         ": the meteorological card of day " + std::to_string(day) + ", hour " +
         std::to_string(hour);
}

// Every value the model takes from a day record must be usable: the class indexes CONTER and the
// class counts, and a NaN or infinity would spread through every concentration of the hour.
void checkDayRecord(Run& run, const MetDayRecord& d) {
  if (!std::isfinite(d.DAYM)) stopOnNonFiniteTapeDay(run, d.DAYM);
  const int32_t day = truncToInt(d.DAYM);
  for (size_t i = 0; i < size_t{kHoursPerDay}; ++i) {
    const int32_t hour = static_cast<int32_t>(i) + 1;
    if (!isValidClass(d.IKST[i])) stopOnBadClass(run, kOnTape, d.IKST[i], day, hour);
    const struct {
      const char* what;
      float v;
    } values[] = {{"WIND SPEED", d.QU[i]},          {"TEMPERATURE", d.TEMP[i]},
                  {"CALM FLOW VECTOR", d.AFV[i]},   {"FLOW VECTOR", d.FV[i]},
                  {"MIXING HEIGHT", d.HMIX[2 * i]}, {"SECOND MIXING HEIGHT", d.HMIX[2 * i + 1]}};
    for (const auto& [what, v] : values) {
      if (!std::isfinite(v)) stopOnNonFinite(run, what, v, kOnTape, day, hour);
    }
    // Where each stands on the record (bytes from 1), for the diagnostic.
    const struct {
      const char* what;
      const char* name;
      float v;
      const char* unit;
      size_t byte;
    } signedValues[] = {
        {"WIND SPEED", "wind speed", d.QU[i], "m/s", 109 + 4 * i},
        {"MIXING HEIGHT", "mixing height", d.HMIX[2 * i], "m", 493 + 8 * i},
        {"SECOND MIXING HEIGHT", "second mixing height", d.HMIX[2 * i + 1], "m", 497 + 8 * i}};
    for (const auto& n : signedValues) {
      if (n.v >= 0.0f) continue;
      stopOnNegative(run, n.what, n.v, n.unit, kOnTape, day, hour,
                     tapePlace(run, day, hour) + ": the " + n.name + " (bytes " +
                         std::to_string(n.byte) + "-" + std::to_string(n.byte + 3) +
                         " of the record)");
    }
    if (!(d.TEMP[i] > 0.0f)) {
      stopOnTemperature(run, d.TEMP[i], kOnTape, day, hour,
                        tapePlace(run, day, hour) + ": the temperature (bytes " +
                            std::to_string(205 + 4 * i) + "-" + std::to_string(208 + 4 * i) +
                            " of the record)");
    }
  }
  checkDayWeather(run, d, day);
}

// The slots of a day record as the hours take them: class 7 as 6, the direction the wind blows
// from (the flow vector turned by 180 degrees) and, with calm processing, the rounded flow vector
// of the calm test.
void fillDay(const RunConfig& config, const MetDayRecord& d, DayMet& day) {
  day.IYRM = d.IYRM;
  day.DAYM = d.DAYM;
  for (int h = 1; h <= kHoursPerDay; ++h) {
    const size_t i = static_cast<size_t>(h - 1);
    day.IKST(h) = d.IKST[i] == 7 ? 6 : d.IKST[i];
    day.QU(h) = d.QU[i];
    day.TEMP(h) = d.TEMP[i];
    day.AFV(h) = d.AFV[i];
    // A flow vector of exactly 180 gives 360, not 0: only a result above 360 comes down.
    day.THETA(h) = d.FV[i] + 180.0f;
    if (day.THETA(h) > 360.0f) day.THETA(h) = day.THETA(h) - 360.0f;
    day.QHL(h) = d.HMIX[2 * i];
    if (config.calmProcessing()) day.IFV(h) = truncToInt(day.AFV(h) + 0.5f);
  }
}

// Whether the hours of a day record can be computed: the checks of checkDayRecord that stop a
// run, made without a word (the record is checked in its place when its day begins).
bool usableDay(const MetDayRecord& d) {
  if (!std::isfinite(d.DAYM)) return false;
  for (size_t i = 0; i < size_t{kHoursPerDay}; ++i) {
    if (!isValidClass(d.IKST[i])) return false;
    for (const float v : {d.QU[i], d.TEMP[i], d.AFV[i], d.FV[i], d.HMIX[2 * i]}) {
      if (!std::isfinite(v)) return false;
    }
    if (!(d.TEMP[i] > 0.0f)) return false;
  }
  return true;
}

// The daily calm listing: an hour is listed when the wind is light and its flow vector has not
// moved since the hour before, which for hour 1 is hour 24 of the previous day.
void listCalmHours(Run& run) {
  DayMet& day = run.day;
  MetState& met = run.met;
  bool listed = false;
  for (int h = 1; h <= kHoursPerDay; ++h) {
    day.IDCALM(h) = 0;
    if (day.QU(h) < kListCalmSpeed && std::fabs(met.AFVPRV - day.AFV(h)) < kListCalmTurn) {
      day.IDCALM(h) = 1;
      listed = true;
    }
    met.AFVPRV = day.AFV(h);
  }
  if (listed) {
    static const RecordLayout kCalmHours("(1X,'   CALM HOURS (=1) FOR DAY',I4,'  ',24I3)");
    run.units.print.write(
        kCalmHours, {run.clock.IDAY, std::span<const int32_t>(day.IDCALM.first(kHoursPerDay))});
  }
}

// One meteorological card: year, day, hour, then the weather of that hour's slot. The slot is
// known only once the hour has been read, so the slot values are read aside; an item the card
// leaves empty (a null value or a slash) keeps the slot's earlier value.
void readMetCard(Run& run) {
  DayMet& day = run.day;
  constexpr int32_t kUnsetClass = std::numeric_limits<int32_t>::min();
  // A quiet NaN with a payload of its own, so that a NaN the card itself spells out is told apart
  // from an item the card left empty.
  constexpr uint32_t kUnsetBits = 0x7FC5A5A5u;
  const float unset = std::bit_cast<float>(kUnsetBits);
  auto isUnset = [](float v) { return std::bit_cast<uint32_t>(v) == kUnsetBits; };
  int32_t ikst = kUnsetClass;
  float qu = unset, temp = unset, theta = unset, qhl = unset;
  run.units.card.readListOnOneCard("meteorological card",
                                   {day.IYRM, day.DAYM, day.IHM, ikst, qu, temp, theta, qhl});

  const int32_t IHM = day.IHM;
  if (!std::isfinite(day.DAYM)) stopOnNonFiniteCardDay(run, day.DAYM, IHM);
  const int32_t jday = truncToInt(day.DAYM);
  if (IHM < 1 || IHM > kHoursPerDay) {
    static const RecordLayout kBadCardHour(
        "(' HOUR ',A,' ON MET. CARD FOR DAY',I4,' IS NOT PERMITTED. HOURS MUST BE DEFINED "
        "BETWEEN 1 AND 24')");
    const std::string text = std::to_string(IHM);
    run.units.print.write(kBadCardHour, {std::string_view(text), jday});
    stopRun();
  }
  if (ikst != kUnsetClass) day.IKST(IHM) = ikst;
  if (!isUnset(qu)) day.QU(IHM) = qu;
  if (!isUnset(temp)) day.TEMP(IHM) = temp;
  if (!isUnset(theta)) day.THETA(IHM) = theta;
  if (!isUnset(qhl)) day.QHL(IHM) = qhl;

  if (!isValidClass(day.IKST(IHM))) stopOnBadClass(run, kOnCard, day.IKST(IHM), jday, IHM);
  const struct {
    const char* what;
    float v;
  } values[] = {{"WIND SPEED", day.QU(IHM)},
                {"TEMPERATURE", day.TEMP(IHM)},
                {"WIND DIRECTION", day.THETA(IHM)},
                {"MIXING HEIGHT", day.QHL(IHM)}};
  for (const auto& [what, v] : values) {
    if (!std::isfinite(v)) stopOnNonFinite(run, what, v, kOnCard, jday, IHM);
  }
  if (!(day.TEMP(IHM) > 0.0f)) {
    stopOnTemperature(run, day.TEMP(IHM), kOnCard, jday, IHM,
                      cardPlace(run, jday, IHM) + ": the temperature TEMP");
  }
  checkHourWeather(run, day.QU(IHM), day.TEMP(IHM), day.QHL(IHM), [&] {
    char report[64];
    std::snprintf(report, sizeof report, " ON MET. CARD FOR DAY%4d, HOUR%3d", jday, IHM);
    return std::pair<std::string, std::string>(report, cardPlace(run, jday, IHM));
  });
}

void presetValleyHour(Run& run) {
  DayMet& day = run.day;
  day.IHM = 1;
  day.IYRM = run.clock.IYR;
  day.DAYM = 1.0f;
  day.IKST(1) = 6;
  day.QU(1) = 2.5f;
  day.TEMP(1) = run.met.TVAL;
  day.THETA(1) = run.met.WDIR(run.clock.NPDONE + 1);
  day.QHL(1) = 9999.0f;
}

void printMetHeading(Run& run) {
  static const RecordLayout kHeading(
      "('1INPUT MET DATA  ',I2,'/',I4/1X,T2,'HOUR   THETA    SPEED   MIXING   TEMP     "
      "STABILITY'/1X,T9,'(DEG)    (M/S)  HEIGHT(M) (DEG-K)  CLASS'/1X)");
  run.units.print.write(kHeading, {run.clock.IYR, run.clock.JDAY});
}

void printMetHour(Run& run, int32_t IHM) {
  static const RecordLayout kHourLine("(1X,T3,I2,4F9.2,6X,I1)");
  const DayMet& day = run.day;
  run.units.print.write(
      kHourLine, {IHM, day.THETA(IHM), day.QU(IHM), day.QHL(IHM), day.TEMP(IHM), day.IKST(IHM)});
}

}  // namespace

void checkMetIdentifiers(Run& run) {
  int32_t ISFCD = 0, ISFCYR = 0, IMXD = 0, IMXYR = 0;
  run.units.card.readListOnOneCard("meteorology identifiers card", {ISFCD, ISFCYR, IMXD, IMXYR});

  refuseTextTable(run, 11, "meteorology file", "hourly weather", "kestravon-met");
  RecordFile& file = run.units.input(11);
  RecordBuffer& rec = run.units.scratch;
  if (!file.read(rec)) {
    stopWithDiagnostic("unit 11 (" + file.path() +
                       "): end of file where the header record of "
                       "the meteorology file was expected");
  }
  MetFileHeader h;
  getMetHeader(rec, h);
  MetState& met = run.met;
  met.ISFCF = h.ISFCF;
  met.ISFYF = h.ISFYF;
  met.IMXF = h.IMXF;
  met.IMXYF = h.IMXYF;

  if (ISFCD != met.ISFCF || ISFCYR != met.ISFYF) {
    static const RecordLayout kSurface(
        "(' SURFACE DATA IDENTIFIERS READ INTO MODEL (STATION=',I5,' ,YEAR=',I2,') DO NOT AGREE "
        "WITH THE PREPROCESSOR OUTPUT FILE'/1X,' (STATION=',I5,' ,YEAR=',I2)");
    run.units.print.write(kSurface, {ISFCD, ISFCYR, met.ISFCF, met.ISFYF});
    stopRun();
  }
  if (IMXD != met.IMXF || IMXYR != met.IMXYF) {
    static const RecordLayout kMixing(
        "(' MIXING HEIGHT IDENTIFIERS READ INTO MODEL (STATION=',I5,' ,YEAR=',I2,') DO NOT AGREE "
        "WITH THE PREPROCESSOR OUTPUT FILE'/1X,' (STATION=',I5,' ,YEAR=',I2)");
    run.units.print.write(kMixing, {IMXD, IMXYR, met.IMXF, met.IMXYF});
    stopRun();
  }
  static const RecordLayout kIdentifiers(
      "(2X,'SURFACE MET DATA FROM STATION(ISFCD) ',I6,', YEAR(ISFCYR) 19',I2/2X,'MIXING HEIGHT "
      "DATA FROM STATION(IMXD) ',I6,', YEAR(IMXYR) 19',I2)");
  run.units.print.write(kIdentifiers, {ISFCD, ISFCYR, IMXD, IMXYR});
}

// The file may begin on any day: the records before the start day JDAY are skipped, found by
// reading ahead through a second handle on the file so that the unit itself moves only forward,
// by as many records as a file from day 1 has before the start day. Only the day of each record
// is read: a record before the start day is skipped unread, whatever it holds.
void skipMetDays(Run& run) {
  RunClock& clk = run.clock;
  clk.IDAY = clk.JDAY - 1;
  // Only a 0 reads the file ahead to the start day; elsewhere the file is read for any value but
  // 1 (metFromCards).
  if (run.config.IOPT(5) == 0) {
    RecordFile& file = run.units.input(11);
    struct stat st {};
    if (::stat(file.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      // A pipe cannot be read twice: the file is taken to begin on day 1.
      if (clk.IDAY > 0) file.skip(clk.IDAY);
    } else {
      RecordFile ahead;
      ahead.openRead(file.path(), 11);
      ahead.skip(file.recordNumber());
      RecordBuffer rec(kMetDayBytes);
      std::optional<int32_t> firstDay;
      long before = 0;
      bool found = false;
      while (!found && ahead.read(rec)) {
        std::optional<int32_t> day;
        if (rec.size() >= 12) {
          rec.getInt();
          rec.getInt();
          const float DAYM = rec.getReal();
          if (std::isfinite(DAYM)) day = truncToInt(DAYM);
        }
        if (!firstDay && day) firstDay = day;
        found = day && *day >= clk.JDAY;
        if (found && before == 0 && *day > clk.JDAY) {
          static const RecordLayout kLateStart(
              "(' MET. TAPE STARTS ON DAY',I4,', AFTER THE START DAY',I4,' OF THE RUN')");
          run.units.print.write(kLateStart, {*day, clk.JDAY});
          stopRun();
        }
        if (!found) ++before;
      }
      // Without the start day the skip stops as that of a file from its first day would.
      const long skip = found ? before : static_cast<long>(clk.JDAY - firstDay.value_or(1));
      if (skip > 0) file.skip(skip);
    }
  }
  run.met.AFVPRV = -1.0f;
}

void readValleyMet(Run& run) {
  MetState& met = run.met;
  const int32_t NPER = run.clock.NPER;
  // WDIR holds 360 directions; a longer list would overrun it while the cards are read.
  if (NPER > kMaxValleyDirections) {
    static const RecordLayout kTooMany(
        "(' NUMBER OF VALLEY WIND DIRECTIONS (NPER) =',I6,' EXCEEDS THE LIMIT (360)')");
    run.units.print.write(kTooMany, {NPER});
    stopRun();
  }
  const int32_t n = NPER > 0 ? NPER : 0;
  static const RecordLayout kValleyCards("(F10.0/(16F5.0))");
  run.units.card.read(kValleyCards, {met.TVAL, met.WDIR.first(n)});
  const int valleyCard = run.units.card.cardNumber() - (n + 15) / 16;
  auto valleyPlace = [&] {
    return "unit 5, card " + std::to_string(valleyCard) +
           ": the valley temperature TVAL, columns 1-10";
  };
  if (!(met.TVAL > 0.0f)) {
    static const RecordLayout kBadTemperature(
        "(' VALLEY TEMPERATURE OF ',A,' K IS NOT PERMITTED. IT MUST BE GREATER THAN ZERO')");
    const std::string text = upperText(shortestRealText(met.TVAL));
    run.units.print.write(kBadTemperature, {std::string_view(text)});
    stopAfterMessage(valleyPlace() + ", is " + shortestRealText(met.TVAL) +
                     " K; it must be greater than 0");
  }
  checkHourValue(run, Plausible::kTemperature, met.TVAL, [&] {
    return std::pair<std::string, std::string>(" OF THE VALLEY", valleyPlace());
  });
  static const RecordLayout kValleyPage(
      "('1',T20,'VALLEY METEOROLOGICAL INPUT DATA'///' PRESET BY MODEL:'/T10,'MIXING HEIGHT (M) "
      "= 9999'/T10,'STABILITY = 6'/T10,'WIND SPEED (M/SEC) = 2.5'//' INPUT BY USER:'/"
      "T10,'TEMPERATURE (K) = ',F6.1/T10,'WIND DIRECTIONS (DEG) = ',(T34,16F6.1))");
  run.units.print.write(kValleyPage, {met.TVAL, std::span<const float>(met.WDIR.first(n))});
}

[[noreturn]] void stopAtMetEnd(Run& run) {
  stopWithDiagnostic("unit 11 (" + run.units.input(11).path() +
                     "): end of file where the record of day " + std::to_string(run.clock.IDAY) +
                     " was expected");
}

void readMetDay(Run& run) {
  RecordBuffer& rec = run.units.scratch;
  if (!run.units.input(11).read(rec)) stopAtMetEnd(run);
  MetDayRecord d;
  getMetDay(rec, d);
  enterMetDay(run, d);
}

void enterMetDay(Run& run, const MetDayRecord& d) {
  checkDayRecord(run, d);
  DayMet& day = run.day;
  fillDay(run.config, d, day);
  if (run.config.calmProcessing()) listCalmHours(run);

  RunClock& clk = run.clock;
  const float DAYF = static_cast<float>(clk.IDAY);
  if (day.IYRM != clk.IYR || day.DAYM != DAYF) {
    static const RecordLayout kDate(
        "(' DATE ON MET. TAPE, ',I2,I3,' ,DOES NOT MATCH INTERNAL DATE, ',I2,I3)");
    run.units.print.write(kDate, {day.IYRM, truncToInt(day.DAYM), clk.IYR, clk.IDAY});
    stopRun();
  }
  clk.JDAY = truncToInt(day.DAYM);
}

bool dayAhead(const RunConfig& config, const MetDayRecord& d, DayMet& day, int32_t& JDAY) {
  if (!usableDay(d)) return false;
  fillDay(config, d, day);
  JDAY = truncToInt(day.DAYM);
  return true;
}

void periodMet(Run& run) {
  RunClock& clk = run.clock;
  DayMet& day = run.day;
  const RunConfig& cfg = run.config;
  const bool valley = cfg.valley();
  const bool cards = cfg.metFromCards();
  const bool listing = !cfg.deletePeriodMetSummary();

  startPeriodSummary(run);
  run.met.NCALM = 0;
  uint32_t named = 0;  // the slots that this period's cards gave
  for (int32_t IH = clk.IPSTRT; IH <= clk.IPEND; ++IH) {
    if (valley) {
      presetValleyHour(run);
    } else if (cards) {
      readMetCard(run);
      named |= 1u << day.IHM;
    } else {
      // The file is read once a day: hours past 24 are the early hours of the same record.
      day.IHM = IH > kHoursPerDay ? IH - kHoursPerDay : IH;
      run.met.DAYEND = static_cast<float>(clk.JDAY);
    }
    if (cards && IH == clk.IPSTRT) {
      clk.IYR = day.IYRM;
      clk.IHSTRT = day.IHM;
      clk.JDAYP = truncToInt(day.DAYM);
      clk.JDAY = clk.JDAYP;
      run.met.DAYEND = static_cast<float>(clk.JDAY);
    }
    const int32_t IHM = day.IHM;
    if (day.IKST(IHM) == 7) day.IKST(IHM) = 6;
    if (listing) {
      if (IH == clk.IPSTRT) printMetHeading(run);
      printMetHour(run, IHM);
      addHourToSummary(run, IHM);
    }
  }
  if (listing) printPeriodSummary(run);
  // The cards decide where the period starts: the hour loop runs over the hours they announced.
  if (cards) {
    clk.IPSTRT = clk.IHSTRT;
    clk.IPEND = clk.IHSTRT + clk.NAVG - 1;
  }
  // A card repeating an hour leaves an hour of the period without weather of its own; it would
  // be computed with an older day's slot, or with a slot never filled (class 0).
  if (cards && !valley) {
    for (int32_t IH = clk.IPSTRT; IH <= clk.IPEND; ++IH) {
      const int32_t slot = IH > kHoursPerDay ? IH - kHoursPerDay : IH;
      if ((named & (1u << slot)) != 0) continue;
      static const RecordLayout kNoCard(
          "(' NO MET. CARD FOR HOUR',I3,' OF THE AVERAGING PERIOD THAT BEGINS ON DAY',I4,', "
          "HOUR',I3)");
      run.units.print.write(kNoCard, {slot, clk.JDAYP, clk.IHSTRT});
      stopRun();
    }
  }
}

Hour hourMet(const Deck& deck, const DayMet& day, int32_t JDAY, int32_t IH, int32_t previousFlow) {
  Hour h;
  hourWeather(deck, day, JDAY, IH, previousFlow, h);
  cardRates(deck, h.rates);
  return h;
}

void cardRates(const Deck& deck, EmissionRates& rates) {
  const int32_t IPOL = deck.config.IPOL;
  for (int32_t I = 1; I <= deck.sources.NPT; ++I) rates(I) = deck.sources.src(I).Q(IPOL);
}

void hourWeather(const Deck& deck, const DayMet& day, int32_t JDAY, int32_t IH,
                 int32_t previousFlow, Hour& h) {
  h.IH = IH;
  h.IHR = IH;
  h.JDAY = JDAY;
  if (IH > kHoursPerDay) {
    h.IHR = IH - kHoursPerDay;
    // On the card path DAYM is the day of the period's last card, so JDAY moves on at midnight;
    // on the file path it is the day of the record and JDAY stays.
    h.JDAY = truncToInt(day.DAYM);
  }
  const int32_t IHR = h.IHR;
  HourMet& met = h.met;
  met.WD = day.THETA(IHR);
  met.UA = day.QU(IHR);
  met.HL = day.QHL(IHR);
  met.TA = day.TEMP(IHR);
  met.KST = day.IKST(IHR);
  const float angle = met.WD * kDegToRad;
  met.SINT = static_cast<float>(std::sin(static_cast<double>(angle)));
  met.COST = static_cast<float>(std::cos(static_cast<double>(angle)));
  met.CTER = deck.config.CONTER(met.KST);
  met.ICALM = 0;
  if (deck.config.calmProcessing() && day.QU(IHR) < kCalmSpeed && day.IFV(IHR) == previousFlow) {
    met.ICALM = 1;
  }
}

void enterHourClock(RunState& state, const Hour& hour) {
  RunClock& clk = state.clock;
  clk.IH = hour.IH;
  clk.IHR = hour.IHR;
  clk.JDAY = hour.JDAY;
  if (hour.met.ICALM == 1) {
    state.met.NCALMR += 1;
    state.met.NCALM += 1;
  }
}

}  // namespace kv
