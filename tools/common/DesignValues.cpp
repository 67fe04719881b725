#include "common/DesignValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <set>

namespace kvtool {

namespace {

constexpr float kCalmSpeed = 1.009f;
constexpr int32_t kNoFlowVector = 9999;

// Three quarters of `hours` rounded up: the fewest hours a block or the period of record is
// divided by, however many of its hours were calm.
int32_t threeQuartersOf(int32_t hours) {
  return static_cast<int32_t>(static_cast<float>(hours) * 0.75f + 0.99f);
}

// The divisor of an L-hour average with `nonCalm` hours that were not calm: the 1-hour value is
// the hour's own, the 3-hour block counts its calm hours, the others are divided by their
// non-calm hours but by at least three quarters of their length (6 of 8, 18 of 24).
float divisorOf(int32_t L, int32_t nonCalm) {
  if (L == 1) return 1.0f;
  if (L == 3) return 3.0f;
  return static_cast<float>(std::max(nonCalm, threeQuartersOf(L)));
}

std::string rankName(int32_t n) {
  if (n == 1) return "highest";
  if (n == 2) return "second-highest";
  return "rank-" + std::to_string(n);
}

struct Window {
  size_t first = 0, last = 0;
  float average = 0;  // g/m3
  bool calm = false;
};

// The L-hour averages of receptor J: consecutive blocks from each restart, or (running) one
// ending at every hour once L hours of the segment have passed. Each sum is formed afresh in hour
// order, as the model's running sum of a block is.
std::vector<Window> windows(const HourlyInput& in, int32_t J, int32_t L, bool running) {
  const ConcentrationSeries& s = *in.hourly;
  std::vector<Window> out;
  const size_t n = s.records();
  const size_t len = static_cast<size_t>(L);
  for (size_t r = 0; r < in.restarts.size(); ++r) {
    const size_t begin = in.restarts[r];
    const size_t end = r + 1 < in.restarts.size() ? in.restarts[r + 1] : n;
    if (end - begin < len) continue;
    const size_t step = running ? 1 : len;
    for (size_t first = begin; first + len <= end; first += step) {
      float sum = 0.0f;
      int32_t nonCalm = 0;
      bool calm = false;
      for (size_t h = first; h < first + len; ++h) {
        sum = sum + s.at(h, J);
        if (in.calm[h] != 0) {
          calm = true;
        } else {
          ++nonCalm;
        }
      }
      out.push_back({first, first + len - 1, sum / divisorOf(L, nonCalm), calm});
    }
  }
  return out;
}

// Indices of `values` from the highest down; an equal later value stays behind the earlier one.
template <class T>
std::vector<size_t> descending(const std::vector<T>& values) {
  std::vector<size_t> order(values.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return values[a] > values[b]; });
  return order;
}

// The sources' shares of one value from the sums of each source's contributions over its hours:
// the significant sources by name in their order, the rest together (the five largest by name
// when the run has no significant sources).
std::vector<Share> sharesOf(const RunDeck& deck, const std::vector<double>& sum) {
  const size_t NPT = sum.size();
  const double total = std::accumulate(sum.begin(), sum.end(), 0.0);
  if (!(total > 0)) return {};
  std::vector<size_t> named;
  for (int32_t i : deck.IMPS) {
    if (i >= 1 && static_cast<size_t>(i) <= NPT) named.push_back(static_cast<size_t>(i - 1));
  }
  if (named.empty()) {
    named = descending(sum);
    named.resize(std::min<size_t>(named.size(), 5));
  }
  std::vector<Share> out;
  double rest = total;
  for (size_t i : named) {
    const std::string name =
        i < deck.sources.size() ? deck.sources[i].name : "source " + std::to_string(i + 1);
    out.push_back({name, sum[i] / total});
    rest -= sum[i];
  }
  if (rest > 1e-12 * total) out.push_back({"other sources", rest / total});
  return out;
}

DesignValue rowFor(int32_t J, std::string statistic, std::string window, int32_t hours) {
  DesignValue d;
  d.J = J;
  d.statistic = std::move(statistic);
  d.window = std::move(window);
  d.hours = hours;
  return d;
}

void setWindow(DesignValue& d, const ConcentrationSeries& s, const Window& w) {
  d.grams = w.average;
  d.value = toMicrograms(w.average);
  // A zero never enters the model's tables: it has no day and hour.
  d.stamped = w.average > 0.0f;
  if (d.stamped) d.at = s.stamps[w.last];
  d.calm = w.calm;
  d.spans = true;
  d.first = w.first;
  d.last = w.last;
}

bool receptorEvaluated(const ConcentrationSeries& s, int32_t J) {
  for (size_t h = 0; h < s.records(); ++h) {
    if (s.at(h, J) >= kNotEvaluatedFloor) return false;
  }
  return true;
}

std::set<int32_t> rankSet(const StatisticsRequest& request) {
  std::set<int32_t> ranks{1, 2};
  for (int32_t n : request.ranks) ranks.insert(n);
  return ranks;
}

}  // namespace

