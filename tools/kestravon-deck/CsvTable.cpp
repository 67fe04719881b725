#include "CsvTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CardText.h"
#include "common/TableText.h"

namespace kvdeck {

using kvtool::ToolError;

namespace {

struct Cell {
  std::string text;
  int column = 0;  // 1-based position of the cell on its line
};

// The cells of one line; a quoted cell may not span lines.
std::vector<Cell> cellsOf(const std::string& line, const std::string& at) {
  std::vector<Cell> cells;
  size_t i = 0;
  for (;;) {
    Cell c;
    c.column = static_cast<int>(cells.size()) + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) throw ToolError{at + ": a quoted cell is not closed"};
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            c.text += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        c.text += line[i];
      }
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i < line.size() && line[i] != ',') {
        throw ToolError{at + ", cell " + std::to_string(c.column) +
                        ": text after the closing quote"};
      }
    } else {
      const size_t b = i;
      while (i < line.size() && line[i] != ',') ++i;
      c.text = line.substr(b, i - b);
      c.text.erase(c.text.find_last_not_of(" \t") + 1);
    }
    cells.push_back(c);
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return cells;
}

}  // namespace

std::vector<Entry> csvEntries(const std::string& text, const std::string& name,
                              const std::string& kind, std::vector<std::string>& header) {
  header.clear();
  std::vector<Entry> rows;
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    const std::string at = name + ":" + std::to_string(number);
    const std::vector<Cell> cells = cellsOf(line, at);
    if (header.empty()) {
      for (const Cell& c : cells) {
        if (c.text.empty()) {
          throw ToolError{at + ": column " + std::to_string(c.column) + " has no name"};
        }
        if (std::find(header.begin(), header.end(), c.text) != header.end()) {
          throw ToolError{at + ": column " + c.text + " is named twice"};
        }
        header.push_back(c.text);
      }
      continue;
    }
    if (cells.size() > header.size()) {
      throw ToolError{at + ": " + std::to_string(cells.size()) +
                      " cells, but the first row names " + std::to_string(header.size()) +
                      " columns"};
    }
    Entry e(name + " line " + std::to_string(number) + " (" + kind + ")", at);
    for (const Cell& c : cells) {
      if (c.text.empty()) continue;
      const std::string& key = header[static_cast<size_t>(c.column - 1)];
      Field f;
      f.kind = Field::Kind::kCell;
      f.text = c.text;
      f.where = at + ": column " + key;
      const std::string t = c.text[0] == '+' ? c.text.substr(1) : c.text;
      char* stop = nullptr;
      const double v = std::strtod(t.c_str(), &stop);
      if (!t.empty() && stop == t.c_str() + t.size() && std::isfinite(v) &&
          t.find_first_of("xXnN") == std::string::npos) {
        Number n;
        n.value = v;
        if (isPlainInteger(t) || isPlainDecimal(t, true)) n.text = t;
        n.where = f.where;
        f.number = n;
      }
      e.add(key, f);
    }
    rows.push_back(e);
  }
  if (header.empty())
    throw ToolError{name + ": the table is empty; its first row names the columns"};
  return rows;
}

}  // namespace kvdeck
