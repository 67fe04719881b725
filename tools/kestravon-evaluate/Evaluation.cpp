#include "Evaluation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <tuple>

#include "common/DesignValues.h"
#include "common/Tool.h"

namespace kveval {

namespace {

using Pairs = std::vector<std::pair<double, double>>;

// The block values of one day at one monitor (or at every monitor of the network).
struct DayValues {
  std::vector<double> observed, predicted;
  Pairs pairs;
};

struct Sample {
  std::vector<double> observed, predicted;
  Pairs pairs;
};

// The values of the days drawn (every day once when `drawn` is null).
void gather(const std::vector<DayValues>& days, const std::vector<uint32_t>* drawn, Sample& s) {
  s.observed.clear();
  s.predicted.clear();
  s.pairs.clear();
  auto add = [&](const DayValues& d) {
    s.observed.insert(s.observed.end(), d.observed.begin(), d.observed.end());
    s.predicted.insert(s.predicted.end(), d.predicted.begin(), d.predicted.end());
    s.pairs.insert(s.pairs.end(), d.pairs.begin(), d.pairs.end());
  };
  if (drawn == nullptr) {
    for (const DayValues& d : days) add(d);
  } else {
    for (const uint32_t k : *drawn) add(days[k]);
  }
}

double ratio(double predicted, double observed) {
  return observed > 0 && std::isfinite(predicted) ? predicted / observed : kNone;
}

// The figures that get an interval, in one order: RHC ratio, FB, FB of the spread, NMSE, FAC2, r.
constexpr size_t kFigures = 6;

std::array<double, kFigures> figuresOf(const Sample& s, int rhcValues) {
  const PairedFigures p = pairedFigures(s.pairs);
  return {ratio(robustHighest(s.predicted, rhcValues), robustHighest(s.observed, rhcValues)),
          p.fbMean,
          p.fbSd,
          p.nmse,
          p.fac2,
          p.r};
}

size_t present(const std::vector<double>& v) {
  return static_cast<size_t>(
      std::count_if(v.begin(), v.end(), [](double x) { return std::isfinite(x); }));
}

GroupResult groupResult(const std::string& monitor, int hours, const std::vector<DayValues>& days,
                        size_t hoursObserved, size_t hoursPredicted,
                        const std::vector<std::vector<uint32_t>>& draws, const Options& o) {
  GroupResult g;
  g.monitor = monitor;
  g.hours = hours;
  g.hoursObserved = hoursObserved;
  g.hoursPredicted = hoursPredicted;
  Sample all;
  gather(days, nullptr, all);
  g.blocksObserved = all.observed.size();
  g.blocksPredicted = all.predicted.size();
  g.pairs = all.pairs.size();
  g.highestObserved = highest(all.observed, 2);
  g.highestPredicted = highest(all.predicted, 2);
  g.rhcObserved = robustHighest(all.observed, o.rhcValues);
  g.rhcPredicted = robustHighest(all.predicted, o.rhcValues);
  g.paired = pairedFigures(all.pairs);
  const std::vector<double> topO = highest(all.observed, o.qqPairs);
  const std::vector<double> topP = highest(all.predicted, o.qqPairs);
  for (size_t k = 0; k < std::min(topO.size(), topP.size()); ++k)
    g.qq.emplace_back(topO[k], topP[k]);

  const std::array<double, kFigures> point = figuresOf(all, o.rhcValues);
  std::array<std::vector<double>, kFigures> estimates;
  Sample s;
  for (const std::vector<uint32_t>& drawn : draws) {
    gather(days, &drawn, s);
    const std::array<double, kFigures> f = figuresOf(s, o.rhcValues);
    for (size_t k = 0; k < kFigures; ++k) estimates[k].push_back(f[k]);
  }
  std::array<Interval*, kFigures> out = {&g.rhcRatio, &g.fbMean, &g.fbSd, &g.nmse, &g.fac2, &g.r};
  for (size_t k = 0; k < kFigures; ++k) {
    out[k]->value = point[k];
    std::tie(out[k]->low, out[k]->high) = percentileInterval(std::move(estimates[k]));
  }
  return g;
}

// Appends the blocks of one monitor to the days of a group.
void addBlocks(std::vector<DayValues>& days, const std::vector<double>& observed,
               const std::vector<double>& predicted, int hours) {
  const size_t perDay = static_cast<size_t>(24 / hours);
  for (size_t b = 0; b < observed.size(); ++b) {
    DayValues& d = days[b / perDay];
    const double o = observed[b], p = predicted[b];
    if (std::isfinite(o)) d.observed.push_back(o);
    if (std::isfinite(p)) d.predicted.push_back(p);
    if (std::isfinite(o) && std::isfinite(p)) d.pairs.emplace_back(o, p);
  }
}

std::vector<double> slice(const HourlySeries& s, const std::string& monitor, int64_t firstDay,
                          int64_t days) {
  const std::vector<double>& v = *s.of(monitor);
  const auto from = v.begin() + (firstDay - s.firstDay) * 24;
  return std::vector<double>(from, from + days * 24);
}

}  // namespace

std::vector<double> blockAverages(const std::vector<double>& hourly, int hours) {
  const size_t n = static_cast<size_t>(hours);
  std::vector<double> blocks;
  for (size_t start = 0; start + n <= hourly.size(); start += n) {
    double sum = 0;
    size_t count = 0;
    for (size_t h = start; h < start + n; ++h) {
      if (std::isfinite(hourly[h])) {
        sum += hourly[h];
        ++count;
      }
    }
    // At least 75 % of the block's hours: 4 x count >= 3 x hours, in whole numbers.
    blocks.push_back(count > 0 && 4 * count >= 3 * n ? sum / static_cast<double>(count) : kNone);
  }
  return blocks;
}

std::vector<double> highest(std::vector<double> values, size_t k) {
  k = std::min(k, values.size());
  std::partial_sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end(),
                    std::greater<double>());
  values.resize(k);
  return values;
}