std::vector<size_t> blockRestarts(const RunDeck& deck, const ConcentrationSeries& hourly) {
  std::vector<size_t> r{0};
  if (deck.IOPT(20) != 0 && deck.IDAY > 0) {
    // The continuing segment's first hour follows the 24 hours of every completed day.
    const size_t at = 24 * static_cast<size_t>(deck.IDAY);
    if (at > 0 && at < hourly.records()) r.push_back(at);
  }
  return r;
}

std::vector<uint8_t> calmHours(const RunDeck& deck, const ConcentrationSeries& hourly,
                               const MetFileDays* met, const std::vector<size_t>& restarts) {
  std::vector<uint8_t> calm(hourly.records(), 0);
  if (!deck.calmProcessing()) return calm;
  if (met == nullptr) {
    throw ToolError(
        "the deck asks for calm processing (option 26): the meteorology file is needed to tell "
        "the calm hours (--met)");
  }
  int32_t IFVPRV = kNoFlowVector;
  size_t nextRestart = 0;
  for (size_t h = 0; h < hourly.records(); ++h) {
    if (nextRestart < restarts.size() && restarts[nextRestart] == h) {
      IFVPRV = kNoFlowVector;
      ++nextRestart;
    }
    const HourStamp t = hourly.stamps[h];
    const MetDay* day = nullptr;
    for (const MetDay& d : met->days) {
      if (static_cast<int32_t>(d.DAYM) == t.JDAY) {
        day = &d;
        break;
      }
    }
    if (day == nullptr || t.IHR < 1 || t.IHR > 24) {
      throw ToolError("the meteorology file has no hour " + std::to_string(t.IHR) +
                      " of Julian day " + std::to_string(t.JDAY) + ", which the hourly file holds");
    }
    const size_t i = static_cast<size_t>(t.IHR - 1);
    const int32_t IFV = static_cast<int32_t>(day->AFV[i] + 0.5f);
    if (day->QU[i] < kCalmSpeed && IFV == IFVPRV) calm[h] = 1;
    IFVPRV = IFV;
  }
  return calm;
}

