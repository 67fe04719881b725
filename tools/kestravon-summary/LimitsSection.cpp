#include "LimitsSection.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "common/MapSvg.h"
#include "common/TableText.h"
#include "common/Tool.h"

namespace kvsummary {

namespace {

std::string td(const std::string& text, const char* cls = "") {
  return std::string("<td") + (*cls ? std::string(" class=\"") + cls + "\"" : "") + ">" +
         kvtool::xmlEscape(text) + "</td>";
}

// A number of the table with `decimals` decimals; the text as it is when it is no number.
std::string rounded(const std::string& text, int decimals) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') return text;
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

}  // namespace

std::string limitsSection(const std::string& csv, const std::string& path) {
  const std::vector<kvtool::TableLine> lines = kvtool::splitCsv(csv, path);
  if (lines.size() < 2) throw kvtool::ToolError(path + ": the table of limits has no group");
  const std::vector<std::string>& head = lines.front().fields;
  std::vector<std::map<std::string, std::string>> rows;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::map<std::string, std::string> row;
    for (size_t k = 0; k < head.size() && k < lines[i].fields.size(); ++k)
      row[head[k]] = lines[i].fields[k];
    rows.push_back(row);
  }
  const std::vector<std::string> needed = {"group",         "sources",        "free",
                                           "current_rate",  "permitted_rate", "reduction_percent",
                                           "standard",      "status",         "limit",
                                           "unit",          "design_value",   "receptor",
                                           "receptor_name", "hours",          "background"};
  for (const std::string& k : needed) {
    if (rows.front().count(k) == 0) {
      throw kvtool::ToolError(path + ": not a table of kestravon-limits solve (no column " + k +
                              ")");
    }
  }
  auto& f = rows.front();
  std::string status = f["status"];
  std::string what;
  if (status == "found") {
    what = "The largest rates at which every receptor's design value under " + f["standard"] +
           " (limit " + f["limit"] + " " + f["unit"] + ", background " + f["background"] +
           ") stays within the limit, found on the unit runs' contributions. At the answer the "
           "governing receptor is " +
           f["receptor"] + " (" + f["receptor_name"] + ") with " + rounded(f["design_value"], 3) +
           " " + f["unit"] + ", from " + f["hours"] + ".";
    if (f.count("check_value") && !f["check_value"].empty()) {
      what += " The model's own run at these rates gives " + rounded(f["check_value"], 3) + " " +
              f["unit"] + ", and at 0.1 % more " + rounded(f["check_above_value"], 3) + " " +
              f["unit"] + ".";
    }
  } else if (status == "background-exceeds" || status == "held-groups-exceed") {
    what = std::string("No rate meets ") + f["standard"] + ": " +
           (status == "background-exceeds" ? "the background alone gives "
                                           : "the held groups with the background give ") +
           rounded(f["design_value"], 3) + " " + f["unit"] + " at receptor " + f["receptor"] +
           " (" + f["receptor_name"] + ") against the limit " + f["limit"] + " " + f["unit"] + ".";
  } else {
    what = "The free groups do not reach the limit of " + f["standard"] + " at any rate.";
  }
  what += " A negative reduction is an increase.";
  std::string o = "<section id=\"limits\"><h2>Permitted emission rates</h2><p class=\"note\">" +
                  kvtool::xmlEscape(what) +
                  "</p><table class=\"limits\"><tr><th>Group</th><th>Sources</th><th>Free</th>"
                  "<th class=\"num\">Current (g/s)</th><th class=\"num\">Permitted (g/s)</th>"
                  "<th class=\"num\">Reduction (%)</th></tr>";
  for (auto& row : rows) {
    o += "<tr>" + td(row["group"]) + td(row["sources"]) + td(row["free"]) +
         td(rounded(row["current_rate"], 3), "num") + td(rounded(row["permitted_rate"], 3), "num") +
         td(row["reduction_percent"], "num") + "</tr>";
  }
  return o + "</table></section>\n";
}

}  // namespace kvsummary
