#include "common/results/DesignValueEngine.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kvtool {

namespace {

constexpr int32_t kValidDayHours = 18;

// Three quarters of L hours rounded up: the fewest hours a block needs, and its least divisor.
int32_t threeQuartersOf(int32_t L) {
  return (3 * L + 3) / 4;
}

// The model counts a calm hour in its 1- and 3-hour values (as a zero), and leaves it out of
// longer averages and the period mean.
bool countsCalm(int32_t L) {
  return L == 1 || L == 3;
}

// One value of the averaging time: a block of hours (indices into the year's arrays).
struct Block {
  size_t year = 0;
  size_t first = 0, last = 0;
  double value = 0;
};

struct Averager {
  const YearHours& y;
  int32_t L;  // 0: the year

  bool calm(size_t h) const { return !y.calm.empty() && y.calm[h] != 0; }
  double background(size_t h) const { return y.background.empty() ? 0.0 : y.background[h]; }

  // Sums over the counted hours of first..last divided as the model divides: `of` gives the
  // hour's value. Returns false where the block has too few hours.
  template <class Of>
  double average(size_t first, size_t last, Of of) const {
    double sum = 0;
    int32_t counted = 0;
    const bool withCalm = L != 0 && countsCalm(L);
    for (size_t h = first; h <= last; ++h) {
      if (!withCalm && calm(h)) continue;
      sum += of(h);
      ++counted;
    }
    double divisor = static_cast<double>(counted);
    if (L == 3) divisor = 3;
    if (L > 3) divisor = std::max(counted, threeQuartersOf(L));
    return divisor > 0 ? sum / divisor : 0.0;
  }
  double value(size_t first, size_t last) const {
    return average(first, last, [&](size_t h) { return y.values[h] + background(h); });
  }
};

// The days of the year: runs of hours of one Julian day.
struct Day {
  size_t first = 0, last = 0;
  bool valid() const { return last - first + 1 >= static_cast<size_t>(kValidDayHours); }
};

std::vector<Day> daysOf(const YearHours& y) {
  std::vector<Day> days;
  for (size_t h = 0; h < y.stamps.size(); ++h) {
    if (days.empty() || y.stamps[days.back().last].JDAY != y.stamps[h].JDAY) {
      days.push_back({h, h});
    } else {
      days.back().last = h;
    }
  }
  return days;
}

// The L-hour clock blocks of a day that hold at least three quarters of their hours.
void blocksOfDay(const YearHours& y, const Day& d, int32_t L, size_t yi, const Averager& a,
                 std::vector<Block>& out) {
  size_t h = d.first;
  while (h <= d.last) {
    const int32_t block = (y.stamps[h].IHR - 1) / L;
    size_t e = h;
    while (e + 1 <= d.last && (y.stamps[e + 1].IHR - 1) / L == block) ++e;
    if (static_cast<int32_t>(e - h + 1) >= threeQuartersOf(L)) {
      out.push_back({yi, h, e, a.value(h, e)});
    }
    h = e + 1;
  }
}

bool dailyForm(const Standard& s) {
  return s.form == StandardForm::DailyMaxRank || s.form == StandardForm::Percentile;
}

// The values the form ranks in one year: every block, or the daily maxima of valid days.
std::vector<Block> rankedValues(const Standard& s, const YearHours& y, size_t yi,
                                const std::vector<Day>& days) {
  const Averager a{y, s.hours};
  std::vector<Block> out;
  for (const Day& d : days) {
    std::vector<Block> blocks;
    blocksOfDay(y, d, s.hours, yi, a, blocks);
    if (!dailyForm(s)) {
      out.insert(out.end(), blocks.begin(), blocks.end());
      continue;
    }
    if (!d.valid() || blocks.empty()) continue;
    const Block* top = &blocks.front();
    for (const Block& b : blocks) {
      if (b.value > top->value) top = &b;
    }
    out.push_back(*top);
  }
  return out;
}

// The k-th highest, equal values in time order: a stable sort of the blocks, which come in
// time order.
const Block* kthHighest(std::vector<Block>& v, int32_t k) {
  if (k < 1 || static_cast<size_t>(k) > v.size()) return nullptr;
  std::stable_sort(v.begin(), v.end(),
                   [](const Block& a, const Block& b) { return a.value > b.value; });
  return &v[static_cast<size_t>(k - 1)];
}

// The value of a block with its hours and its parts: the background's and each group's, formed
// over the same hours with the same divisor.
void describeBlock(const Standard& s, const YearHours& y, const Block& b, size_t groups,
                   YearValue& out) {
  const Averager a{y, s.hours};
  out.has = true;
  out.value = b.value;
  out.first = y.stamps[b.first];
  out.last = y.stamps[b.last];
  out.background = a.average(b.first, b.last, [&](size_t h) { return a.background(h); });
  out.parts.clear();
  if (y.parts.empty()) return;
  for (size_t g = 0; g < groups; ++g) {
    out.parts.push_back(
        a.average(b.first, b.last, [&](size_t h) { return y.parts[h * groups + g]; }));
  }
}

// The mean of the year's hours, the calm ones left out; `ranked` counts the hours it is over.
YearValue annualMean(const Standard& s, const YearHours& y, size_t groups) {
  YearValue v;
  v.year = y.year;
  if (y.stamps.empty()) return v;
  const Averager a{y, 0};
  const Block all{0, 0, y.stamps.size() - 1, a.value(0, y.stamps.size() - 1)};
  describeBlock(s, y, all, groups, v);
  for (size_t h = 0; h < y.stamps.size(); ++h) v.ranked += a.calm(h) ? 0 : 1;
  v.has = v.ranked > 0;
  return v;
}

void addInto(std::vector<double>& sum, const std::vector<double>& x) {
  if (sum.size() < x.size()) sum.resize(x.size(), 0.0);
  for (size_t i = 0; i < x.size(); ++i) sum[i] += x[i];
}

void takeApart(DesignValueResult& r, double background, std::vector<double> parts) {
  r.background = background;
  r.parts = std::move(parts);
  r.otherSources = r.value - r.background;
  for (double p : r.parts) r.otherSources -= p;
}

}  // namespace

