#include "common/results/StandardsReport.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "common/DesignValues.h"
#include "common/Outputs.h"
#include "common/TableText.h"
#include "common/Tool.h"
#include "common/results/Tiles.h"

namespace kvtool {

namespace {

// The significant sources, by source number, in their order of significance.
std::vector<size_t> groupSources(const RunDeck& deck) {
  std::vector<size_t> g;
  for (int32_t i : deck.IMPS) {
    if (i >= 1 && static_cast<size_t>(i) <= deck.sources.size())
      g.push_back(static_cast<size_t>(i - 1));
  }
  return g;
}

struct YearData {
  RunDeck deck;
  ConcentrationSeries hourly;
  std::vector<uint8_t> calm;
  // The significant sources' values (g/m3) by receptor, hour and source: only they of the
  // partial file are kept, so that years of a large run fit side by side.
  bool partial = false;
  std::vector<float> parts;
  int32_t year = 0;
  const float* partsOf(int32_t J, size_t groups) const {
    return parts.data() + static_cast<size_t>(J - 1) * hourly.records() * groups;
  }
};

// The significant sources' values of the partial files, by receptor, hour and source, kept as
// the files stream past.
void keepGroupParts(YearData& y, const PartialFiles& partial) {
  const std::vector<size_t> group = groupSources(y.deck);
  const size_t n = y.hourly.records();
  y.partial = true;
  y.parts.assign(static_cast<size_t>(y.hourly.NREC) * n * group.size(), 0.0f);
  partial.forEach(y.hourly, [&](size_t h, int32_t J, std::span<const float> CPART) {
    float* out = y.parts.data() + (static_cast<size_t>(J - 1) * n + h) * group.size();
    for (size_t g = 0; g < group.size(); ++g) {
      if (group[g] < CPART.size()) out[g] = CPART[group[g]];
    }
  });
}

YearData readYear(const YearRun& run) {
  YearData y;
  if (!run.tiles.empty()) {
    RunResultPaths paths;
    paths.tiles = run.tiles;
    RunResults t = loadTiledResults(paths, {}, std::nullopt, run.year);
    y.deck = std::move(t.deck);
    y.year = t.year;
    y.hourly = std::move(*t.hourly);
    y.calm = std::move(t.calm);
    if (!t.partial.empty()) keepGroupParts(y, t.partial);
    return y;
  }
  y.deck = readRunDeck(run.deck);
  y.year = run.year ? *run.year : 1900 + y.deck.IYR;
  if (run.ownDeck && y.year % 100 != y.deck.IYR) {
    throw ToolError("the year " + std::to_string(y.year) + " of " + run.hourly +
                    " does not end in the year " + std::to_string(y.deck.IYR) + " of its deck " +
                    run.deck);
  }
  y.hourly = readHourlySeries(run.hourly, run.incomplete);
  checkSameReceptors(y.deck, run.deck, y.hourly.XR, y.hourly.YR, run.hourly);
  std::optional<MetFileDays> met;
  if (!run.met.empty()) met = readMetFileDays(run.met);
  y.calm = calmHours(y.deck, y.hourly, met ? &*met : nullptr, blockRestarts(y.deck, y.hourly));
  if (!run.partial.empty()) {
    PartialFiles partial;
    partial.parts.push_back({run.partial, {}});
    partial.incomplete = run.incomplete;
    keepGroupParts(y, partial);
  }
  return y;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : ";") + x;
  return s;
}

std::string percentOf(double value, double limit) {
  return withDigits(100.0 * value / limit, 1);
}

std::string verdictOf(const DesignValueResult& d) {
  if (!d.evaluated) return "";
  if (!d.has) return "no-value";
  return d.pass() ? "pass" : "fail";
}

}  // namespace

// The run's pollutant must be of the standard's kind: IPOL 4 models particulates, any other
// value the gaseous pollutant.
void checkPollutantKind(const Standard& s, const Pollutant& p, const RunDeck& deck,
                        const std::string& path) {
  const bool particulate = deck.IPOL == 4;
  if (p.gas == !particulate) return;
  throw ToolError("the standard " + s.name + " is for " +
                  (p.gas ? "a gas (" + p.name + ")" : "a particulate (" + p.name + ")") +
                  ", but the run of " + path + " models " +
                  (particulate ? "particulates (IPOL 4)" : "the gaseous pollutant (IPOL 3)"));
}

