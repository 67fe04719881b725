#include "HourlyTable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "common/Calendar.h"
#include "common/TableText.h"

namespace kvemis {

namespace {

using kvtool::ToolError;
using kvtool::where;

constexpr double kAbsent = std::numeric_limits<double>::quiet_NaN();

// The nearest-rank percentile p (0 to 100) of sorted values.
double nearestRank(const std::vector<double>& sorted, double p) {
  const size_t r = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(r, 1, sorted.size()) - 1];
}

int column(const std::vector<std::string>& head, std::initializer_list<const char*> names,
           const std::string& name, bool needed, const char* what) {
  int found = -1;
  for (size_t c = 0; c < head.size(); ++c) {
    for (const char* n : names) {
      if (head[c] != n) continue;
      if (found >= 0) {
        throw ToolError{where(name, 1, static_cast<int>(c) + 1, "header") + "a second " + what +
                        " column (" + head[static_cast<size_t>(found)] + " and " + head[c] + ")"};
      }
      found = static_cast<int>(c);
    }
  }
  if (found < 0 && needed) {
    std::string list;
    for (const char* n : names) list += (list.empty() ? "" : ", ") + std::string(n);
    throw ToolError{where(name, 1, 1, "header") + "no " + what + " column (" + list + ")"};
  }
  return found;
}

}  // namespace

bool isHourlyTable(const std::string& text) {
  bool found = false, table = false;
  kvtool::forEachLine(text, [&](int, std::string_view s) {
    if (found) return;
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos || s[b] == '#') return;
    found = true;
    table = s.substr(b, 5) == "date," || s.substr(b) == "date";
  });
  return table;
}

HourlyTable readHourlyTable(const std::string& text, const std::string& name) {
  const std::vector<kvtool::TableLine> lines = kvtool::splitCsv(text, name);
  const std::vector<std::string>& head = lines.at(0).fields;
  const int cDate = column(head, {"date"}, name, true, "date");
  const int cHour = column(head, {"hour"}, name, true, "hour");
  const int cSource = column(head, {"source", "stack"}, name, true, "source");
  const int cRate = column(head, {"rate", "rate_gs", "so2_gs", "part_gs"}, name, true, "rate");
  const int cTemp = column(head, {"exit_temp_k"}, name, false, "exit temperature");
  const int cVel = column(head, {"exit_velocity_ms"}, name, false, "exit velocity");
  struct Value {
    float rate;
    double temperature, velocity;
    int line;
  };
  std::map<int64_t, std::map<size_t, Value>> hours;  // hour index -> source -> value
  HourlyTable t;
  t.temperatures = cTemp >= 0;
  t.velocities = cVel >= 0;
  std::map<std::string, size_t> index;
  for (size_t k = 1; k < lines.size(); ++k) {
    const kvtool::TableLine& l = lines[k];
    const int n = l.number;
    if (l.fields.size() != head.size()) {
      throw ToolError{where(name, n, static_cast<int>(l.fields.size()), "cells") +
                      std::to_string(l.fields.size()) + " cells where the header has " +
                      std::to_string(head.size())};
    }
    auto cell = [&](int c) -> const std::string& { return l.fields[static_cast<size_t>(c)]; };
    const auto date = kvtool::parseDate(cell(cDate));
    if (!date) {
      throw ToolError{where(name, n, cDate + 1, "date") + "'" + cell(cDate) +
                      "' is not a date YYYY-MM-DD"};
    }
    const int32_t hour = kvtool::parseInt(cell(cHour), 1, 24, where(name, n, cHour + 1, "hour"));
    const std::string& source = cell(cSource);
    if (source.empty()) throw ToolError{where(name, n, cSource + 1, "source") + "no name"};
    const auto [it, fresh] = index.emplace(source, t.sources.size());
    if (fresh) t.sources.push_back({source, {}, {}, {}});
    const std::string rateAt = where(name, n, cRate + 1, "emission rate");
    const float rate = kvtool::parseReal<float>(cell(cRate), rateAt);
    if (rate < 0) throw ToolError{rateAt + cell(cRate) + " is below 0"};
    auto optional = [&](int c, const char* what) {
      if (c < 0 || cell(c).empty()) return kAbsent;
      const std::string at = where(name, n, c + 1, what);
      const double v = kvtool::parseReal<double>(cell(c), at);
      if (v < 0) throw ToolError{at + cell(c) + " is below 0"};
      return v;
    };
    const Value v{rate, optional(cTemp, "exit temperature"), optional(cVel, "exit velocity"), n};
    const int64_t h = kvtool::dayNumber(*date) * 24 + hour - 1;
    const auto [at, added] = hours[h].emplace(it->second, v);
    if (!added) {
      throw ToolError{where(name, n, cHour + 1, "hour") + source + " at " + cell(cDate) + " hour " +
                      std::to_string(hour) + " is already on line " +
                      std::to_string(at->second.line)};
    }
  }
  if (hours.empty()) throw ToolError{name + ": the table holds no hours"};
  const int64_t first = hours.begin()->first, last = hours.rbegin()->first;
  for (int64_t h = first; h <= last; ++h) {
    const kvtool::Date d = kvtool::dateOfDayNumber(h >= 0 ? h / 24 : (h - 23) / 24);
    const int32_t hour = static_cast<int32_t>(h - kvtool::dayNumber(d) * 24) + 1;
    const std::string label = kvtool::dateText(d) + " hour " + std::to_string(hour);
    const auto it = hours.find(h);
    for (size_t s = 0; s < t.sources.size(); ++s) {
      if (it == hours.end() || it->second.count(s) == 0) {
        throw ToolError{name + ": no line for " + t.sources[s].name + " at " + label +
                        " (the emission file needs every source in every hour from the first "
                        "to the last)"};
      }
      const Value& v = it->second.at(s);
      t.sources[s].rate.push_back(v.rate);
      t.sources[s].exitTemperature.push_back(v.temperature);
      t.sources[s].exitVelocity.push_back(v.velocity);
    }
    t.dates.push_back((d.year % 100) * 100000 + kvtool::dayOfYear(d) * 100 + hour);
    t.labels.push_back(label);
  }
  return t;
}

