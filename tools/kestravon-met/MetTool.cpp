#include "MetTool.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Calendar.h"
#include "Observations.h"
#include "Winds.h"
#include "common/Outputs.h"
#include "common/RecordReader.h"
#include "common/TableText.h"
#include "common/Tool.h"
#include "common/WindFrequencies.h"
#include "records/MetRecords.h"
#include "records/RecordFile.h"

namespace {

using kvtool::ToolError;

const char* const kUsage =
    "usage: kestravon-met [--surface STATION YEAR] [--mixing STATION YEAR] TABLE METFILE\n"
    "       kestravon-met --observations OBS [--station LATITUDE LONGITUDE UTC-OFFSET]\n"
    "                     [--mixing-heights MH | --soundings UPPERAIR [--mixing-heights-out F]]\n"
    "                     [--min-mixing-height M] [--max-gap-days DAYS] [--cover total|opaque]\n"
    "                     [--strict] [--year YYYY] [--max-gap HOURS]\n"
    "                     [--seed N | --no-randomise] [--frequencies FILE.csv] [--verbose]\n"
    "                     [--surface STATION YEAR] [--mixing STATION YEAR] METFILE\n"
    "       kestravon-met --dump METFILE\n"
    "       kestravon-met --help | --version\n"
    "\n"
    "Makes the meteorology file that kestravon reads as unit 11 from TABLE ('-' for standard\n"
    "input), or from observations (see below), or with --dump prints the table of an existing\n"
    "file on standard output.\n"
    "\n"
    "TABLE has one line per hour; values are separated by blanks or a comma; '#' starts a\n"
    "comment. The columns are:\n"
    "  1 year (two digits, 0 to 99, or four, the same on every line)\n"
    "  2 Julian day (1 to 366)\n"
    "    (or in their place one column: the date as YYYY-MM-DD; the columns below move up one)\n"
    "  3 hour (1 to 24)\n"
    "  4 stability class (1 to 7; the model uses 7 as 6)\n"
    "  5 wind speed (m/s, 0 to 75)\n"
    "  6 temperature (K, 150 to 350)\n"
    "  7 wind direction (degrees, 0 to 360, the direction the wind blows FROM)\n"
    "  8 mixing height (m, 0 to 10000)\n"
    "  9 optional: the flow vector for the calm test (degrees toward which the wind blows,\n"
    "    0 to 360); without it the calm test uses the flow vector of column 7\n"
    " 10 optional (after column 9): the second mixing height of the hour (m, 0 to 10000);\n"
    "    without it the second mixing height is the first\n"
    "A comma between two digits in columns 1 to 8 of a line whose values are separated by\n"
    "blanks is refused as a decimal comma (1,5 for 1.5).\n"
    "The table holds whole days in order from any day on, hours 1 to 24 each; the model\n"
    "skips the days before the start day of the run.\n"
    "\n"
    "The file stores the flow vector, the direction toward which the wind blows: column 7\n"
    "minus 180, or plus 180 below 180, in the range 0 to below 360. Directions 0 and 360 both\n"
    "mean wind from the north (flow vector 180), which the model reads as 360.\n"
    "\n"
    "The header record carries the station numbers and years of --surface and --mixing; without\n"
    "them, those of a line '#! header SURFACE-STATION YEAR MIXING-STATION YEAR' in the table,\n"
    "else station 0 and the year of the table. The second word of each day record is the Julian\n"
    "day unless a line '#! record DAY VALUE' gives another. --dump writes these lines, so that\n"
    "making a file from its dump gives the same file byte for byte.\n"
    "\n"
    "On any error the program names the line and the column, writes no file and exits with\n"
    "status 1 (2 for a wrong command line).\n"
    "\n"
    "The station years of --surface and --mixing may be given with four digits; the file keeps\n"
    "two.\n";

const char* const kColumnNames[] = {
    "year",        "Julian day",     "hour",          "stability class",  "wind speed",
    "temperature", "wind direction", "mixing height", "calm flow vector", "second mixing height"};

// A line that begins with a date YYYY-MM-DD holds year and day in that one column: its values
// are read as those of the year-and-day form, with the columns named as they stand on the line.
struct DatedLine {
  std::vector<std::string> fields;  // in the year-and-day form
  int shift = 0;                    // 1 for a dated line
  std::optional<int32_t> fullYear;  // the four-digit year, where the line gives one
};

DatedLine undate(const std::vector<std::string>& f, const std::string& at) {
  DatedLine d{f, 0, std::nullopt};
  if (f.empty() || f[0].size() != 10 || f[0][4] != '-') return d;
  const auto date = kvmet::parseDate(f[0]);
  if (!date) throw ToolError{at + "'" + f[0] + "' is not a date YYYY-MM-DD"};
  d.fields.erase(d.fields.begin());
  d.fields.insert(d.fields.begin(),
                  {std::to_string(date->year), std::to_string(kvmet::dayOfYear(*date))});
  d.shift = 1;
  d.fullYear = date->year;
  return d;
}

struct MetTable {
  kv::MetFileHeader header;
  std::vector<kv::MetDayRecord> days;
};

using kvmet::flowVectorOf;

bool sameBits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// The direction the model makes of a flow vector (plus 180, less 360 above 360), as the shortest
// decimal text that this program turns back into the same flow vector; empty when there is none.
std::string directionText(float fv) {
  double from = static_cast<double>(fv) + 180.0;
  if (from > 360.0) from -= 360.0;
  char buf[128];
  for (int decimals = 0; decimals <= 45; ++decimals) {
    const auto r = std::to_chars(buf, buf + sizeof buf, from, std::chars_format::fixed, decimals);
    double back = 0;
    std::from_chars(buf, r.ptr, back);
    if (back >= 0.0 && back <= 360.0 && sameBits(flowVectorOf(back), fv)) {
      return std::string(buf, r.ptr);
    }
  }
  return {};
}

struct HeaderChoice {
  std::optional<std::array<int32_t, 2>> surface, mixing;
};

// The state of reading a table: its header line, record lines and the hour expected next.
struct TableReading {
  struct Word2 {
    int line;
    int32_t day, value;
  };
  explicit TableReading(const std::string& table) : name(table) {}
  const std::string& name;
  MetTable t;
  std::optional<std::array<int32_t, 4>> headerLine;
  std::vector<Word2> word2s;
  int32_t year = 0, yearLine = 0, firstDay = 0;
  int32_t expDay = 1, expHour = 1;
  int lastLine = 0;
  kv::MetDayRecord day;
};

// A '#! header' or '#! record' line.
void readDirective(TableReading& r, const kvtool::TableLine& line) {
  using kvtool::parseInt;
  using kvtool::where;
  const std::string& name = r.name;
  const int n = line.number;
  const auto& f = line.fields;
  if (!f.empty() && f[0] == "header" && f.size() == 5) {
    if (r.headerLine) throw ToolError{where(name, n, 1, "header") + "a second header line"};
    std::array<int32_t, 4> h{};
    const char* what[] = {"surface station", "surface year", "mixing station", "mixing year"};
    for (int i = 0; i < 4; ++i) {
      const bool isYear = i % 2 == 1;
      h[static_cast<size_t>(i)] = parseInt(f[static_cast<size_t>(i) + 1], 0, isYear ? 99 : 999999,
                                           where(name, n, i + 2, what[i]));
    }
    r.headerLine = h;
  } else if (!f.empty() && f[0] == "record" && f.size() == 3) {
    const int32_t d = parseInt(f[1], 1, 366, where(name, n, 2, "Julian day"));
    const int32_t v = parseInt(f[2], INT32_MIN, INT32_MAX, where(name, n, 3, "record word"));
    for (const TableReading::Word2& w : r.word2s) {
      if (w.day == d) {
        throw ToolError{where(name, n, 2, "Julian day") + "day " + std::to_string(d) +
                        " already has a record line (line " + std::to_string(w.line) + ")"};
      }
    }
    r.word2s.push_back({n, d, v});
  } else {
    throw ToolError{where(name, n, 1, "directive") +
                    "expected '#! header STATION YEAR STATION YEAR' or '#! record DAY VALUE'"};
  }
}

// An hourly line holds 8 to 10 values, none split by a decimal comma.
void checkColumns(const std::string& name, const kvtool::TableLine& line, const DatedLine& dated) {
  using kvtool::where;
  const int n = line.number;
  const auto& f = dated.fields;
  const int shift = dated.shift;
  // A decimal comma in the first eight columns splits a value in two and moves every column
  // after it; after them it cannot be told from the comma before an optional column.
  if (line.commaJoin > 0 && line.commaJoin + shift < 8) {
    const int column = line.commaJoin + shift;
    throw ToolError{where(name, n, line.commaJoin, kColumnNames[column - 1]) + "'" +
                    line.commaText +
                    "' has a comma between two digits on a line of values separated by blanks: "
                    "a decimal comma makes two values of one and moves the columns after it "
                    "(write the decimal point, or a blank after a comma that separates)"};
  }
  if (f.size() < 8 || f.size() > 10) {
    throw ToolError{
        where(name, n, static_cast<int>(f.size() < 8 ? f.size() + 1 : 11) - shift, "values") +
        "expected " + std::to_string(8 - shift) + " to " + std::to_string(10 - shift) +
        " values, found " + std::to_string(f.size() - static_cast<size_t>(shift))};
  }
}

// Where a column of an hourly line is: its place on the line less the date's merged columns.
struct Columns {
  const std::string& name;
  int n, shift;
  std::string at(int column) const {
    if (shift == 1 && column <= 2) return kvtool::where(name, n, 1, "date");
    return kvtool::where(name, n, column - shift, kColumnNames[column - 1]);
  }
};

// The line's year, day and hour, which must be the hour after the one before.
void checkHour(TableReading& r, const Columns& c, int32_t y, int32_t d, int32_t h) {
  if (r.yearLine == 0) {
    r.year = y;
    r.yearLine = c.n;
    r.firstDay = r.expDay = d;
  } else if (y != r.year) {
    throw ToolError{c.at(1) + "year " + std::to_string(y) + " differs from year " +
                    std::to_string(r.year) + " of line " + std::to_string(r.yearLine)};
  }
  if (d != r.expDay || h != r.expHour) {
    const bool early = d < r.expDay || (d == r.expDay && h < r.expHour);
    throw ToolError{c.at(d != r.expDay ? 2 : 3) + "expected day " + std::to_string(r.expDay) +
                    " hour " + std::to_string(r.expHour) + ", found day " + std::to_string(d) +
                    " hour " + std::to_string(h) +
                    (early ? " (a repeated or out-of-order hour)" : " (hours are missing)")};
  }
}

// The hour's weather, from the fourth column on, into hour i of the day.
void readWeather(kv::MetDayRecord& day, size_t i, const std::vector<std::string>& f,
                 const Columns& c) {
  using kvtool::parseReal;
  day.IKST[i] = kvtool::parseInt(f[3], 1, 7, c.at(4));
  auto realIn = [&](int column, float lo, bool loOpen, float hi) {
    const float v = parseReal<float>(f[static_cast<size_t>(column - 1)], c.at(column));
    if (v < lo || (loOpen && v == lo) || v > hi) {
      throw ToolError{c.at(column) + f[static_cast<size_t>(column - 1)] + " is out of range (" +
                      (loOpen ? "above " : "") + kvtool::shortestFixed(lo) +
                      (hi < 1e38f ? " to " + kvtool::shortestFixed(hi) : std::string(" or more")) +
                      ")"};
    }
    return v;
  };
  // The ranges of the weather of this world, wide enough for any station: a value outside is
  // a slip of the table (a unit mixed up, a column missing).
  constexpr float kMostSpeed = 75.0f;
  constexpr float kLeastTemperature = 150.0f, kMostTemperature = 350.0f;
  constexpr float kMostMixingHeight = 10000.0f;
  day.QU[i] = realIn(5, 0.0f, false, kMostSpeed);
  day.TEMP[i] = realIn(6, kLeastTemperature, false, kMostTemperature);
  const double from = parseReal<double>(f[6], c.at(7));
  if (from < 0.0 || from > 360.0) throw ToolError{c.at(7) + f[6] + " is out of range (0 to 360)"};
  day.FV[i] = flowVectorOf(from);
  day.HMIX[2 * i] = realIn(8, 0.0f, false, kMostMixingHeight);
  day.AFV[i] = f.size() >= 9 ? realIn(9, 0.0f, false, 360.0f) : day.FV[i];
  day.HMIX[2 * i + 1] =
      f.size() >= 10 ? realIn(10, 0.0f, false, kMostMixingHeight) : day.HMIX[2 * i];
}

// An hourly line; the 24th hour closes the day.
void readHourLine(TableReading& r, const kvtool::TableLine& line) {
  using kvtool::parseInt;
  const int n = line.number;
  const DatedLine dated = undate(line.fields, kvtool::where(r.name, n, 1, "date"));
  checkColumns(r.name, line, dated);
  const auto& f = dated.fields;
  const Columns c{r.name, n, dated.shift};
  const int32_t fullYear = parseInt(f[0], 0, 9999, c.at(1));
  if (fullYear >= 100 && fullYear < 1000) {
    throw ToolError{c.at(1) + f[0] + " is out of range (0 to 99, or a four-digit year)"};
  }
  const int32_t y = fullYear % 100;
  const int32_t d =
      parseInt(f[1], 1, fullYear >= 1000 ? kvmet::daysInYear(fullYear) : 366, c.at(2));
  const int32_t h = parseInt(f[2], 1, 24, c.at(3));
  checkHour(r, c, y, d, h);
  readWeather(r.day, static_cast<size_t>(h - 1), f, c);
  r.lastLine = n;
  if (h == 24) {
    r.day.IYRM = y;
    r.day.IWORD2 = d;
    r.day.DAYM = static_cast<float>(d);
    r.t.days.push_back(r.day);
    ++r.expDay;
    r.expHour = 1;
  } else {
    ++r.expHour;
  }
}

// Every day whole, each record line's day in the table, and the header chosen.
void finishTable(TableReading& r, const HeaderChoice& choice) {
  using kvtool::where;
  if (r.expHour != 1) {
    throw ToolError{where(r.name, r.lastLine, 3, "hour") + "day " + std::to_string(r.expDay) +
                    " stops at hour " + std::to_string(r.expHour - 1) +
                    ": every day needs hours 1 to 24"};
  }
  if (r.t.days.empty()) throw ToolError{r.name + ": the table holds no hourly lines"};
  for (const TableReading::Word2& w : r.word2s) {
    if (w.day < r.firstDay || w.day - r.firstDay >= static_cast<int32_t>(r.t.days.size())) {
      throw ToolError{where(r.name, w.line, 2, "Julian day") + "the table has no day " +
                      std::to_string(w.day)};
    }
    r.t.days[static_cast<size_t>(w.day - r.firstDay)].IWORD2 = w.value;
  }
  std::array<int32_t, 4> h = r.headerLine.value_or(std::array<int32_t, 4>{0, r.year, 0, r.year});
  if (choice.surface) h[0] = (*choice.surface)[0], h[1] = (*choice.surface)[1];
  if (choice.mixing) h[2] = (*choice.mixing)[0], h[3] = (*choice.mixing)[1];
  r.t.header = {h[0], h[1], h[2], h[3]};
}

MetTable parseTable(const std::string& text, const std::string& name, const HeaderChoice& choice) {
  TableReading r(name);
  for (const kvtool::TableLine& line : kvtool::splitTable(text, name)) {
    if (line.directive) {
      readDirective(r, line);
    } else {
      readHourLine(r, line);
    }
  }
  finishTable(r, choice);
  return r.t;
}

void writeMetFile(const MetTable& t, const std::string& target) {
  kvtool::writeRecordOutput(target, [&](kv::RecordFile& file) {
    kv::RecordBuffer rec(kv::kMetDayBytes);
    kv::putMetHeader(rec, t.header);
    file.write(rec);
    for (const kv::MetDayRecord& d : t.days) {
      kv::putMetDay(rec, d);
      file.write(rec);
    }
  });
}

MetTable readMetFile(const std::string& path) {
  kvtool::MetFileRecords f = kvtool::readMetFileRecords(path);
  return MetTable{f.header, std::move(f.days)};
}

bool finiteIn(float v, float lo, bool loOpen, float hi) {
  return std::isfinite(v) && v >= lo && !(loOpen && v == lo) && v <= hi;
}

// The table of a file, with the values that the columns cannot carry checked first: every value
// written must read back as the same bytes.
std::string dumpTable(const MetTable& t, const std::string& path) {
  const auto& H = t.header;
  const float day1 = t.days.empty() ? 1.0f : t.days[0].DAYM;
  const int32_t firstDay = day1 >= 1.0f && day1 <= 366.0f ? static_cast<int32_t>(day1) : 1;
  auto fault = [&](size_t record, int hour, const std::string& what) {
    std::string s = path + ": record " + std::to_string(record + 2) + " (day " +
                    std::to_string(firstDay + static_cast<int32_t>(record));
    if (hour > 0) s += ", hour " + std::to_string(hour);
    return ToolError{s + "): " + what + " cannot be written in the table"};
  };
  auto num = [](float v) { return kvtool::shortestFixed(v); };
  if (H.ISFYF < 0 || H.ISFYF > 99 || H.IMXYF < 0 || H.IMXYF > 99 || H.ISFCF < 0 ||
      H.ISFCF > 999999 || H.IMXF < 0 || H.IMXF > 999999) {
    throw ToolError{path +
                    ": record 1 (header): station numbers 0 to 999999 and years 0 to 99 "
                    "are needed for the table"};
  }
  if (t.days.empty()) throw ToolError{path + ": the file holds no day records"};
  std::string out = "#! header " + std::to_string(H.ISFCF) + " " + std::to_string(H.ISFYF) + " " +
                    std::to_string(H.IMXF) + " " + std::to_string(H.IMXYF) + "\n";
  out +=
      "# year day hour class speed(m/s) temp(K) from(deg) mixing(m) [calm-flow(deg) "
      "[second-mixing(m)]]\n";
  const int32_t year = t.days[0].IYRM;
  for (size_t k = 0; k < t.days.size(); ++k) {
    const kv::MetDayRecord& d = t.days[k];
    const int32_t jday = firstDay + static_cast<int32_t>(k);
    if (d.IYRM < 0 || d.IYRM > 99 || d.IYRM != year) {
      throw fault(k, 0,
                  "year " + std::to_string(d.IYRM) + " (years 0 to 99, the same all through)");
    }
    if (!sameBits(d.DAYM, static_cast<float>(jday)) || jday > 366) {
      throw fault(k, 0,
                  "Julian day " + num(d.DAYM) +
                      " (days run on from the first, a whole day, without gaps, to 366)");
    }
    if (d.IWORD2 != jday) {
      out += "#! record " + std::to_string(jday) + " " + std::to_string(d.IWORD2) + "\n";
    }
    for (int h = 1; h <= 24; ++h) {
      const size_t i = static_cast<size_t>(h - 1);
      const float mix1 = d.HMIX[2 * i], mix2 = d.HMIX[2 * i + 1];
      if (d.IKST[i] < 1 || d.IKST[i] > 7) {
        throw fault(k, h, "stability class " + std::to_string(d.IKST[i]));
      }
      if (!finiteIn(d.QU[i], 0.0f, false, 3.4e38f)) throw fault(k, h, "wind speed " + num(d.QU[i]));
      if (!finiteIn(d.TEMP[i], 0.0f, true, 3.4e38f)) {
        throw fault(k, h, "temperature " + num(d.TEMP[i]));
      }
      const std::string from = finiteIn(d.FV[i], 0.0f, false, 360.0f) ? directionText(d.FV[i]) : "";
      if (from.empty()) throw fault(k, h, "flow vector " + num(d.FV[i]));
      if (!finiteIn(d.AFV[i], 0.0f, false, 360.0f)) {
        throw fault(k, h, "calm flow vector " + num(d.AFV[i]));
      }
      if (!finiteIn(mix1, 0.0f, false, 3.4e38f)) throw fault(k, h, "mixing height " + num(mix1));
      if (!finiteIn(mix2, 0.0f, false, 3.4e38f)) {
        throw fault(k, h, "second mixing height " + num(mix2));
      }
      out += std::to_string(year) + " " + std::to_string(jday) + " " + std::to_string(h) + " " +
             std::to_string(d.IKST[i]) + " " + num(d.QU[i]) + " " + num(d.TEMP[i]) + " " + from +
             " " + num(mix1);
      const bool second = !sameBits(mix2, mix1);
      if (second || !sameBits(d.AFV[i], d.FV[i])) out += " " + num(d.AFV[i]);
      if (second) out += " " + num(mix2);
      out += "\n";
    }
  }
  return out;
}

bool sameRecords(const MetTable& a, const MetTable& b) {
  if (a.days.size() != b.days.size()) return false;
  kv::RecordBuffer ra(kv::kMetDayBytes), rb(kv::kMetDayBytes);
  kv::putMetHeader(ra, a.header);
  kv::putMetHeader(rb, b.header);
  auto same = [&] {
    return ra.size() == rb.size() &&
           std::memcmp(ra.bytes().data(), rb.bytes().data(), ra.size()) == 0;
  };
  if (!same()) return false;
  for (size_t k = 0; k < a.days.size(); ++k) {
    kv::putMetDay(ra, a.days[k]);
    kv::putMetDay(rb, b.days[k]);
    if (!same()) return false;
  }
  return true;
}

// The file (and with --frequencies the frequency table) from observations; the summary goes to
// standard error once everything is written.
int runObservations(const std::vector<std::string>& args) {
  const kvmet::ObservationOptions o = kvmet::parseObservationOptions(args);
  kvtool::checkOutputs({o.observations, o.mixingHeights, o.soundings},
                       {{o.metFile, kvtool::OutputKind::kRecords, 11},
                        {o.frequencies, kvtool::OutputKind::kText},
                        {o.mixingHeightsOut, kvtool::OutputKind::kText}});
  const std::string& mixingFile = o.soundings.empty() ? o.mixingHeights : o.soundings;
  const std::string mixing = mixingFile.empty() ? "" : kvtool::readAll(mixingFile);
  kvmet::PreparedMet p = kvmet::prepareMet(o, kvtool::readAll(o.observations), mixing);
  const MetTable t{p.header, std::move(p.days)};
  const std::string csv = o.frequencies.empty()
                              ? std::string()
                              : kvtool::windFrequencyCsv(kvtool::windFrequencies(t.days));
  writeMetFile(t, o.metFile);
  if (!o.frequencies.empty()) kvmet::writeTextFile(o.frequencies, csv);
  if (!o.mixingHeightsOut.empty()) kvmet::writeTextFile(o.mixingHeightsOut, p.twiceDaily);
  std::fputs(p.summary.c_str(), stderr);
  return 0;
}

}  // namespace

