// kestravon-map: an SVG map of the receptor values of an hourly (unit 12) or averaging-period
// (unit 13) concentration file, in filled contour bands, with the maximum marked, the sources
// when the deck is given, axes in the deck's length units, the run's title and a legend; a PNG
// beside it when rsvg-convert is installed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/MapSvg.h"
#include "common/Outputs.h"
#include "common/ResultFiles.h"
#include "common/RunFiles.h"
#include "common/RunMaps.h"
#include "common/RunResults.h"
#include "common/Tool.h"
#include "common/results/Tiles.h"

namespace {

constexpr const char* kUsage =
    "usage: kestravon-map [--deck DECK [--met FILE] [--report FILE] [--site RUN.toml]]\n"
    "                     [--value por|max|period N] [--kind auto|hourly|period]\n"
    "                     [--levels L1,L2,... | --limit V] [--no-png] FILE OUT.svg\n"
    "       kestravon-map [options] tiles.toml OUT.svg\n"
    "\n"
    "Draws an SVG map of the receptor values of an hourly concentration file (unit 12) or an\n"
    "averaging-period concentration file (unit 13) of a KESTRAVON run.\n"
    "\n"
    "  --value por       the mean of all records: the period-of-record average (default)\n"
    "  --value max       the highest value of each receptor over all records: the highest\n"
    "                    hourly value, or the highest period value\n"
    "  --value period N  record N of the file (1 is the first): period N of a period file,\n"
    "                    hour N of an hourly file\n"
    "  --kind K          what the file holds. auto (default) tells it by the records' hours:\n"
    "                    one hour apart is an hourly file, NAVG hours apart (or a single record\n"
    "                    when NAVG > 1) a period file. hourly or period say it; a file whose\n"
    "                    records show the other kind is refused.\n"
    "  tiles.toml        the manifest of a run in tiles (kestravon-deck --tiles) in place of\n"
    "                    FILE and DECK: its tiles' hourly files (--kind period: period files)\n"
    "                    as one file of all receptors, the sources from its decks\n"
    "  --deck DECK       the run's card deck: marks the sources, labels the named receptors and\n"
    "                    checks that its receptors are the file's. With the deck the period-of-\n"
    "                    record mean and the highest values of an hourly file are the run's\n"
    "                    statistics, as kestravon-stats and the summary give them\n"
    "  --met FILE        the run's meteorology file: the calm hours of a run with calm\n"
    "                    processing (option 26), needed then for an hourly file's statistics\n"
    "  --report FILE     the run's report: with calm processing the mean of a period file's\n"
    "                    records is not the run's period-of-record mean, which --value por then\n"
    "                    takes from the report's table\n"
    "  --site RUN.toml   the run description: axes in the easting and northing (km) of its\n"
    "                    [site] (with a deck or a manifest)\n"
    "  --levels L1,L2,.. the contour levels in ug/m3, ascending; default: 1, 2 and 5 times the\n"
    "                    powers of ten over two and a half decades below the highest value,\n"
    "                    with one finer level that gives the peak a band of its own\n"
    "  --limit V         a standard's limit in ug/m3: the levels are 10, 25, 50, 75 and 100 %\n"
    "                    of it (and 150, 200, 300, 500 % below the highest value), each band\n"
    "                    with its percentage in the legend\n"
    "  --no-png          no PNG beside the SVG (by default OUT.png is made through\n"
    "                    rsvg-convert when it is installed)\n"
    "  --incomplete      take a file without its end-of-file mark (the FILE.incomplete of a\n"
    "                    run that stopped, or a file cut after a whole record) and map the\n"
    "                    records it holds; without it such a file is refused as incomplete\n"
    "  --help            this text\n"
    "  --version         the program's version\n"
    "\n"
    "Values are in micrograms per cubic metre, filled in bands between the contour levels over a\n"
    "smooth triangulation of the receptors, to the edge of the receptor field; the highest value\n"
    "is marked and labelled, the named receptors are labelled, the others drawn as dots. A\n"
    "receptor the model did not evaluate is drawn as a hollow grey circle.\n"
    "\n"
    "Exit status: 0 when the map was written; 1 for a file or deck that cannot be read, is\n"
    "damaged, truncated or incomplete (\"incomplete: the run stopped\") (a message on standard\n"
    "error; no map is written); 2 for bad arguments.\n";

enum class Value { Por, Max, Period };

struct Arguments {
  std::string file, out, deck, met, report, site;
  Value value = Value::Por;
  long period = 0;
  std::string kind = "auto";
  std::vector<double> levels;
  double limit = 0;
  bool png = true;
  bool incomplete = false;
};

[[noreturn]] void badArguments(const std::string& why) {
  throw kvtool::UsageError(why);
}

Arguments parseArguments(const std::vector<std::string>& args) {
  Arguments a;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto operand = [&](const char* what) {
      if (i + 1 >= args.size()) badArguments(arg + " needs " + what);
      return args[++i];
    };
    if (arg == "--deck") {
      a.deck = operand("the name of the card deck");
    } else if (arg == "--met") {
      a.met = operand("the meteorology file");
    } else if (arg == "--report") {
      a.report = operand("the run's report");
    } else if (arg == "--site") {
      a.site = operand("the run description");
    } else if (arg == "--levels") {
      const std::string list = operand("the contour levels");
      size_t at = 0;
      while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(at, comma - at);
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (item.empty() || *end != '\0' || !std::isfinite(v) || v <= 0 ||
            (!a.levels.empty() && v <= a.levels.back())) {
          badArguments("the contour levels must be positive numbers in ascending order, not " +
                       list);
        }
        a.levels.push_back(v);
        at = comma + 1;
      }
    } else if (arg == "--limit") {
      const std::string v = operand("the limit in ug/m3");
      char* end = nullptr;
      a.limit = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !std::isfinite(a.limit) || a.limit <= 0) {
        badArguments("the limit must be a positive number, not " + v);
      }
    } else if (arg == "--no-png") {
      a.png = false;
    } else if (arg == "--incomplete") {
      a.incomplete = true;
    } else if (arg == "--kind") {
      a.kind = operand("auto, hourly or period");
      if (a.kind != "auto" && a.kind != "hourly" && a.kind != "period") {
        badArguments("unknown kind " + a.kind);
      }
    } else if (arg == "--value") {
      const std::string v = operand("por, max or period N");
      if (v == "por") {
        a.value = Value::Por;
      } else if (v == "max") {
        a.value = Value::Max;
      } else if (v == "period") {
        const std::string n = operand("the period number");
        char* end = nullptr;
        a.period = std::strtol(n.c_str(), &end, 10);
        if (n.empty() || *end != '\0' || a.period < 1) {
          badArguments("the period number must be a whole number from 1, not " + n);
        }
        a.value = Value::Period;
      } else {
        badArguments("unknown value " + v + " (por, max or period N)");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      kvtool::unknownArgument(arg);
    } else {
      words.emplace_back(arg);
    }
  }
  if (words.size() < 2) badArguments("a concentration file and the SVG file to write are needed");
  if (words.size() > 2) badArguments("more than two file names given");
  if (!a.levels.empty() && a.limit > 0) badArguments("give --levels or --limit, not both");
  a.file = words[0];
  a.out = words[1];
  const bool manifest = a.file.size() > 5 && a.file.substr(a.file.size() - 5) == ".toml";
  if (a.deck.empty() && !manifest && !(a.met.empty() && a.report.empty() && a.site.empty())) {
    badArguments("--met, --report and --site need the run's card deck (--deck)");
  }
  return a;
}