double robustHighest(std::vector<double> values, int n) {
  const std::vector<double> top = highest(std::move(values), static_cast<size_t>(std::max(n, 1)));
  if (top.empty()) return kNone;
  const size_t k = top.size();
  const double Cn = top[k - 1];
  if (k == 1) return Cn;
  double sum = 0;
  for (size_t i = 0; i + 1 < k; ++i) sum += top[i];
  const double mean = sum / static_cast<double>(k - 1);
  return Cn + (mean - Cn) * std::log((3.0 * static_cast<double>(k) - 1.0) / 2.0);
}

PairedFigures pairedFigures(const Pairs& pairs) {
  PairedFigures f;
  if (pairs.empty()) return f;
  const double n = static_cast<double>(pairs.size());
  double so = 0, sp = 0;
  size_t within = 0;
  for (const auto& [o, p] : pairs) {
    so += o;
    sp += p;
    if ((o == 0 && p == 0) || (o > 0 && p >= 0.5 * o && p <= 2.0 * o)) ++within;
  }
  const double mo = so / n, mp = sp / n;
  double vo = 0, vp = 0, cov = 0, sq = 0;
  for (const auto& [o, p] : pairs) {
    vo += (o - mo) * (o - mo);
    vp += (p - mp) * (p - mp);
    cov += (o - mo) * (p - mp);
    sq += (o - p) * (o - p);
  }
  const double sdo = std::sqrt(vo / n), sdp = std::sqrt(vp / n);
  f.meanObserved = mo;
  f.meanPredicted = mp;
  if (mo + mp > 0) f.fbMean = (mo - mp) / (0.5 * (mo + mp));
  if (sdo + sdp > 0) f.fbSd = (sdo - sdp) / (0.5 * (sdo + sdp));
  if (mo > 0 && mp > 0) f.nmse = (sq / n) / (mo * mp);
  f.fac2 = static_cast<double>(within) / n;
  if (vo > 0 && vp > 0) f.r = cov / std::sqrt(vo * vp);
  return f;
}

std::pair<double, double> percentileInterval(std::vector<double> estimates) {
  std::erase_if(estimates, [](double v) { return !std::isfinite(v); });
  if (estimates.empty()) return {kNone, kNone};
  std::sort(estimates.begin(), estimates.end());
  const double n = static_cast<double>(estimates.size());
  auto rank = [&](double p) {
    const size_t r = static_cast<size_t>(std::ceil(p * n - 1e-9));
    return estimates[std::clamp<size_t>(r, 1, estimates.size()) - 1];
  };
  return {rank(0.025), rank(0.975)};
}

std::vector<std::vector<uint32_t>> drawDays(size_t days, size_t draws, uint64_t seed) {
  std::mt19937_64 engine(seed);
  // An unbiased index: the engine's 64-bit words below the largest multiple of `days`, reduced.
  const uint64_t n = days;
  const uint64_t limit = n == 0 ? 0 : UINT64_MAX - UINT64_MAX % n;
  std::vector<std::vector<uint32_t>> out(draws, std::vector<uint32_t>(days));
  for (std::vector<uint32_t>& sample : out) {
    for (uint32_t& d : sample) {
      uint64_t x;
      do {
        x = engine();
      } while (x >= limit);
      d = static_cast<uint32_t>(x % n);
    }
  }
  return out;
}

