#pragma once
// The largest emission rates that meet an air-quality standard, found on the stored unit
// contributions (Superposition.h) and confirmed by the model itself.
//
// Every problem is a search along one line of rates: the held groups keep their rates, the free
// groups take t x w (w their weights) for t from 0 up. Contributions are never negative and the
// design value of every form is a rank or a mean of sums of them, so it does not fall as t
// grows; the largest t at which no receptor's design value exceeds the limit is bracketed by
// doubling and found by bisection until the bracket is narrower than the relative tolerance.
//
//   factor   the free groups (by default all) keep their rates' ratio: w = the rates, t = s
//   rate     one group free: w = 1, t = its rate
//   total    several free groups keep the ratio of their weights: t x (sum of w) is the total
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/results/Superposition.h"

namespace kvtool {

enum class LimitKind { Factor, Rate, Total };

struct LimitProblem {
  LimitKind kind = LimitKind::Factor;
  std::vector<size_t> free;     // the free groups; empty: all (factor only)
  std::vector<double> weights;  // one per free group (total); empty: their rates
  double tolerance = 1e-4;
};

struct LimitAnswer {
  enum class Status { Found, Unbounded, Exceeded };
  Status status = Status::Found;
  LimitKind kind = LimitKind::Factor;
  bool backgroundAlone = false;  // Exceeded with every group at 0: the background alone exceeds
  double t = 0;                  // the answer on the line (s, the rate, the total's t)
  double tHigh = 0;              // the lowest t tried that exceeds (t x (1 + tolerance) or less)
  std::vector<double> current, permitted;  // per group (g/s)
  std::vector<bool> free;
  int evaluations = 0;
  double tolerance = 1e-4;
  // The receptor whose design value first passes the limit just above the answer, its value at
  // the answer (or, Exceeded, at the lowest rates) and the hours behind it.
  int32_t J = 0;
  DesignValueResult value;
  double limit = 0;
};

LimitAnswer solveLimit(const SuperposedStandard& standard, const std::vector<double>& current,
                       const LimitProblem& problem);

// The rates on the line at t.
std::vector<double> ratesAt(const LimitAnswer& a, double t, const std::vector<double>& weights);

// "1988-07-14 hour 13 to 1988-07-14 hour 13; ...": the hours that make a design value, year by
// year (the pooled form's one).
std::string hoursText(const DesignValueResult& d, int32_t hours);

// The model's own runs at the rates found and 0.1 % above them, each year with its report; their
// design values by the standards' engine.
struct LimitCheck {
  double answerValue = 0, aboveValue = 0;  // the governing design values of the two runs
  int32_t answerJ = 0, aboveJ = 0;
  std::vector<double> answerRates, aboveRates;  // as the cards carry them (g/s)
  bool within = false, exceeds = false;
  std::string folder;  // DIR/check
};

LimitCheck checkByModel(const UnitRunSet& set, const Contributions& c, const LimitAnswer& a,
                        const std::string& standardsTable, const std::string& standard,
                        const std::string& background, int jobs);

// The table of groups: current and permitted rates, the reduction, the governing receptor, the
// standard and the hours; as CSV and as JSON.
struct LimitTable {
  const Contributions* contributions = nullptr;
  const Standard* standard = nullptr;
  std::string background;
  LimitAnswer answer;
  std::optional<LimitCheck> check;
};

void writeLimitCsv(std::ostream& out, const LimitTable& t);
void writeLimitJson(std::ostream& out, const LimitTable& t);
// The answer in one line for standard error.
std::string limitLine(const LimitTable& t);

}  // namespace kvtool
