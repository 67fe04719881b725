#pragma once
// Plain text tables of the companion file makers: one line per record, values separated by
// blanks or a comma, `#` starting a comment (or, with splitCsv, comma-separated cells). A line
// beginning with `#!` is a directive that the maker reads back (the values of a file that the
// columns do not carry). Every error names the line and the column (the 1-based position of the
// value on its line).
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/Tool.h"
#include "records/RecordFile.h"
#include "records/Stop.h"

namespace kvtool {

struct TableLine {
  int number = 0;                   // line number, from 1
  bool directive = false;           // a `#!` line: the words after the mark
  std::vector<std::string> fields;  // the values, or the directive's words
  // On a line whose values are separated by blanks, the first comma with a digit on both sides
  // and no blank: more likely a decimal comma than a separator. The value before it (from 1) and
  // the text around it ("1,5"); 0 for none.
  int commaJoin = 0;
  std::string commaText;
};

inline std::string where(const std::string& table, int line, int column, const char* what) {
  return table + ": line " + std::to_string(line) + ", column " + std::to_string(column) + " (" +
         what + "): ";
}

// Calls `f` with the number (from 1) and the text of every line, without its line end or a
// carriage return before it; text after the last line end is a line of its own.
template <class F>
void forEachLine(const std::string& text, F f) {
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view s(text.data() + start, end - start);
    start = end + 1;
    ++number;
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    f(number, s);
  }
}

// Splits the text into lines holding values or directives; blank and comment lines are dropped.
inline std::vector<TableLine> splitTable(const std::string& text, const std::string& table) {
  std::vector<TableLine> lines;
  forEachLine(text, [&](int number, std::string_view s) {
    TableLine line;
    line.number = number;
    if (s.substr(0, 2) == "#!") {
      line.directive = true;
      s.remove_prefix(2);
    } else if (const size_t hash = s.find('#'); hash != std::string_view::npos) {
      s = s.substr(0, hash);
    }
    // Values are separated by blanks, or by one comma with optional blanks around it.
    size_t i = 0;
    bool afterComma = false;
    bool blankBetween = false;  // a blank separates two values somewhere on the line
    int join = 0;
    size_t joinAt = 0;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (;;) {
      const size_t blanksFrom = i;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i == s.size()) break;
      if (i > blanksFrom && !line.fields.empty() && !afterComma && s[i] != ',') {
        blankBetween = true;
      }
      if (s[i] == ',') {
        if (line.fields.empty() || afterComma) {
          throw ToolError{where(table, number, static_cast<int>(line.fields.size()) + 1, "value") +
                          "empty value between commas"};
        }
        if (join == 0 && i > 0 && i + 1 < s.size() && isDigit(s[i - 1]) && isDigit(s[i + 1])) {
          join = static_cast<int>(line.fields.size());
          joinAt = i;
        }
        afterComma = true;
        ++i;
        continue;
      }
      const size_t b = i;
      while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != ',') ++i;
      line.fields.emplace_back(s.substr(b, i - b));
      afterComma = false;
    }
    if (afterComma) {
      throw ToolError{where(table, number, static_cast<int>(line.fields.size()) + 1, "value") +
                      "empty value after the last comma"};
    }
    if (join > 0 && blankBetween && !line.directive) {
      line.commaJoin = join;
      size_t b = joinAt, e = joinAt + 1;
      while (b > 0 && s[b - 1] != ' ' && s[b - 1] != '\t' && s[b - 1] != ',') --b;
      while (e < s.size() && s[e] != ' ' && s[e] != '\t' && s[e] != ',') ++e;
      line.commaText = std::string(s.substr(b, e - b));
    }
    if (!line.fields.empty() || line.directive) lines.push_back(std::move(line));
  });
  return lines;
}

// Splits comma-separated text into lines of cells: a cell may be empty, blanks around a cell are
// dropped, and a cell in double quotes may hold commas ("" for a quote). Blank lines and lines
// beginning with `#` are dropped.
inline std::vector<TableLine> splitCsv(const std::string& text, const std::string& table) {
  std::vector<TableLine> lines;
  forEachLine(text, [&](int number, std::string_view s) {
    if (s.find_first_not_of(" \t") == std::string_view::npos || s[0] == '#') return;
    TableLine line;
    line.number = number;
    std::string cell;
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i <= s.size(); ++i) {
      const char c = i < s.size() ? s[i] : ',';
      if (quoted) {
        if (i == s.size()) {
          throw ToolError{where(table, number, static_cast<int>(line.fields.size()) + 1, "value") +
                          "a quote is not closed"};
        }
        if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
          cell += '"';
          ++i;
        } else if (c == '"') {
          quoted = false;
        } else {
          cell += c;
        }
      } else if (c == ',') {
        if (!wasQuoted) {
          const size_t b = cell.find_first_not_of(" \t"), e = cell.find_last_not_of(" \t");
          cell = b == std::string::npos ? std::string() : cell.substr(b, e - b + 1);
        }
        line.fields.push_back(cell);
        cell.clear();
        wasQuoted = false;
      } else if (c == '"' && cell.find_first_not_of(" \t") == std::string::npos) {
        quoted = wasQuoted = true;
        cell.clear();
      } else if (!wasQuoted || (c != ' ' && c != '\t')) {
        cell += c;
      }
    }
    lines.push_back(std::move(line));
  });
  return lines;
}

// An integer in [lo, hi].
inline int32_t parseInt(const std::string& s, int32_t lo, int32_t hi, const std::string& at) {
  std::string_view v(s);
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  long long x = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), x);
  if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) {
    throw ToolError{at + "'" + s + "' is not a whole number"};
  }
  if (x < lo || x > hi) {
    throw ToolError{at + s + " is out of range (" + std::to_string(lo) + " to " +
                    std::to_string(hi) + ")"};
  }
  return static_cast<int32_t>(x);
}

// A finite real, read as the nearest value of type T.
template <class T>
T parseReal(const std::string& s, const std::string& at) {
  std::string_view v(s);
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  T x = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), x);
  if (v.empty() || r.ec == std::errc::invalid_argument || r.ptr != v.data() + v.size()) {
    throw ToolError{at + "'" + s + "' is not a number"};
  }
  if (r.ec == std::errc::result_out_of_range) {
    throw ToolError{at + "'" + s + "' is beyond the range of a 32-bit real"};
  }
  if (!std::isfinite(x)) throw ToolError{at + "'" + s + "' is not a finite number"};
  return x;
}

inline std::string readAll(const std::string& path) {
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) throw ToolError{path + ": cannot open the table"};
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  if (f != stdin) std::fclose(f);
  if (failed) throw ToolError{path + ": cannot read the table"};
  return text;
}

}  // namespace kvtool
