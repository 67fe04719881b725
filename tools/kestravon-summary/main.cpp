// kestravon-summary: one self-contained HTML page per run (inline SVG and CSS, no script, no
// fetch, A4 print layout), in the order a permit application reads it: the design values (the
// standards first), the named receptors, maps of the governing statistics, then the settings,
// the sources, the weather and the input files with their sizes and SHA-256. Printed to PDF
// through headless Chromium on request.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LimitsSection.h"
#include "StandardsSection.h"
#include "TilesSection.h"
#include "WindRose.h"
#include "common/MapSvg.h"
#include "common/Outputs.h"
#include "common/PagePdf.h"
#include "common/RunMaps.h"
#include "common/RunResults.h"
#include "common/TableText.h"
#include "common/Tool.h"
#include "records/Sha256.h"
#include "records/Version.h"
#include "run/Options.h"

namespace {

using kvtool::xmlEscape;

constexpr const char* kUsage =
    "usage: kestravon-summary [--dir RUNDIR] --deck DECK [--met FILE] [--hourly FILE]\n"
    "                         [--period FILE] [--partial FILE] [--report FILE]\n"
    "                         [--restart FILE] [--site RUN.toml] [statistics options]\n"
    "                         [--limits FILE] --out SUMMARY.html [--pdf SUMMARY.pdf]\n"
    "       kestravon-summary --tiles tiles.toml [--site RUN.toml] [statistics options]\n"
    "                         --out SUMMARY.html [--pdf SUMMARY.pdf]\n"
    "\n"
    "One HTML page that sums up a KESTRAVON run: the design values per averaging time (highest,\n"
    "second-highest and every rank, percentile and threshold asked for, where and when, and the\n"
    "sources' shares when the partial concentrations are given), the named receptors' values,\n"
    "maps of the period mean, the highest 24-hour and 1-hour values and each percentile of the\n"
    "daily maxima asked for, the settings in words, the sources, wind roses by stability class\n"
    "with the calm hours, and the input files with their sizes and SHA-256. Values are shown to\n"
    "three significant digits (the statistics table has them whole). The page needs no script\n"
    "and fetches nothing; it prints on A4.\n"
    "\n"
    "  --dir RUNDIR       a run folder as `make run` lays it out: deck.txt, met.bin, hourly.bin,\n"
    "                     period.bin, partial.bin, report.txt, restart.bin, each taken when it\n"
    "                     is there and not named otherwise\n"
    "  --site RUN.toml    the run description: map axes in the easting and northing (km) of its\n"
    "                     [site], and the run's four-digit year when [run] or [site] gives one\n"
    "%s"
    "  --limits FILE      a section of permitted emission rates from the table of\n"
    "                     kestravon-limits solve\n"
    "  --out FILE         the page to write (whole or not at all)\n"
    "  --pdf FILE         also the page printed on A4 through headless Chromium (chromium):\n"
    "                     a page break between sections, a footer with the run's title, the\n"
    "                     program's version and the page number\n"
    "  --help             this text\n"
    "  --version          the program's version\n"
    "\n"
    "Exit status: 0 when the page was written; 1 for a file or deck that cannot be read or does\n"
    "not belong to the run; 2 for bad arguments.\n";

constexpr const char* kStyle = R"(
@page { size: A4; margin: 14mm 12mm; }
* { box-sizing: border-box; }
body { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; font-size: 10pt; color: #111;
       max-width: 190mm; margin: 0 auto; padding: 6mm 0; line-height: 1.35; }
h1 { font-size: 15pt; margin: 0 0 2mm; }
h2 { font-size: 12pt; margin: 7mm 0 2mm; border-bottom: 1px solid #999; padding-bottom: 1mm;
     break-after: avoid; page-break-after: avoid; }
p { margin: 1mm 0; }
.sub { color: #333; }
.made { color: #555; font-size: 9pt; }
table { border-collapse: collapse; width: 100%; font-size: 8.5pt; margin: 1mm 0 2mm; }
th, td { border: 1px solid #bbb; padding: 1mm 1.5mm; text-align: left; vertical-align: top; }
th { background: #eee; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
td.num { white-space: nowrap; }
td.fail { color: #a00000; font-weight: bold; }
td.name { white-space: nowrap; }
ul.options { margin: 0; padding-left: 4mm; }
td.hash { font-family: "DejaVu Sans Mono", monospace; font-size: 7pt; word-break: break-all; }
table.settings th { width: 34%; }
tr, figure { break-inside: avoid; page-break-inside: avoid; }
figure { margin: 3mm 0; }
figure svg { width: 100%; height: auto; display: block; }
figcaption { font-size: 9pt; color: #333; }
.note { font-size: 8.5pt; color: #444; }
.where { font-weight: normal; color: #555; font-size: 7.5pt; }
table.named { table-layout: fixed; }
table.named th, table.named td { font-size: 7.5pt; overflow-wrap: anywhere; }
thead { display: table-header-group; }
table { break-inside: auto; }
section { break-before: page; }
header + section, section#limits, section#design, section#receptors, section#sources { break-before: auto; }
table.standards, table.designvalues, table.named, table.settings, table.windclasses {
  break-inside: avoid; }
@media screen { section { break-before: auto; } }
@media print { figure.mapfigure svg { width: 84%; margin: 0 auto; } }
)";

std::string cell(const std::string& text, const char* cls = nullptr) {
  return std::string("<td") + (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" +
         xmlEscape(text) + "</td>";
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string hoursName(int32_t h) {
  return std::to_string(h) + (h == 1 ? " hour" : " hours");
}

std::string settingsTable(const kvtool::RunResults& r) {
  const kvtool::RunDeck& d = r.deck;
  std::vector<std::pair<std::string, std::string>> rows;
  rows.push_back({"Pollutant", d.IPOL == 4 ? "particulate matter" : "sulfur dioxide (SO2)"});
  if (d.valley()) {
    rows.push_back({"Averaging", "valley screening: " + std::to_string(d.NPER) +
                                     " wind directions, 24-hour values"});
  } else {
    rows.push_back(
        {"Averaging periods", std::to_string(d.NPER) + " periods of " + hoursName(d.NAVG) +
                                  " from hour " + std::to_string(d.IHSTRT) + " of Julian day " +
                                  std::to_string(d.JDAY) + ", " + std::to_string(r.year)});
  }
  std::string times;
  const auto t = d.averagingTimes();
  for (size_t i = 0; i < t.size(); ++i) {
    times += (i == 0 ? "" : i + 1 == t.size() ? " and " : ", ") + std::to_string(t[i]);
  }
  rows.push_back({"Five-highest averaging times", times + " hours"});
  std::string met;
  if (d.valley()) {
    met =
        "valley screening: stability F, 2.5 m/s, mixing height 9999 m, " + fixed(d.TVAL, 1) + " K";
  } else if (d.IOPT(5) == 1) {
    met = "cards in the deck, one per hour";
  } else {
    met = "preprocessed file (unit 11), surface station " + std::to_string(d.ISFCD) +
          ", mixing-height station " + std::to_string(d.IMXD) + ", year " +
          std::to_string(d.ISFCYR);
  }
  rows.push_back({"Meteorology", met});
  rows.push_back({"Calm processing", d.calmProcessing() ? "on (option 26)" : "off"});
  rows.push_back({"Terrain", d.IOPT(25) > 0
                                 ? "complex terrain, treatment " + std::to_string(d.IOPT(25))
                             : d.IOPT(1) != 0 ? "terrain adjustments (flat-terrain treatment)"
                                              : "flat"});
  rows.push_back({"Point sources", std::to_string(d.sources.size()) + ", of which " +
                                       std::to_string(d.IMPS.size()) + " significant"});
  rows.push_back({"Receptors", std::to_string(d.receptors.size())});
  rows.push_back({"Length units", d.lengthUnit() == "user units"
                                      ? "user units, 1 unit = " + kvtool::shortest(d.FACT) + " km"
                                      : d.lengthUnit()});
  rows.push_back({"Height units", "1 unit = " + kvtool::shortest(d.HCONV) + " m"});
  rows.push_back(
      {"Pollutant loss", d.HAFLIF > 0 ? "half-life " + kvtool::shortest(d.HAFLIF) + " s" : "none"});
  std::string options;
  for (int i = 1; i <= 27; ++i) {
    if (d.IOPT(i) == 0) continue;
    options += "<li>" + std::to_string(i) + ": " + xmlEscape(kv::optionSpec(i).reportText) +
               (d.IOPT(i) != 1 ? " = " + std::to_string(d.IOPT(i)) : "") + "</li>";
  }
  std::string o = "<table class=\"settings\">";
  for (const auto& [k, v] : rows) o += "<tr><th>" + xmlEscape(k) + "</th>" + cell(v) + "</tr>";
  o += "<tr><th>Options in use</th><td><ul class=\"options\">" + options + "</ul></td></tr>";
  o += "</table>\n";
  return o;
}

std::string filesTable(const kvtool::RunResultPaths& p) {
  const std::pair<std::string, const std::string*> files[] = {
      {"card deck", &p.deck},
      {"meteorology (unit 11)", &p.met},
      {"partial concentrations (unit 10)", &p.partial},
      {"hourly concentrations (unit 12)", &p.hourly},
      {"averaging-period concentrations (unit 13)", &p.period},
      {"restart record (unit 14)", &p.restart},
      {"report", &p.report},
  };
  std::string o =
      "<table class=\"files\"><tr><th>File</th><th>Holds</th><th class=\"num\">Bytes</th>"
      "<th>SHA-256</th></tr>";
  for (const auto& [what, path] : files) {
    if (path->empty()) continue;
    long long bytes = 0;
    std::string digest;
    if (!kv::fileSha256(*path, bytes, digest)) {
      throw kvtool::ToolError("cannot read " + *path + ": " + std::strerror(errno));
    }
    const std::string shown = path->rfind("./", 0) == 0 ? path->substr(2) : *path;
    o += "<tr>" + cell(shown) + cell(what) + cell(std::to_string(bytes), "num") +
         cell(digest, "hash") + "</tr>";
  }
  return o + "</table>\n";
}

// The sources that make at least 1 % of the value, largest first, the rest as "other".
std::string sharesText(const kvtool::DesignValue& d) {
  std::vector<kvtool::Share> kept;
  double other = 0;
  for (const auto& x : d.shares) {
    if (x.fraction >= 0.01 && x.source != "other sources") {
      kept.push_back(x);
    } else {
      other += x.fraction;
    }
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.fraction > b.fraction; });
  std::string s;
  for (const auto& x : kept) {
    s += (s.empty() ? "" : "; ") + x.source + " " + fixed(100.0 * x.fraction, 0) + " %";
  }
  if (other >= 0.005)
    s += (s.empty() ? "" : "; ") + std::string("other ") + fixed(100.0 * other, 0) + " %";
  return s;
}

// One line of the design values: what it is and the row that leads it over the receptors.
struct Lead {
  std::string label;
  kvtool::DesignValue d;
};

std::string hoursText(int32_t h) {
  return std::to_string(h) + "-hour";
}

std::string percentileText(const std::string& p) {
  return p + (p == "1" ? "st" : p == "2" ? "nd" : p == "3" ? "rd" : "th") + " percentile";
}

// The leading value of every statistic the run's rows hold: per averaging time the highest, the
// second-highest and the further ranks; the ranks and percentiles of the daily maxima of the
// 1-hour values; the counts over thresholds (the receptor with the most); the period mean.
std::vector<Lead> leadingValues(const kvtool::RunResults& r) {
  std::vector<Lead> lead;
  auto statistics = [&](const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& d : r.rows) {
      if (d.statistic.rfind(prefix, 0) == 0 &&
          std::find(names.begin(), names.end(), d.statistic) == names.end()) {
        names.push_back(d.statistic);
      }
    }
    return names;
  };
  for (int32_t h : r.deck.averagingTimes()) {
    if (const auto d = kvtool::leadingValue(r.rows, "highest", h)) {
      lead.push_back({"Highest " + hoursText(h), *d});
    }
    if (const auto d = kvtool::leadingValue(r.rows, "second-highest", h)) {
      lead.push_back({"Highest second-highest " + hoursText(h), *d});
    }
    for (const auto& s : statistics("rank-")) {
      if (const auto d = kvtool::leadingValue(r.rows, s, h)) {
        lead.push_back({"Highest rank-" + s.substr(5) + " " + hoursText(h), *d});
      }
    }
  }
  for (const auto& s : statistics("daily-max-rank-")) {
    if (const auto d = kvtool::leadingValue(r.rows, s, 1)) {
      lead.push_back({"Highest rank-" + s.substr(15) + " daily maximum 1-hour", *d});
    }
  }
  for (const auto& s : statistics("daily-max-p")) {
    if (const auto d = kvtool::leadingValue(r.rows, s, 1)) {
      lead.push_back({"Highest " + percentileText(s.substr(11)) + " daily maximum 1-hour", *d});
    }
  }
  if (const auto d = kvtool::leadingValue(r.rows, "period-mean", 0)) {
    lead.push_back({"Highest period mean", *d});
  }
  return lead;
}

// The counts over thresholds: per statistic and averaging time the receptor with the most.
std::vector<Lead> leadingCounts(const kvtool::RunResults& r) {
  std::vector<Lead> lead;
  for (const auto& d : r.rows) {
    if (!d.count || !d.evaluated || d.window != "block") continue;
    auto it = std::find_if(lead.begin(), lead.end(), [&](const Lead& l) {
      return l.d.statistic == d.statistic && l.d.hours == d.hours;
    });
    if (it == lead.end()) {
      lead.push_back(
          {hoursText(d.hours) + " values above " + d.statistic.substr(11) + " \u00b5g/m\u00b3", d});
    } else if (d.number > it->d.number) {
      it->d = d;
    }
  }
  return lead;
}

std::string valueCell(const kvtool::DesignValue& d, const std::string& shown) {
  return "<td class=\"num value\" data-receptor=\"" + std::to_string(d.J) + "\" data-statistic=\"" +
         d.statistic + "\" data-window=\"" + d.window + "\" data-hours=\"" +
         std::to_string(d.hours) + "\" data-value=\"" +
         (d.count ? std::to_string(d.number) : kvtool::shortest(d.value)) + "\">" + shown + "</td>";
}

std::string designRow(const kvtool::RunResults& r, const Lead& l, bool calm, bool shares) {
  const kvtool::DesignValue& d = l.d;
  const kvtool::DeckReceptor& rec = r.deck.receptors[static_cast<size_t>(d.J - 1)];
  std::string when;
  if (d.stamped && d.direction) {
    when = "wind from " + kvtool::shortest(d.WD) + "\u00b0";
  } else if (d.stamped && d.statistic != "period-mean") {
    when = kvtool::isoEnding(r.year, d.at.JDAY, d.at.IHR);
  }
  std::string o = "<tr>" + cell(l.label);
  o += valueCell(d, d.count ? std::to_string(d.number) : kvtool::threeDigits(d.value));
  o += cell(std::to_string(d.J) + " " + rec.name, "name") + cell(when);
  // A calm flag says something only of a block value: the period mean always holds the calms.
  if (calm) o += cell(d.calm && d.window == "block" && !d.count ? "yes" : "");
  if (shares) o += cell(sharesText(d));
  return o + "</tr>";
}

std::string designTable(const kvtool::RunResults& r) {
  std::vector<Lead> lead = leadingValues(r);
  for (auto& c : leadingCounts(r)) lead.push_back(c);
  // The calm column where calm processing is on and some block value holds a calm hour.
  bool calm = false;
  for (const auto& l : lead) {
    calm = calm || (r.deck.calmProcessing() && l.d.calm && l.d.window == "block" && !l.d.count);
  }
  bool shares = false;
  for (const auto& l : lead) shares = shares || !l.d.shares.empty();
  std::string o =
      "<table class=\"designvalues\"><thead><tr><th>Value</th><th class=\"num\">"
      "\u00b5g/m\u00b3</th><th>Receptor</th><th>Ending (local time)</th>" +
      std::string(calm ? "<th>Calm hour in it</th>" : "") +
      (shares ? "<th>Sources' shares (1 % or more)</th>" : "") + "</tr></thead><tbody>";
  for (const auto& l : lead) o += designRow(r, l, calm, shares);
  o += "</tbody></table>\n";
  if (!shares) {
    o += "<p class=\"note\">The sources' shares of each value need the partial concentrations "
         "(unit 10, option 21; --partial).</p>\n";
  }
  for (const auto& m : r.missing) {
    o += "<p class=\"note\">Not available from the " + xmlEscape(r.basis) + ": " + xmlEscape(m) +
         " (it needs the hourly file, --hourly).</p>\n";
  }
  return o;
}

// The named receptors (those of the deck's own receptor cards, not the rings the model makes)
// with their design value of every standard asked for and their value of every leading
// statistic.
std::string namedTable(const kvtool::RunResults& r) {
  std::vector<size_t> named;
  for (size_t j = 0; j < r.deck.receptors.size(); ++j) {
    if (!kvtool::receptorLabel(r.deck.receptors[j].name).empty()) named.push_back(j);
  }
  if (named.empty()) return "<p class=\"note\">The deck names no receptor.</p>\n";
  // What the table shows of each receptor: each standard's design value (in its unit and
  // digits), then each leading statistic's value.
  struct Entry {
    std::string label;
    std::function<std::string(size_t)> at;  // the cell of receptor j
  };
  std::vector<Entry> entries;
  if (r.standards) {
    const kvtool::StandardsResults& s = *r.standards;
    for (size_t k = 0; k < s.standards.size(); ++k) {
      const kvtool::Standard& st = s.standards[k];
      entries.push_back({st.name + " (" + kvtool::unitName(st.unit) + ")", [&s, &st, k](size_t j) {
                           for (const kvtool::StandardRow& row : s.rows) {
                             if (row.standard != k || row.J != static_cast<int32_t>(j + 1))
                               continue;
                             if (!row.result.has || !row.result.evaluated) break;
                             return cell(kvtool::withDigits(row.result.value, st.digits),
                                         row.result.pass() ? "num" : "num fail");
                           }
                           return cell("no value", "num");
                         }});
    }
  }
  for (const Lead& l : leadingValues(r)) {
    entries.push_back({l.label + " (\u00b5g/m\u00b3)", [&r, l](size_t j) {
                         for (const auto& d : r.rows) {
                           if (d.J == static_cast<int32_t>(j + 1) && d.statistic == l.d.statistic &&
                               d.window == l.d.window && d.hours == l.d.hours && d.evaluated) {
                             return valueCell(d, kvtool::threeDigits(d.value));
                           }
                         }
                         return cell("not evaluated", "num");
                       }});
  }
  const std::string unit = r.deck.lengthUnit();
  auto head = [&](size_t j) {
    const auto& rec = r.deck.receptors[j];
    return xmlEscape(std::to_string(j + 1) + " " + rec.name) + "<br><span class=\"where\">" +
           xmlEscape(kvtool::shortest(rec.x) + ", " + kvtool::shortest(rec.y) + " " + unit) +
           "</span>";
  };
  // The longer list down the page: one column per receptor when there are fewer receptors than
  // values, else one column per value.
  std::string o = "<table class=\"named\"><thead><tr>";
  if (named.size() <= entries.size()) {
    o += "<th>Value (\u00b5g/m\u00b3; a standard in its own unit)</th>";
    for (size_t j : named) o += "<th class=\"num\">" + head(j) + "</th>";
    o += "</tr></thead><tbody>";
    const std::string micrograms = " (\u00b5g/m\u00b3)";
    for (const Entry& e : entries) {
      const size_t at = e.label.rfind(micrograms);
      o += "<tr>" + cell(at != std::string::npos && at + micrograms.size() == e.label.size()
                             ? e.label.substr(0, at)
                             : e.label);
      for (size_t j : named) o += e.at(j);
      o += "</tr>";
    }
  } else {
    o += "<th>Receptor (values in \u00b5g/m\u00b3)</th>";
    // Short heads, so that many columns fit the page ("2nd highest 24-hour").
    for (const Entry& e : entries) {
      std::string shortHead = e.label;
      for (const auto& [from, to] :
           {std::pair<std::string, std::string>{"Highest second-highest ", "2nd highest "},
            {"Highest ", ""},
            {" (\u00b5g/m\u00b3)", ""}}) {
        if (const size_t at = shortHead.find(from); at != std::string::npos) {
          shortHead.replace(at, from.size(), to);
        }
      }
      o += "<th class=\"num\">" + xmlEscape(shortHead) + "</th>";
    }
    o += "</tr></thead><tbody>";
    for (size_t j : named) {
      o += "<tr><td class=\"name\">" + head(j) + "</td>";
      for (const Entry& e : entries) o += e.at(j);
      o += "</tr>";
    }
  }
  return o + "</tbody></table>\n";
}

std::string mapFigure(const kvtool::RunResults& r, const std::optional<kvtool::MapSite>& site,
                      const std::string& id, const std::vector<double>& values,
                      const std::string& what) {
  bool any = false;
  for (double v : values) any = any || !std::isnan(v);
  if (!any) return "";
  kvtool::MapRequest m = kvtool::runMapRequest(r.deck, values, what + ", \u00b5g/m\u00b3");
  m.site = site;
  m.idPrefix = id;
  m.standalone = false;
  return "<figure id=\"" + id + "\" class=\"mapfigure\">" + kvtool::mapSvg(m) + "<figcaption>" +
         xmlEscape(what) +
         " at every receptor, filled in bands between the contour levels over the receptor "
         "field.</figcaption></figure>\n";
}

// The map of each standard asked for: every receptor's design value in the standard's unit, the
// levels fractions of its limit.
std::string standardMaps(const kvtool::RunResults& r, const std::optional<kvtool::MapSite>& site) {
  std::string o;
  if (!r.standards) return o;
  const kvtool::StandardsResults& s = *r.standards;
  for (size_t k = 0; k < s.standards.size(); ++k) {
    const kvtool::Standard& st = s.standards[k];
    std::vector<double> field(r.deck.receptors.size(), std::nan(""));
    bool any = false;
    for (const kvtool::StandardRow& row : s.rows) {
      if (row.standard != k || !row.result.has || !row.result.evaluated) continue;
      field[static_cast<size_t>(row.J - 1)] = row.result.value;
      any = true;
    }
    if (!any) continue;
    const std::string unit = kvtool::unitName(st.unit);
    const std::string what = st.name + ": " + st.describe();
    kvtool::MapRequest m = kvtool::runMapRequest(r.deck, field, what + ", " + unit);
    m.unit = unit;
    m.limit = st.limit;
    m.site = site;
    m.idPrefix = "map-standard-" + std::to_string(k + 1);
    m.standalone = false;
    o += "<figure id=\"" + m.idPrefix + "\" class=\"mapfigure\">" + kvtool::mapSvg(m) +
         "<figcaption>" + xmlEscape(what) + " at every receptor (" + xmlEscape(unit) +
         "), the bands at 10, 25, 50, 75 and 100 % of the limit of " +
         xmlEscape(kvtool::mapNumber(st.limit) + " " + unit) + ".</figcaption></figure>\n";
  }
  return o;
}

// The maps of the governing statistics: each standard's design values, each percentile of the
// daily maxima asked for, the period mean and the highest 24-hour and 1-hour values.
std::string mapsSection(const kvtool::RunResults& r, const std::optional<kvtool::MapSite>& site) {
  std::string o = standardMaps(r, site);
  for (const auto& l : leadingValues(r)) {
    if (l.d.statistic.rfind("daily-max-p", 0) == 0) {
      o += mapFigure(
          r, site, "map-" + l.d.statistic, kvtool::statisticField(r, l.d.statistic, 1),
          percentileText(l.d.statistic.substr(11)) + " of the daily maximum 1-hour values");
    }
  }
  o += mapFigure(r, site, "map-mean", kvtool::statisticField(r, "period-mean", 0),
                 "Period-of-record mean");
  o += mapFigure(r, site, "map-24", kvtool::statisticField(r, "highest", 24),
                 "Highest 24-hour value");
  if (!r.deck.valley()) {
    o += mapFigure(r, site, "map-1", kvtool::statisticField(r, "highest", 1),
                   "Highest 1-hour value");
  }
  return o;
}

std::string windSection(const kvtool::RunResults& r) {
  std::string from;
  bool calmsTested = false;
  std::vector<int32_t> days;
  const auto hours = kvsummary::runWinds(r.deck, r.met ? &*r.met : nullptr,
                                         r.hourly ? &*r.hourly : nullptr, from, calmsTested, days);
  if (hours.empty()) {
    return "<p class=\"note\">No meteorology was given (--met): no wind rose.</p>\n";
  }
  const auto f = kvtool::countWinds(hours);
  std::string o = "<figure id=\"windrose\">" + kvsummary::windRoseSvg(hours, days, r.year) +
                  "<figcaption>Direction the wind blows from, 16 sectors; petals stacked by "
                  "stability class; from " +
                  xmlEscape(from) + ".</figcaption></figure>\n";
  // Hours by stability class and speed class.
  o += "<table class=\"windclasses\"><thead><tr><th>Stability class</th>";
  for (const char* v : kvtool::kSpeedClassNames)
    o += "<th class=\"num\">" + std::string(v) + " kn</th>";
  o += "<th class=\"num\">All</th></tr></thead><tbody>";
  for (size_t k = 0; k < kvtool::kWindStabilities; ++k) {
    o += "<tr>" + cell(std::string(1, static_cast<char>('A' + k)));
    int64_t all = 0;
    for (size_t v = 0; v < kvtool::kSpeedClasses; ++v) {
      int64_t n = 0;
      for (size_t s = 0; s < kvtool::kWindSectors; ++s) n += f.hours[k][s][v];
      all += n;
      o += cell(std::to_string(n), "num");
    }
    o += cell(std::to_string(all), "num") + "</tr>";
  }
  o += "</tbody></table>\n";
  o += "<p class=\"calms\">Hours: <span id=\"hours\">" + std::to_string(f.total) + "</span>. ";
  if (calmsTested) {
    o += "Calm hours (a speed below 1.009 m/s with the flow vector of the hour before, the "
         "model's calm test): <span id=\"calms\">" +
         std::to_string(f.calms) + "</span>" +
         (r.deck.calmProcessing() ? " (calm processing is on)." : " (calm processing is off).");
  } else {
    o += "Calm hours: not tested (the weather carries no flow vectors).";
  }
  return o + "</p>\n";
}

std::string sourcesTable(const kvtool::RunDeck& d) {
  const std::string unit = d.lengthUnit();
  std::string o =
      "<table class=\"sources\"><tr><th class=\"num\">No.</th><th>Name</th><th class=\"num\">x (" +
      xmlEscape(unit) + ")</th><th class=\"num\">y (" + xmlEscape(unit) +
      ")</th><th class=\"num\">Base (m)</th><th class=\"num\">Stack height (m)</th>"
      "<th class=\"num\">Exit temp. (K)</th><th class=\"num\">Diameter (m)</th>"
      "<th class=\"num\">Exit speed (m/s)</th><th class=\"num\">" +
      std::string(d.IPOL == 4 ? "PART" : "SO2") +
      " (g/s)</th><th class=\"num\">Significance rank</th></tr>";
  for (size_t i = 0; i < d.sources.size(); ++i) {
    const auto& s = d.sources[i];
    o += "<tr>" + cell(std::to_string(i + 1), "num") + cell(s.name, "name") +
         cell(kvtool::shortest(s.x), "num") + cell(kvtool::shortest(s.y), "num") +
         cell(kvtool::shortest(s.elevation), "num") + cell(kvtool::shortest(s.HSTACK), "num") +
         cell(kvtool::shortest(s.TEXIT), "num") + cell(kvtool::shortest(s.DSTACK), "num") +
         cell(kvtool::shortest(s.VEXIT), "num") + cell(kvtool::shortest(s.Q), "num") +
         cell(s.ISRANK > 0 ? std::to_string(s.ISRANK) : "", "num") + "</tr>";
  }
  return o + "</table>\n";
}

// Text as a CSS string inside a style element: backslashes and quotes escaped, and "<" as its
// code so that no "</style>" can end the element.
std::string cssString(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '<') {
      o += "\\3c ";
      continue;
    }
    if (c == '\\' || c == '"') o += '\\';
    o += c;
  }
  return o + "\"";
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string page(const kvtool::RunResults& r, const std::optional<kvtool::MapSite>& site,
                 const std::string& limits) {
  const kvtool::RunDeck& d = r.deck;
  const std::string title = trimmed(d.titles[0]);
  std::string o = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  o += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
       "style-src 'unsafe-inline'\">\n";
  // The printed pages' footer: the run's title, the program's version and the page number.
  const std::string footer =
      "@page { @bottom-left { content: " + cssString(title) +
      "; font: 7pt \"DejaVu Sans\", sans-serif; color: #555; } @bottom-right { content: " +
      cssString(std::string("KESTRAVON ") + kv::programVersion() + " \u2014 page ") +
      " counter(page) \" of \" counter(pages); font: 7pt \"DejaVu Sans\", sans-serif; "
      "color: #555; } }\n";
  o += "<title>" + xmlEscape(title) + " - run summary</title>\n<style>" + kStyle + footer +
       "</style>\n</head>\n<body>\n";
  o += "<header><h1>" + xmlEscape(title) + "</h1><p class=\"sub\">" + xmlEscape(d.titles[1]) +
       "<br>" + xmlEscape(d.titles[2]) + "</p>";
  o += "<p class=\"made\">Run of <span id=\"year\">" + std::to_string(r.year) +
       "</span>. Run summary made on <span id=\"made\">" + today() +
       "</span> by KESTRAVON <span id=\"version\">" + kv::programVersion() +
       "</span>.</p></header>\n";
  // The standards asked for answer the permit question: they come first.
  if (r.standards) o += kvsummary::standardsSection(*r.standards);
  o += limits;  // the permitted emission rates (--limits), the other answer to the permit question
  o += "<section id=\"design\"><h2>Design values</h2>";
  o += "<p class=\"note\">The leading value over all receptors of each statistic (the model's "
       "consecutive blocks for each averaging time), with the receptor and the local time at "
       "which the value's last hour ended. From the " +
       xmlEscape(r.basis) + (r.basis == "report tables" ? " (to 0.01 \u00b5g/m\u00b3)" : "") +
       "; shown to three significant digits, every receptor's values whole in the statistics "
       "table (kestravon-stats).</p>";
  o += designTable(r) + "</section>\n";
  o += "<section id=\"receptors\"><h2>Named receptors</h2>" + namedTable(r) + "</section>\n";
  o += kvsummary::refinementSection(r);
  o += "<section id=\"maps\"><h2>Maps</h2>" + mapsSection(r, site) + "</section>\n";
  o += "<section id=\"settings\"><h2>Run settings</h2>" + settingsTable(r) + "</section>\n";
  o += "<section id=\"sources\"><h2>Sources</h2>" + sourcesTable(d) + "</section>\n";
  o += "<section id=\"wind\"><h2>Weather: wind roses by stability class</h2>" + windSection(r) +
       "</section>\n";
  o += "<section id=\"files\"><h2>Input and result files</h2>" +
       (r.tiles ? kvsummary::tilesTable(*r.tiles) : filesTable(r.paths)) + "</section>\n";
  o += "</body>\n</html>\n";
  return o;
}

int run(const std::vector<std::string>& args) {
  kvtool::ResultOptions o;
  std::string dir, out, pdf, site, limits;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (kvtool::takeResultOption(args, i, o)) continue;
    auto operand = [&](const char* what) {
      if (i + 1 >= args.size()) throw kvtool::UsageError(arg + " needs " + what);
      return args[++i];
    };
    if (arg == "--dir") {
      dir = operand("the run folder");
    } else if (arg == "--out") {
      out = operand("the page to write");
    } else if (arg == "--pdf") {
      pdf = operand("the PDF file to write");
    } else if (arg == "--site") {
      site = operand("the run description");
    } else if (arg == "--limits") {
      limits = operand("the table of kestravon-limits solve");
    } else {
      kvtool::unknownArgument(arg);
    }
  }
  if (out.empty()) throw kvtool::UsageError("the page to write is needed (--out)");
  kvtool::RunResultPaths& p = o.paths;
  if (!dir.empty()) {
    auto take = [&](std::string& path, const char* name) {
      const std::string candidate = dir + "/" + name;
      if (path.empty() && exists(candidate)) path = candidate;
    };
    take(p.deck, "deck.txt");
    take(p.met, "met.bin");
    take(p.hourly, "hourly.bin");
    take(p.period, "period.bin");
    take(p.partial, "partial.bin");
    take(p.report, "report.txt");
    take(p.restart, "restart.bin");
  }
  if (p.deck.empty() && p.tiles.empty()) {
    throw kvtool::UsageError(
        "the run's card deck is needed (--deck, or deck.txt in --dir, or --tiles)");
  }
  std::vector<std::string> inputs = kvtool::inputFiles(o);
  inputs.push_back(limits);
  inputs.push_back(site);
  std::vector<kvtool::Output> outputs{{out, kvtool::OutputKind::kText}};
  if (!pdf.empty()) outputs.push_back({pdf, kvtool::OutputKind::kPdf});
  kvtool::checkOutputs(inputs, outputs);
  std::optional<int32_t> year = o.year;
  if (!site.empty() && !year && !o.century) year = kvtool::describedYear(site);
  kvtool::RunResults r = kvtool::loadRunResults(p, o.request, o.century, year);
  const std::optional<kvtool::MapSite> axes =
      site.empty() ? std::nullopt : kvtool::mapSiteOf(site, r.deck);
  // The summary's own reading of the deck keeps the weather cards for the wind rose.
  const auto withCards = kvtool::readRunDeck(r.paths.deck, kvtool::DeckExtent::kMetCards);
  r.deck.metCards = withCards.metCards;
  r.deck.TVAL = withCards.TVAL;
  r.deck.WDIR = withCards.WDIR;
  kvtool::judgeByStandards(r, o.standards);
  kvtool::writeTextOutput(
      out, page(r, axes,
                limits.empty() ? "" : kvsummary::limitsSection(kvtool::readAll(limits), limits)));
  if (!pdf.empty()) kvtool::printPdf(out, pdf);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  static const std::string usage = kvtool::withResultOptions(kUsage);
  return kvtool::toolMain("kestravon-summary", usage.c_str(), argc, argv, run);
}
