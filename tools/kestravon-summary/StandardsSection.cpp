#include "StandardsSection.h"

#include "common/MapSvg.h"

namespace kvsummary {

namespace {

std::string td(const std::string& text, const char* cls = "") {
  return std::string("<td") + (*cls ? std::string(" class=\"") + cls + "\"" : "") + ">" +
         kvtool::xmlEscape(text) + "</td>";
}

std::string joined(const std::vector<kvtool::YearValue>& years, bool days) {
  std::string s;
  for (const kvtool::YearValue& y : years) {
    s += (s.empty() ? "" : ", ") + std::to_string(days ? y.validDays : y.rank);
  }
  return s;
}

}  // namespace

std::string standardsSection(const kvtool::StandardsResults& s) {
  std::string o =
      "<section id=\"standards\"><h2>Air-quality standards</h2><p class=\"note\">The design value "
      "as each standard defines it, at the receptor where it is highest, in the standard's "
      "unit and with its digits; the background (" +
      kvtool::xmlEscape(s.background.text) +
      ") added hour by hour before any averaging. A value passes when it is at or below the "
      "limit.</p><table class=\"standards\"><tr><th>Standard</th><th>Statistic</th>"
      "<th class=\"num\">Receptor</th><th>Name</th><th class=\"num\">Design value</th>"
      "<th class=\"num\">Limit</th><th class=\"num\">% of limit</th><th>Verdict</th>"
      "<th class=\"num\">Valid days</th><th class=\"num\">Rank</th><th>Shares</th></tr>";
  for (size_t si = 0; si < s.standards.size(); ++si) {
    const kvtool::Standard& st = s.standards[si];
    const std::string unit = std::string(" ") + kvtool::unitName(st.unit);
    const kvtool::StandardRow* g = kvtool::governingRow(s, si);
    o += "<tr>" + td(st.name) + td(st.describe());
    if (g == nullptr) {
      o += "<td colspan=\"9\">no receptor has a value</td></tr>";
      continue;
    }
    const kvtool::DesignValueResult& d = g->result;
    const kvtool::DeckReceptor& rec = s.deck.receptors[static_cast<size_t>(g->J - 1)];
    // One share a line: the text of the statistics table, split at its "; ".
    std::string shares = kvtool::xmlEscape(kvtool::sharesText(s, *g));
    for (size_t at = shares.find("; "); at != std::string::npos; at = shares.find("; ", at)) {
      shares.replace(at, 2, "<br>");
    }
    o += td(std::to_string(g->J), "num") + td(rec.name) +
         td(kvtool::withDigits(d.value, st.digits) + unit, "num") +
         td(kvtool::withDigits(st.limit, st.digits) + unit, "num") +
         td(kvtool::withDigits(100.0 * d.value / st.limit, 1), "num") +
         td(d.pass() ? "pass" : "fail", d.pass() ? "pass" : "fail") +
         td(joined(d.years, true), "num") +
         td(d.pooled ? std::to_string(d.pooledValue.rank) : joined(d.years, false), "num") +
         "<td>" + shares + "</td></tr>";
  }
  return o + "</table></section>\n";
}

}  // namespace kvsummary
