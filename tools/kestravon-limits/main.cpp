// kestravon-limits: the largest emission rates that meet an air-quality standard, from one run
// per source group (the unit runs) superposed, and what-if design values without the model.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/DesignValues.h"
#include "common/ModelRuns.h"
#include "common/Outputs.h"
#include "common/TableText.h"
#include "common/Tool.h"
#include "common/results/LimitSearch.h"
#include "common/results/StandardsReport.h"
#include "common/results/Superposition.h"

namespace {

using kvtool::ToolError;
using kvtool::UsageError;

const char* const kUsage =
    "usage: kestravon-limits prepare --dir DIR (--deck DECK [--met FILE] [--emissions FILE]\n"
    "                                [--year YYYY])... [--group NAME=N,N...]...\n"
    "       kestravon-limits run --dir DIR [--jobs N]\n"
    "       kestravon-limits superpose --dir DIR --standard NAME [--standards FILE]\n"
    "                                [--background B] [--rates FILE] [--hourly-dir OUT]\n"
    "                                [--out FILE]\n"
    "       kestravon-limits solve --dir DIR --standard NAME [--standards FILE] [--background B]\n"
    "                                [--rates FILE] [--free GROUP]... [--rate GROUP | --total\n"
    "                                [--weight GROUP=W]...] [--tolerance T] [--check]\n"
    "                                [--jobs N] [--json] [--out FILE]\n"
    "       kestravon-limits --help | --version\n"
    "\n"
    "prepare    writes DIR: the base run of every year (the deck as given) and one run per\n"
    "           source group with every other source's rate 0 (with hourly emissions, option 6,\n"
    "           the other sources' columns of the emission file 0), limits.toml and runs.txt (one\n"
    "           command line per run, for a cluster's scheduler). A source of no --group is a\n"
    "           group of its own. The deck must write the hourly file (option 22).\n"
    "run        runs them side by side, N at a time (default: the processors it may use); a stop\n"
    "           (SIGINT, SIGTERM, SIGHUP) is passed on to the runs going, which it waits for\n"
    "superpose  the design value of every receptor at the rates of --rates (TOML: [rates]\n"
    "           \"GROUP\" = g/s; CSV: group,rate; left out: the deck's rates), without the model;\n"
    "           the table of kestravon-stats --standard; --hourly-dir OUT writes the superposed\n"
    "           hourly files, OUT/hourly-YEAR.bin, laid out as the model's hourly file\n"
    "solve      the largest rates within the standard, to the relative tolerance T (1e-4):\n"
    "             (default)      the largest common factor on the free groups' rates (--free,\n"
    "                            by default all)\n"
    "             --rate GROUP   the largest rate of GROUP, the others at their rates\n"
    "             --total        the largest total of the --free groups in the ratio of their\n"
    "                            --weight (default: their rates)\n"
    "           --check runs the model at the rates found and 0.1 % above them (DIR/check, with\n"
    "           their reports and check.txt, which --out FILE.csv also gets as FILE.check.txt);\n"
    "           the exit status is 1 when the check fails.\n"
    "\n"
    "  --background B   none (default), a constant (12.5, 5ppb, 13ug/m3) or a CSV file, as for\n"
    "                   kestravon-stats --standard\n"
    "  --out FILE       the table (whole or not at all) instead of standard output\n"
    "\n"
    "The table has one row per group: its sources, whether it was free, the current and the\n"
    "permitted rate (g/s; with hourly emissions the factor applies to the file's rates and the\n"
    "card rates alike), the reduction in percent, the problem and its status (found,\n"
    "unbounded, background-exceeds, held-groups-exceed), the standard, the design value at the\n"
    "answer, the governing receptor and the hours behind it, the check's design values and\n"
    "the group's part of the design value.\n"
    "One line with the answer goes to standard error.\n";

struct Options {
  std::string dir, standard, table, background = "none", rates, out, hourlyDir;
  std::vector<kvtool::LimitYear> years;
  std::vector<std::string> groups, free;
  std::vector<std::pair<std::string, double>> weights;
  std::string rateOf;
  bool total = false, check = false, json = false;
  double tolerance = 1e-4;
  int jobs = 0;
};

double numberOf(const std::string& text, const std::string& what) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(v)) {
    throw UsageError(what + " must be a number, not " + text);
  }
  return v;
}