namespace kvmet {

int runMetTool(const std::vector<std::string>& args) {
  using kvtool::UsageError;
  if (kvmet::isObservationCommand(args)) return runObservations(args);
  if (!args.empty() && args[0] == "--dump") {
    if (args.size() != 2) throw UsageError("--dump takes one file name");
    const MetTable t = readMetFile(args[1]);
    const std::string text = dumpTable(t, args[1]);
    if (!sameRecords(parseTable(text, "dump", {}), t)) {
      throw ToolError{args[1] + ": the dump would not make the same file"};
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  HeaderChoice choice;
  size_t a = 0;
  while (a < args.size() && (args[a] == "--surface" || args[a] == "--mixing")) {
    if (a + 2 >= args.size()) throw UsageError(args[a] + " takes a station number and a year");
    const std::string opt = args[a];
    try {
      const std::array<int32_t, 2> v{kvtool::parseInt(args[a + 1], 0, 999999, opt + " station: "),
                                     kvmet::headerYear(args[a + 2], opt + " year")};
      (opt == "--surface" ? choice.surface : choice.mixing) = v;
    } catch (const ToolError& e) {
      throw UsageError(e.what());
    }
    a += 3;
  }
  for (size_t k = a; k < args.size(); ++k) {
    if (args[k].size() > 1 && args[k][0] == '-') kvtool::unknownArgument(args[k]);
  }
  if (args.size() - a != 2) throw UsageError("expected TABLE and METFILE");
  kvtool::checkOutputs({args[a]}, {{args[a + 1], kvtool::OutputKind::kRecords, 11}});
  const std::string tableName = args[a] == "-" ? "standard input" : args[a];
  const MetTable t = parseTable(kvtool::readAll(args[a]), tableName, choice);
  writeMetFile(t, args[a + 1]);
  return 0;
}

const std::string& metToolHelp() {
  // The help text holds the table input and, after it, the observations.
  static const std::string kHelp = std::string(kUsage) + kObservationHelp;
  return kHelp;
}

}  // namespace kvmet
