// kestravon-stats: the design-value statistics of a finished run as one tidy CSV table (or JSON):
// one row per receptor, statistic and averaging time.
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Outputs.h"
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

int run(const std::vector<std::string>& args) {
  kvtool::ResultOptions o;
  bool json = false;
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (kvtool::takeResultOption(args, i, o)) continue;
    if (arg == "--json") {
      json = true;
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
  kvtool::checkOutputs(kvtool::inputFiles(o), {{out, kvtool::OutputKind::kText}});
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
  const std::string text = table.str();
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