void addShares(const RunDeck& deck, const ConcentrationSeries& hourly, const PartialFiles& partial,
               std::vector<DesignValue>& rows) {
  const size_t NREC = static_cast<size_t>(hourly.NREC);
  // The values that cover hours, receptor by receptor: each gets one sum per source.
  std::vector<std::vector<size_t>> valuesOf(NREC);
  for (size_t k = 0; k < rows.size(); ++k) {
    const DesignValue& d = rows[k];
    if (d.evaluated && d.spans && !d.count && d.J >= 1 && static_cast<size_t>(d.J) <= NREC) {
      valuesOf[static_cast<size_t>(d.J - 1)].push_back(k);
    }
  }
  std::vector<double> sums;
  size_t NPT = 0;
  partial.forEach(hourly, [&](size_t hour, int32_t J, std::span<const float> CPART) {
    if (NPT == 0) {
      NPT = CPART.size();
      sums.assign(rows.size() * NPT, 0.0);
    }
    for (size_t k : valuesOf[static_cast<size_t>(J - 1)]) {
      if (hour < rows[k].first || hour > rows[k].last) continue;
      double* sum = sums.data() + k * NPT;
      for (size_t i = 0; i < NPT; ++i) sum[i] += CPART[i];
    }
  });
  if (NPT == 0) return;
  for (const std::vector<size_t>& values : valuesOf) {
    for (size_t k : values) {
      const std::vector<double> sum(sums.begin() + static_cast<long>(k * NPT),
                                    sums.begin() + static_cast<long>((k + 1) * NPT));
      rows[k].shares = sharesOf(deck, sum);
    }
  }
}

namespace {

// The windows' positions from the highest average down.
std::vector<size_t> highestFirst(const std::vector<Window>& w) {
  std::vector<float> averages;
  for (const Window& x : w) averages.push_back(x.average);
  return descending(averages);
}

// The n-th highest window (1 the highest) when the receptor is evaluated and there are n.
void setRank(DesignValue& d, const ConcentrationSeries& s, const std::vector<Window>& w,
             const std::vector<size_t>& order, size_t n) {
  if (d.evaluated && n <= order.size()) setWindow(d, s, w[order[n - 1]]);
}

// The ranked values and the counts over the thresholds of each averaging time, block and
// running.
void addWindowRows(std::vector<DesignValue>& rows, const RunDeck& deck, const HourlyInput& in,
                   const StatisticsRequest& request, const std::set<int32_t>& ranks, int32_t J,
                   bool evaluated) {
  for (int32_t L : deck.averagingTimes()) {
    for (bool running : {false, true}) {
      if (running && (!request.running || L == 1)) continue;
      const std::string window = running ? "running" : "block";
      const std::vector<Window> w = windows(in, J, L, running);
      const std::vector<size_t> order = highestFirst(w);
      for (int32_t n : ranks) {
        DesignValue d = rowFor(J, rankName(n), window, L);
        d.evaluated = evaluated;
        setRank(d, *in.hourly, w, order, static_cast<size_t>(n));
        rows.push_back(std::move(d));
      }
      for (double T : request.thresholds) {
        DesignValue d = rowFor(J, "count-over-" + shortest(T), window, L);
        d.evaluated = evaluated;
        d.count = true;
        for (const Window& x : w) {
          if (static_cast<double>(toMicrograms(x.average)) > T) ++d.number;
        }
        rows.push_back(std::move(d));
      }
    }
  }
}

// Daily maxima of the 1-hour values, a day being the consecutive hours of one Julian day; each
// refers to the maximum's own hour.
std::vector<Window> dailyMaxima(const HourlyInput& in, int32_t J) {
  const ConcentrationSeries& s = *in.hourly;
  std::vector<Window> days;
  for (size_t h = 0; h < s.records(); ++h) {
    const float v = s.at(h, J);
    if (days.empty() || s.stamps[days.back().last].JDAY != s.stamps[h].JDAY) {
      days.push_back({h, h, v, in.calm[h] != 0});
      continue;
    }
    Window& d = days.back();
    if (v > d.average) {
      d.average = v;
      d.first = h;
      d.calm = in.calm[h] != 0;
    }
    d.last = h;
  }
  for (Window& d : days) d.last = d.first;
  return days;
}

// The ranks and percentiles of the daily maxima.
void addDailyMaxRows(std::vector<DesignValue>& rows, const HourlyInput& in,
                     const StatisticsRequest& request, int32_t J, bool evaluated) {
  const ConcentrationSeries& s = *in.hourly;
  const std::vector<Window> days = dailyMaxima(in, J);
  const std::vector<size_t> order = highestFirst(days);
  for (int32_t n : request.ranks) {
    DesignValue d = rowFor(J, "daily-max-rank-" + std::to_string(n), "block", 1);
    d.evaluated = evaluated;
    setRank(d, s, days, order, static_cast<size_t>(n));
    rows.push_back(std::move(d));
  }
  for (double P : request.percentiles) {
    DesignValue d = rowFor(J, "daily-max-p" + shortest(P), "block", 1);
    d.evaluated = evaluated;
    if (evaluated && !order.empty()) {
      // Nearest rank: the smallest daily maximum that P percent of the days do not exceed.
      const size_t N = order.size();
      size_t k = static_cast<size_t>(std::ceil(P / 100.0 * static_cast<double>(N)));
      k = std::clamp<size_t>(k, 1, N);
      setWindow(d, s, days[order[N - k]]);
    }
    rows.push_back(std::move(d));
  }
}

// The period of record: a 32-bit sum over every hour, divided as the model divides it.
DesignValue periodMeanRow(const RunDeck& deck, const HourlyInput& in, int32_t J, bool evaluated) {
  const ConcentrationSeries& s = *in.hourly;
  DesignValue mean = rowFor(J, "period-mean", "run", static_cast<int32_t>(s.records()));
  mean.evaluated = evaluated;
  const int32_t NHRS = static_cast<int32_t>(s.records());
  int32_t NCALMR = 0;
  float PORSUM = 0.0f;
  for (size_t h = 0; h < s.records(); ++h) {
    PORSUM = PORSUM + s.at(h, J);
    NCALMR += in.calm[h];
  }
  int32_t D = NHRS;
  if (deck.calmProcessing()) {
    D = NHRS <= 24 ? std::max(NHRS - NCALMR, threeQuartersOf(NHRS)) : NHRS - NCALMR;
  }
  if (D <= 0) {
    mean.evaluated = false;
  } else if (evaluated) {
    mean.grams = PORSUM / static_cast<float>(D);
    mean.value = toMicrograms(mean.grams);
    mean.calm = NCALMR > 0;
    mean.spans = NHRS > 0;
    mean.first = 0;
    mean.last = s.records() > 0 ? s.records() - 1 : 0;
  }
  return mean;
}

}  // namespace