StandardsResults judgeRuns(const StandardsRequest& request, const std::vector<YearRun>& runs) {
  if (runs.empty())
    throw ToolError("no run to judge: give the hourly file of every year (--hourly)");
  if (request.names.empty()) throw ToolError("no standard asked for (--standard NAME)");
  StandardsResults r;
  r.table = readStandards(request.table.empty() ? builtInStandardsPath() : request.table);
  for (const std::string& n : request.names) r.standards.push_back(r.table.standard(n));
  r.background = parseBackground(request.background);

  std::vector<YearData> years;
  for (const YearRun& run : runs) {
    years.push_back(readYear(run));
    const YearData& y = years.back();
    for (int32_t earlier : r.years) {
      if (earlier == y.year) {
        throw ToolError("the year " + std::to_string(y.year) +
                        " comes twice: give each year's "
                        "hourly file once, with its --year");
      }
    }
    r.years.push_back(y.year);
    if (years.size() > 1) {
      checkSameReceptors(years.front().deck, runs.front().deck, y.hourly.XR, y.hourly.YR,
                         run.hourly);
      if (y.partial && groupSources(y.deck) != groupSources(years.front().deck)) {
        throw ToolError("the significant sources of " + run.deck + " are not those of " +
                        runs.front().deck + ": the years' shares cannot be put side by side");
      }
    }
    for (const Standard& s : r.standards)
      checkPollutantKind(s, r.table.pollutantOf(s), y.deck, run.deck);
  }
  r.deck = years.front().deck;
  const std::vector<size_t> group = groupSources(r.deck);
  for (size_t i : group) r.groups.push_back(r.deck.sources[i].name);
  r.shares = true;
  for (const YearData& y : years) r.shares = r.shares && y.partial;
  if (!r.shares) r.groups.clear();

  for (size_t si = 0; si < r.standards.size(); ++si) {
    const Standard& s = r.standards[si];
    const Pollutant& p = r.table.pollutantOf(s);
    if (static_cast<int32_t>(years.size()) != s.years && s.years > 1 &&
        s.form != StandardForm::ExpectedExceedances) {
      r.notes.push_back("the standard " + s.name + " is the mean of " + std::to_string(s.years) +
                        " years; its design value here is the mean of the " +
                        std::to_string(years.size()) + " given");
    }
    // One ug/m3 in the standard's unit: the model's values scale by it.
    const double perMicrogram = convert(1.0, ConcentrationUnit::MicrogramsPerM3, s.unit, p);
    std::vector<std::vector<double>> background;
    for (const YearData& y : years) {
      background.push_back(backgroundHours(r.background, y.year, y.hourly.stamps, s, p));
    }
    const int32_t NREC = years.front().hourly.NREC;
    for (int32_t J = 1; J <= NREC; ++J) {
      std::vector<std::vector<double>> values(years.size()), parts(years.size());
      std::vector<YearHours> in;
      for (size_t yi = 0; yi < years.size(); ++yi) {
        const YearData& y = years[yi];
        const size_t n = y.hourly.records();
        values[yi].resize(n);
        for (size_t h = 0; h < n; ++h) {
          const float g = y.hourly.at(h, J);
          values[yi][h] = g >= kNotEvaluatedFloor ? std::nan("")
                                                  : static_cast<double>(g * 1.0E6f) * perMicrogram;
        }
        if (r.shares) {
          const float* c = y.partsOf(J, group.size());
          parts[yi].resize(n * group.size());
          for (size_t i = 0; i < parts[yi].size(); ++i) {
            parts[yi][i] = static_cast<double>(c[i] * 1.0E6f) * perMicrogram;
          }
        }
        YearHours yh;
        yh.year = y.year;
        yh.stamps = y.hourly.stamps;
        yh.calm = y.calm;
        yh.values = values[yi];
        yh.background = background[yi];
        yh.parts = parts[yi];
        in.push_back(yh);
      }
      r.rows.push_back({J, si, designValue(s, in, r.shares ? group.size() : 0)});
    }
  }
  return r;
}