Options parse(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto operand = [&](const char* what) {
      if (i + 1 >= args.size()) throw UsageError(a + " needs " + what);
      return args[++i];
    };
    auto lastYear = [&]() -> kvtool::LimitYear& {
      if (o.years.empty()) throw UsageError(a + " goes after the --deck of its year");
      return o.years.back();
    };
    if (a == "--dir") {
      o.dir = operand("the folder of the unit runs");
    } else if (a == "--deck") {
      o.years.push_back({});
      o.years.back().deck = operand("the card deck");
    } else if (a == "--met") {
      lastYear().met = operand("the meteorology file");
    } else if (a == "--emissions") {
      lastYear().emissions = operand("the hourly emission file");
    } else if (a == "--year") {
      const double y = numberOf(operand("a year"), "the year");
      if (y < 1 || y > 9999 || y != static_cast<int>(y)) {
        throw UsageError("the year must be a whole number from 1 to 9999");
      }
      lastYear().year = static_cast<int32_t>(y);
    } else if (a == "--group") {
      o.groups.push_back(operand("NAME=SOURCES"));
    } else if (a == "--jobs") {
      const double j = numberOf(operand("a number of runs"), "--jobs");
      if (j < 1 || j != static_cast<int>(j))
        throw UsageError("--jobs is a whole number, 1 or more");
      o.jobs = static_cast<int>(j);
    } else if (a == "--standard") {
      o.standard = operand("the name of a standard");
    } else if (a == "--standards") {
      o.table = operand("the table of standards");
    } else if (a == "--background") {
      o.background = operand("none, a value or a file");
    } else if (a == "--hourly-dir") {
      o.hourlyDir = operand("the folder of the superposed hourly files");
    } else if (a == "--rates") {
      o.rates = operand("the scenario's rates (TOML or CSV)");
    } else if (a == "--free") {
      o.free.push_back(operand("a group"));
    } else if (a == "--rate") {
      o.rateOf = operand("a group");
    } else if (a == "--total") {
      o.total = true;
    } else if (a == "--weight") {
      const std::string w = operand("GROUP=WEIGHT");
      const size_t eq = w.rfind('=');
      if (eq == std::string::npos || eq == 0)
        throw UsageError("a weight is GROUP=WEIGHT, not " + w);
      const double v = numberOf(w.substr(eq + 1), "the weight of " + w.substr(0, eq));
      if (!(v > 0)) throw UsageError("a weight is above 0: " + w);
      o.weights.emplace_back(w.substr(0, eq), v);
    } else if (a == "--tolerance") {
      o.tolerance = numberOf(operand("a relative tolerance"), "the tolerance");
    } else if (a == "--check") {
      o.check = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--out") {
      o.out = operand("the file to write");
    } else {
      throw UsageError("unknown argument " + a);
    }
  }
  if (o.dir.empty()) throw UsageError("the folder of the unit runs is needed (--dir)");
  if (o.jobs == 0) o.jobs = kvtool::usableProcessors();
  return o;
}

void emit(const Options& o, const std::string& text) {
  if (o.out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0) throw ToolError("cannot write standard output");
  } else {
    kvtool::writeTextOutput(o.out, text);
  }
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The runs must model the standard's kind of pollutant; a standard over more years than the
// unit runs hold is judged on the years given.
void checkStandard(const kvtool::Standard& s, const kvtool::StandardsTable& t,
                   const kvtool::Contributions& c) {
  for (const kvtool::Contributions::Year& y : c.years) {
    kvtool::checkPollutantKind(s, t.pollutantOf(s), y.deck,
                               "the unit runs of " + std::to_string(y.year));
  }
  if (s.years > 1 && static_cast<size_t>(s.years) != c.years.size() &&
      s.form != kvtool::StandardForm::ExpectedExceedances) {
    std::fprintf(stderr,
                 "kestravon-limits: note: the standard %s is the mean of %d years; its design "
                 "value here is the mean of the %zu given\n",
                 s.name.c_str(), s.years, c.years.size());
  }
}

