#include "ObservationTables.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "Stability.h"
#include "common/TableText.h"

namespace kvmet {

namespace {

using kvtool::ToolError;
using kvtool::where;

std::string numberText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

bool isMissing(const std::string& cell) {
  return isMissingCell(cell);
}

// The columns of a header line by name; a name given twice is an error.
class Header {
 public:
  Header(const kvtool::TableLine& line, const std::string& table) : line_(line), table_(table) {
    for (size_t i = 0; i < line.fields.size(); ++i) {
      const std::string& n = line.fields[i];
      if (!n.empty() && !byName_.emplace(n, static_cast<int>(i) + 1).second) {
        throw ToolError{where(table, line.number, static_cast<int>(i) + 1, "header") + "column '" +
                        n + "' is named twice"};
      }
    }
  }
  bool has(const std::string& n) const { return byName_.count(n) != 0; }
  Column optional(const std::string& n) const {
    const auto it = byName_.find(n);
    return it == byName_.end() ? Column{} : Column{it->second, n};
  }
  Column required(const std::string& n) const {
    const Column c = optional(n);
    if (c.number == 0) throw missing("a '" + n + "' column");
    return c;
  }
  // Exactly one of two names, e.g. temp_c or temp_k.
  Column oneOf(const std::string& a, const std::string& b) const {
    if (has(a) && has(b)) {
      throw ToolError{where(table_, line_.number, optional(b).number, "header") + "columns '" + a +
                      "' and '" + b + "' both given: keep one"};
    }
    if (!has(a) && !has(b)) throw missing("a '" + a + "' or '" + b + "' column");
    return has(a) ? optional(a) : optional(b);
  }
  ToolError missing(const std::string& what) const {
    return ToolError{
        where(table_, line_.number, static_cast<int>(line_.fields.size()) + 1, "header") +
        "the header names no " + what};
  }
  size_t size() const { return line_.fields.size(); }

 private:
  const kvtool::TableLine& line_;
  const std::string& table_;
  std::map<std::string, int> byName_;
};

// One row's cells, with the messages of its faults.
class Row {
 public:
  Row(const kvtool::TableLine& line, const std::string& table, size_t columns)
      : line_(line), table_(table) {
    if (line.fields.size() != columns) {
      throw ToolError{where(table, line.number,
                            static_cast<int>(std::min(line.fields.size(), columns)) + 1, "values") +
                      "expected " + std::to_string(columns) +
                      " values as on the header line, found " + std::to_string(line.fields.size())};
    }
  }
  const std::string& cell(const Column& c) const {
    return line_.fields[static_cast<size_t>(c.number - 1)];
  }
  std::string at(const Column& c) const {
    return where(table_, line_.number, c.number, c.name.c_str());
  }
  int number() const { return line_.number; }
  // A real in [lo, hi] in the column's own unit, or nothing for a missing cell.
  std::optional<double> real(const Column& c, double lo, double hi, const std::string& unit) const {
    if (c.number == 0 || isMissing(cell(c))) return std::nullopt;
    const double v = kvtool::parseReal<double>(cell(c), at(c));
    if (v < lo || v > hi) {
      throw ToolError{at(c) + cell(c) + " is out of range (" + numberText(lo) + " to " +
                      numberText(hi) + (unit.empty() ? "" : " " + unit) + ")"};
    }
    return v;
  }
  std::optional<double> whole(const Column& c, int32_t lo, int32_t hi) const {
    if (c.number == 0 || isMissing(cell(c))) return std::nullopt;
    return kvtool::parseInt(cell(c), lo, hi, at(c));
  }
  Date date(const Column& c) const {
    const auto d = parseDate(cell(c));
    if (!d) throw ToolError{at(c) + "'" + cell(c) + "' is not a date YYYY-MM-DD"};
    return *d;
  }

