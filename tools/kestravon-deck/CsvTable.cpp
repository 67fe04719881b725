/*
 * Turns comma-separated text into one Entry per data row and throws a located ToolError at the
 * first bad row. The first row split off fills `header`, and later rows take their keys from it by
 * position. A non-empty cell keeps its text and, when cellNumber can read it, carries a number
 * too.
 */
#include "CsvTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CardText.h"
#include "common/TableText.h"

namespace kvdeck {

using kvtool::ToolError;

namespace {

// A cell as a number when it reads as one (its text kept when it is a plain decimal).
std::optional<Number> cellNumber(const std::string& cell, const std::string& where) {
  // Dropping the plus lets +12.5 keep the text 12.5; a lone + leaves nothing and is no number. The
  // cell must not be empty, which csvEntries ensures.
  const std::string t = cell[0] == '+' ? cell.substr(1) : cell;
  char* stop = nullptr;
  const double v = std::strtod(t.c_str(), &stop);
  // strtod also takes 0x1F, inf and nan, which the letter test turns away; 1e999 overflows to
  // infinity and fails isfinite.
  if (t.empty() || stop != t.c_str() + t.size() || !std::isfinite(v) ||
      t.find_first_of("xXnN") != std::string::npos) {
    return std::nullopt;
  }
  Number n;
  n.value = v;
  if (isPlainInteger(t) || isPlainDecimal(t, true)) n.text = t;
  n.where = where;
  return n;
}

}  // namespace

std::vector<Entry> csvEntries(const std::string& text, const std::string& name,
                              const std::string& kind, std::vector<std::string>& header) {
  header.clear();
  std::vector<Entry> rows;
  for (const kvtool::TableLine& line : kvtool::splitCsv(text, name)) {
    const std::string at = name + ":" + std::to_string(line.number);
    const std::vector<std::string>& cells = line.fields;
    if (header.empty()) {
      for (size_t c = 0; c < cells.size(); ++c) {
        if (cells[c].empty()) {
          throw ToolError{at + ": column " + std::to_string(c + 1) + " has no name"};
        }
        if (std::find(header.begin(), header.end(), cells[c]) != header.end()) {
          throw ToolError{at + ": column " + cells[c] + " is named twice"};
        }
        header.push_back(cells[c]);
      }
      continue;
    }
    if (cells.size() > header.size()) {
      throw ToolError{at + ": " + std::to_string(cells.size()) +
                      " cells, but the first row names " + std::to_string(header.size()) +
                      " columns"};
    }
    Entry e(name + " line " + std::to_string(line.number) + " (" + kind + ")", at);
    for (size_t c = 0; c < cells.size(); ++c) {
      // An empty cell adds no field, just like a cell missing at the end of a short row.
      if (cells[c].empty()) continue;
      Field f;
      f.kind = Field::Kind::kCell;
      f.text = cells[c];
      f.where = at + ": column " + header[c];
      f.number = cellNumber(cells[c], f.where);
      e.add(header[c], f);
    }
    rows.push_back(e);
  }
  // A header with no rows below it passes and gives an empty result.
  if (header.empty()) {
    throw ToolError{name + ": the table is empty; its first row names the columns"};
  }
  return rows;
}

}  // namespace kvdeck
