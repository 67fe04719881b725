#pragma once
// The run description read from the title, control, option and parameter cards, and the loop
// counters of the run driver.
#include <array>
#include <cstdint>

#include "run/Capacities.h"
#include "run/Options.h"

namespace kv {

// How the command line asks the run to take an implausible input value (run/Plausibility.h), and
// how many it has met. Not read from the deck.
struct PlausibilityState {
  bool strict = false;      // --strict: the first implausible value stops the run
  bool onReport = false;    // --check: each warning is a line of the report as well
  bool silent = false;      // a companion program's reading of a deck: counted, not written
  int32_t warnings = 0;     // implausible values met so far, those not listed included
  uint32_t listedOnce = 0;  // bit per quantity of the weather, listed once in a run
};

struct RunConfig {
  std::array<char, 240> TITLE{};  // the three title cards, 80 columns each, one after another
  int32_t IPOL = 0;               // 3 sulfur dioxide, 4 particulates
  int32_t NAV5 = 0;               // hours of the fifth averaging time, 0 for none
  float FACT = 0;                 // user length units to kilometres
  float HCONV = 0;                // user height units to metres
  float HAFLIF = 0;               // half-life in seconds, 0 or less for no loss
  Table1<int32_t, kOptions> IOPT;

  // Derived values
  float DECAY = 0;  // 693 / HAFLIF, or 0
  float STDAY = 0;  // first day and hour of the period of record
  float STHR = 0;
  int32_t NHI5 = 0;  // number of averaging times of the high-five tables
  Table1<int32_t, kAveragingTimes> IAVT;
  float HTOPMN = 0;  // lowest stack-top elevation (user height units) with terrain adjustment

  // Model parameters
  float ZA = 0;  // anemometer height (m)
  Table1<float, 6> PEXP;
  Table1<float, 6> CONTER;
  float ZMIN = 0;

  PlausibilityState plausibility;

  // The options by name, each by the test the option table (run/Options.h) gives its switch.
  bool optionSet(int n) const { return kv::optionSet(n, IOPT(n)); }
  bool terrainAdjustment() const { return optionSet(1); }
  bool noDownwash() const { return optionSet(2); }
  bool noGradualRise() const { return optionSet(3); }
  bool initialPlumeSize() const { return optionSet(4); }
  bool metFromCards() const { return optionSet(5); }
  bool hourlyEmissions() const { return optionSet(6); }
  bool userSignificantSources() const { return optionSet(7); }
  bool receptorRings() const { return optionSet(8); }
  bool deleteEmissionHeightTable() const { return optionSet(9); }
  bool deletePeriodMetSummary() const { return optionSet(10); }
  bool deleteHourlyContributions() const { return optionSet(11); }
  bool deleteHourlyContributionMet() const { return optionSet(12); }
  bool deleteHourlyContributionRise() const { return optionSet(13); }
  bool deleteHourlySummary() const { return optionSet(14); }
  bool deleteHourlySummaryMet() const { return optionSet(15); }
  bool deleteHourlySummaryRise() const { return optionSet(16); }
  bool deletePeriodContributions() const { return optionSet(17); }
  bool deletePeriodSummary() const { return optionSet(18); }
  bool deleteFinalTables() const { return optionSet(19); }
  bool segmented() const { return optionSet(20); }
  bool writePartial() const { return optionSet(21); }
  bool writeHourly() const { return optionSet(22); }
  bool writePeriod() const { return optionSet(23); }
  bool punchCards() const { return optionSet(24); }
  // The complex-terrain variant: 0 flat terrain, 1 to 5 the treatments of elevated terrain.
  int32_t complexTerrain() const { return IOPT(25); }
  bool calmProcessing() const { return optionSet(26); }
  bool valley() const { return optionSet(27); }
  // The pollutant's name in the input pages: "S02 " (digit zero) or "PART".
  const char* PNAME() const { return IPOL == 4 ? "PART" : "S02 "; }
};

struct RunClock {
  int32_t NPER = 0;    // averaging periods to compute (valley mode: wind directions)
  int32_t NAVG = 0;    // hours per averaging period
  int32_t IHSTRT = 0;  // hour index at which each day's first period begins
  int32_t IYR = 0;     // two-digit year
  int32_t JDAY = 0;    // Julian day of the current hour
  int32_t IDAY = 0;    // day counter
  int32_t IDAYS = 0;   // last day to be completed by this segment
  int32_t NPDONE = 0;  // averaging periods completed
  int32_t NHDAY = 0;   // hours of the current day covered by completed periods
  int32_t IPSTRT = 0;  // first and last hour index of the current period
  int32_t IPEND = 0;
  int32_t IH = 0;     // hour index of the hour loop
  int32_t IHR = 0;    // hour of day 1 to 24 (valley pages: the wind direction number)
  int32_t JDAYP = 0;  // Julian day of the first met card of the period (card paths)
};

}  // namespace kv