std::vector<CardValues> referenceValues(const HourlyTable& t, Reference how) {
  auto typical = [&](std::vector<double> v) {
    std::erase_if(v, [](double x) { return !std::isfinite(x); });
    if (v.empty()) return 0.0;
    if (how == Reference::kMedian) {
      std::sort(v.begin(), v.end());
      const size_t n = v.size();
      return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }
    double sum = 0;
    for (const double x : v) sum += x;
    return sum / static_cast<double>(v.size());
  };
  std::vector<CardValues> out;
  for (const SourceHours& s : t.sources) {
    out.push_back({s.name, typical(std::vector<double>(s.rate.begin(), s.rate.end())),
                   typical(s.exitTemperature), typical(s.exitVelocity)});
  }
  return out;
}

std::optional<VelocityStray> velocityStray(const SourceHours& s, const CardValues& card) {
  if (!(card.rate > 0)) return std::nullopt;
  std::vector<double> ratio;
  for (size_t h = 0; h < s.rate.size(); ++h) {
    const double measured = s.exitVelocity[h];
    if (!(measured > 0)) continue;
    ratio.push_back(card.exitVelocity * s.rate[h] / card.rate / measured);
  }
  if (ratio.empty()) return std::nullopt;
  std::sort(ratio.begin(), ratio.end());
  return VelocityStray{s.name, ratio.size(), nearestRank(ratio, 5), nearestRank(ratio, 50),
                       nearestRank(ratio, 95)};
}

std::vector<std::vector<float>> ratesInOrder(const HourlyTable& t,
                                             const std::vector<std::string>& order,
                                             const std::string& what) {
  std::vector<const SourceHours*> chosen;
  for (const std::string& n : order) {
    const auto it = std::find_if(t.sources.begin(), t.sources.end(),
                                 [&](const SourceHours& s) { return s.name == n; });
    if (it == t.sources.end()) throw ToolError{what + " has source " + n + "; the table has not"};
    chosen.push_back(&*it);
  }
  for (const SourceHours& s : t.sources) {
    if (std::find(order.begin(), order.end(), s.name) == order.end()) {
      throw ToolError{"the table has source " + s.name + "; " + what + " has not"};
    }
  }
  std::vector<std::vector<float>> rates(t.dates.size());
  for (size_t h = 0; h < t.dates.size(); ++h) {
    for (const SourceHours* s : chosen) rates[h].push_back(s->rate[h]);
  }
  return rates;
}

}  // namespace kvemis