struct Selected {
  std::vector<double> ug;  // per receptor; NaN where not evaluated
  std::string what;        // the line under the title
};

Selected selectValues(const Arguments& a, const kvtool::ConcentrationFile& f, bool hourly) {
  Selected s;
  const size_t n = static_cast<size_t>(f.NREC);
  const size_t records = f.records.size();
  const double nan = std::nan("");
  const std::string unitName = hourly ? "HOURLY" : std::to_string(f.header.NAVG) + "-HOUR";
  if (a.value == Value::Period) {
    if (static_cast<size_t>(a.period) > records) {
      throw kvtool::ToolError(a.file + " holds " + std::to_string(records) + " " +
                              (hourly ? "hourly" : "period") + " records; there is no record " +
                              std::to_string(a.period));
    }
    const auto& r = f.records[static_cast<size_t>(a.period - 1)];
    for (float v : r.values)
      s.ug.push_back(kvtool::notEvaluated(v) ? nan : kvtool::toMicrograms(v));
    s.what = (hourly ? "HOUR " : "PERIOD ") + std::to_string(a.period) + ": " +
             (hourly ? "DAY " + std::to_string(r.JDAY) + " HOUR " + std::to_string(r.hour)
                     : std::to_string(f.header.NAVG) + "-HOUR AVERAGE, DAY " +
                           std::to_string(r.JDAY) + " START HOUR " + std::to_string(r.hour));
    return s;
  }
  for (size_t j = 0; j < n; ++j) {
    double acc = a.value == Value::Max ? -HUGE_VAL : 0.0;
    bool evaluated = true;
    for (const auto& r : f.records) {
      const float v = r.values[j];
      if (kvtool::notEvaluated(v)) {
        evaluated = false;
        break;
      }
      acc = a.value == Value::Max ? std::max(acc, double{v}) : acc + v;
    }
    if (a.value == Value::Por) acc /= static_cast<double>(records);
    s.ug.push_back(evaluated ? static_cast<double>(kvtool::toMicrograms(static_cast<float>(acc)))
                             : nan);
  }
  if (a.value == Value::Max) {
    s.what = "HIGHEST " + unitName + " VALUE OF " + std::to_string(records) +
             (hourly ? " HOURS" : " PERIODS");
  } else {
    s.what = "AVERAGE OF " + std::to_string(records) + " " + unitName +
             (hourly ? " VALUES (PERIOD OF RECORD)" : " PERIODS (PERIOD OF RECORD)");
  }
  return s;
}