 private:
  const kvtool::TableLine& line_;
  const std::string& table_;
};

std::optional<double> celsiusToKelvin(std::optional<double> c) {
  return c ? std::optional<double>(*c + kKelvin) : std::nullopt;
}

void checkTimeOrder(int64_t t, int64_t before, int beforeLine, const std::string& at,
                    const char* what) {
  if (beforeLine == 0 || t > before) return;
  throw ToolError{at +
                  (t == before ? std::string("a second ") + what + " for the time of line "
                               : std::string("out of time order: earlier than line ")) +
                  std::to_string(beforeLine)};
}

ObservationTable readProjectCsv(const std::vector<kvtool::TableLine>& lines,
                                const std::string& name) {
  const Header h(lines[0], name);
  ObservationTable t;
  t.name = name;
  t.time = h.required("date");
  const Column hour = h.required("hour");
  auto& c = t.columns;
  c[kDirection] = h.required("wind_from_deg");
  c[kSpeed] = h.required("wind_speed_ms");
  c[kTemperature] = h.oneOf("temp_c", "temp_k");
  c[kCover] = h.oneOf("cloud_tenths", "cloud_oktas");
  c[kCeiling] = h.oneOf("ceiling_m", "ceiling_ft");
  c[kMixing] = h.optional("mixing_m");
  c[kMixing2] = h.optional("mixing2_m");
  if (c[kMixing2].number != 0 && c[kMixing].number == 0) throw h.missing("'mixing_m' column");
  const bool kelvin = c[kTemperature].name == "temp_k";
  const bool oktas = c[kCover].name == "cloud_oktas";
  const bool metres = c[kCeiling].name == "ceiling_m";

  for (size_t i = 1; i < lines.size(); ++i) {
    const Row r(lines[i], name, h.size());
    ObservedHour o;
    o.line = r.number();
    const Date d = r.date(t.time);
    o.hour = hourIndex(d, kvtool::parseInt(r.cell(hour), 1, 24, r.at(hour)));
    if (!t.hours.empty()) {
      checkTimeOrder(o.hour, t.hours.back().hour, t.hours.back().line, r.at(hour), "row");
    }
    auto& v = o.values;
    v[kDirection] = r.real(c[kDirection], 0, 360, "degrees");
    v[kSpeed] = r.real(c[kSpeed], 0, kMaxSpeed, "m/s");
    v[kTemperature] = kelvin
                          ? r.real(c[kTemperature], kMinTempC + kKelvin, kMaxTempC + kKelvin, "K")
                          : celsiusToKelvin(r.real(c[kTemperature], kMinTempC, kMaxTempC, "C"));
    v[kCover] = oktas ? tenthsOfOktas(r.whole(c[kCover], 0, 8)) : r.whole(c[kCover], 0, 10);
    if (sameWord(r.cell(c[kCeiling]), "none")) {
      v[kCeiling] = kNoCeiling;
    } else if (const auto ceiling = r.real(c[kCeiling], 0, 1e6, metres ? "m" : "ft")) {
      v[kCeiling] = metres ? *ceiling / kFoot : *ceiling;
    }
    v[kMixing] = r.real(c[kMixing], 0, 1e5, "m");
    v[kMixing2] = r.real(c[kMixing2], 0, 1e5, "m");
    t.hours.push_back(o);
  }
  return t;
}

// Cover in tenths of a sky-condition code; nothing for a code that is not one.
std::optional<int32_t> tenthsOfSkyCode(const std::string& code) {
  static const std::map<std::string, int32_t> kCodes = {{"CLR", 0}, {"SKC", 0},  {"NSC", 0},
                                                        {"NCD", 0}, {"FEW", 2},  {"SCT", 4},
                                                        {"BKN", 8}, {"OVC", 10}, {"VV", 10}};
  const auto it = kCodes.find(code);
  return it == kCodes.end() ? std::nullopt : std::optional<int32_t>(it->second);
}

// The sky of a report: cover from its densest layer, the ceiling from its lowest broken,
// overcast or obscured (VV) layer.
void readSky(const Row& r, const std::array<Column, 4>& codes, const std::array<Column, 4>& heights,
             Report& rep) {
  std::optional<int32_t> cover;
  std::optional<double> ceiling = kNoCeiling;
  for (size_t k = 0; k < 4; ++k) {
    if (codes[k].number == 0 || isMissing(r.cell(codes[k]))) continue;
    const std::string& code = r.cell(codes[k]);
    const auto tenths = tenthsOfSkyCode(code);
    if (!tenths) {
      throw ToolError{r.at(codes[k]) + "'" + code +
                      "' is not a sky cover (CLR, SKC, NSC, NCD, FEW, SCT, BKN, OVC, VV)"};
    }
    cover = std::max(cover.value_or(0), *tenths);
    const std::optional<double> base =
        heights[k].number == 0 ? std::nullopt : r.real(heights[k], 0, 1e6, "ft");
    if (code == "BKN" || code == "OVC" || code == "VV") {
      if (!base) {
        ceiling.reset();  // a ceiling layer without its height: the ceiling is not known
        break;
      }
      ceiling = std::min(ceiling.value_or(kNoCeiling), base.value_or(kNoCeiling));
    }
  }
  if (cover) rep.values[kCover] = *cover;
  if (cover && ceiling) rep.values[kCeiling] = *ceiling;
}

ObservationTable readStationCsv(const std::vector<kvtool::TableLine>& lines,
                                const std::string& name, int32_t utcOffsetMinutes) {
  const Header h(lines[0], name);
  ObservationTable t;
  t.name = name;
  t.stationCsv = true;
  const Column station = h.required("station");
  t.time = h.required("valid");
  auto& c = t.columns;
  c[kDirection] = h.required("drct");
  c[kSpeed] = h.required("sknt");
  c[kTemperature] = h.required("tmpf");
  std::array<Column, 4> codes, heights;
  for (size_t k = 0; k < 4; ++k) {
    const std::string n = std::to_string(k + 1);
    codes[k] = k == 0 ? h.required("skyc1") : h.optional("skyc" + n);
    heights[k] = k == 0 ? h.required("skyl1") : h.optional("skyl" + n);
  }
  c[kCover] = codes[0];
  c[kCeiling] = heights[0];

  std::vector<Report> reports;
  std::string stationName;
  int stationLine = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const Row r(lines[i], name, h.size());
    if (stationLine == 0) {
      stationName = r.cell(station);
      stationLine = r.number();
    } else if (r.cell(station) != stationName) {
      throw ToolError{r.at(station) + "station '" + r.cell(station) + "' differs from '" +
                      stationName + "' of line " + std::to_string(stationLine) +
                      ": one station per table"};
    }
    const auto utc = parseDateTimeMinutes(r.cell(t.time));
    if (!utc)
      throw ToolError{r.at(t.time) + "'" + r.cell(t.time) + "' is not a time YYYY-MM-DD HH:MM"};
    Report rep;
    rep.line = r.number();
    rep.minute = *utc + utcOffsetMinutes;
    if (!reports.empty()) {
      checkTimeOrder(rep.minute, reports.back().minute, reports.back().line, r.at(t.time),
                     "report");
    }
    rep.values[kDirection] = r.real(c[kDirection], 0, 360, "degrees");
    if (const auto knots = r.real(c[kSpeed], 0, kMaxSpeed / kKnot, "knots")) {
      rep.values[kSpeed] = *knots * kKnot;
    }
    if (const auto f =
            r.real(c[kTemperature], kMinTempC * 9 / 5 + 32, kMaxTempC * 9 / 5 + 32, "F")) {
      rep.values[kTemperature] = (*f - 32.0) * 5.0 / 9.0 + kKelvin;
    }
    readSky(r, codes, heights, rep);
    reports.push_back(rep);
  }