DesignValueResult designValue(const Standard& s, std::span<const YearHours> years, size_t groups) {
  DesignValueResult r;
  r.limit = s.limit;
  for (const YearHours& y : years) {
    for (double v : y.values) {
      if (std::isnan(v)) r.evaluated = false;
    }
  }
  if (!r.evaluated || years.empty()) return r;

  std::vector<std::vector<Day>> days;
  for (const YearHours& y : years) days.push_back(daysOf(y));
  auto validDays = [&](size_t yi) {
    return std::count_if(days[yi].begin(), days[yi].end(), [](const Day& d) { return d.valid(); });
  };

  if (s.form == StandardForm::ExpectedExceedances) {
    r.pooled = true;
    std::vector<Block> all;
    for (size_t yi = 0; yi < years.size(); ++yi) {
      std::vector<Block> v = rankedValues(s, years[yi], yi, days[yi]);
      all.insert(all.end(), v.begin(), v.end());
      YearValue yv;
      yv.year = years[yi].year;
      yv.validDays = validDays(yi);
      yv.ranked = static_cast<int64_t>(v.size());
      r.years.push_back(yv);
    }
    YearValue& p = r.pooledValue;
    p.rank = s.rankOf(static_cast<int64_t>(all.size()), static_cast<int32_t>(years.size()));
    p.ranked = static_cast<int64_t>(all.size());
    for (const YearValue& yv : r.years) p.validDays += yv.validDays;
    if (const Block* b = kthHighest(all, p.rank)) {
      p.year = years[b->year].year;
      describeBlock(s, years[b->year], *b, groups, p);
      r.has = true;
      r.value = p.value;
      takeApart(r, p.background, p.parts);
    }
    return r;
  }

  for (size_t yi = 0; yi < years.size(); ++yi) {
    const YearHours& y = years[yi];
    YearValue yv;
    if (s.form == StandardForm::AnnualMean) {
      yv = annualMean(s, y, groups);
    } else {
      std::vector<Block> v = rankedValues(s, y, yi, days[yi]);
      yv.ranked = static_cast<int64_t>(v.size());
      yv.rank = s.rankOf(yv.ranked);
      if (const Block* b = kthHighest(v, yv.rank)) describeBlock(s, y, *b, groups, yv);
    }
    yv.year = y.year;
    yv.validDays = validDays(yi);
    r.years.push_back(std::move(yv));
  }
  r.has = std::all_of(r.years.begin(), r.years.end(), [](const YearValue& y) { return y.has; });
  if (!r.has) return r;
  for (size_t i = 1; i < r.years.size(); ++i) {
    if (r.years[i].value < r.years[r.lowest].value) r.lowest = i;
    if (r.years[i].value > r.years[r.highest].value) r.highest = i;
  }
  if (s.years == 1) {
    // Each year must meet the standard on its own: the highest year governs.
    const YearValue& top = r.years[r.highest];
    r.value = top.value;
    takeApart(r, top.background, top.parts);
    return r;
  }
  double sum = 0, background = 0;
  std::vector<double> parts;
  for (const YearValue& y : r.years) {
    sum += y.value;
    background += y.background;
    addInto(parts, y.parts);
  }
  const double n = static_cast<double>(r.years.size());
  r.value = sum / n;
  for (double& p : parts) p /= n;
  takeApart(r, background / n, std::move(parts));
  return r;
}

}  // namespace kvtool
