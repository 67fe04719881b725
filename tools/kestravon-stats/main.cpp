// kestravon-stats: the design-value statistics of a finished run as one tidy CSV table (or JSON):
// one row per receptor, statistic and averaging time.
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Outputs.h"
#include "common/ReceptorSeries.h"
#include "common/RunResults.h"
#include "common/TableText.h"
#include "common/Tool.h"
#include "common/results/StandardsReport.h"

namespace {

constexpr const char* kUsage =
    "usage: kestravon-stats --deck DECK (--hourly FILE | --report FILE | --restart FILE)\n"
    "                       [--met FILE] [--partial FILE] [--rank N]... [--percentile P]...\n"
    "                       [--threshold V]... [--running] [--century CC | --year YYYY]\n"
    "                       [--json] [--out FILE]\n"
    "       kestravon-stats --series --deck DECK --hourly FILE [--series-hours H] [--wide]\n"
    "                       [--receptor NAME]... [--century CC | --year YYYY] [--out FILE]\n"
    "\n"
    "The design-value statistics of a KESTRAVON run, per receptor and averaging time (1, 3, 8\n"
    "and 24 hours and the deck's fifth time, in the model's consecutive blocks): the highest and\n"
    "second-highest values, further ranks, daily maxima, percentiles, counts above thresholds\n"
    "and the period-of-record mean. Values from the hourly file equal the model's five-highest\n"
    "tables exactly.\n"
    "\n"
    "%s"
    "  --standard NAME    the design values as an air-quality standard defines them (see\n"
    "                     kestravon-stats --standard NAME --help; --standards prints the table)\n"
    "  --json             JSON instead of CSV\n"
    "  --series           instead of the statistics, the concentration at the receptors hour by\n"
    "                     hour (or block by block): date,hour,receptor,value (ug/m3), the date\n"
    "                     YYYY-MM-DD and the hour 1 to 24 ending at the hour, as the run's hours\n"
    "                     are (local standard time); a receptor the model did not evaluate has\n"
    "                     an empty value. The table kestravon-evaluate compares with measurements\n"
    "  --series-hours H   blocks of H hours (1, 2, 3, 4, 6, 8, 12 or 24) from the start of each\n"
    "                     day, each the plain mean of its hours and labelled with its last hour;\n"
    "                     only blocks whose hours are all in the file (default 1)\n"
    "  --wide             one column per receptor, named as on the deck: date,hour,NAME,...\n"
    "  --receptor NAME    only this receptor (repeatable, in the order given); the name as the\n"
    "                     deck's receptor card gives it\n"
    "  --out FILE         write the table to FILE (whole or not at all) instead of standard\n"
    "                     output\n"
    "  --help             this text\n"
    "  --version          the program's version\n"
    "\n"
    "CSV columns: receptor, name, x, y (the deck's length units), elevation_m (ground),\n"
    "statistic (highest, second-highest, rank-N, daily-max-rank-N, daily-max-pP, count-over-V,\n"
    "period-mean), window (block, running, run), averaging_hours, value (ug/m3, the shortest\n"
    "text that reads back as the 32-bit value; a count for count-over-V; empty where the model\n"
    "did not evaluate the receptor), ending (ISO 8601 local time at which the value's last hour\n"
    "ends), julian_day and hour (the model's day and hour of that last hour), wind_direction\n"
    "(valley runs), calm (1 when a calm hour lay in the value's hours), shares (the significant\n"
    "sources' parts of the value, from --partial). A zero value has no day and hour, as in the\n"
    "model's tables.\n"
    "\n"
    "Exit status: 0 when the table was written; 1 for a file or deck that cannot be read, is\n"
    "damaged or does not belong to the run (a message on standard error); 2 for bad arguments.\n";

// The series' block length: a whole number of hours that divides the day.
int seriesHours(const std::string& h) {
  if (h.empty() || h.size() > 2 || h.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(h) < 1 || 24 % std::stoi(h) != 0) {
    throw kvtool::UsageError("--series-hours takes 1, 2, 3, 4, 6, 8, 12 or 24, not " + h);
  }
  return std::stoi(h);
}

// The concentration at the receptors hour by hour (or block by block), from the deck and the
// hourly file alone.
std::string seriesTable(const kvtool::ResultOptions& o, const kvtool::SeriesRequest& request) {
  const kvtool::RunDeck deck = kvtool::readRunDeck(o.paths.deck);
  const int32_t year = kvtool::runYear(deck, o.century, o.year);
  const kvtool::ConcentrationSeries hourly =
      kvtool::readHourlySeries(o.paths.hourly, o.paths.incomplete);
  kvtool::checkSameReceptors(deck, o.paths.deck, hourly.XR, hourly.YR, o.paths.hourly);
  return kvtool::receptorSeriesCsv(deck, hourly, year, request);
}

// The design-value statistics as CSV or JSON.
std::string statisticsTable(const kvtool::ResultOptions& o, bool json) {
  const kvtool::RunResults r = kvtool::loadRunResults(o.paths, o.request, o.century, o.year);
  for (const std::string& m : r.missing) {
    std::fprintf(stderr, "kestravon-stats: not in the %s: %s (they need the hourly file)\n",
                 r.basis.c_str(), m.c_str());
  }
  std::ostringstream table;
  const kvtool::TableFormat format{r.year};
  if (json) {
    kvtool::writeJson(table, r.deck, r.rows, format, r.basis);
  } else {
    kvtool::writeCsv(table, r.deck, r.rows, format);
  }
  return table.str();
}

int run(const std::vector<std::string>& args) {
  kvtool::ResultOptions o;
  bool json = false, series = false;
  kvtool::SeriesRequest seriesRequest;
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (kvtool::takeResultOption(args, i, o)) continue;
    if (arg == "--json") {
      json = true;
    } else if (arg == "--series") {
      series = true;
    } else if (arg == "--wide") {
      seriesRequest.wide = true;
    } else if (arg == "--series-hours") {
      if (i + 1 >= args.size()) {
        throw kvtool::UsageError("--series-hours needs the block length in hours");
      }
      seriesRequest.hours = seriesHours(args[++i]);
    } else if (arg == "--receptor") {
      if (i + 1 >= args.size()) throw kvtool::UsageError("--receptor needs a receptor's name");
      seriesRequest.receptors.push_back(args[++i]);
    } else if (arg == "--out") {
      if (i + 1 >= args.size()) throw kvtool::UsageError("--out needs the file to write");
      out = args[++i];
    } else {
      kvtool::unknownArgument(arg);
    }
  }
  if (o.paths.deck.empty() && o.paths.tiles.empty()) {
    throw kvtool::UsageError("the run's card deck is needed (--deck, or --tiles tiles.toml)");
  }
  const bool seriesOnly =
      seriesRequest.wide || seriesRequest.hours != 1 || !seriesRequest.receptors.empty();
  if (seriesOnly && !series) {
    throw kvtool::UsageError("--series-hours, --wide and --receptor go with --series");
  }
  if (series &&
      (json || o.paths.deck.empty() || o.paths.hourly.empty() || !o.paths.tiles.empty() ||
       !o.paths.report.empty() || !o.paths.restart.empty() || !o.paths.partial.empty() ||
       !o.paths.met.empty() || !o.paths.period.empty() || !o.request.ranks.empty() ||
       !o.request.percentiles.empty() || !o.request.thresholds.empty() || o.request.running)) {
    throw kvtool::UsageError(
        "--series takes the deck and the hourly file (--hourly), and no statistics");
  }
  kvtool::checkOutputs(kvtool::inputFiles(o), {{out, kvtool::OutputKind::kText}});
  const std::string text = series ? seriesTable(o, seriesRequest) : statisticsTable(o, json);
  if (out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    kvtool::writeTextOutput(out, text);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (kvtool::asksStandards(argc, argv)) {
    return kvtool::toolMain("kestravon-stats", kvtool::kStandardsHelp, argc, argv,
                            kvtool::standardsMain);
  }
  static const std::string usage = kvtool::withResultOptions(kUsage);
  return kvtool::toolMain("kestravon-stats", usage.c_str(), argc, argv, run);
}
