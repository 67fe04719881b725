// kestravon-summary: one self-contained HTML page per run (inline SVG and CSS, no script, no
// fetch, A4 print layout): the run's settings, its input files with their sizes and SHA-256, the
// design values per averaging time with the sources' shares, maps of the period mean and of the
// highest 24-hour and 1-hour values, a wind rose by stability class and the sources.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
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
    "                         [--restart FILE] [statistics options] [--limits FILE]\n"
    "                         --out SUMMARY.html\n"
    "       kestravon-summary --tiles tiles.toml [statistics options] --out SUMMARY.html\n"
    "\n"
    "One HTML page that sums up a KESTRAVON run: the settings in words, the input files with\n"
    "their sizes and SHA-256, the design values per averaging time (highest and second-highest,\n"
    "where and when, and the sources' shares when the partial concentrations are given), maps of\n"
    "the period mean and the highest 24-hour and 1-hour values, a wind rose by stability class\n"
    "with the calm hours, and the sources. The page needs no script and fetches nothing; it\n"
    "prints on A4.\n"
    "\n"
    "  --dir RUNDIR       a run folder as `make run` lays it out: deck.txt, met.bin, hourly.bin,\n"
    "                     period.bin, partial.bin, report.txt, restart.bin, each taken when it\n"
    "                     is there and not named otherwise\n"
    "%s"
    "  --limits FILE      a section of permitted emission rates from the table of\n"
    "                     kestravon-limits solve\n"
    "  --out FILE         the page to write (whole or not at all)\n"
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
@media print { section { break-inside: auto; } .map { break-before: auto; } }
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

std::string sharesText(const kvtool::DesignValue& d) {
  std::string s;
  for (const auto& x : d.shares) {
    if (!s.empty()) s += "; ";
    s += x.source + " " + fixed(100.0 * x.fraction, 1) + "%";
  }
  return s;
}

struct Columns {
  bool calm = false, shares = false;
};

std::string designRow(const kvtool::RunResults& r, const kvtool::DesignValue& d,
                      const std::string& label, Columns c) {
  const kvtool::DeckReceptor& rec = r.deck.receptors[static_cast<size_t>(d.J - 1)];
  std::string when;
  if (d.stamped && d.direction) {
    when = "wind from " + kvtool::shortest(d.WD) + "\u00b0";
  } else if (d.stamped) {
    when = kvtool::isoEnding(r.year, d.at.JDAY, d.at.IHR) + " (day " + std::to_string(d.at.JDAY) +
           ", hour " + std::to_string(d.at.IHR) + ")";
  }
  std::string o = "<tr>" + cell(label);
  o += "<td class=\"num value\" data-receptor=\"" + std::to_string(d.J) + "\" data-statistic=\"" +
       d.statistic + "\" data-window=\"" + d.window + "\" data-hours=\"" + std::to_string(d.hours) +
       "\">" + kvtool::shortest(d.value) + "</td>";
  o += cell(std::to_string(d.J) + " " + rec.name, "name") + cell(kvtool::shortest(rec.x), "num") +
       cell(kvtool::shortest(rec.y), "num") + cell(when);
  if (c.calm) o += cell(d.calm ? "yes" : "");
  if (c.shares) o += cell(sharesText(d));
  return o + "</tr>";
}

std::string designTable(const kvtool::RunResults& r) {
  std::vector<std::pair<std::string, kvtool::DesignValue>> lead;
  for (int32_t h : r.deck.averagingTimes()) {
    for (const std::string stat : {"highest", "second-highest"}) {
      const auto d = kvtool::leadingValue(r.rows, stat, h);
      if (!d) continue;
      lead.push_back({(stat == "highest" ? "Highest " : "Highest second-highest ") +
                          std::to_string(h) + "-hour",
                      *d});
    }
  }
  if (const auto d = kvtool::leadingValue(r.rows, "period-mean", 0)) {
    lead.push_back({"Highest period mean", *d});
  }
  // The calm and share columns only where some value has them.
  Columns c;
  for (const auto& [label, d] : lead) {
    c.calm = c.calm || d.calm || r.deck.calmProcessing();
    c.shares = c.shares || !d.shares.empty();
  }
  const std::string unit = r.deck.lengthUnit();
  std::string o =
      "<table class=\"designvalues\"><tr><th>Value</th><th class=\"num\">\u00b5g/m\u00b3</th>"
      "<th>Receptor</th><th class=\"num\">x (" +
      xmlEscape(unit) + ")</th><th class=\"num\">y (" + xmlEscape(unit) + ")</th><th>Ending</th>" +
      (c.calm ? "<th>Calm hour</th>" : "") +
      (c.shares ? "<th>Significant sources' shares</th>" : "") + "</tr>";
  for (const auto& [label, d] : lead) o += designRow(r, d, label, c);
  o += "</table>\n";
  if (!c.shares) {
    o += "<p class=\"note\">The sources' shares of each value need the partial concentrations "
         "(unit 10, option 21; --partial).</p>\n";
  }
  return o;
}

// The values of one statistic per receptor, NaN where there is none.
std::vector<double> valuesOf(const kvtool::RunResults& r, const std::string& stat, int32_t hours,
                             const std::string& window) {
  std::vector<double> v(r.deck.receptors.size(), std::nan(""));
  for (const auto& d : r.rows) {
    if (d.statistic != stat || d.window != window || (window == "block" && d.hours != hours)) {
      continue;
    }
    if (d.evaluated) v[static_cast<size_t>(d.J - 1)] = d.value;
  }
  return v;
}