// The period-of-record mean or the highest values as the run's statistics give them, through the
// results' shared design values: from an hourly file (with the met file's calm hours), or, for a
// period file with calm processing, the report's period-of-record table. False where the file's
// own values are the run's (no deck, a single record, a period file's highest values, or its
// mean without calm processing).
bool runStatistic(const Arguments& a, const kvtool::ConcentrationFile& f, bool hourly,
                  const kvtool::RunDeck& deck, bool tiles, Selected& s) {
  if (a.value == Value::Period) return false;
  kvtool::RunResultPaths p;
  p.met = a.met;
  p.incomplete = a.incomplete;
  if (hourly && tiles) {
    p.tiles = a.file;  // the tiles' hourly files as one, the met file the manifest names
  } else if (hourly) {
    p.deck = a.deck;
    p.hourly = a.file;
  } else if (a.value == Value::Por && deck.calmProcessing()) {
    if (a.report.empty() || tiles) {
      throw kvtool::ToolError(
          "the deck asks for calm processing (option 26): the mean of the period records of " +
          a.file +
          " is not the run's period-of-record mean; give the run's report (--report) or map the "
          "hourly file");
    }
    p.deck = a.deck;
    p.report = a.report;
  } else {
    return false;
  }
  const kvtool::RunResults r = kvtool::loadRunResults(p, {}, std::nullopt, std::nullopt);
  const bool por = a.value == Value::Por;
  s.ug = kvtool::statisticField(r, por ? "period-mean" : "highest", por ? 0 : 1);
  const size_t records = f.records.size();
  s.what = por ? "PERIOD-OF-RECORD MEAN OF " + std::to_string(records) +
                     (hourly ? " HOURS" : " " + std::to_string(f.header.NAVG) + "-HOUR PERIODS") +
                     (deck.calmProcessing() ? ", CALM PROCESSING" : "")
               : "HIGHEST HOURLY VALUE OF " + std::to_string(records) + " HOURS";
  return true;
}