std::vector<DesignValue> hourlyDesignValues(const RunDeck& deck, const HourlyInput& in,
                                            const StatisticsRequest& request) {
  const ConcentrationSeries& s = *in.hourly;
  const std::set<int32_t> ranks = rankSet(request);
  std::vector<DesignValue> rows;
  for (int32_t J = 1; J <= s.NREC; ++J) {
    const bool evaluated = receptorEvaluated(s, J);
    addWindowRows(rows, deck, in, request, ranks, J, evaluated);
    addDailyMaxRows(rows, in, request, J, evaluated);
    rows.push_back(periodMeanRow(deck, in, J, evaluated));
  }
  return rows;
}

FiveHighestTables restartFiveHighest(const RunDeck& deck, const RestartTables& r) {
  FiveHighestTables t;
  t.NREC = static_cast<int32_t>(deck.receptors.size());
  t.times = deck.averagingTimes();
  t.valley = deck.valley();
  for (size_t k = 0; k < t.times.size(); ++k) {
    for (int32_t J = 1; J <= t.NREC; ++J) {
      for (int n = 1; n <= 5; ++n) {
        const size_t i = RestartTables::slot(n, J, static_cast<int>(k) + 1);
        FiveHighestTables::Entry e;
        e.evaluated = r.HI5V[i] < kNotEvaluatedFloor;
        e.grams = r.HI5V[i];
        e.value = toMicrograms(r.HI5V[i]);
        e.day = r.HI5D[i];
        e.hour = r.HI5H[i];
        if (e.hour > 24) {
          e.hour -= 100;
          e.calm = true;
        }
        e.WD = static_cast<float>(e.day) / 10.0f;
        t.entries.push_back(e);
      }
    }
  }
  // The saved sums are not yet divided: the model's divisor of the period of record.
  t.hasPeriodMean = !deck.valley();
  int32_t D = r.NHRS;
  if (deck.calmProcessing()) {
    D = r.NHRS <= 24 ? std::max(r.NHRS - r.NCALMR, threeQuartersOf(r.NHRS)) : r.NHRS - r.NCALMR;
  }
  for (int32_t J = 1; J <= t.NREC; ++J) {
    FiveHighestTables::Entry e;
    const float sum = r.PORSUM[static_cast<size_t>(J - 1)];
    e.evaluated = D > 0 && sum < kNotEvaluatedFloor;
    if (e.evaluated) {
      e.grams = sum / static_cast<float>(D);
      e.value = toMicrograms(e.grams);
    }
    t.periodMean.push_back(e);
  }
  return t;
}

