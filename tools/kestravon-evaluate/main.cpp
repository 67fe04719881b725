// kestravon-evaluate: how close a run's predictions come to measured concentrations, as the
// statistics of model evaluation in a CSV table and one HTML page with quantile-quantile plots.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Evaluation.h"
#include "Page.h"
#include "Series.h"
#include "common/Outputs.h"
#include "common/TableText.h"
#include "common/Tool.h"

namespace {

using kvtool::UsageError;

const char* const kUsage =
    "usage: kestravon-evaluate --observed FILE --predicted [NAME=]FILE [--predicted ...]\n"
    "                          [--observed-unit UNIT] [--predicted-unit UNIT] [--molar-mass G]\n"
    "                          [--rhc-n N] [--top N] [--draws N] [--seed S] [--title TEXT]\n"
    "                          [--csv FILE] [--qq-csv FILE] [--html FILE]\n"
    "       kestravon-evaluate --help | --version\n"
    "\n"
    "Compares measured concentrations with one or more predicted series (for example two model\n"
    "configurations side by side) in blocks of 1, 3 and 24 hours.\n"
    "\n"
    "Each table is CSV with a header: date,hour and one column per monitor, or date,hour,\n"
    "receptor,value (kestravon-stats --series writes both). Dates are YYYY-MM-DD, hours 1 to 24\n"
    "ending at the hour; an empty cell is a missing hour. Monitors are matched by name; the\n"
    "days compared are those that every table covers.\n"
    "\n"
    "  --observed FILE       the measured series\n"
    "  --predicted NAME=FILE a predicted series, named NAME in the results (default: the file's\n"
    "                        name without its extension); repeat for several\n"
    "  --observed-unit UNIT, --predicted-unit UNIT\n"
    "                        ug/m3 (default) or ppb; ppb is converted with the molar mass at\n"
    "                        25 degrees C and 1013.25 hPa (24.45 litres a mole)\n"
    "  --molar-mass G        of the pollutant, g/mol (default 64.066, sulfur dioxide)\n"
    "  --rhc-n N             values of the robust highest concentration (default 26)\n"
    "  --top N               pairs of the quantile-quantile comparison (default 25)\n"
    "  --draws N             bootstrap samples of whole days (default 1000)\n"
    "  --seed S              of the bootstrap (default 20250): the same seed, the same intervals\n"
    "  --title TEXT          the page's heading\n"
    "  --csv FILE            the statistics (default: standard output)\n"
    "  --qq-csv FILE         the quantile-quantile pairs\n"
    "  --html FILE           the page: tables and log-log quantile-quantile plots\n"
    "\n"
    "A block counts when at least 75 % of its hours are present; its value is their mean.\n"
    "Statistics, per model, averaging time and monitor and for the network of all monitors:\n"
    "the counts of valid hours and blocks; unpaired in time, the two highest values, the robust\n"
    "highest concentration RHC = C(n) + (mean of the n - 1 highest - C(n)) x ln((3n - 1)/2) and\n"
    "the ratio predicted / observed of RHC; paired in time and place, the fractional bias of the\n"
    "mean and of the standard deviation, the normalised mean square error, the fraction within a\n"
    "factor of two and the correlation. Ratios and paired figures carry a 95 % interval from\n"
    "resampling whole days.\n"
    "\n"
    "CSV columns: model, averaging_hours, monitor, statistic, value, low, high, count (the\n"
    "values behind the figure). Q-Q columns: model, averaging_hours, monitor, rank, observed,\n"
    "predicted. Concentrations in ug/m3.\n"
    "\n"
    "Exit status: 0 when everything was written; 1 for a table that cannot be read (the line and\n"
    "column named); 2 for a wrong command line.\n";

double unitFactor(const std::string& unit, double molarMass) {
  if (unit == "ug/m3") return 1.0;
  if (unit == "ppb") return kveval::microgramsPerPpb(molarMass);
  throw UsageError("a unit is ug/m3 or ppb, not " + unit);
}

long wholeNumber(const std::string& option, const std::string& text, long low, long high) {
  try {
    return kvtool::parseInt(text, static_cast<int32_t>(low), static_cast<int32_t>(high), "");
  } catch (const kvtool::ToolError&) {
    throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not " + text);
  }
}

std::string tableName(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

// The statistics on standard output when no file is named for them.
void write(const std::string& path, const std::string& text) {
  if (path.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    kvtool::writeTextOutput(path, text);
  }
}

int run(const std::vector<std::string>& args) {
  std::string observed, observedUnit = "ug/m3", predictedUnit = "ug/m3", title, csv, qq, html;
  std::vector<std::pair<std::string, std::string>> predicted;  // name, file
  double molarMass = 64.066;
  kveval::Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto operand = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--observed") {
      observed = operand();
    } else if (a == "--predicted") {
      const std::string& v = operand();
      const size_t eq = v.find('=');
      if (eq == 0) throw UsageError("--predicted NAME=FILE needs a name before '='");
      predicted.emplace_back(
          eq == std::string::npos ? std::filesystem::path(v).stem().string() : v.substr(0, eq),
          eq == std::string::npos ? v : v.substr(eq + 1));
    } else if (a == "--observed-unit") {
      observedUnit = operand();
    } else if (a == "--predicted-unit") {
      predictedUnit = operand();
    } else if (a == "--molar-mass") {
      const std::string& v = operand();
      try {
        molarMass = kvtool::parseReal<double>(v, "");
      } catch (const kvtool::ToolError&) {
        throw UsageError("--molar-mass takes a number of g/mol, not " + v);
      }
      if (!(molarMass > 0)) throw UsageError("--molar-mass must be above 0");
    } else if (a == "--rhc-n") {
      o.rhcValues = static_cast<int>(wholeNumber(a, operand(), 1, 100000));
    } else if (a == "--top") {
      o.qqPairs = static_cast<size_t>(wholeNumber(a, operand(), 1, 100000));
    } else if (a == "--draws") {
      o.draws = static_cast<size_t>(wholeNumber(a, operand(), 0, 100000));
    } else if (a == "--seed") {
      o.seed = static_cast<uint64_t>(wholeNumber(a, operand(), 0, 2147483647));
    } else if (a == "--title") {
      title = operand();
    } else if (a == "--csv") {
      csv = operand();
    } else if (a == "--qq-csv") {
      qq = operand();
    } else if (a == "--html") {
      html = operand();
    } else {
      kvtool::unknownArgument(a);
    }
  }
  if (observed.empty()) throw UsageError("the measured series is needed (--observed)");
  if (predicted.empty()) throw UsageError("at least one predicted series is needed (--predicted)");
  for (size_t a = 0; a < predicted.size(); ++a) {
    for (size_t b = 0; b < a; ++b) {
      if (predicted[a].first == predicted[b].first) {
        throw UsageError("two predicted series are named " + predicted[a].first);
      }
    }
  }
  std::vector<std::string> inputs{observed};
  for (const auto& p : predicted) inputs.push_back(p.second);
  kvtool::checkOutputs(inputs, {{csv, kvtool::OutputKind::kText},
                                {qq, kvtool::OutputKind::kText},
                                {html, kvtool::OutputKind::kText}});
  const double fo = unitFactor(observedUnit, molarMass), fp = unitFactor(predictedUnit, molarMass);
  const kveval::HourlySeries obs =
      kveval::parseSeries(kvtool::readAll(observed), tableName(observed), fo);
  std::vector<std::pair<std::string, kveval::HourlySeries>> pred;
  for (const auto& [name, file] : predicted) {
    pred.emplace_back(name, kveval::parseSeries(kvtool::readAll(file), tableName(file), fp));
  }
  const kveval::Evaluation e = kveval::evaluate(obs, pred, o);
  const std::string statistics = kveval::statisticsCsv(e);
  // Every file is formed before the first is written.
  const std::string pairs = qq.empty() ? std::string() : kveval::quantilesCsv(e);
  const std::string page =
      html.empty()
          ? std::string()
          : kveval::evaluationPage(e, {title.empty() ? "How close to measurements" : title,
                                       std::filesystem::path(observed).filename().string()});
  write(csv, statistics);
  if (!qq.empty()) write(qq, pairs);
  if (!html.empty()) write(html, page);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return kvtool::toolMain("kestravon-evaluate", kUsage, argc, argv, run);
}
