#pragma once
// Emission limits by superposition. At a fixed hour the model's value at a receptor is the sum of
// its sources' terms, and each term is the source's rate times a factor that does not depend on
// that rate. So one run per source group, with every other source's rate 0, holds the group's
// hourly contributions at every receptor; the values of any other rates are the sums of factor x
// contribution, without running the model again.
//
// A set of unit runs lies in one folder:
//
//   limits.toml             the groups (their sources and reference rates) and the years (deck,
//                           meteorology and hourly emission files)
//   runs.txt                one command line per run, to hand to a cluster's scheduler
//   base/YEAR/              the deck as given: hourly.bin, report.txt
//   group-NN/YEAR/          group NN alone: deck.txt (the other sources' rates 0), with hourly
//                           emissions emissions.bin (the other sources' columns 0), hourly.bin
//
// A group's run keeps its own sources' card rates (and hourly rates) as they are, so its hourly
// file holds its contributions at its reference rate: the sum of its sources' card rates. A
// factor f on the group stands for every one of its sources' rates times f (with hourly emissions
// the file's rates and the card rates alike, so that each hour's ratio of rate to card rate, on
// which the exit velocity and the buoyancy of the plume depend, stays that of the base run).
//
// The superposed value of a receptor and hour is formed in single precision as the model forms
// its sums: starting from 0, it adds f x (the group's value) group after group, in the order of
// the groups. With one source per group (the default) and every factor 1 this is the model's
// own sum term by term, so the base run's hourly file is reproduced to the bit; at other factors
// each term differs from the model's by the rounding of one product, and the sum by fewer than
// n + 4 units in the last place (n the number of sources).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/RunFiles.h"
#include "common/results/Background.h"
#include "common/results/DesignValueEngine.h"
#include "common/results/Standards.h"

namespace kvtool {

struct LimitGroup {
  std::string name;
  std::vector<int32_t> sources;  // source numbers (1-based), in order
  double rate = 0;               // reference rate: the sum of the sources' card rates (g/s)
};

struct LimitYear {
  int32_t year = 0;
  std::string deck, met, emissions;  // absolute paths; met or emissions empty when not used
};

struct UnitRunSet {
  std::string dir;
  bool hourlyEmissions = false;  // option 6
  std::vector<LimitGroup> groups;
  std::vector<LimitYear> years;

  std::string baseDir(size_t year) const;
  std::string groupDir(size_t group, size_t year) const;
  size_t groupNamed(const std::string& name) const;  // by name or number; ToolError if none
};

struct PrepareRequest {
  std::vector<LimitYear> years;  // deck and files of each year; year 0: 19 and the deck's IYR
  // Groups as "NAME=1,2,3" (source numbers); the sources named by none are each a group of their
  // own, named by their cards.
  std::vector<std::string> groups;
  std::string dir;
};

// Writes the folder of the unit runs (decks, emission files, limits.toml, runs.txt); runs nothing.
UnitRunSet prepareUnitRuns(const PrepareRequest& request);
UnitRunSet readUnitRunSet(const std::string& dir);

// One run of the model: its folder, the deck on standard input, the arguments.
struct ModelRunSpec {
  std::string dir;
  std::string deck;  // path
  std::vector<std::string> args;
};

// The model's arguments for `deck` run in `dir`: every unit file its options use (the
// meteorology, the hourly emissions, and outputs in `dir`); a segmented run is refused, and the
// hourly file (option 22) is required.
std::vector<std::string> modelArguments(const RunDeck& deck, const std::string& dir,
                                        const std::string& met, const std::string& emissions);
std::vector<ModelRunSpec> unitRuns(const UnitRunSet& set);
// Runs them `jobs` at a time (common/ModelRuns.h), the processors shared out among the runs
// going at once (--threads, unless KESTRAVON_THREADS is set); each run's report goes to
// report.txt and its standard error to errors.txt in its folder. A stop (SIGINT, SIGTERM, SIGHUP)
// is passed on to the runs going, no other starts, and once they have ended the signal is
// returned (0 when there was none). Throws naming every run that failed.
int runSideBySide(const std::vector<ModelRunSpec>& runs, int jobs);

// The text of a card rate in `width` columns, rounded down or up to what they hold.
std::string cardRateText(double rate, bool roundUp, size_t width);
// The deck with the card rate (of the run's pollutant) of every source replaced by `rates`
// (g/s, one per source; NaN leaves the card as it is).
std::string deckWithRates(const std::string& deckText, const RunDeck& deck,
                          std::span<const double> rates, bool roundUp);
// An hourly emission file with every source's column multiplied by `factors` (one per source).
void scaleEmissions(const std::string& from, const std::string& to,
                    std::span<const double> factors);

// The stored contributions of every group in every year, receptor by receptor.
struct Contributions {
  struct Year {
    int32_t year = 0;
    RunDeck deck;
    std::vector<HourStamp> stamps;
    std::vector<uint8_t> calm;
    std::vector<uint8_t> evaluated;         // receptor-major: [J-1][hour], from the base run
    std::vector<std::vector<float>> group;  // per group, receptor-major (g/m3)
    size_t hours() const { return stamps.size(); }
  };
  std::vector<LimitGroup> groups;
  std::vector<Year> years;
  int32_t NREC = 0;
  size_t bytes() const;  // the size of the stored values
};

Contributions loadContributions(const UnitRunSet& set);

// The superposed value (g/m3) of receptor J in hour h of year y; `factors` one per group.
inline float superposedValue(const Contributions& c, size_t y, int32_t J, size_t h,
                             std::span<const float> factors) {
  const Contributions::Year& yr = c.years[y];
  const size_t at = static_cast<size_t>(J - 1) * yr.hours() + h;
  float sum = 0.0f;
  for (size_t g = 0; g < factors.size(); ++g) sum += factors[g] * yr.group[g][at];
  return sum;
}

// The superposed hourly file of year y at `rates` (one per group), laid out as the model writes
// unit 12: the base run's header and receptors, then one record per hour; a receptor the model
// did not evaluate keeps the base run's mark.
void writeSuperposedHourly(const UnitRunSet& set, const Contributions& c, size_t y,
                           std::span<const double> rates, const std::string& path);

// The factor of each group at `rates` (g/s per group): rate / reference rate, in single
// precision, exactly 1 at the reference.
std::vector<float> factorsOf(const Contributions& c, std::span<const double> rates);
std::vector<double> referenceRates(const Contributions& c);

// Rates per group from a scenario: TOML ([rates] with "GROUP" = rate) or CSV (group,rate); the
// groups it leaves out keep their reference rates.
std::vector<double> readScenario(const std::string& path, const Contributions& c);

// The design value of every receptor under one standard at given rates, from the contributions
// and the background, on every core.
class SuperposedStandard {
 public:
  SuperposedStandard(const Contributions& c, const Standard& s, const Pollutant& p,
                     const Background& b);
  // One result per receptor (J - 1); with `shares`, each group's part of the value.
  std::vector<DesignValueResult> designValues(std::span<const double> rates,
                                              bool shares = false) const;
  const Standard& standard() const { return s_; }

 private:
  const Contributions& c_;
  Standard s_;
  double perMicrogram_;
  std::vector<std::vector<double>> background_;  // per year, per hour
  DesignValueResult receptor(int32_t J, std::span<const float> factors, bool shares,
                             std::vector<double>& values, std::vector<double>& parts) const;
};

// The receptor with the highest design value (the lowest number on a tie); 0 when none has one.
int32_t governingReceptor(std::span<const DesignValueResult> values);

}  // namespace kvtool
