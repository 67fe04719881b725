#include "Series.h"

#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "common/Calendar.h"
#include "common/TableText.h"

namespace kveval {

namespace {

using kvtool::ToolError;
using kvtool::where;

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

struct Cell {
  int64_t hour = 0;  // day number x 24 + hour - 1
  size_t monitor = 0;
  double value = kMissing;
};

int64_t hourOf(const kvtool::TableLine& line, const std::string& name) {
  const std::string& d = line.fields[0];
  const auto date = kvtool::parseDate(d);
  if (!date) {
    throw ToolError{where(name, line.number, 1, "date") + "'" + d + "' is not a date YYYY-MM-DD"};
  }
  const int32_t h = kvtool::parseInt(line.fields[1], 1, 24, where(name, line.number, 2, "hour"));
  return kvtool::dayNumber(*date) * 24 + (h - 1);
}

double valueOf(const std::string& text, const std::string& at, double toMicrograms) {
  if (text.empty()) return kMissing;
  const double v = kvtool::parseReal<double>(text, at);
  if (v < 0) throw ToolError{at + text + " is below 0"};
  return v * toMicrograms;
}

}  // namespace

const std::vector<double>* HourlySeries::of(const std::string& monitor) const {
  for (size_t m = 0; m < monitors.size(); ++m) {
    if (monitors[m] == monitor) return &values[m];
  }
  return nullptr;
}

double microgramsPerPpb(double molarMass) {
  return molarMass / 24.45;
}

HourlySeries parseSeries(const std::string& text, const std::string& name, double toMicrograms) {
  const std::vector<kvtool::TableLine> lines = kvtool::splitCsv(text, name);
  if (lines.empty()) throw ToolError{name + ": the table is empty"};
  const std::vector<std::string>& head = lines[0].fields;
  if (head.size() < 3 || head[0] != "date" || head[1] != "hour") {
    throw ToolError{where(name, lines[0].number, 1, "header") +
                    "expected date,hour then the monitors' names, or date,hour,receptor,value"};
  }
  const bool tidy = head.size() == 4 && head[2] == "receptor" && head[3] == "value";
  HourlySeries s;
  s.name = name;
  std::map<std::string, size_t> index;
  if (!tidy) {
    for (size_t c = 2; c < head.size(); ++c) {
      if (head[c].empty() || !index.emplace(head[c], c - 2).second) {
        throw ToolError{where(name, lines[0].number, static_cast<int>(c) + 1, "monitor") +
                        (head[c].empty() ? "a monitor needs a name"
                                         : "monitor " + head[c] + " is named twice")};
      }
      s.monitors.push_back(head[c]);
    }
  }
  std::vector<Cell> cells;
  std::map<std::pair<int64_t, size_t>, int> seen;  // hour and monitor -> line
  for (size_t k = 1; k < lines.size(); ++k) {
    const kvtool::TableLine& line = lines[k];
    if (line.fields.size() != head.size()) {
      throw ToolError{where(name, line.number, static_cast<int>(line.fields.size()), "cells") +
                      std::to_string(line.fields.size()) + " cells where the header has " +
                      std::to_string(head.size())};
    }
    const int64_t hour = hourOf(line, name);
    auto take = [&](size_t monitor, const std::string& cell, int column) {
      const std::string at = where(name, line.number, column, "value");
      const auto [it, fresh] = seen.emplace(std::make_pair(hour, monitor), line.number);
      if (!fresh) {
        throw ToolError{at + "this hour of " + s.monitors[monitor] + " is already on line " +
                        std::to_string(it->second)};
      }
      cells.push_back({hour, monitor, valueOf(cell, at, toMicrograms)});
    };
    if (tidy) {
      const std::string& monitor = line.fields[2];
      if (monitor.empty()) throw ToolError{where(name, line.number, 3, "receptor") + "no name"};
      const auto [it, fresh] = index.emplace(monitor, s.monitors.size());
      if (fresh) s.monitors.push_back(monitor);
      take(it->second, line.fields[3], 4);
    } else {
      for (size_t c = 2; c < line.fields.size(); ++c) {
        take(c - 2, line.fields[c], static_cast<int>(c) + 1);
      }
    }
  }
  if (cells.empty()) throw ToolError{name + ": the table holds no hours"};
  int64_t first = cells[0].hour, last = cells[0].hour;
  for (const Cell& c : cells) {
    first = std::min(first, c.hour);
    last = std::max(last, c.hour);
  }
  auto floorDay = [](int64_t h) { return h >= 0 ? h / 24 : -((-h + 23) / 24); };
  s.firstDay = floorDay(first);
  s.days = floorDay(last) - s.firstDay + 1;
  s.values.assign(s.monitors.size(),
                  std::vector<double>(static_cast<size_t>(s.days) * 24, kMissing));
  for (const Cell& c : cells) {
    s.values[c.monitor][static_cast<size_t>(c.hour - s.firstDay * 24)] = c.value;
  }
  return s;
}

}  // namespace kveval
