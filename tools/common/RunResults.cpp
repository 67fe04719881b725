#include "common/RunResults.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "common/ReportTables.h"
#include "common/Tool.h"
#include "common/results/Tiles.h"

namespace kvtool {

const char* const kResultOptionsHelp =
    "  --deck DECK        the run's card deck (needed)\n"
    "  --tiles tiles.toml a run in tiles (kestravon-deck --tiles): its manifest in place of\n"
    "                     the deck and files, the tiles read as one run of all receptors\n"
    "  --hourly FILE      the hourly concentration file (unit 12): every statistic\n"
    "  --period FILE      the averaging-period concentration file (unit 13)\n"
    "  --met FILE         the meteorology file (unit 11): the calm hours of a run with calm\n"
    "                     processing (option 26), the wind rose of the summary\n"
    "  --partial FILE     the partial concentrations (unit 10): the sources' shares\n"
    "  --report FILE      the run's report: without an hourly file, its five-highest and\n"
    "                     period-of-record tables (values to 0.01 ug/m3)\n"
    "  --restart FILE     a restart record (unit 14): without an hourly file or report, the\n"
    "                     tables of the segment it ends\n"
    "  --rank N           also the N-th highest value of every averaging time and the N-th\n"
    "                     highest daily maximum of the 1-hour values (repeatable)\n"
    "  --percentile P     the P-th percentile (nearest rank) of the daily maxima of the 1-hour\n"
    "                     values (repeatable)\n"
    "  --threshold V      the number of values above V ug/m3 (repeatable)\n"
    "  --running          running averages (one ending at every hour) besides the blocks\n"
    "  --century CC       the four-digit year is CC followed by the deck's two-digit year\n"
    "                     (default: the met file's four-digit year, else 20 for a year below\n"
    "                     69 and 19 from 69)\n"
    "  --year YYYY        the four-digit year of the run\n"
    "  --standard NAME    also the design value of every receptor under the air-quality\n"
    "                     standard NAME (repeatable; kestravon-stats --standards lists them)\n"
    "  --standards FILE   the table of standards (default: the built-in one)\n"
    "  --background B     with --standard: none, a constant (12ppb) or a CSV file\n"
    "  --incomplete       take hourly, period and partial files without their end-of-file mark\n"
    "                     (the FILE.incomplete of a run that stopped); without it such a file\n"
    "                     is refused as incomplete\n";

std::string withResultOptions(const char* usage) {
  const std::string u = usage;
  const size_t at = u.find("%s");
  return at == std::string::npos ? u : u.substr(0, at) + kResultOptionsHelp + u.substr(at + 2);
}

std::vector<std::string> inputFiles(const ResultOptions& o) {
  const RunResultPaths& p = o.paths;
  return {p.deck,    p.hourly, p.period,         p.met, p.partial, p.report,
          p.restart, p.tiles,  o.standards.table};
}

namespace {

long wholeNumber(const std::string& s, long low, long high, const char* what) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno != 0 || v < low || v > high) {
    throw UsageError(std::string(what) + " must be a whole number from " + std::to_string(low) +
                     " to " + std::to_string(high) + ", not " + s);
  }
  return v;
}

double realNumber(const std::string& s, double low, double high, const char* what) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > high) {
    throw UsageError(std::string(what) + " must be a number from " + shortest(low) + " to " +
                     shortest(high) + ", not " + s);
  }
  return v;
}

}  // namespace

int32_t fourDigitYear(int32_t twoDigits) {
  return (twoDigits < 69 ? 2000 : 1900) + twoDigits;
}

bool takeResultOption(const std::vector<std::string>& args, size_t& i, ResultOptions& o) {
  const std::string& arg = args[i];
  auto operand = [&](const char* what) {
    if (i + 1 >= args.size()) throw UsageError(arg + " needs " + what);
    return args[++i];
  };
  RunResultPaths& p = o.paths;
  if (arg == "--deck") {
    p.deck = operand("the card deck");
  } else if (arg == "--hourly") {
    p.hourly = operand("the hourly concentration file");
  } else if (arg == "--period") {
    p.period = operand("the averaging-period concentration file");
  } else if (arg == "--met") {
    p.met = operand("the meteorology file");
  } else if (arg == "--partial") {
    p.partial = operand("the partial-concentration file");
  } else if (arg == "--report") {
    p.report = operand("the run's report");
  } else if (arg == "--tiles") {
    p.tiles = operand("the manifest of a run in tiles (tiles.toml)");
  } else if (arg == "--restart") {
    p.restart = operand("the restart record");
  } else if (arg == "--rank") {
    o.request.ranks.push_back(
        static_cast<int32_t>(wholeNumber(operand("a rank"), 1, 100000, "the rank")));
  } else if (arg == "--percentile") {
    o.request.percentiles.push_back(realNumber(operand("a percentile"), 0, 100, "the percentile"));
  } else if (arg == "--threshold") {
    o.request.thresholds.push_back(
        realNumber(operand("a value in ug/m3"), 0, 1e30, "the threshold"));
  } else if (arg == "--running") {
    o.request.running = true;
  } else if (arg == "--incomplete") {
    p.incomplete = true;
  } else if (arg == "--standard") {
    o.standards.names.push_back(operand("the name of a standard"));
  } else if (arg == "--standards") {
    o.standards.table = operand("the table of standards");
  } else if (arg == "--background") {
    o.standards.background = operand("none, a value or a file");
  } else if (arg == "--century") {
    o.century = static_cast<int32_t>(wholeNumber(operand("a century"), 0, 99, "the century"));
  } else if (arg == "--year") {
    o.year = static_cast<int32_t>(wholeNumber(operand("a year"), 1, 9999, "the year"));
  } else {
    return false;
  }
  return true;
}