const StandardRow* governingRow(const StandardsResults& r, size_t standard) {
  const StandardRow* best = nullptr;
  for (const StandardRow& row : r.rows) {
    if (row.standard != standard || !row.result.evaluated || !row.result.has) continue;
    if (best == nullptr || row.result.value > best->result.value) best = &row;
  }
  return best;
}

std::string sharesText(const StandardsResults& r, const StandardRow& row) {
  const DesignValueResult& d = row.result;
  if (!d.has) return "";
  const Standard& s = r.standards[row.standard];
  const int32_t digits = s.digits + 1;
  std::string out;
  auto add = [&](const std::string& name, double v) {
    const std::string pct = d.value > 0 ? " (" + percentOf(v, d.value) + "%)" : "";
    out += (out.empty() ? "" : "; ") + name + " " + withDigits(v, digits) + pct;
  };
  if (r.background.kind != Background::Kind::None) add("background", d.background);
  if (!r.shares) return out;
  for (size_t g = 0; g < r.groups.size() && g < d.parts.size(); ++g) add(r.groups[g], d.parts[g]);
  add("other sources", d.otherSources);
  return out;
}

void writeStandardsCsv(std::ostream& out, const StandardsResults& r) {
  out << "receptor,name,x,y,elevation_m,standard,pollutant,averaging,statistic,unit,limit,"
         "design_value,unrounded,percent_of_limit,verdict,years,valid_days,ranks,year_values,"
         "lowest,lowest_year,highest,highest_year,behind,shares\n";
  for (const StandardRow& row : r.rows) {
    const Standard& s = r.standards[row.standard];
    const DesignValueResult& d = row.result;
    const DeckReceptor& rec = r.deck.receptors[static_cast<size_t>(row.J - 1)];
    out << row.J << ',' << csvField(rec.name) << ',' << shortest(rec.x) << ',' << shortest(rec.y)
        << ',' << shortest(rec.elevation) << ',' << s.name << ',' << s.pollutant << ','
        << s.averagingText() << ',' << csvField(s.describe()) << ',' << unitName(s.unit) << ','
        << withDigits(s.limit, s.digits) << ',';
    if (d.evaluated && d.has) {
      out << withDigits(d.value, s.digits) << ',' << shortest(d.value) << ','
          << percentOf(d.value, s.limit);
    } else {
      out << ",,";
    }
    out << ',' << verdictOf(d) << ',';
    std::vector<std::string> years, days, ranks, values, behind;
    for (const YearValue& y : d.years) {
      years.push_back(std::to_string(y.year));
      days.push_back(std::to_string(y.validDays));
      if (!d.pooled) {
        if (y.rank > 0) ranks.push_back(std::to_string(y.rank));
        values.push_back(y.has ? withDigits(y.value, s.digits) : "");
        if (y.has && s.hours != 0) behind.push_back(isoEnding(y.year, y.last.JDAY, y.last.IHR));
      }
    }
    if (d.pooled && d.has) {
      ranks.push_back(std::to_string(d.pooledValue.rank));
      behind.push_back(
          isoEnding(d.pooledValue.year, d.pooledValue.last.JDAY, d.pooledValue.last.IHR));
    } else if (d.pooled) {
      ranks.push_back(std::to_string(d.pooledValue.rank));
    }
    out << joined(years) << ',' << joined(days) << ',' << joined(ranks) << ',' << joined(values)
        << ',';
    if (d.has && !d.pooled) {
      const YearValue& lo = d.years[d.lowest];
      const YearValue& hi = d.years[d.highest];
      out << withDigits(lo.value, s.digits) << ',' << lo.year << ','
          << withDigits(hi.value, s.digits) << ',' << hi.year;
    } else {
      out << ",,,";
    }
    out << ',' << joined(behind) << ',' << csvField(sharesText(r, row)) << '\n';
  }
}