  t.hours = closestReports(reports);
  return t;
}

}  // namespace

// Tenths from oktas, rounded half up: 10 x oktas / 8.
std::optional<double> tenthsOfOktas(std::optional<double> oktas) {
  if (!oktas) return std::nullopt;
  return static_cast<double>((static_cast<int32_t>(*oktas) * 10 + 4) / 8);
}

bool sameWord(const std::string& a, const char* b) {
  const std::string_view w(b);
  if (a.size() != w.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(w[i])))
      return false;
  }
  return true;
}

bool isMissingCell(const std::string& cell) {
  return cell.empty() || sameWord(cell, "M") || sameWord(cell, "NA");
}

std::vector<ObservedHour> closestReports(const std::vector<Report>& reports) {
  // A later report must be strictly closer to take an hour from an earlier one.
  std::map<int64_t, std::pair<int64_t, const Report*>> chosen;  // hour -> (distance, report)
  for (const Report& rep : reports) {
    const int64_t k = rep.minute >= 0 ? rep.minute / 60 : (rep.minute - 59) / 60;
    for (int64_t top : {k, k + 1}) {
      const int64_t distance = std::llabs(rep.minute - top * 60);
      if (distance > 30) continue;
      const auto it = chosen.find(top - 1);
      if (it == chosen.end() || distance < it->second.first) chosen[top - 1] = {distance, &rep};
    }
  }
  std::vector<ObservedHour> hours;
  for (const auto& [hour, pick] : chosen) {
    ObservedHour o;
    o.hour = hour;
    o.line = pick.second->line;
    o.values = pick.second->values;
    o.kind = pick.second->kind;
    hours.push_back(o);
  }
  return hours;
}

