#include "StandardsLayer.h"

#include <cmath>

namespace kvgis {

Layer standardsLayer(const kvtool::RunResults& r) {
  Layer l;
  l.name = "standards";
  l.description =
      "The design value of every receptor under each air-quality standard asked for, in the "
      "standard's unit, with its verdict";
  l.shape = Shape::kPoint;
  l.fields = {{"name", FieldKind::kText, "the value and what it is"},
              {"standard", FieldKind::kText, "standard (as in the table of standards)"},
              {"statistic", FieldKind::kText, "the standard's form"},
              {"value", FieldKind::kReal, "design value (the standard's unit, unrounded)"},
              {"unit", FieldKind::kText, "the standard's unit"},
              {"limit", FieldKind::kReal, "limit value (the standard's unit)"},
              {"pct_limit", FieldKind::kReal, "design value as a percentage of the limit"},
              {"verdict", FieldKind::kText, "pass (at or below the limit) or fail"},
              {"governs", FieldKind::kInteger, "1 at the receptor with the highest value"},
              {"receptor", FieldKind::kInteger, "receptor number"},
              {"rec_name", FieldKind::kText, "receptor name"}};
  if (!r.standards) return l;
  const kvtool::StandardsResults& s = *r.standards;
  for (size_t si = 0; si < s.standards.size(); ++si) {
    const kvtool::Standard& st = s.standards[si];
    const kvtool::StandardRow* top = kvtool::governingRow(s, si);
    for (const kvtool::StandardRow& row : s.rows) {
      if (row.standard != si) continue;
      const kvtool::DeckReceptor& rec = s.deck.receptors[static_cast<size_t>(row.J - 1)];
      const kvtool::DesignValueResult& d = row.result;
      const bool has = d.evaluated && d.has;
      Feature f;
      f.at = placeOf(rec);
      const std::string unit = kvtool::unitName(st.unit);
      f.values = {has ? st.name + ": " + kvtool::withDigits(d.value, st.digits) + " " + unit
                      : st.name + ": no value",
                  st.name,
                  st.describe(),
                  has ? Value(d.value) : Value(),
                  unit,
                  st.limit,
                  has ? Value(std::round(1000.0 * d.value / st.limit) / 10.0) : Value(),
                  has ? Value(std::string(d.pass() ? "pass" : "fail")) : Value(),
                  static_cast<int64_t>(&row == top ? 1 : 0),
                  static_cast<int64_t>(row.J),
                  rec.name};
      l.features.push_back(std::move(f));
    }
  }
  return l;
}

}  // namespace kvgis