std::vector<std::string> verdictLines(const StandardsResults& r) {
  std::vector<std::string> lines;
  std::string years = std::to_string(r.years.front());
  if (r.years.size() > 1) years += " to " + std::to_string(r.years.back());
  for (size_t si = 0; si < r.standards.size(); ++si) {
    const Standard& s = r.standards[si];
    const std::string unit = unitName(s.unit);
    const StandardRow* g = governingRow(r, si);
    if (g == nullptr) {
      lines.push_back(s.name + ": no receptor has a value, " + years +
                      " (a year holds fewer values than the rank " + s.describe() +
                      " asks, or the model evaluated no receptor)");
      continue;
    }
    const DeckReceptor& rec = r.deck.receptors[static_cast<size_t>(g->J - 1)];
    const double v = g->result.value;
    lines.push_back(s.name + ": " + (g->result.pass() ? "pass" : "FAIL") + " at receptor " +
                    std::to_string(g->J) + " (" + rec.name + "): " + withDigits(v, s.digits) + " " +
                    unit + " against the limit " + withDigits(s.limit, s.digits) + " " + unit +
                    ", margin " + withDigits(s.limit - v, s.digits) + " " + unit + " (" +
                    percentOf(v, s.limit) + "% of the limit), " + years);
  }
  return lines;
}

const char* const kStandardsHelp =
    "usage: kestravon-stats --standard NAME [--standard NAME ...] [--standards FILE]\n"
    "                       [--background none|VALUE[UNIT]|FILE]\n"
    "                       (--deck DECK --hourly FILE [--met FILE] [--partial FILE]\n"
    "                        [--year YYYY])... [--incomplete] [--out FILE]\n"
    "       kestravon-stats --standards [FILE]\n"
    "\n"
    "  --standard NAME    judge the run by the standard NAME of the table (repeatable)\n"
    "  --standards FILE   the table of standards (default: kestravon-standards.toml beside the\n"
    "                     program); alone, print the table with the source of every value\n"
    "  --background B     added hour by hour before any averaging: none (the default), a\n"
    "                     constant in the standard's unit or with ppb, ppm or ug/m3 (12ppb), or\n"
    "                     a CSV file: season,hour,UNIT (4 x 24 rows) or date,hour,UNIT (hourly)\n"
    "  --hourly FILE      one hourly file per year, each with its own --year (and --met,\n"
    "                     --partial and --deck when given more than once), in the same order\n"
    "\n"
    "The table has one row per receptor and standard: the design value in the standard's unit\n"
    "(with its digits, and unrounded), the percentage of the limit, pass or fail, the years, the\n"
    "valid days and the rank of each year, each year's value, the spread, when the values ended\n"
    "and, with --partial, the sources' shares. One verdict line per standard goes to standard\n"
    "error.\n";

bool asksStandards(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--standard" || a == "--standards") return true;
  }
  return false;
}

namespace {

struct StandardsCommand {
  StandardsRequest request;
  std::vector<std::string> decks, hourly, mets, partials, tiles;
  std::vector<int32_t> years;
  bool incomplete = false, printTable = false;
  std::string out;
};

StandardsCommand parseStandardsCommand(const std::vector<std::string>& args) {
  StandardsCommand c;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto operand = [&](const char* what) {
      if (i + 1 >= args.size()) throw UsageError(a + " needs " + what);
      return args[++i];
    };
    if (a == "--standard") {
      c.request.names.push_back(operand("the name of a standard"));
    } else if (a == "--standards") {
      c.printTable = true;
      if (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0) c.request.table = args[++i];
    } else if (a == "--background") {
      c.request.background = operand("none, a value or a file");
    } else if (a == "--deck") {
      c.decks.push_back(operand("the card deck"));
    } else if (a == "--hourly") {
      c.hourly.push_back(operand("the hourly concentration file"));
    } else if (a == "--tiles") {
      c.tiles.push_back(operand("the manifest of a run in tiles (tiles.toml)"));
    } else if (a == "--met") {
      c.mets.push_back(operand("the meteorology file"));
    } else if (a == "--partial") {
      c.partials.push_back(operand("the partial-concentration file"));
    } else if (a == "--year") {
      const std::string y = operand("a year");
      char* end = nullptr;
      const long v = std::strtol(y.c_str(), &end, 10);
      if (y.empty() || *end != '\0' || v < 1 || v > 9999) {
        throw UsageError("the year must be a whole number from 1 to 9999, not " + y);
      }
      c.years.push_back(static_cast<int32_t>(v));
    } else if (a == "--incomplete") {
      c.incomplete = true;
    } else if (a == "--out") {
      c.out = operand("the file to write");
    } else {
      if (a.size() > 1 && a[0] == '-')
        throw UsageError("unknown option " + a + " (with --standard)");
      throw UsageError("unexpected argument " + a + " (with --standard)");
    }
  }
  if (!c.request.names.empty()) c.printTable = false;
  return c;
}