int superpose(const Options& o, const kvtool::UnitRunSet& set, const kvtool::Contributions& c,
              const kvtool::StandardsTable& t) {
  const kvtool::Standard& s = t.standard(o.standard);
  checkStandard(s, t, c);
  kvtool::StandardsResults r;
  r.table = t;
  r.standards = {s};
  r.deck = c.years.front().deck;
  for (const auto& y : c.years) r.years.push_back(y.year);
  r.background = kvtool::parseBackground(o.background);
  const kvtool::SuperposedStandard sup(c, s, t.pollutantOf(s), r.background);
  const std::vector<double> rates =
      o.rates.empty() ? kvtool::referenceRates(c) : kvtool::readScenario(o.rates, c);
  if (!o.hourlyDir.empty()) {
    std::filesystem::create_directories(o.hourlyDir);
    for (size_t y = 0; y < c.years.size(); ++y) {
      const std::string file = o.hourlyDir + "/hourly-" + std::to_string(c.years[y].year) + ".bin";
      kvtool::writeSuperposedHourly(set, c, y, rates, file);
    }
  }
  const std::vector<kvtool::DesignValueResult> v = sup.designValues(rates);
  for (size_t j = 0; j < v.size(); ++j) r.rows.push_back({static_cast<int32_t>(j + 1), 0, v[j]});
  std::ostringstream table;
  kvtool::writeStandardsCsv(table, r);
  emit(o, table.str());
  for (const std::string& line : kvtool::verdictLines(r))
    std::fprintf(stderr, "kestravon-limits: %s\n", line.c_str());
  return 0;
}

int solve(const Options& o, const kvtool::UnitRunSet& set, const kvtool::Contributions& c,
          const kvtool::StandardsTable& t) {
  const kvtool::Standard& s = t.standard(o.standard);
  checkStandard(s, t, c);
  const kvtool::SuperposedStandard sup(c, s, t.pollutantOf(s),
                                       kvtool::parseBackground(o.background));
  const std::vector<double> current =
      o.rates.empty() ? kvtool::referenceRates(c) : kvtool::readScenario(o.rates, c);
  kvtool::LimitProblem p;
  p.tolerance = o.tolerance;
  p.kind = o.total ? kvtool::LimitKind::Total
                   : (o.rateOf.empty() ? kvtool::LimitKind::Factor : kvtool::LimitKind::Rate);
  if (!o.rateOf.empty() && (o.total || !o.free.empty())) {
    throw UsageError("--rate GROUP frees that group alone: no --free or --total with it");
  }
  if (!o.rateOf.empty()) p.free = {set.groupNamed(o.rateOf)};
  for (const std::string& g : o.free) p.free.push_back(set.groupNamed(g));
  if (p.kind == kvtool::LimitKind::Total && p.free.empty()) {
    for (size_t g = 0; g < c.groups.size(); ++g) p.free.push_back(g);
  }
  if (!o.weights.empty()) {
    if (!o.total) throw UsageError("--weight goes with --total");
    p.weights.assign(p.free.size(), 0.0);
    for (const auto& [name, w] : o.weights) {
      const size_t g = set.groupNamed(name);
      bool placed = false;
      for (size_t k = 0; k < p.free.size(); ++k) {
        if (p.free[k] == g) p.weights[k] = w, placed = true;
      }
      if (!placed) throw UsageError("the group " + name + " has a weight but is not free");
    }
    for (double w : p.weights) {
      if (!(w > 0)) throw UsageError("every free group needs its --weight when one has one");
    }
  }
  const auto start = std::chrono::steady_clock::now();
  kvtool::LimitTable table;
  table.contributions = &c;
  table.standard = &s;
  table.background = o.background;
  table.answer = kvtool::solveLimit(sup, current, p);
  std::fprintf(stderr, "kestravon-limits: solved in %.2f s (%d evaluations of every receptor)\n",
               seconds(start), table.answer.evaluations);
  if (o.check && table.answer.status == kvtool::LimitAnswer::Status::Found) {
    table.check =
        kvtool::checkByModel(set, c, table.answer, o.table, o.standard, o.background, o.jobs);
  }
  std::ostringstream out;
  if (o.json) {
    kvtool::writeLimitJson(out, table);
  } else {
    kvtool::writeLimitCsv(out, table);
  }
  emit(o, out.str());
  if (table.check && !o.out.empty()) {
    // The check's summary beside the answer: permitted.csv, permitted.check.txt.
    const std::string beside =
        std::filesystem::path(o.out).replace_extension(".check.txt").string();
    kvtool::writeTextOutput(beside, kvtool::readAll(table.check->folder + "/check.txt"));
  }
  std::fprintf(stderr, "kestravon-limits: %s\n", kvtool::limitLine(table).c_str());
  if (table.check) {
    std::fprintf(stderr, "kestravon-limits: check by the model (%s/check.txt): %s %s, %s %s\n",
                 table.check->folder.c_str(), kvtool::shortest(table.check->answerValue).c_str(),
                 table.check->within ? "within the limit" : "ABOVE THE LIMIT",
                 kvtool::shortest(table.check->aboveValue).c_str(),
                 table.check->exceeds ? "above it at 0.1 % more" : "NOT above it at 0.1 % more");
    if (!table.check->within || !table.check->exceeds) return 1;
  }
  return 0;
}