std::vector<DesignValue> tableDesignValues(const RunDeck& deck, const FiveHighestTables& t,
                                           const StatisticsRequest& request,
                                           std::vector<std::string>& missing) {
  (void)deck;
  const std::set<int32_t> ranks = rankSet(request);
  if (request.running) missing.push_back("running averages");
  if (!request.thresholds.empty()) missing.push_back("counts above a threshold");
  if (!request.percentiles.empty()) missing.push_back("percentiles of the daily maxima");
  if (!request.ranks.empty()) missing.push_back("daily maxima of the 1-hour values");
  if (*ranks.rbegin() > 5) missing.push_back("ranks beyond the fifth");
  std::vector<DesignValue> rows;
  for (int32_t J = 1; J <= t.NREC; ++J) {
    for (size_t k = 0; k < t.times.size(); ++k) {
      for (int32_t n : ranks) {
        if (n > 5) continue;
        const auto& e = t.at(k, J, n);
        DesignValue d = rowFor(J, rankName(n), "block", t.times[k]);
        d.evaluated = e.evaluated;
        d.value = e.value;
        d.grams = e.grams;
        d.calm = e.calm;
        if (t.valley) {
          d.direction = true;
          d.WD = e.WD;
          d.stamped = e.day != 0;
        } else {
          d.stamped = e.day != 0;
          d.at = {e.day, e.hour};
        }
        rows.push_back(std::move(d));
      }
    }
    if (t.hasPeriodMean) {
      const auto& e = t.periodMean[static_cast<size_t>(J - 1)];
      DesignValue d = rowFor(J, "period-mean", "run", deck.NPER * deck.NAVG);
      d.evaluated = e.evaluated;
      d.value = e.value;
      d.grams = e.grams;
      rows.push_back(std::move(d));
    }
  }
  return rows;
}

std::optional<DesignValue> leadingValue(const std::vector<DesignValue>& rows,
                                        const std::string& statistic, int32_t hours) {
  std::optional<DesignValue> best;
  for (const DesignValue& d : rows) {
    if (d.statistic != statistic || (d.window != "block" && d.window != "run")) continue;
    if (d.window == "block" && d.hours != hours) continue;
    if (!d.evaluated) continue;
    if (!best || d.value > best->value) best = d;
  }
  return best;
}

std::string isoEnding(int32_t year, int32_t JDAY, int32_t IHR) {
  auto leap = [](int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  int32_t day = JDAY;
  int32_t hour = IHR;
  if (hour >= 24) {
    hour -= 24;
    ++day;
  }
  while (day > (leap(year) ? 366 : 365)) {
    day -= leap(year) ? 366 : 365;
    ++year;
  }
  static constexpr int32_t kMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t month = 0;
  while (month < 11) {
    const int32_t len = kMonth[month] + (month == 1 && leap(year) ? 1 : 0);
    if (day <= len) break;
    day -= len;
    ++month;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:00", static_cast<int>(year), month + 1,
                static_cast<int>(day), static_cast<int>(hour));
  return buf;
}

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string jsonString(const std::string& s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      q += buf;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + "\"";
}

namespace {

std::string valueText(const DesignValue& d) {
  if (!d.evaluated) return "";
  if (d.count) return std::to_string(d.number);
  return shortest(d.value);
}

std::string sharesText(const DesignValue& d) {
  std::string s;
  for (const Share& x : d.shares) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * x.fraction);
    if (!s.empty()) s += "; ";
    s += x.source + " " + buf;
  }
  return s;
}

}  // namespace

