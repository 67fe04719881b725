#include "common/ReportTables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace kvtool {

namespace {

// The report's lines without their carriage-control bytes (CR LF ends, form feeds, CR-only
// overprints).
std::vector<std::string> reportLines(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw ToolError("cannot open the report " + path);
  std::ostringstream s;
  s << f.rdbuf();
  const std::string text = s.str();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n\f", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string_view field(const std::string& line, size_t at, size_t width) {
  if (at >= line.size()) return {};
  return std::string_view(line).substr(at, width);
}

bool blank(std::string_view s) {
  return s.find_first_not_of(' ') == std::string_view::npos;
}

// A number field as printed; asterisks (a value too large for its field: the marker of a
// receptor the model did not evaluate) give false.
bool number(std::string_view s, double& v) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos || s[a] == '*') return false;
  const std::string t(s.substr(a));
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end != t.c_str();
}

[[noreturn]] void bad(const std::string& path, size_t line, const std::string& what) {
  throw ToolError(path + ": line " + std::to_string(line + 1) + ": " + what);
}

// One row of a five-highest table: "  J(   XR,   YR)" and five entries of 21 columns (22 in valley
// mode) from column 23 of the printed line.
void readRow(const std::string& path, size_t at, const std::string& line, bool valley,
             std::vector<FiveHighestTables::Entry>& out) {
  const size_t width = valley ? 22 : 21;
  for (size_t n = 0; n < 5; ++n) {
    const size_t base = 22 + width * n;
    FiveHighestTables::Entry e;
    double v = 0;
    const size_t valueAt = base + (valley ? 4 : 2);
    e.evaluated = number(field(line, valueAt, 9), v);
    if (e.evaluated) e.value = static_cast<float>(v);
    e.calm = field(line, valueAt + 9, 1) == "C";
    if (field(line, valueAt + 11, 1) != "(") {
      bad(path, at, "a five-highest entry " + std::to_string(n + 1) + " was expected here");
    }
    if (valley) {
      double wd = 0;
      if (!number(field(line, valueAt + 12, 5), wd)) bad(path, at, "no wind direction");
      e.WD = static_cast<float>(wd);
      e.day = static_cast<int32_t>(wd * 10.0 + 0.5);
    } else {
      double day = 0, hour = 0;
      if (!number(field(line, valueAt + 12, 3), day) ||
          !number(field(line, valueAt + 16, 2), hour)) {
        bad(path, at, "no day and hour in entry " + std::to_string(n + 1));
      }
      e.day = static_cast<int32_t>(day);
      e.hour = static_cast<int32_t>(hour);
    }
    out.push_back(e);
  }
}

// The receptor number a table row begins with, or 0.
int32_t rowNumber(const std::string& line) {
  if (field(line, 5, 1) != "(") return 0;
  double j = 0;
  return number(field(line, 0, 5), j) ? static_cast<int32_t>(j) : 0;
}

std::string trimmedLine(std::string_view s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return "";
  return std::string(s.substr(a, s.find_last_not_of(' ') - a + 1));
}

// The report's title lines (the three after the banner) must be the deck's: a report of another
// run would label its values with this deck's receptors.
void checkTitles(const std::string& path, const std::vector<std::string>& lines,
                 const RunDeck& deck) {
  std::vector<std::string> shown;
  for (size_t i = 0; i < lines.size() && i < 200; ++i) {
    if (!blank(lines[i])) shown.push_back(trimmedLine(lines[i]));
  }
  std::vector<std::string> titles;
  for (const std::string& t : deck.titles) {
    if (!trimmedLine(t).empty()) titles.push_back(trimmedLine(t));
  }
  for (size_t i = 0; i + titles.size() <= shown.size(); ++i) {
    if (std::equal(titles.begin(), titles.end(), shown.begin() + static_cast<long>(i))) return;
  }
  throw ToolError(path + ": not the report of this deck's run: its titles are not the deck's (" +
                  (titles.empty() ? std::string("blank") : "\"" + titles.front() + "\"") + ")");
}