int body(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("a command is needed: prepare, run, superpose or solve");
  const std::string& command = args.front();
  if (command != "prepare" && command != "run" && command != "superpose" && command != "solve") {
    if (command.size() > 1 && command[0] == '-') kvtool::unknownArgument(command);
    throw UsageError("unknown command " + command);
  }
  const Options o = parse(args);
  if (command == "prepare") {
    kvtool::PrepareRequest r;
    r.years = o.years;
    r.groups = o.groups;
    r.dir = o.dir;
    const kvtool::UnitRunSet set = kvtool::prepareUnitRuns(r);
    std::fprintf(stderr, "kestravon-limits: %zu groups, %zu years: %zu runs in %s (runs.txt)\n",
                 set.groups.size(), set.years.size(), set.years.size() * (set.groups.size() + 1),
                 set.dir.c_str());
    return 0;
  }
  const kvtool::UnitRunSet set = kvtool::readUnitRunSet(o.dir);
  if (command == "run") {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<kvtool::ModelRunSpec> runs = kvtool::unitRuns(set);
    if (const int stop = kvtool::runSideBySide(runs, o.jobs)) {
      // The runs that were going have ended; the status is that of a program the signal stopped.
      std::fprintf(
          stderr, "kestravon-limits: stopped by signal %d; the unit runs are not all done\n", stop);
      return 128 + stop;
    }
    std::fprintf(stderr, "kestravon-limits: %zu runs, %d at a time, in %.2f s\n", runs.size(),
                 o.jobs, seconds(start));
    return 0;
  }
  if (o.standard.empty()) throw UsageError("the standard is needed (--standard NAME)");
  const kvtool::StandardsTable table =
      kvtool::readStandards(o.table.empty() ? kvtool::builtInStandardsPath() : o.table);
  const kvtool::Contributions c = kvtool::loadContributions(set);
  if (command == "superpose") return superpose(o, set, c, table);
  return solve(o, set, c, table);
}

}  // namespace

int main(int argc, char** argv) {
  return kvtool::toolMain("kestravon-limits", kUsage, argc, argv, body);
}