// The map of the selected values, drawn by the shared map drawing: the file's receptors, with
// the names and sources of the deck (or of a run in tiles, all its decks) when there is one.
std::string drawMap(const kvtool::ConcentrationFile& f, const Selected& sel,
                    const kvtool::RunDeck* deck, const Arguments& a) {
  kvtool::MapRequest m;
  m.title = f.header.titleLine(1);
  m.subtitle = sel.what + ", \u00b5g/m\u00b3";
  m.x.assign(f.XR.begin(), f.XR.end());
  m.y.assign(f.YR.begin(), f.YR.end());
  m.value = sel.ug;
  m.levels = a.levels;
  m.limit = a.limit;
  if (deck != nullptr) {
    for (const auto& r : deck->receptors) m.names.push_back(kvtool::receptorLabel(r.name));
    for (const auto& s : deck->sources) m.sources.push_back({s.cardName, s.x, s.y});
    m.lengthUnit = deck->lengthUnit();
    if (!a.site.empty()) m.site = kvtool::mapSiteOf(a.site, *deck);
  }
  return kvtool::mapSvg(m);
}

// The PNG beside the map: OUT.png for OUT.svg.
std::string pngName(const std::string& svg) {
  std::string png = svg;
  if (png.size() > 4 && png.substr(png.size() - 4) == ".svg") png.resize(png.size() - 4);
  return png + ".png";
}

int run(const std::vector<std::string>& args) {
  const Arguments a = parseArguments(args);
  {
    std::vector<kvtool::Output> outputs{{a.out, kvtool::OutputKind::kText}};
    if (a.png) outputs.push_back({pngName(a.out), kvtool::OutputKind::kPng});
    kvtool::checkOutputs({a.file, a.deck, a.met, a.report, a.site}, outputs);
    const auto kind =
        a.kind == "period" ? kvtool::ConcentrationKind::Period : kvtool::ConcentrationKind::Hourly;
    std::optional<kvtool::TileManifest> tiles;
    if (a.file.size() > 5 && a.file.substr(a.file.size() - 5) == ".toml") {
      if (!a.deck.empty() || a.incomplete) {
        throw kvtool::ToolError(a.file + ": the manifest of a run in tiles names its decks and " +
                                "files: give it without --deck and --incomplete");
      }
      tiles = kvtool::readTileManifest(a.file);
      kvtool::checkTiles(*tiles);
    }
    const kvtool::ConcentrationFile f =
        tiles ? kvtool::mergedConcentrationFile(*tiles, kind)
              : kvtool::readConcentrationFile(a.file, kind, a.incomplete);
    if (f.records.empty()) throw kvtool::ToolError(a.file + ": the file holds no records");
    const auto found = kvtool::detectKind(f);
    bool hourly = true;
    if (a.kind == "auto") {
      if (!found) {
        throw kvtool::ToolError(a.file + ": the records are neither one hour nor NAVG = " +
                                std::to_string(f.header.NAVG) +
                                " hours apart; say which with --kind hourly or --kind period");
      }
      hourly = *found == kvtool::ConcentrationKind::Hourly;
    } else {
      hourly = a.kind == "hourly";
      if (f.header.NAVG > 1 && found && (*found == kvtool::ConcentrationKind::Hourly) != hourly) {
        throw kvtool::ToolError(a.file + ": the records are " +
                                (hourly ? std::string("NAVG hours apart: a period file")
                                        : std::string("one hour apart: an hourly file")) +
                                ", not " + a.kind);
      }
    }
    std::optional<kvtool::RunDeck> deck;
    if (tiles) {
      deck = kvtool::mergedDeck(*tiles);
    } else if (!a.deck.empty()) {
      deck = kvtool::readRunDeck(a.deck, kvtool::DeckExtent::kReceptors);
      kvtool::checkSameReceptors(*deck, a.deck, f.XR, f.YR, a.file);
    }
    Selected sel;
    if (!deck || !runStatistic(a, f, hourly, *deck, tiles.has_value(), sel)) {
      sel = selectValues(a, f, hourly);
    }
    const std::string svg = drawMap(f, sel, deck ? &*deck : nullptr, a);
    // Written whole or not at all: a failed write leaves no half map behind.
    kvtool::writeTextOutput(a.out, svg);
    if (a.png) {
      std::string why;
      if (!kvtool::renderPng(svg, pngName(a.out), why)) {
        std::fprintf(stderr, "kestravon-map: no PNG: %s\n", why.c_str());
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return kvtool::toolMain("kestravon-map", kUsage, argc, argv, run);
}