Evaluation evaluate(const HourlySeries& observed,
                    const std::vector<std::pair<std::string, HourlySeries>>& predicted,
                    const Options& options) {
  Evaluation e;
  int64_t first = observed.firstDay, end = observed.firstDay + observed.days;
  for (const auto& [model, p] : predicted) {
    first = std::max(first, p.firstDay);
    end = std::min(end, p.firstDay + p.days);
  }
  if (end <= first) {
    throw kvtool::ToolError{"the measured and predicted tables have no day in common"};
  }
  e.firstDay = first;
  e.days = end - first;
  for (const std::string& m : observed.monitors) {
    if (std::all_of(predicted.begin(), predicted.end(),
                    [&](const auto& p) { return p.second.of(m) != nullptr; })) {
      e.monitors.push_back(m);
    }
  }
  if (e.monitors.empty()) {
    throw kvtool::ToolError{"no monitor of " + observed.name + " is in every predicted table"};
  }
  const std::vector<std::vector<uint32_t>> draws =
      drawDays(static_cast<size_t>(e.days), options.draws, options.seed);
  for (const auto& [model, p] : predicted) {
    ModelResult r;
    r.model = model;
    for (const int hours : options.averagingHours) {
      const size_t days = static_cast<size_t>(e.days);
      std::vector<DayValues> network(days);
      std::vector<GroupResult> monitors;
      size_t netO = 0, netP = 0;
      for (const std::string& m : e.monitors) {
        const std::vector<double> o = slice(observed, m, first, e.days);
        const std::vector<double> q = slice(p, m, first, e.days);
        const std::vector<double> bo = blockAverages(o, hours), bp = blockAverages(q, hours);
        std::vector<DayValues> one(days);
        addBlocks(one, bo, bp, hours);
        addBlocks(network, bo, bp, hours);
        netO += present(o);
        netP += present(q);
        monitors.push_back(groupResult(m, hours, one, present(o), present(q), draws, options));
      }
      r.groups.push_back(groupResult("network", hours, network, netO, netP, draws, options));
      for (GroupResult& g : monitors) r.groups.push_back(std::move(g));
    }
    e.models.push_back(std::move(r));
  }
  return e;
}

std::string numberText(double v) {
  return std::isfinite(v) ? kvtool::shortest(v) : std::string();
}

std::string statisticsCsv(const Evaluation& e) {
  std::string out = "model,averaging_hours,monitor,statistic,value,low,high,count\n";
  for (const ModelResult& m : e.models) {
    for (const GroupResult& g : m.groups) {
      const std::string lead = kvtool::csvField(m.model) + "," + std::to_string(g.hours) + "," +
                               kvtool::csvField(g.monitor) + ",";
      auto row = [&](const char* statistic, double v, double lo, double hi, size_t count) {
        out += lead + statistic + "," + numberText(v) + "," + numberText(lo) + "," +
               numberText(hi) + "," + std::to_string(count) + "\n";
      };
      auto count = [&](const char* statistic, size_t n) {
        row(statistic, static_cast<double>(n), kNone, kNone, n);
      };
      auto rank = [](const std::vector<double>& v, size_t k) {
        return k < v.size() ? v[k] : kNone;
      };
      count("valid-hours-observed", g.hoursObserved);
      count("valid-hours-predicted", g.hoursPredicted);
      count("valid-blocks-observed", g.blocksObserved);
      count("valid-blocks-predicted", g.blocksPredicted);
      count("paired-blocks", g.pairs);
      row("highest-observed", rank(g.highestObserved, 0), kNone, kNone, g.blocksObserved);
      row("second-highest-observed", rank(g.highestObserved, 1), kNone, kNone, g.blocksObserved);
      row("highest-predicted", rank(g.highestPredicted, 0), kNone, kNone, g.blocksPredicted);
      row("second-highest-predicted", rank(g.highestPredicted, 1), kNone, kNone, g.blocksPredicted);
      row("rhc-observed", g.rhcObserved, kNone, kNone, g.blocksObserved);
      row("rhc-predicted", g.rhcPredicted, kNone, kNone, g.blocksPredicted);
      row("rhc-ratio", g.rhcRatio.value, g.rhcRatio.low, g.rhcRatio.high, g.blocksObserved);
      row("mean-observed", g.paired.meanObserved, kNone, kNone, g.pairs);
      row("mean-predicted", g.paired.meanPredicted, kNone, kNone, g.pairs);
      row("fb-mean", g.fbMean.value, g.fbMean.low, g.fbMean.high, g.pairs);
      row("fb-sd", g.fbSd.value, g.fbSd.low, g.fbSd.high, g.pairs);
      row("nmse", g.nmse.value, g.nmse.low, g.nmse.high, g.pairs);
      row("fac2", g.fac2.value, g.fac2.low, g.fac2.high, g.pairs);
      row("r", g.r.value, g.r.low, g.r.high, g.pairs);
    }
  }
  return out;
}

std::string quantilesCsv(const Evaluation& e) {
  std::string out = "model,averaging_hours,monitor,rank,observed,predicted\n";
  for (const ModelResult& m : e.models) {
    for (const GroupResult& g : m.groups) {
      for (size_t k = 0; k < g.qq.size(); ++k) {
        out += kvtool::csvField(m.model) + "," + std::to_string(g.hours) + "," +
               kvtool::csvField(g.monitor) + "," + std::to_string(k + 1) + "," +
               numberText(g.qq[k].first) + "," + numberText(g.qq[k].second) + "\n";
      }
    }
  }
  return out;
}

}  // namespace kveval