// A row's receptor position "J(   XR,   YR)" as printed (two decimals) against the deck's.
void checkPosition(const std::string& path, size_t at, const std::string& line,
                   const DeckReceptor& r, int32_t J) {
  const size_t comma = line.find(',', 6), close = line.find(')', 6);
  double x = 0, y = 0;
  if (comma == std::string::npos || close == std::string::npos ||
      !number(std::string_view(line).substr(6, comma - 6), x) ||
      !number(std::string_view(line).substr(comma + 1, close - comma - 1), y)) {
    bad(path, at, "no position of receptor " + std::to_string(J));
  }
  // Printed to two decimals: the deck's position rounded the same way, with room for the
  // rounding of a 32-bit value.
  const auto near = [](double printed, float v) {
    return std::fabs(printed - static_cast<double>(v)) <= 0.005 + 1e-6 * std::fabs(v) + 1e-9;
  };
  if (!near(x, r.x) || !near(y, r.y)) {
    bad(path, at,
        "receptor " + std::to_string(J) + " is at (" + trimmedLine(line.substr(6, comma - 6)) +
            ", " + trimmedLine(line.substr(comma + 1, close - comma - 1)) +
            ") in the report and at (" + shortest(r.x) + ", " + shortest(r.y) +
            ") in the deck: not the report of this deck's run");
  }
}

}  // namespace

FiveHighestTables readReportTables(const std::string& path, const RunDeck& deck) {
  const std::vector<std::string> lines = reportLines(path);
  checkTitles(path, lines, deck);
  FiveHighestTables t;
  t.NREC = static_cast<int32_t>(deck.receptors.size());
  t.valley = deck.valley();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find("AVG CONC FOR PERIOD") != std::string::npos && !t.hasPeriodMean) {
      // Rows "J  NAME  XR  YR  ZR  ZG  [*] VALUE", receptor after receptor.
      int32_t J = 1;
      for (size_t k = i + 1; k < lines.size() && J <= t.NREC; ++k) {
        std::istringstream words(lines[k]);
        int32_t first = 0;
        if (!(words >> first) || first != J) continue;
        const size_t last = lines[k].find_last_not_of(' ');
        const size_t from = lines[k].find_last_of(' ', last);
        FiveHighestTables::Entry e;
        double v = 0;
        e.evaluated = number(field(lines[k], from + 1, last - from), v);
        if (e.evaluated) e.value = static_cast<float>(v);
        t.periodMean.push_back(e);
        ++J;
        i = k;
      }
      if (J <= t.NREC)
        bad(path, i, "the period-of-record table ends before receptor " + std::to_string(J));
      t.hasPeriodMean = true;
      continue;
    }
    const size_t five = line.find("FIVE HIGHEST ");
    if (five == std::string::npos) continue;
    const size_t dash = line.find("-HOUR", five);
    if (dash == std::string::npos) continue;
    double hours = 0;
    if (!number(std::string_view(line).substr(five + 13, dash - five - 13), hours)) continue;
    t.times.push_back(static_cast<int32_t>(hours));
    int32_t J = 1;
    size_t k = i + 1;
    for (; k < lines.size() && J <= t.NREC; ++k) {
      const int32_t n = rowNumber(lines[k]);
      if (n == 0 && blank(lines[k])) continue;
      if (n == 0) continue;  // the heading's column numbers
      if (n != J) bad(path, k, "row of receptor " + std::to_string(J) + " expected");
      checkPosition(path, k, lines[k], deck.receptors[static_cast<size_t>(J - 1)], J);
      readRow(path, k, lines[k], t.valley, t.entries);
      ++J;
    }
    if (J <= t.NREC) bad(path, k, "the table ends before receptor " + std::to_string(J));
    // A row after the deck's last receptor: a run of more receptors than the deck has.
    for (size_t m = k; m < lines.size(); ++m) {
      if (blank(lines[m])) continue;
      if (rowNumber(lines[m]) == J) {
        bad(path, m,
            "a row of receptor " + std::to_string(J) + ", and the deck has " +
                std::to_string(t.NREC) + " receptors: not the report of this deck's run");
      }
      break;
    }
    i = k - 1;
  }
  if (t.times.empty()) {
    throw ToolError(path +
                    ": the report holds no five-highest tables (the run stopped, was a "
                    "segment or had option 19)");
  }
  return t;
}

}  // namespace kvtool
