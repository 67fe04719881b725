#include "input/ControlCards.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "input/CardLayouts.h"
#include "records/Stop.h"
#include "run/Plausibility.h"

namespace kv {

namespace {

// The control values that the loops and the name table need are refused before anything uses
// them: the name table has two entries, a period of more than 24 hours would run the hour index
// past the day, and the loops need at least one period.
void checkControlValue(Run& run, const RecordLayout& message, int32_t value, bool allowed) {
  if (allowed) return;
  run.units.print.write(message, {value});
  stopRun();
}

constexpr int kComplexTerrainOption = 25;
constexpr int32_t kComplexTerrainVariants = 5;

// The free-format value k of the card just read, as a diagnostic names it.
std::string valuePlace(const Run& run, size_t k) {
  const CardReader::ValuePlace p = run.units.card.listPlace(k);
  if (p.card == 0) return "unit 5, card " + std::to_string(run.units.card.listFirstCard());
  return "unit 5, card " + std::to_string(p.card) + ", columns " + std::to_string(p.first) + "-" +
         std::to_string(p.last);
}

// Each option is a switch, 0 or 1, and option 25 selects the complex-terrain variant 0 to 5;
// another value would be taken as set by some of the tests the model makes of an option and as
// not set by others.
void checkOptionValues(Run& run) {
  for (int i = 1; i <= kOptions; ++i) {
    const int32_t v = run.config.IOPT(i);
    const int32_t most = i == kComplexTerrainOption ? kComplexTerrainVariants : 1;
    if (v >= 0 && v <= most) continue;
    static const RecordLayout kBadOption(
        "(1X,' OPTION ',I2,' (',A,') WAS FOUND TO BE ',I11,'.  IT MUST BE ',A,'.'/'    "
        "*********EXECUTION TERMINATED**********')");
    const char* allowed = most == 1 ? "0 OR 1" : "FROM 0 TO 5";
    const char* name = optionSpec(i).reportText;
    run.units.print.write(kBadOption, {i, name, v, allowed});
    stopAfterMessage(valuePlace(run, static_cast<size_t>(i - 1)) + " (option card): option " +
                     std::to_string(i) + " (" + lowerText(name) + ") is " + std::to_string(v) +
                     "; it must be " + lowerText(allowed));
  }
}

// A negative half-life has no meaning; no pollutant loss is a half-life of 0. One below a second
// is printed as 0.00 (no loss) while it takes away everything the plume carries past the stack:
// a slip of the units, most likely.
void checkHalfLife(Run& run) {
  const float HAFLIF = run.config.HAFLIF;
  if (HAFLIF < 0.0f) {
    static const RecordLayout kNegative(
        "(1X,' HAFLIF (THE HALF-LIFE) WAS FOUND TO BE ',F12.2,' SECONDS.  IT MUST NOT BE "
        "NEGATIVE (0 FOR NO POLLUTANT LOSS).'/'    *********EXECUTION TERMINATED**********')");
    run.units.print.write(kNegative, {HAFLIF});
    stopAfterMessage(valuePlace(run, 10) + " (control card): the half-life HAFLIF is " +
                     shortestRealText(HAFLIF) + " s; it must not be negative (0 for no loss)");
  }
  if (HAFLIF > 0.0f && HAFLIF < 1.0f) {
    static const RecordLayout kUnderASecond(
        "(1X,' HAFLIF (THE HALF-LIFE) WAS FOUND TO BE ',A,' SECONDS.  IT MUST BE 0 (NO "
        "POLLUTANT LOSS) OR AT LEAST 1 SECOND.'/'    *********EXECUTION TERMINATED**********')");
    const std::string text = upperText(shortestRealText(HAFLIF));
    run.units.print.write(kUnderASecond, {std::string_view(text)});
    stopAfterMessage(valuePlace(run, 10) + " (control card): the half-life HAFLIF is " +
                     shortestRealText(HAFLIF) +
                     " s; it must be 0 (no loss) or at least 1 s (below a second the plume loses "
                     "everything before it reaches a receptor)");
  }
}

// The factors from the user's units: one of 0 puts every point at the origin, a negative one
// mirrors the geometry.
void checkUnitFactors(Run& run) {
  const RunConfig& cfg = run.config;
  const struct {
    float value;
    size_t place;
    const char* name;
    const char* report;
    const char* what;
  } factors[] = {
      {cfg.FACT, 8, "FACT", "THE FACTOR FROM USER LENGTH UNITS TO KILOMETERS",
       "the factor from user length units to kilometres"},
      {cfg.HCONV, 9, "HCONV", "THE FACTOR FROM USER HEIGHT UNITS TO METERS",
       "the factor from user height units to metres"},
  };
  for (const auto& f : factors) {
    if (f.value > 0.0f) continue;
    static const RecordLayout kNotPositive(
        "(1X,' ',A,' (',A,') WAS FOUND TO BE ',A,'.  IT MUST BE GREATER THAN ZERO.'/'    "
        "*********EXECUTION TERMINATED**********')");
    const std::string text = upperText(shortestRealText(f.value));
    run.units.print.write(kNotPositive, {f.name, f.report, std::string_view(text)});
    stopAfterMessage(valuePlace(run, f.place) + " (control card): " + f.what + " " + f.name +
                     " is " + shortestRealText(f.value) + "; it must be greater than zero");
  }
}

// The fifth averaging time of the high-five tables: a block longer than the run never completes,
// and its table would list nothing but zeros.
void checkFifthAveragingTime(Run& run, int64_t runHours, const std::string& place) {
  const RunConfig& cfg = run.config;
  if (cfg.deleteFinalTables() || cfg.valley() || cfg.NHI5 != 5) return;
  const int32_t NAV5 = cfg.NAV5;
  if (NAV5 >= 1 && NAV5 <= runHours) return;
  static const RecordLayout kTooLong(
      "(1X,' NAV5 (THE FIFTH AVERAGING TIME) WAS FOUND TO BE ',I11,' HOURS.  IT MUST BE FROM 1 "
      "TO THE',I11,' HOURS OF THE RUN.'/'    *********EXECUTION TERMINATED**********')");
  const auto hours = static_cast<int32_t>(std::min<int64_t>(runHours, INT32_MAX));
  run.units.print.write(kTooLong, {NAV5, hours});
  stopAfterMessage(place + " (control card): the fifth averaging time NAV5 is " +
                   std::to_string(NAV5) + " hours; it must be from 1 to the " +
                   std::to_string(runHours) + " hours of the run (NPER x NAVG)");
}

void applyValleyOverrides(Run& run) {
  auto& IOPT = run.config.IOPT;
  for (int i : {5, 10, 12, 15, 17, 18}) IOPT(i) = 1;
  IOPT(6) = 0;
  for (int i = 20; i <= 26; ++i) IOPT(i) = 0;
  run.config.NAV5 = 0;
  run.clock.IHSTRT = 1;
  run.clock.NAVG = 1;
}

void printGeneralInformation(Run& run) {
  const RunConfig& cfg = run.config;
  const RunClock& clk = run.clock;
  if (cfg.valley()) {
    static const RecordLayout kValley(
        "('0',T30,'GENERAL INPUT INFORMATION'//2X,'THIS RUN OF KESTRAVON/VALLEY OPTION IS FOR ',"
        "'THE POLLUTANT ',A4,' FOR ',I3,1X,'WIND DIRECTIONS.'/1X,' A FACTOR OF ',F14.7,' HAS ',"
        "'BEEN SPECIFIED TO ','CONVERT USER LENGTH UNITS TO KILOMETERS.'/1X,I3,' SIGNIFICANT "
        "SOURCES ARE TO BE CONSIDERED.')");
    run.units.print.write(kValley, {cfg.PNAME(), clk.NPER, cfg.FACT, run.sources.NSIGP});
  } else {
    static const RecordLayout kOrdinary(
        "('0',T30,'GENERAL INPUT INFORMATION'//2X,'THIS RUN OF KESTRAVON -VERSION 2.0 IS FOR ',"
        "'THE POLLUTANT ',A4,' FOR   ',I4,1X,I3,'-HOUR PERIODS.'/2X,'CONCENTRATION ESTIMATES "
        "BEGIN ON HOUR-',I2,',JULIAN DAY-',I3,', YEAR-19',I2,'.'/1X,' A FACTOR OF ',F14.7,' HAS "
        "BEEN SPECIFIED TO ','CONVERT USER LENGTH UNITS TO KILOMETERS.'/1X,I3,' SIGNIFICANT "
        "SOURCES ARE TO BE CONSIDERED.')");
    run.units.print.write(kOrdinary, {cfg.PNAME(), clk.NPER, clk.NAVG, clk.IHSTRT, clk.JDAY,
                                      clk.IYR, cfg.FACT, run.sources.NSIGP});
  }
}

void printPollutantLoss(Run& run) {
  RunConfig& cfg = run.config;
  if (cfg.HAFLIF <= 0) {
    cfg.DECAY = 0;
    static const RecordLayout kNoLoss("(' ','THIS RUN WILL NOT CONSIDER ANY POLLUTANT LOSS.')");
    run.units.print.write(kNoLoss, {});
  } else {
    static const RecordLayout kHalfLife(
        "(' ',2X,'A HALF-LIFE OF ',F10.2,' (SECONDS) HAS BEEN ASSUMED BY THE USER.')");
    run.units.print.write(kHalfLife, {cfg.HAFLIF});
    // 693 rather than 0.693: the travel time is formed from kilometres and metres per second.
    cfg.DECAY = 693.0f / cfg.HAFLIF;
  }
}

void setHighFiveTimes(Run& run) {
  RunConfig& cfg = run.config;
  cfg.IAVT(1) = 1;
  cfg.IAVT(2) = 3;
  cfg.IAVT(3) = 8;
  cfg.IAVT(4) = 24;
  if (cfg.deleteFinalTables()) return;
  cfg.NHI5 = 5;
  const int32_t n = cfg.NAV5;
  if (n == 1 || n == 3 || n == 8 || n == 24 || n == 0) cfg.NHI5 = 4;
  if (cfg.valley()) {
    cfg.NHI5 = 1;
    cfg.IAVT(1) = 24;
  }
  cfg.IAVT(5) = cfg.NAV5;
  if (cfg.valley()) {
    static const RecordLayout kValley(
        "(1X,' HIGH-FIVE SUMMARY 24-HOUR AVERAGE CONCENTRATION ','TABLES WILL BE OUTPUT FOR EACH "
        "RECEPTOR.')");
    run.units.print.write(kValley, {});
  } else {
    static const RecordLayout kOrdinary(
        "(1X,' HIGH-FIVE SUMMARY CONCENTRATION TABLES ','WILL BE OUTPUT FOR ',I3,' AVERAGING "
        "PERIODS.'/'  AVG TIMES ','OF 1,3,8, AND 24 HOURS ARE AUTOMATICALLY DISPLAYED.')");
    run.units.print.write(kOrdinary, {cfg.NHI5});
  }
}

// The option list's layout for options `first` to `last`, each line and group heading from the
// option table.
std::string optionListLayout(int first, int last) {
  std::string f = "(";
  if (first == 1) {
    f += "'0',T3,'OPTION  ',T16,'OPTION LIST',T46,'OPTION SPECIFICATION : 0= IGNORE OPTION'/1X,"
         "T68,' 1= USE OPTION'/";
  }
  for (int n = first; n <= last; ++n) {
    const OptionSpec& o = optionSpec(n);
    if (o.heading) f += std::string("T25,'") + o.heading + "'/";
    f += std::string("1X,T7,I2,T16,'") + o.reportText + "',T70,I1" + (n < last ? "/" : ")");
  }
  return f;
}

void printOptionList(Run& run) {
  static const RecordLayout kFirst(optionListLayout(1, 13));
  static const RecordLayout kSecond(optionListLayout(14, kOptions));
  // Each option prints as the pair (number, setting).
  std::array<int32_t, 2 * kOptions> pairs{};
  for (int i = 1; i <= kOptions; ++i) {
    pairs[static_cast<size_t>(2 * (i - 1))] = i;
    pairs[static_cast<size_t>(2 * (i - 1) + 1)] = run.config.IOPT(i);
  }
  const std::span<const int32_t> all(pairs);
  run.units.print.write(kFirst, {all.first(26)});
  run.units.print.write(kSecond, {all.subspan(26)});
}

}  // namespace

void readControlCards(Run& run) {
  RunConfig& cfg = run.config;
  RunClock& clk = run.clock;
  CardReader& card = run.units.card;

  card.read(titleCardsLayout(), {InItem::texts(cfg.TITLE.data(), 60, 4)});
  printRunTitle(run.units.print, cfg);

  card.readListOnOneCard("control card",
                         {clk.IYR, clk.JDAY, clk.IHSTRT, clk.NPER, clk.NAVG, cfg.IPOL,
                          run.sources.NSIGP, cfg.NAV5, cfg.FACT, cfg.HCONV, cfg.HAFLIF});
  const std::string nav5Place = valuePlace(run, 7);
  if (run.sources.NSIGP > kMaxSignificant) {
    static const RecordLayout kTooMany(
        "(1X,' NSIGP (THE NO. OF SIGNF POINT SOURCES) WAS FOUND',' TO EXCEED THE LIMIT (25).  "
        "USER TRIED TO INPUT ',I3,' SOURCES'/'    *********EXECUTION TERMINATED**********')");
    run.units.print.write(kTooMany, {run.sources.NSIGP});
    stopRun();
  }
  static const RecordLayout kBadIpol(
      "(1X,' IPOL (THE POLLUTANT SELECTOR) WAS FOUND TO BE ',I11,'.  IT MUST BE 3 (SO2) OR 4 "
      "(PARTICULATES).'/'    *********EXECUTION TERMINATED**********')");
  checkControlValue(run, kBadIpol, cfg.IPOL, cfg.IPOL == 3 || cfg.IPOL == 4);
  static const RecordLayout kBadNper(
      "(1X,' NPER (THE NO. OF AVERAGING PERIODS) WAS FOUND TO BE ',I11,'.  IT MUST BE AT LEAST "
      "1.'/'    *********EXECUTION TERMINATED**********')");
  checkControlValue(run, kBadNper, clk.NPER, clk.NPER >= 1);
  checkUnitFactors(run);
  checkHalfLife(run);

  card.readListOnOneCard("option card", {std::span<int32_t>(cfg.IOPT.data(), kOptions)});
  checkOptionValues(run);
  if (cfg.valley()) applyValleyOverrides(run);
  static const RecordLayout kBadNavg(
      "(1X,' NAVG (THE NO. OF HOURS PER AVERAGING PERIOD) WAS FOUND TO BE ',I11,'.  IT MUST BE "
      "FROM 1 TO 24.'/'    *********EXECUTION TERMINATED**********')");
  checkControlValue(run, kBadNavg, clk.NAVG, clk.NAVG >= 1 && clk.NAVG <= kHoursPerDay);
  if (cfg.metFromCards() && cfg.calmProcessing()) {
    static const RecordLayout kCalmOnCards(
        "(' **ERROR** CALM PROCESSING OPTION NOT APPROPRIATE WITH MET DATA ON CARDS')");
    run.units.print.write(kCalmOnCards, {});
    stopRun();
  }

  printGeneralInformation(run);
  cfg.STDAY = static_cast<float>(clk.JDAY);
  cfg.STHR = static_cast<float>(clk.IHSTRT);
  printPollutantLoss(run);
  setHighFiveTimes(run);
  checkFifthAveragingTime(run, int64_t{clk.NPER} * clk.NAVG, nav5Place);
  if (cfg.terrainAdjustment()) {
    static const RecordLayout kHeightUnits(
        "(' ',2X,'A FACTOR OF ',F14.7,' HAS BEEN SPECIFIED TO CONVERT USER HEIGHT UNITS TO "
        "METERS.')");
    run.units.print.write(kHeightUnits, {cfg.HCONV});
    cfg.HTOPMN = 99999.0f;
  }
  if (run.sources.NSIGP <= 0) {
    cfg.IOPT(11) = 1;
    cfg.IOPT(17) = 1;
  }
  printOptionList(run);
}

void printRunTitle(PrintFile& print, const RunConfig& config) {
  static const RecordLayout kTitle("('0',T30,'KESTRAVON (DATED 92290) '//1X,20A4/1X,20A4/1X,20A4)");
  const auto& TITLE = config.TITLE;
  print.write(kTitle, {OutItem::texts(std::string_view(TITLE.data(), TITLE.size()), 4)});
}

void printValleyOverrides(Run& run) {
  static const RecordLayout kOverrides(
      "(//'1 BECAUSE THE VALLEY OPTION HAS BEEN SELECTED, THE ','FOLLOWING'/' OPTIONS AND "
      "PARAMETERS HAVE BEEN SET BY',' THE MODEL, OVERRIDING VALUES'/' PROVIDED BY THE USER:'//"
      "T10,'IOPT(5), IOPT(10), IOPT(12), IOPT(15), IOPT(17),',' IOPT(18) = 1'/T10,'IOPT(6), "
      "IOPT(20) THRU IOPT(26) = 0'/T10,'NAVG = 1            NAV5 = 0'/T10,'IHSTRT = 1          "
      "CONTER(6) = 0.'/T10,'ZMIN = 10.          IKST = 6'/T10,'QU = 2.5            QHL = "
      "9999.')");
  run.units.print.write(kOverrides, {});
}

}  // namespace kv