void writeCsv(std::ostream& out, const RunDeck& deck, const std::vector<DesignValue>& rows,
              const TableFormat& format) {
  out << "receptor,name,x,y,elevation_m,statistic,window,averaging_hours,value,ending,"
         "julian_day,hour,wind_direction,calm,shares\n";
  for (const DesignValue& d : rows) {
    const DeckReceptor& r = deck.receptors[static_cast<size_t>(d.J - 1)];
    out << d.J << ',' << csvField(r.name) << ',' << shortest(r.x) << ',' << shortest(r.y) << ','
        << shortest(r.elevation) << ',' << csvField(d.statistic) << ',' << d.window << ','
        << d.hours << ',' << valueText(d) << ',';
    if (d.stamped && !d.direction) {
      out << isoEnding(format.year, d.at.JDAY, d.at.IHR) << ',' << d.at.JDAY << ',' << d.at.IHR;
    } else {
      out << ",,";
    }
    out << ',';
    if (d.stamped && d.direction) out << shortest(d.WD);
    out << ',' << (d.calm ? 1 : 0) << ',' << csvField(sharesText(d)) << '\n';
  }
}

void writeJson(std::ostream& out, const RunDeck& deck, const std::vector<DesignValue>& rows,
               const TableFormat& format, const std::string& basis) {
  out << "{\n  \"title\": [" << jsonString(deck.titles[0]) << ", " << jsonString(deck.titles[1])
      << ", " << jsonString(deck.titles[2]) << "],\n";
  out << "  \"pollutant\": " << jsonString(deck.pollutant()) << ",\n";
  out << "  \"units\": {\"value\": \"ug/m3\", \"x\": " << jsonString(deck.lengthUnit())
      << ", \"y\": " << jsonString(deck.lengthUnit()) << ", \"elevation\": \"m\"},\n";
  out << "  \"basis\": " << jsonString(basis) << ",\n";
  out << "  \"rows\": [";
  bool firstRow = true;
  for (const DesignValue& d : rows) {
    const DeckReceptor& r = deck.receptors[static_cast<size_t>(d.J - 1)];
    out << (firstRow ? "\n" : ",\n");
    firstRow = false;
    out << "    {\"receptor\": " << d.J << ", \"name\": " << jsonString(r.name)
        << ", \"x\": " << shortest(r.x) << ", \"y\": " << shortest(r.y)
        << ", \"elevation_m\": " << shortest(r.elevation)
        << ", \"statistic\": " << jsonString(d.statistic) << ", \"window\": \"" << d.window
        << "\", \"averaging_hours\": " << d.hours << ", \"value\": ";
    const std::string v = valueText(d);
    out << (v.empty() ? "null" : v);
    if (d.stamped && !d.direction) {
      out << ", \"ending\": \"" << isoEnding(format.year, d.at.JDAY, d.at.IHR)
          << "\", \"julian_day\": " << d.at.JDAY << ", \"hour\": " << d.at.IHR;
    } else if (d.stamped) {
      out << ", \"wind_direction\": " << shortest(d.WD);
    }
    out << ", \"calm\": " << (d.calm ? "true" : "false");
    if (!d.shares.empty()) {
      out << ", \"shares\": [";
      for (size_t i = 0; i < d.shares.size(); ++i) {
        out << (i ? ", " : "") << "{\"source\": " << jsonString(d.shares[i].source)
            << ", \"fraction\": " << shortest(d.shares[i].fraction) << "}";
      }
      out << "]";
    }
    out << "}";
  }
  out << "\n  ]\n}\n";
}

}  // namespace kvtool