// Pairs the files given per year: one of a kind for all years (the deck), or one per year.
std::string perYear(const std::vector<std::string>& v, size_t i, size_t n, const char* option,
                    bool shared) {
  if (v.empty()) return "";
  if (v.size() == n) return v[i];
  if (v.size() == 1 && shared) return v[0];
  throw UsageError(std::string(option) + " is given " + std::to_string(v.size()) + " times for " +
                   std::to_string(n) + " hourly files: once per hourly file" +
                   (shared ? ", or once for all" : ""));
}

}  // namespace

int standardsMain(const std::vector<std::string>& args) {
  const StandardsCommand c = parseStandardsCommand(args);
  std::vector<std::string> inputs = {c.request.table};
  for (const auto* files : {&c.decks, &c.hourly, &c.mets, &c.partials}) {
    inputs.insert(inputs.end(), files->begin(), files->end());
  }
  checkOutputs(inputs, {{c.out, OutputKind::kText}});
  if (c.printTable) {
    const std::string text = standardsText(
        readStandards(c.request.table.empty() ? builtInStandardsPath() : c.request.table));
    if (c.out.empty()) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    writeTextOutput(c.out, text);
    return 0;
  }
  if (!c.tiles.empty() && (!c.hourly.empty() || !c.decks.empty() || !c.mets.empty() ||
                           !c.partials.empty() || c.incomplete)) {
    throw UsageError("--tiles takes the place of the run's deck and files: give it alone");
  }
  const size_t n = c.tiles.empty() ? c.hourly.size() : c.tiles.size();
  if (n == 0) throw UsageError("the hourly file of every year is needed (--hourly)");
  if (c.decks.empty() && c.tiles.empty()) {
    throw UsageError("the run's card deck is needed (--deck)");
  }
  if (n > 1 && c.years.size() != n) {
    throw UsageError("with " + std::to_string(n) + " hourly files give each its --year, in order");
  }
  if (c.years.size() > n) throw UsageError("more --year than hourly files");
  std::vector<YearRun> runs;
  for (size_t i = 0; i < n; ++i) {
    YearRun run;
    if (!c.tiles.empty()) {
      run.tiles = run.deck = run.hourly = c.tiles[i];
      if (!c.years.empty()) run.year = c.years[i];
      runs.push_back(run);
      continue;
    }
    run.deck = perYear(c.decks, i, n, "--deck", true);
    run.ownDeck = c.decks.size() == n;
    run.hourly = c.hourly[i];
    run.met = perYear(c.mets, i, n, "--met", false);
    run.partial = perYear(c.partials, i, n, "--partial", false);
    if (!c.years.empty()) run.year = c.years[i];
    run.incomplete = c.incomplete;
    runs.push_back(run);
  }
  const StandardsResults r = judgeRuns(c.request, runs);
  for (const std::string& note : r.notes)
    std::fprintf(stderr, "kestravon-stats: note: %s\n", note.c_str());
  std::ostringstream table;
  writeStandardsCsv(table, r);
  const std::string text = table.str();
  if (c.out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    writeTextOutput(c.out, text);
  }
  for (const std::string& line : verdictLines(r)) {
    std::fprintf(stderr, "kestravon-stats: %s\n", line.c_str());
  }
  return 0;
}

}  // namespace kvtool