int32_t runYear(const RunDeck& deck, std::optional<int32_t> century, std::optional<int32_t> year,
                const MetFileDays* met) {
  if (year && century) throw ToolError("give --year or --century, not both");
  if (year && *year % 100 != deck.IYR) {
    throw ToolError("the year " + std::to_string(*year) + " does not end in the deck's year " +
                    std::to_string(deck.IYR));
  }
  if (year) return *year;
  if (century) return *century * 100 + deck.IYR;
  // The year the met file's maker wrote in full.
  if (met != nullptr && met->ISFYF >= 1000 && met->ISFYF % 100 == deck.IYR) return met->ISFYF;
  return fourDigitYear(deck.IYR);
}

void hourlyResults(RunResults& r, const StatisticsRequest& request) {
  HourlyInput in;
  in.hourly = &*r.hourly;
  in.restarts = blockRestarts(r.deck, *r.hourly);
  in.calm = calmHours(r.deck, *r.hourly, r.met ? &*r.met : nullptr, in.restarts);
  r.calm = in.calm;
  r.rows = hourlyDesignValues(r.deck, in, request);
  if (!r.partial.empty()) addShares(r.deck, *r.hourly, r.partial, r.rows);
  r.basis = "hourly file";
}

void judgeByStandards(RunResults& r, const StandardsRequest& request) {
  if (request.names.empty()) return;
  if (!r.hourly) throw ToolError("the standards (--standard) need the hourly file (--hourly)");
  YearRun run;
  run.tiles = r.paths.tiles;
  run.deck = r.paths.deck;
  run.hourly = r.paths.hourly;
  run.met = r.paths.met;
  run.partial = r.paths.partial;
  run.year = r.year;
  run.incomplete = r.paths.incomplete;
  r.standards = judgeRuns(request, {run});
}

RunResults loadRunResults(const RunResultPaths& paths, const StatisticsRequest& request,
                          std::optional<int32_t> century, std::optional<int32_t> year) {
  if (!paths.tiles.empty()) return loadTiledResults(paths, request, century, year);
  if (paths.deck.empty()) throw ToolError("the run's card deck is needed (--deck)");
  RunResults r;
  r.paths = paths;
  r.deck = readRunDeck(paths.deck);
  if (!paths.met.empty()) r.met = readMetFileDays(paths.met);
  r.year = runYear(r.deck, century, year, r.met ? &*r.met : nullptr);
  if (!paths.period.empty()) {
    r.period = readPeriodSeries(paths.period, paths.incomplete);
    checkSameReceptors(r.deck, paths.deck, r.period->XR, r.period->YR, paths.period);
  }
  if (!paths.hourly.empty()) {
    r.hourly = readHourlySeries(paths.hourly, paths.incomplete);
    checkSameReceptors(r.deck, paths.deck, r.hourly->XR, r.hourly->YR, paths.hourly);
    if (!paths.partial.empty()) {
      r.partial.parts.push_back({paths.partial, {}});
      r.partial.incomplete = paths.incomplete;
    }
    hourlyResults(r, request);
    return r;
  }
  if (!paths.partial.empty()) {
    throw ToolError("the partial concentrations (--partial) need the hourly file (--hourly)");
  }
  FiveHighestTables tables;
  if (!paths.report.empty()) {
    tables = readReportTables(paths.report, r.deck);
    r.basis = "report tables";
  } else if (!paths.restart.empty()) {
    tables = restartFiveHighest(r.deck, readRestartTables(paths.restart));
    r.basis = "restart record";
  } else {
    throw ToolError(
        "no results to read: give the hourly file (--hourly), the report "
        "(--report) or a restart record (--restart)");
  }
  r.rows = tableDesignValues(r.deck, tables, request, r.missing);
  return r;
}

}  // namespace kvtool