int64_t hourIndex(const Date& d, int32_t hour) {
  return dayNumber(d) * 24 + hour - 1;
}

Date dateOfHour(int64_t index) {
  return dateOfDayNumber(index >= 0 ? index / 24 : (index - 23) / 24);
}

int32_t hourOfDay(int64_t index) {
  const int64_t h = index % 24;
  return static_cast<int32_t>(h < 0 ? h + 24 : h) + 1;
}

std::string hourText(int64_t index) {
  return dateText(dateOfHour(index)) + " hour " + std::to_string(hourOfDay(index));
}

ObservationTable readObservations(const std::string& text, const std::string& name,
                                  const std::optional<Station>& given, Cover cover) {
  if (looksLikeSamson(text)) return readSamson(text, name, given, cover);
  if (looksLikeIsd(text)) return readIsd(text, name, given, cover);
  if (!given) {
    throw kvtool::UsageError{name +
                             ": a CSV table does not say where the station is: --observations "
                             "needs --station LATITUDE LONGITUDE UTC-OFFSET"};
  }
  if (cover == Cover::kOpaque) {
    throw ToolError{name +
                    ": --cover opaque needs the opaque cover of SAMSON or ISD records; "
                    "a CSV table has the total cover only"};
  }
  const int32_t utcOffsetMinutes = static_cast<int32_t>(std::lround(given->utcOffset * 60));
  const std::vector<kvtool::TableLine> lines = kvtool::splitCsv(text, name);
  if (lines.empty()) throw ToolError{name + ": the table holds no header line"};
  const Header h(lines[0], name);
  ObservationTable t;
  if (h.has("station") && h.has("valid")) {
    t = readStationCsv(lines, name, utcOffsetMinutes);
  } else if (h.has("date") && h.has("hour")) {
    t = readProjectCsv(lines, name);
  } else {
    throw ToolError{where(name, lines[0].number, 1, "header") +
                    "expected a header naming date, hour, ... (the project's CSV) or station, "
                    "valid, ... (the station CSV)"};
  }
  if (t.hours.empty()) throw ToolError{name + ": the table holds no observations"};
  t.format = t.stationCsv ? "the station CSV" : "the project's CSV";
  t.site = *given;
  return t;
}

TwiceDailyTable readTwiceDaily(const std::string& text, const std::string& name) {
  const std::vector<kvtool::TableLine> lines = kvtool::splitCsv(text, name);
  if (lines.empty()) throw ToolError{name + ": the table holds no header line"};
  const Header h(lines[0], name);
  TwiceDailyTable t;
  t.name = name;
  t.date = h.required("date");
  t.morning = h.required("morning_m");
  t.afternoon = h.required("afternoon_m");
  for (size_t i = 1; i < lines.size(); ++i) {
    const Row r(lines[i], name, h.size());
    TwiceDailyRow d;
    d.line = r.number();
    d.day = dayNumber(r.date(t.date));
    if (!t.rows.empty())
      checkTimeOrder(d.day, t.rows.back().day, t.rows.back().line, r.at(t.date), "row");
    d.morning = r.real(t.morning, 0, 1e5, "m");
    d.afternoon = r.real(t.afternoon, 0, 1e5, "m");
    t.rows.push_back(d);
  }
  if (t.rows.empty()) throw ToolError{name + ": the table holds no mixing heights"};
  return t;
}

}  // namespace kvmet