std::string mapFigure(const kvtool::RunResults& r, const std::string& id,
                      const std::vector<double>& values, const std::string& what) {
  bool any = false;
  for (double v : values) any = any || !std::isnan(v);
  if (!any) return "";
  kvtool::MapRequest m;
  m.title = r.deck.titles[0];
  m.subtitle = what + ", \u00b5g/m\u00b3";
  for (const auto& rec : r.deck.receptors) {
    m.x.push_back(rec.x);
    m.y.push_back(rec.y);
  }
  m.value = values;
  for (const auto& s : r.deck.sources) m.sources.push_back({s.name, s.x, s.y});
  m.lengthUnit = r.deck.lengthUnit();
  m.idPrefix = id;
  m.standalone = false;
  return "<figure id=\"" + id + "\">" + kvtool::mapSvg(m) + "<figcaption>" + xmlEscape(what) +
         " at every receptor, filled in bands between the contour levels.</figcaption></figure>\n";
}

std::string windSection(const kvtool::RunResults& r) {
  std::string from;
  bool calmsTested = false;
  const auto hours = kvsummary::runWinds(r.deck, r.met ? &*r.met : nullptr,
                                         r.hourly ? &*r.hourly : nullptr, from, calmsTested);
  if (hours.empty()) {
    return "<p class=\"note\">No meteorology was given (--met): no wind rose.</p>\n";
  }
  const auto f = kvtool::countWinds(hours);
  std::string o = "<figure id=\"windrose\">" + kvsummary::windRoseSvg(f) +
                  "<figcaption>Direction the wind blows from, 16 sectors; petals stacked by speed "
                  "class; from " +
                  xmlEscape(from) + ".</figcaption></figure>\n";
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

std::string page(const kvtool::RunResults& r, const std::string& limits) {
  const kvtool::RunDeck& d = r.deck;
  std::string o = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  o += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
       "style-src 'unsafe-inline'\">\n";
  o += "<title>" + xmlEscape(d.titles[0]) + " - run summary</title>\n<style>" + kStyle +
       "</style>\n</head>\n<body>\n";
  o += "<header><h1>" + xmlEscape(d.titles[0]) + "</h1><p class=\"sub\">" + xmlEscape(d.titles[1]) +
       "<br>" + xmlEscape(d.titles[2]) + "</p>";
  o += "<p class=\"made\">Run summary made on <span id=\"made\">" + today() +
       "</span> by KESTRAVON <span id=\"version\">" + kv::programVersion() +
       "</span>.</p></header>\n";
  o += "<section id=\"settings\"><h2>Run settings</h2>" + settingsTable(r) + "</section>\n";
  o += "<section id=\"files\"><h2>Input and result files</h2>" +
       (r.tiles ? kvsummary::tilesTable(*r.tiles) : filesTable(r.paths)) + "</section>\n";
  o += "<section id=\"design\"><h2>Design values</h2>";
  o += "<p class=\"note\">The highest value and the highest second-highest value over all "
       "receptors for each averaging time (the model's consecutive blocks), with the receptor, "
       "the local time at which the value's last hour ended, whether a calm hour lay in it, and "
       "the significant sources' shares where the partial concentrations were given. From the " +
       xmlEscape(r.basis) + (r.basis == "report tables" ? " (to 0.01 \u00b5g/m\u00b3)" : "") +
       "; every receptor's values are in the statistics table (kestravon-stats).</p>";
  o += designTable(r) + "</section>\n";
  o += kvsummary::refinementSection(r);
  if (r.standards) o += kvsummary::standardsSection(*r.standards);
  o += limits;
  o += "<section id=\"maps\"><h2>Maps</h2>";
  o += mapFigure(r, "map-mean", valuesOf(r, "period-mean", 0, "run"), "Period-of-record mean");
  o += mapFigure(r, "map-24", valuesOf(r, "highest", 24, "block"), "Highest 24-hour value");
  if (!d.valley()) {
    o += mapFigure(r, "map-1", valuesOf(r, "highest", 1, "block"), "Highest 1-hour value");
  }
  o += "</section>\n";
  o += "<section id=\"wind\"><h2>Wind rose by stability class</h2>" + windSection(r) +
       "</section>\n";
  o += "<section id=\"sources\"><h2>Sources</h2>" + sourcesTable(d) + "</section>\n";
  o += "</body>\n</html>\n";
  return o;
}

int run(const std::vector<std::string>& args) {
  kvtool::ResultOptions o;
  std::string dir, out, limits;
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
  kvtool::checkOutputs(inputs, {{out, kvtool::OutputKind::kText}});
  kvtool::RunResults r = kvtool::loadRunResults(p, o.request, o.century, o.year);
  // The summary's own reading of the deck keeps the weather cards for the wind rose.
  const auto withCards = kvtool::readRunDeck(r.paths.deck, kvtool::DeckExtent::kMetCards);
  r.deck.metCards = withCards.metCards;
  r.deck.TVAL = withCards.TVAL;
  r.deck.WDIR = withCards.WDIR;
  kvtool::judgeByStandards(r, o.standards);
  kvtool::writeTextOutput(
      out,
      page(r, limits.empty() ? "" : kvsummary::limitsSection(kvtool::readAll(limits), limits)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  static const std::string usage = kvtool::withResultOptions(kUsage);
  return kvtool::toolMain("kestravon-summary", usage.c_str(), argc, argv, run);
}
