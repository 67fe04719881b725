#include "common/results/LimitSearch.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/DesignValues.h"
#include "common/Outputs.h"
#include "common/TableText.h"
#include "common/Tool.h"
#include "common/results/StandardsReport.h"

namespace kvtool {

namespace fs = std::filesystem;

namespace {

// Doublings of the bracket before a line that never reaches the limit is called unbounded.
constexpr int kMaxDoublings = 80;
constexpr double kCheckStep = 1.001;  // the check's run just past the answer

struct Line {
  std::vector<double> fixed, weights;  // per group: the held rates, the free groups' weights
};

std::vector<double> onLine(const Line& l, double t) {
  std::vector<double> r(l.fixed.size());
  for (size_t g = 0; g < r.size(); ++g) r[g] = l.fixed[g] + t * l.weights[g];
  return r;
}

struct Probe {
  bool exceeds = false;
  int32_t J = 0;  // the governing receptor
  std::vector<DesignValueResult> values;
};

Probe probe(const SuperposedStandard& s, const std::vector<double>& rates, bool shares = false) {
  Probe p;
  p.values = s.designValues(rates, shares);
  p.J = governingReceptor(p.values);
  p.exceeds = p.J != 0 && p.values[static_cast<size_t>(p.J - 1)].value > s.standard().limit;
  return p;
}

std::string number(double v) {
  return std::isfinite(v) ? shortest(v) : std::string("null");
}

const char* kindName(LimitKind k) {
  switch (k) {
    case LimitKind::Factor:
      return "factor";
    case LimitKind::Rate:
      return "rate";
    case LimitKind::Total:
      return "total";
  }
  return "";
}

const char* statusName(LimitAnswer::Status s, bool backgroundAlone) {
  switch (s) {
    case LimitAnswer::Status::Found:
      return "found";
    case LimitAnswer::Status::Unbounded:
      return "unbounded";
    case LimitAnswer::Status::Exceeded:
      return backgroundAlone ? "background-exceeds" : "held-groups-exceed";
  }
  return "";
}

}  // namespace

std::vector<double> ratesAt(const LimitAnswer& a, double t, const std::vector<double>& weights) {
  Line l;
  for (size_t g = 0; g < a.current.size(); ++g) {
    l.fixed.push_back(a.free[g] ? 0.0 : a.current[g]);
    l.weights.push_back(a.free[g] ? weights[g] : 0.0);
  }
  return onLine(l, t);
}

LimitAnswer solveLimit(const SuperposedStandard& standard, const std::vector<double>& current,
                       const LimitProblem& problem) {
  const size_t G = current.size();
  LimitAnswer a;
  a.kind = problem.kind;
  a.current = current;
  a.limit = standard.standard().limit;
  a.tolerance = problem.tolerance;
  a.free.assign(G, problem.free.empty());
  for (size_t g : problem.free) a.free[g] = true;
  if (problem.kind == LimitKind::Rate && problem.free.size() != 1) {
    throw UsageError("the largest rate is that of one group (--rate GROUP)");
  }
  if (!(problem.tolerance > 0 && problem.tolerance < 0.01)) {
    throw UsageError("the tolerance is relative, above 0 and below 0.01");
  }
  std::vector<double> weights(G, 0.0);
  for (size_t g = 0; g < G; ++g) {
    if (!a.free[g]) continue;
    if (problem.kind == LimitKind::Rate) {
      weights[g] = 1.0;
    } else if (problem.kind == LimitKind::Total && !problem.weights.empty()) {
      const auto at = std::find(problem.free.begin(), problem.free.end(), g);
      weights[g] = problem.weights[static_cast<size_t>(at - problem.free.begin())];
    } else {
      weights[g] = current[g];
    }
  }
  double sumW = 0;
  for (double w : weights) sumW += w;
  if (!(sumW > 0)) throw UsageError("the free groups have no rate or weight to scale");
  const std::vector<double> weightsUsed = weights;

  auto at = [&](double t) {
    ++a.evaluations;
    return probe(standard, ratesAt(a, t, weightsUsed));
  };
  auto finish = [&](double t, const Probe& binding) {
    a.t = t;
    a.permitted = ratesAt(a, t, weightsUsed);
    if (a.kind == LimitKind::Total) a.t = t * sumW;
    a.J = binding.J;
    // The binding receptor's value at the answer, with the groups' shares.
    if (a.J != 0) {
      a.value = standard.designValues(a.permitted, true)[static_cast<size_t>(a.J - 1)];
    }
  };

  const Probe zero = at(0.0);
  if (zero.exceeds) {
    a.status = LimitAnswer::Status::Exceeded;
    bool heldNone = true;
    for (size_t g = 0; g < G; ++g) heldNone = heldNone && (a.free[g] || current[g] == 0);
    a.backgroundAlone = heldNone;
    finish(0.0, zero);
    return a;
  }
  // Bracket: lo meets the standard, hi exceeds it.
  double lo = 0,
         hi = problem.kind == LimitKind::Rate ? std::max(current[problem.free.front()], 1e-6) : 1.0;
  Probe hiProbe = at(hi);
  int doublings = 0;
  while (!hiProbe.exceeds) {
    lo = hi;
    if (++doublings > kMaxDoublings) {
      a.status = LimitAnswer::Status::Unbounded;
      finish(lo, hiProbe);
      return a;
    }
    hi *= 2;
    hiProbe = at(hi);
  }
  while (hi - lo > problem.tolerance * hi) {
    const double mid = 0.5 * (lo + hi);
    Probe p = at(mid);
    if (p.exceeds) {
      hi = mid;
      hiProbe = std::move(p);
    } else {
      lo = mid;
    }
  }
  a.tHigh = a.kind == LimitKind::Total ? hi * sumW : hi;
  finish(lo, hiProbe);
  return a;
}

std::string hoursText(const DesignValueResult& d, int32_t hours) {
  if (!d.has) return "";
  std::vector<const YearValue*> ys;
  if (d.pooled) {
    ys.push_back(&d.pooledValue);
  } else {
    for (const YearValue& y : d.years) ys.push_back(&y);
  }
  std::string out;
  for (const YearValue* y : ys) {
    if (!y->has) continue;
    std::string t = isoEnding(y->year, y->last.JDAY, y->last.IHR);
    if (hours == 0) {
      t = std::to_string(y->year);
    } else if (y->first.JDAY != y->last.JDAY || y->first.IHR != y->last.IHR) {
      t = isoEnding(y->year, y->first.JDAY, y->first.IHR) + " to " + t;
    }
    out += (out.empty() ? "" : "; ") + t;
  }
  return out;
}

LimitCheck checkByModel(const UnitRunSet& set, const Contributions& c, const LimitAnswer& a,
                        const std::string& standardsTable, const std::string& standard,
                        const std::string& background, int jobs) {
  LimitCheck check;
  check.folder = (fs::path(set.dir) / "check").string();
  struct Case {
    std::string name;
    double step;
    bool roundUp;
  };
  const Case cases[2] = {{"answer", 1.0, false}, {"above", kCheckStep, true}};
  std::vector<ModelRunSpec> runs;
  std::vector<std::vector<YearRun>> judged(2);
  for (size_t k = 0; k < 2; ++k) {
    std::vector<double> rates = a.permitted;
    if (k == 1) {
      for (size_t g = 0; g < rates.size(); ++g) {
        if (a.free[g]) rates[g] *= kCheckStep;
      }
    }
    std::vector<double>& shown = k == 0 ? check.answerRates : check.aboveRates;
    shown.assign(rates.size(), 0.0);
    for (size_t y = 0; y < set.years.size(); ++y) {
      const LimitYear& ly = set.years[y];
      const RunDeck& deck = c.years[y].deck;
      const fs::path d = fs::path(check.folder) / cases[k].name / std::to_string(ly.year);
      fs::create_directories(d);
      std::vector<double> cardRates(deck.sources.size(), std::nan(""));
      std::vector<double> factors(deck.sources.size(), 1.0);
      for (size_t g = 0; g < c.groups.size(); ++g) {
        const double f = rates[g] / c.groups[g].rate;
        for (int32_t i : c.groups[g].sources) {
          cardRates[static_cast<size_t>(i - 1)] = f * deck.sources[static_cast<size_t>(i - 1)].Q;
          factors[static_cast<size_t>(i - 1)] = f;
        }
      }
      const std::string text = deckWithRates(readAll(ly.deck), deck, cardRates, cases[k].roundUp);
      writeTextOutput((d / "deck.txt").string(), text);
      std::string emissions;
      if (set.hourlyEmissions) {
        emissions = (d / "emissions.bin").string();
        scaleEmissions(ly.emissions, emissions, factors);
      }
      if (y == 0) {
        // The rates the cards carry, group by group.
        const RunDeck written = readRunDeck((d / "deck.txt").string());
        for (size_t g = 0; g < c.groups.size(); ++g) {
          for (int32_t i : c.groups[g].sources)
            shown[g] += written.sources[static_cast<size_t>(i - 1)].Q;
        }
      }
      runs.push_back({d.string(), (d / "deck.txt").string(),
                      modelArguments(deck, d.string(), ly.met, emissions)});
      YearRun run;
      run.deck = (d / "deck.txt").string();
      run.hourly = (d / "hourly.bin").string();
      run.met = ly.met;
      run.year = ly.year;
      run.ownDeck = false;
      judged[k].push_back(run);
    }
  }
  if (const int stop = runSideBySide(runs, jobs)) {
    throw ToolError("the check's runs were stopped by signal " + std::to_string(stop));
  }
  StandardsRequest request;
  request.table = standardsTable;
  request.names = {standard};
  request.background = background;
  std::string summary;
  for (size_t k = 0; k < 2; ++k) {
    const StandardsResults r = judgeRuns(request, judged[k]);
    const StandardRow* g = governingRow(r, 0);
    double& v = k == 0 ? check.answerValue : check.aboveValue;
    int32_t& J = k == 0 ? check.answerJ : check.aboveJ;
    v = g != nullptr ? g->result.value : 0.0;
    J = g != nullptr ? g->J : 0;
    for (const std::string& line : verdictLines(r)) summary += cases[k].name + ": " + line + "\n";
  }
  check.within = check.answerJ != 0 && check.answerValue <= a.limit;
  check.exceeds = check.aboveJ != 0 && check.aboveValue > a.limit;
  summary += std::string("the model's run at the rates found ") +
             (check.within ? "meets" : "does NOT meet") + " the standard; at 0.1 % more it " +
             (check.exceeds ? "exceeds" : "does NOT exceed") + " it\n";
  writeTextOutput((fs::path(check.folder) / "check.txt").string(), summary);
  return check;
}

namespace {

std::string sourcesText(const LimitGroup& g) {
  std::string s;
  for (int32_t i : g.sources) s += (s.empty() ? "" : ";") + std::to_string(i);
  return s;
}

std::string reductionText(double current, double permitted) {
  if (!(current > 0)) return "";
  return withDigits(100.0 * (current - permitted) / current, 2);
}

}  // namespace

void writeLimitCsv(std::ostream& out, const LimitTable& t) {
  const LimitAnswer& a = t.answer;
  const Standard& s = *t.standard;
  const Contributions& c = *t.contributions;
  const bool found = a.status == LimitAnswer::Status::Found;
  out << "group,sources,free,current_rate,permitted_rate,reduction_percent,problem,status,"
         "standard,limit,unit,design_value,receptor,receptor_name,hours,background,tolerance,"
         "check_value,check_above_value,part_of_design_value\n";
  for (size_t g = 0; g < c.groups.size(); ++g) {
    const DeckReceptor* rec =
        a.J != 0 ? &c.years.front().deck.receptors[static_cast<size_t>(a.J - 1)] : nullptr;
    out << csvField(c.groups[g].name) << ',' << sourcesText(c.groups[g]) << ','
        << (a.free[g] ? "yes" : "no") << ',' << shortest(a.current[g]) << ',';
    if (found || !a.free[g]) {
      out << shortest(a.permitted[g]) << ',' << reductionText(a.current[g], a.permitted[g]);
    } else {
      out << ',';
    }
    out << ',' << kindName(a.kind) << ',' << statusName(a.status, a.backgroundAlone) << ','
        << s.name << ',' << withDigits(s.limit, s.digits) << ',' << unitName(s.unit) << ',';
    if (a.J != 0) {
      out << shortest(a.value.value) << ',' << a.J << ',' << csvField(rec->name) << ','
          << csvField(hoursText(a.value, s.hours));
    } else {
      out << ",,,";
    }
    out << ',' << csvField(t.background) << ',' << shortest(a.tolerance) << ',';
    if (t.check) {
      out << shortest(t.check->answerValue) << ',' << shortest(t.check->aboveValue);
    } else {
      out << ',';
    }
    out << ',';
    if (g < a.value.parts.size()) out << shortest(a.value.parts[g]);
    out << '\n';
  }
}

void writeLimitJson(std::ostream& out, const LimitTable& t) {
  const LimitAnswer& a = t.answer;
  const Standard& s = *t.standard;
  const Contributions& c = *t.contributions;
  out << "{\n  \"standard\": " << jsonString(s.name) << ",\n  \"limit\": " << number(s.limit)
      << ",\n  \"unit\": " << jsonString(unitName(s.unit))
      << ",\n  \"background\": " << jsonString(t.background)
      << ",\n  \"problem\": " << jsonString(kindName(a.kind))
      << ",\n  \"status\": " << jsonString(statusName(a.status, a.backgroundAlone))
      << ",\n  \"answer\": " << number(a.t) << ",\n  \"evaluations\": " << a.evaluations;
  if (a.J != 0) {
    const DeckReceptor& rec = c.years.front().deck.receptors[static_cast<size_t>(a.J - 1)];
    out << ",\n  \"governing\": {\"receptor\": " << a.J << ", \"name\": " << jsonString(rec.name)
        << ", \"design_value\": " << number(a.value.value)
        << ", \"hours\": " << jsonString(hoursText(a.value, s.hours)) << "}";
  }
  out << ",\n  \"groups\": [";
  for (size_t g = 0; g < c.groups.size(); ++g) {
    out << (g == 0 ? "\n" : ",\n") << "    {\"name\": " << jsonString(c.groups[g].name)
        << ", \"sources\": [";
    for (size_t i = 0; i < c.groups[g].sources.size(); ++i)
      out << (i == 0 ? "" : ", ") << c.groups[g].sources[i];
    out << "], \"free\": " << (a.free[g] ? "true" : "false")
        << ", \"current_rate\": " << number(a.current[g]) << ", \"permitted_rate\": "
        << (a.status == LimitAnswer::Status::Found || !a.free[g] ? number(a.permitted[g])
                                                                 : std::string("null"))
        << ", \"part_of_design_value\": "
        << (g < a.value.parts.size() ? number(a.value.parts[g]) : std::string("null")) << "}";
  }
  out << "\n  ]";
  if (t.check) {
    out << ",\n  \"check\": {\"folder\": " << jsonString(t.check->folder)
        << ", \"design_value\": " << number(t.check->answerValue)
        << ", \"design_value_above\": " << number(t.check->aboveValue)
        << ", \"within\": " << (t.check->within ? "true" : "false")
        << ", \"exceeds_above\": " << (t.check->exceeds ? "true" : "false") << "}";
  }
  out << "\n}\n";
}

std::string limitLine(const LimitTable& t) {
  const LimitAnswer& a = t.answer;
  const Standard& s = *t.standard;
  const Contributions& c = *t.contributions;
  const std::string unit = unitName(s.unit);
  std::string where;
  if (a.J != 0) {
    const DeckReceptor& rec = c.years.front().deck.receptors[static_cast<size_t>(a.J - 1)];
    where = " at receptor " + std::to_string(a.J) + " (" + rec.name + ")";
  }
  switch (a.status) {
    case LimitAnswer::Status::Exceeded:
      return s.name + ": no rate meets the standard: " +
             (a.backgroundAlone ? "the background alone gives"
                                : "the held groups with the background give") +
             " " + withDigits(a.value.value, s.digits + 1) + " " + unit + where +
             " against the limit " + withDigits(s.limit, s.digits) + " " + unit;
    case LimitAnswer::Status::Unbounded:
      return s.name +
             ": no rate of the free groups reaches the limit (they do not reach the "
             "receptors that decide)";
    case LimitAnswer::Status::Found:
      break;
  }
  const char* what = a.kind == LimitKind::Factor ? "factor" : "rate";
  return s.name + ": largest " + (a.kind == LimitKind::Total ? "total" : what) + " " +
         shortest(a.t) + (a.kind == LimitKind::Factor ? "" : " g/s") + ", design value " +
         withDigits(a.value.value, s.digits + 1) + " " + unit + where + " (" +
         hoursText(a.value, s.hours) + ") against the limit " + withDigits(s.limit, s.digits) +
         " " + unit;
}

}  // namespace kvtool
