#include "common/results/Background.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/TableText.h"
#include "common/Tool.h"

namespace kvtool {

namespace {

constexpr const char* kSeasons[4] = {"winter", "spring", "summer", "autumn"};

bool leap(int32_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int64_t hourKey(int32_t year, int32_t month, int32_t day, int32_t hour) {
  return ((static_cast<int64_t>(year) * 100 + month) * 100 + day) * 100 + hour;
}

std::optional<double> numberIn(const std::string& s, size_t& used) {
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (end == begin || errno != 0 || !std::isfinite(v)) return std::nullopt;
  used = static_cast<size_t>(end - begin);
  return v;
}

int32_t wholeIn(const std::string& s, int32_t low, int32_t high, const std::string& where,
                const char* what) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || v < low || v > high) {
    throw ToolError(where + ": " + what + " must be a whole number from " + std::to_string(low) +
                    " to " + std::to_string(high) + ", not '" + s + "'");
  }
  return static_cast<int32_t>(v);
}

}  // namespace

CalendarDate dateOf(int32_t year, int32_t JDAY) {
  static constexpr int32_t kMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  CalendarDate d{year, 1, JDAY};
  while (d.month < 12) {
    const int32_t len = kMonth[d.month - 1] + (d.month == 2 && leap(year) ? 1 : 0);
    if (d.day <= len) break;
    d.day -= len;
    ++d.month;
  }
  return d;
}

std::string dateText(const CalendarDate& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(d.year),
                static_cast<int>(d.month), static_cast<int>(d.day));
  return buf;
}

int32_t seasonOf(int32_t month) {
  return (month % 12) / 3;
}

Background parseBackgroundTable(const std::string& text, const std::string& path) {
  Background b;
  b.text = path;
  std::vector<uint8_t> seen(96, 0);
  for (const TableLine& line : splitCsv(text, path)) {
    const std::string where = path + ":" + std::to_string(line.number);
    const std::vector<std::string>& f = line.fields;
    if (b.kind == Background::Kind::None) {
      if (f.size() != 3 || (f[0] != "season" && f[0] != "date") || f[1] != "hour") {
        throw ToolError(where + ": the header must be season,hour,UNIT or date,hour,UNIT");
      }
      b.kind = f[0] == "season" ? Background::Kind::Seasonal : Background::Kind::Hourly;
      if (f[2] != "value") {
        b.unit = unitNamed(f[2]);
        if (!b.unit) {
          throw ToolError(where +
                          ": the third column is \"value\" (the standard's unit), ppb, "
                          "ppm or ug/m3, not '" +
                          f[2] + "'");
        }
      }
      continue;
    }
    if (f.size() != 3)
      throw ToolError(where + ": 3 fields wanted, not " + std::to_string(f.size()));
    size_t used = 0;
    const std::optional<double> v = numberIn(f[2], used);
    if (!v || used != f[2].size()) throw ToolError(where + ": '" + f[2] + "' is not a number");
    const int32_t hour = wholeIn(f[1], 1, 24, where, "the hour");
    if (b.kind == Background::Kind::Seasonal) {
      int32_t season = -1;
      for (int32_t i = 0; i < 4; ++i) {
        if (f[0] == kSeasons[i]) season = i;
      }
      if (season < 0) {
        throw ToolError(where + ": the season is winter, spring, summer or autumn, not '" + f[0] +
                        "'");
      }
      const size_t at = static_cast<size_t>(season * 24 + hour - 1);
      if (seen[at] != 0) throw ToolError(where + ": " + f[0] + " hour " + f[1] + " comes twice");
      seen[at] = 1;
      b.seasonal[at] = *v;
      continue;
    }
    if (f[0].size() != 10 || f[0][4] != '-' || f[0][7] != '-') {
      throw ToolError(where + ": the date is YYYY-MM-DD, not '" + f[0] + "'");
    }
    const int32_t year = wholeIn(f[0].substr(0, 4), 1, 9999, where, "the year");
    const int32_t month = wholeIn(f[0].substr(5, 2), 1, 12, where, "the month");
    const int32_t day = wholeIn(f[0].substr(8, 2), 1, 31, where, "the day");
    if (!b.hourly.emplace(hourKey(year, month, day, hour), *v).second) {
      throw ToolError(where + ": " + f[0] + " hour " + f[1] + " comes twice");
    }
  }
  if (b.kind == Background::Kind::None) throw ToolError(path + ": empty, no header line");
  if (b.kind == Background::Kind::Seasonal) {
    for (size_t i = 0; i < seen.size(); ++i) {
      if (seen[i] == 0) {
        throw ToolError(path + ": no value for " + kSeasons[i / 24] + " hour " +
                        std::to_string(i % 24 + 1) + " (the table needs all 4 x 24)");
      }
    }
  }
  return b;
}

Background parseBackground(const std::string& arg) {
  Background b;
  b.text = arg;
  if (arg == "none") return b;
  size_t used = 0;
  if (const std::optional<double> v = numberIn(arg, used)) {
    const std::string unit = arg.substr(used);
    if (unit.empty() || unitNamed(unit)) {
      b.kind = Background::Kind::Constant;
      b.constant = *v;
      if (!unit.empty()) b.unit = unitNamed(unit);
      return b;
    }
  }
  std::ifstream in(arg, std::ios::binary);
  if (!in) {
    throw ToolError("the background '" + arg +
                    "' is neither none, a number (with ppb, ppm or ug/m3) nor a file that can "
                    "be read");
  }
  std::ostringstream s;
  s << in.rdbuf();
  return parseBackgroundTable(s.str(), arg);
}

std::vector<double> backgroundHours(const Background& b, int32_t year,
                                    std::span<const HourStamp> stamps, const Standard& s,
                                    const Pollutant& p) {
  std::vector<double> out;
  if (b.kind == Background::Kind::None) return out;
  out.reserve(stamps.size());
  for (const HourStamp& t : stamps) {
    const CalendarDate d = dateOf(year, t.JDAY);
    double v = b.constant;
    if (b.kind == Background::Kind::Seasonal) {
      v = b.seasonal[static_cast<size_t>(seasonOf(d.month) * 24 + t.IHR - 1)];
    } else if (b.kind == Background::Kind::Hourly) {
      const auto it = b.hourly.find(hourKey(d.year, d.month, d.day, t.IHR));
      if (it == b.hourly.end()) {
        throw ToolError("the background file " + b.text + " has no value for " + dateText(d) +
                        " hour " + std::to_string(t.IHR) +
                        ", the first hour of the run it does not cover");
      }
      v = it->second;
    }
    out.push_back(b.unit ? convert(v, *b.unit, s.unit, p) : v);
  }
  return out;
}

}  // namespace kvtool
