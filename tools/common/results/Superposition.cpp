#include "common/results/Superposition.h"

#include <toml++/toml.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/DesignValues.h"
#include "common/ModelRuns.h"
#include "common/Outputs.h"
#include "common/RecordReader.h"
#include "common/TableText.h"
#include "common/Tool.h"
#include "input/CardLayouts.h"
#include "records/ConcentrationRecords.h"
#include "records/EmissionRecord.h"
#include "records/Units.h"
#include "run/Capacities.h"

namespace kvtool {

namespace fs = std::filesystem;

namespace {

std::string twoDigits(size_t n) {
  char b[16];
  std::snprintf(b, sizeof b, "%02zu", n);
  return b;
}

std::vector<int32_t> sourceList(const std::string& text, const std::string& group, size_t NPT) {
  std::vector<int32_t> v;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const long n = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || n < 1 || static_cast<size_t>(n) > NPT) {
      throw UsageError("the group " + group + " names the source '" + item +
                       "': give source numbers 1 to " + std::to_string(NPT) +
                       " separated by commas");
    }
    if (std::find(v.begin(), v.end(), n) != v.end()) {
      throw UsageError("the group " + group + " names source " + item + " twice");
    }
    v.push_back(static_cast<int32_t>(n));
  }
  if (v.empty()) throw UsageError("the group " + group + " names no source");
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<LimitGroup> groupsOf(const std::vector<std::string>& specs, const RunDeck& deck) {
  const size_t NPT = deck.sources.size();
  std::vector<int32_t> owner(NPT, -1);
  std::vector<LimitGroup> named;
  for (const std::string& spec : specs) {
    const size_t eq = spec.find('=');
    if (eq == std::string::npos || eq == 0) {
      throw UsageError("a group is NAME=SOURCES (\"STACKS=1,2\"), not " + spec);
    }
    LimitGroup g;
    g.name = spec.substr(0, eq);
    g.sources = sourceList(spec.substr(eq + 1), g.name, NPT);
    for (int32_t i : g.sources) {
      int32_t& o = owner[static_cast<size_t>(i - 1)];
      if (o >= 0) {
        throw UsageError("source " + std::to_string(i) + " is in the groups " +
                         named[static_cast<size_t>(o)].name + " and " + g.name);
      }
      o = static_cast<int32_t>(named.size());
    }
    named.push_back(g);
  }
  // Groups in the order of their first sources; a source of no group is a group of its own.
  std::vector<LimitGroup> groups;
  std::vector<bool> placed(named.size(), false);
  for (size_t i = 0; i < NPT; ++i) {
    const int32_t o = owner[i];
    if (o < 0) {
      LimitGroup g;
      g.name = deck.sources[i].name;
      g.sources = {static_cast<int32_t>(i + 1)};
      groups.push_back(g);
    } else if (!placed[static_cast<size_t>(o)]) {
      placed[static_cast<size_t>(o)] = true;
      groups.push_back(named[static_cast<size_t>(o)]);
    }
  }
  // Names must tell the groups apart: a repeated card name takes its source number.
  for (LimitGroup& g : groups) {
    int same = 0;
    for (const LimitGroup& h : groups) same += h.name == g.name ? 1 : 0;
    if (same > 1 && g.sources.size() == 1) g.name += " #" + std::to_string(g.sources.front());
  }
  for (LimitGroup& g : groups) {
    g.rate = 0;
    for (int32_t i : g.sources) g.rate += deck.sources[static_cast<size_t>(i - 1)].Q;
    if (!(g.rate > 0)) {
      throw ToolError("the group " + g.name +
                      " emits nothing on its cards: a group needs a rate to scale");
    }
  }
  return groups;
}

// Lines of a deck, each without its newline.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The index of the first source card: the NPT cards before the first ENDP card after the titles.
size_t firstSourceLine(const std::vector<std::string>& lines, size_t NPT, const std::string& path) {
  for (size_t i = 3; i < lines.size(); ++i) {
    if (lines[i].rfind("ENDP", 0) == 0) {
      if (i < 3 + NPT) break;
      return i - NPT;
    }
  }
  throw ToolError(path + ": no ENDP card after the source cards");
}

void writeText(const fs::path& p, const std::string& text) {
  writeTextOutput(p.string(), text);
}

std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

std::string UnitRunSet::baseDir(size_t year) const {
  return (fs::path(dir) / "base" / std::to_string(years[year].year)).string();
}

std::string UnitRunSet::groupDir(size_t group, size_t year) const {
  return (fs::path(dir) / ("group-" + twoDigits(group + 1)) / std::to_string(years[year].year))
      .string();
}

size_t UnitRunSet::groupNamed(const std::string& name) const {
  for (size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].name == name || std::to_string(g + 1) == name) return g;
  }
  std::string known;
  for (const LimitGroup& g : groups) known += (known.empty() ? "" : ", ") + g.name;
  throw ToolError("no group " + name + " (the groups: " + known + ")");
}

std::string cardRateText(double rate, bool roundUp, size_t width) {
  // The most decimals that the columns hold, rounded in the direction asked.
  for (int decimals = 6; decimals >= 0; --decimals) {
    const double scale = std::pow(10.0, decimals);
    const double v = (roundUp ? std::ceil(rate * scale) : std::floor(rate * scale)) / scale;
    char b[64];
    // A field without a point would take its last digits as the fraction.
    if (decimals > 0) {
      std::snprintf(b, sizeof b, "%*.*f", static_cast<int>(width), decimals, v);
    } else {
      std::snprintf(b, sizeof b, "%*.0f.", static_cast<int>(width) - 1, v);
    }
    if (std::strlen(b) <= width) return b;
  }
  throw ToolError("the rate " + std::to_string(rate) + " g/s does not fit the card's columns");
}

std::string deckWithRates(const std::string& deckText, const RunDeck& deck,
                          std::span<const double> rates, bool roundUp) {
  std::vector<std::string> lines = linesOf(deckText);
  const size_t first = firstSourceLine(lines, deck.sources.size(), "the deck");
  // The field of QSO2 or QPART on the card, as the model reads it.
  const kv::RecordLayout::Field field =
      kv::sourceCardLayout().firstRecordFields().at(deck.IPOL == 4 ? 6 : 5);
  const size_t column = static_cast<size_t>(field.first - 1);
  const size_t width = static_cast<size_t>(field.width);
  for (size_t i = 0; i < rates.size(); ++i) {
    if (std::isnan(rates[i])) continue;
    std::string& card = lines[first + i];
    if (card.size() < column + width) card.resize(column + width, ' ');
    card.replace(column, width, cardRateText(rates[i], roundUp, width));
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

void scaleEmissions(const std::string& from, const std::string& to,
                    std::span<const double> factors) {
  static constexpr std::string_view kWhat = "emission record: the date and whole rates";
  RecordReader in(from, 15);
  std::vector<std::pair<int32_t, std::vector<float>>> recs;
  kv::RecordBuffer rec(kv::emissionRecordBytes(kv::kMaxSources));
  while (in.next(rec, kWhat)) {
    if (rec.size() < kv::emissionRecordBytes(factors.size())) {
      in.failHere(kWhat, std::to_string(rec.size()) + " bytes do not hold " +
                             std::to_string(factors.size()) + " rates");
    }
    std::vector<float> rates(factors.size());
    int32_t date = 0;
    kv::getEmissionRecord(rec, date, rates);
    for (size_t i = 0; i < rates.size(); ++i) {
      if (factors[i] != 1.0) rates[i] = static_cast<float>(factors[i] * rates[i]);
    }
    recs.emplace_back(date, std::move(rates));
  }
  writeRecordOutput(to, [&](kv::RecordFile& file) {
    for (const auto& [date, rates] : recs) {
      kv::putEmissionRecord(rec, date, rates);
      file.write(rec);
    }
  });
}

std::vector<std::string> modelArguments(const RunDeck& deck, const std::string& dir,
                                        const std::string& met, const std::string& emissions) {
  if (deck.IOPT(20) != 0) {
    throw ToolError("a segmented run (option 20) cannot be a unit run: give the whole run's deck");
  }
  if (deck.IOPT(22) == 0) {
    throw ToolError(
        "the deck writes no hourly file: switch on option 22, whose file holds the "
        "contributions");
  }
  const fs::path d(dir);
  // The file of each unit the run uses, in the order of the model's table of units.
  auto fileOf = [&](int unit) -> std::string {
    switch (unit) {
      case 11:
        if (deck.IOPT(5) == 1) return "";
        if (met.empty()) throw ToolError("the run reads a meteorology file: give it (--met)");
        return met;
      case 10:
        return deck.IOPT(21) != 0 ? (d / "partial.bin").string() : "";
      case 12:
        return (d / "hourly.bin").string();
      case 13:
        return deck.IOPT(23) != 0 ? (d / "period.bin").string() : "";
      case 15:
        if (deck.IOPT(6) == 0) return "";
        if (emissions.empty()) {
          throw ToolError("the run reads hourly emissions (option 6): give them (--emissions)");
        }
        return emissions;
      case 1:
        return deck.IOPT(24) != 0 ? (d / "cards.txt").string() : "";
      default:  // 14: no segmented run
        return "";
    }
  };
  std::vector<std::string> a;
  for (const kv::UnitSpec& u : kv::kUnitTable) {
    const std::string file = fileOf(u.number);
    if (!file.empty()) a.insert(a.end(), {u.flag, file});
  }
  return a;
}

UnitRunSet prepareUnitRuns(const PrepareRequest& request) {
  if (request.years.empty()) throw UsageError("the deck of the run is needed (--deck)");
  if (request.dir.empty()) throw UsageError("the folder of the unit runs is needed (--dir)");
  for (const std::string& spec : request.groups) {
    if (spec.find('=') == std::string::npos || spec.front() == '=') {
      throw UsageError("a group is NAME=SOURCES (\"STACKS=1,2\"), not " + spec);
    }
  }
  UnitRunSet set;
  set.dir = fs::absolute(request.dir).string();
  std::vector<RunDeck> decks;
  for (LimitYear y : request.years) {
    const RunDeck deck = readRunDeck(y.deck, DeckExtent::kMetCards);
    if (y.year == 0) y.year = 1900 + deck.IYR;
    y.deck = fs::absolute(y.deck).string();
    if (!y.met.empty()) y.met = fs::absolute(y.met).string();
    if (!y.emissions.empty()) y.emissions = fs::absolute(y.emissions).string();
    modelArguments(deck, set.dir, y.met, y.emissions);  // refuses what cannot be run
    for (const LimitYear& earlier : set.years) {
      if (earlier.year == y.year) {
        throw UsageError("the year " + std::to_string(y.year) + " comes twice: give each --year");
      }
    }
    if (!decks.empty()) {
      const RunDeck& d0 = decks.front();
      bool same = d0.sources.size() == deck.sources.size() && d0.IPOL == deck.IPOL;
      for (size_t i = 0; same && i < deck.sources.size(); ++i)
        same = d0.sources[i].name == deck.sources[i].name;
      if (!same) {
        throw ToolError("the sources of " + y.deck + " are not those of " + set.years.front().deck +
                        ": every year's deck has the same sources");
      }
    }
    decks.push_back(deck);
    set.years.push_back(y);
  }
  set.hourlyEmissions = decks.front().IOPT(6) != 0;
  set.groups = groupsOf(request.groups, decks.front());

  fs::create_directories(set.dir);
  for (size_t y = 0; y < set.years.size(); ++y) {
    const LimitYear& ly = set.years[y];
    const RunDeck& deck = decks[y];
    const std::string text = readAll(ly.deck);
    fs::create_directories(set.baseDir(y));
    writeText(fs::path(set.baseDir(y)) / "deck.txt", text);
    for (size_t g = 0; g < set.groups.size(); ++g) {
      const fs::path d = set.groupDir(g, y);
      fs::create_directories(d);
      std::vector<double> keep(deck.sources.size(), 0.0);
      for (int32_t i : set.groups[g].sources) keep[static_cast<size_t>(i - 1)] = 1.0;
      if (set.hourlyEmissions) {
        // The card rates stay (the hour's ratio to them sets the plume rise); the hours of the
        // other sources are 0.
        writeText(d / "deck.txt", text);
        scaleEmissions(ly.emissions, (d / "emissions.bin").string(), keep);
      } else {
        std::vector<double> rates(deck.sources.size(), 0.0);
        for (size_t i = 0; i < rates.size(); ++i) rates[i] = keep[i] == 1.0 ? std::nan("") : 0.0;
        writeText(d / "deck.txt", deckWithRates(text, deck, rates, false));
      }
    }
  }

  toml::table root;
  root.insert("hourly_emissions", set.hourlyEmissions);
  toml::array years, groups;
  for (const LimitYear& y : set.years) {
    years.push_back(toml::table{
        {"year", y.year}, {"deck", y.deck}, {"met", y.met}, {"emissions", y.emissions}});
  }
  for (const LimitGroup& g : set.groups) {
    toml::array sources;
    for (int32_t i : g.sources) sources.push_back(i);
    groups.push_back(toml::table{{"name", g.name}, {"sources", sources}, {"rate", g.rate}});
  }
  root.insert("year", years);
  root.insert("group", groups);
  std::ostringstream manifest;
  manifest << "# The unit runs of kestravon-limits: the years' files and the source groups\n"
           << root << "\n";
  writeText(fs::path(set.dir) / "limits.toml", manifest.str());

  std::string commands;
  for (const ModelRunSpec& r : unitRuns(set)) {
    std::string line = "cd " + shellQuoted(r.dir) + " && kestravon";
    for (const std::string& a : r.args) line += " " + shellQuoted(a);
    commands += line + " < " + shellQuoted(r.deck) + " > report.txt 2> errors.txt\n";
  }
  writeText(fs::path(set.dir) / "runs.txt", commands);
  return set;
}

UnitRunSet readUnitRunSet(const std::string& dir) {
  const std::string path = (fs::path(dir) / "limits.toml").string();
  if (!fs::exists(path)) {
    throw ToolError(path + ": no unit runs here; make them with kestravon-limits prepare");
  }
  toml::table t;
  try {
    t = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    throw ToolError(path + ": " + std::string(e.description()));
  }
  UnitRunSet set;
  set.dir = fs::absolute(dir).string();
  set.hourlyEmissions = t["hourly_emissions"].value_or(false);
  auto bad = [&](const std::string& what) { return ToolError(path + ": " + what); };
  const toml::array* years = t["year"].as_array();
  const toml::array* groups = t["group"].as_array();
  if (years == nullptr || groups == nullptr || years->empty() || groups->empty()) {
    throw bad("needs [[year]] and [[group]] tables");
  }
  for (const toml::node& n : *years) {
    const toml::table* y = n.as_table();
    if (y == nullptr) throw bad("a [[year]] is not a table");
    LimitYear ly;
    ly.year = static_cast<int32_t>((*y)["year"].value_or(int64_t{0}));
    ly.deck = (*y)["deck"].value_or(std::string());
    ly.met = (*y)["met"].value_or(std::string());
    ly.emissions = (*y)["emissions"].value_or(std::string());
    if (ly.year == 0 || ly.deck.empty()) throw bad("a [[year]] needs its year and deck");
    set.years.push_back(ly);
  }
  for (const toml::node& n : *groups) {
    const toml::table* g = n.as_table();
    if (g == nullptr) throw bad("a [[group]] is not a table");
    LimitGroup lg;
    lg.name = (*g)["name"].value_or(std::string());
    lg.rate = (*g)["rate"].value_or(0.0);
    if (const toml::array* s = (*g)["sources"].as_array()) {
      for (const toml::node& i : *s) lg.sources.push_back(static_cast<int32_t>(i.value_or(0)));
    }
    if (lg.name.empty() || lg.sources.empty() || !(lg.rate > 0)) {
      throw bad("a [[group]] needs its name, sources and rate");
    }
    set.groups.push_back(lg);
  }
  return set;
}

std::vector<ModelRunSpec> unitRuns(const UnitRunSet& set) {
  std::vector<ModelRunSpec> runs;
  for (size_t y = 0; y < set.years.size(); ++y) {
    const LimitYear& ly = set.years[y];
    const RunDeck deck = readRunDeck(ly.deck, DeckExtent::kMetCards);
    const std::string base = set.baseDir(y);
    runs.push_back({base, (fs::path(base) / "deck.txt").string(),
                    modelArguments(deck, base, ly.met, ly.emissions)});
    for (size_t g = 0; g < set.groups.size(); ++g) {
      const std::string d = set.groupDir(g, y);
      const std::string emis =
          set.hourlyEmissions ? (fs::path(d) / "emissions.bin").string() : std::string();
      runs.push_back(
          {d, (fs::path(d) / "deck.txt").string(), modelArguments(deck, d, ly.met, emis)});
    }
  }
  return runs;
}

int runSideBySide(const std::vector<ModelRunSpec>& runs, int jobs) {
  const std::string program = modelProgram();
  const size_t at = static_cast<size_t>(std::max(jobs, 1));
  const std::vector<std::string> threads = threadArguments(at, runs.size());
  std::vector<std::string> failed;
  const auto start = [&](ModelRuns& pool, size_t i) {
    const ModelRunSpec& r = runs[i];
    std::vector<std::string> args = threads;
    args.insert(args.end(), r.args.begin(), r.args.end());
    return pool.start(program, args,
                      {r.deck, (fs::path(r.dir) / "report.txt").string(),
                       (fs::path(r.dir) / "errors.txt").string()});
  };
  const auto ended = [&](size_t i, int status) {
    if (status == 0) return;
    failed.push_back(runs[i].dir + " (status " + std::to_string(status) +
                     ", see its report.txt and errors.txt)");
  };
  const PoolEnd end = runPool(runs.size(), at, start, ended);
  if (end.stopped != 0) return end.stopped;
  if (failed.empty()) return 0;
  std::sort(failed.begin(), failed.end());
  std::string text = std::to_string(failed.size()) + " of " + std::to_string(runs.size()) +
                     " runs failed: " + failed.front();
  for (size_t i = 1; i < failed.size(); ++i) text += "; " + failed[i];
  throw ToolError(text);
}

size_t Contributions::bytes() const {
  size_t b = 0;
  for (const Year& y : years) {
    for (const std::vector<float>& g : y.group) b += 4 * g.size();
  }
  return b;
}

Contributions loadContributions(const UnitRunSet& set) {
  Contributions c;
  c.groups = set.groups;
  for (size_t y = 0; y < set.years.size(); ++y) {
    const LimitYear& ly = set.years[y];
    Contributions::Year yr;
    yr.year = ly.year;
    yr.deck = readRunDeck(ly.deck);
    const std::string basePath = (fs::path(set.baseDir(y)) / "hourly.bin").string();
    const ConcentrationSeries base = readHourlySeries(basePath);
    checkSameReceptors(yr.deck, ly.deck, base.XR, base.YR, basePath);
    yr.stamps = base.stamps;
    std::optional<MetFileDays> met;
    if (!ly.met.empty()) met = readMetFileDays(ly.met);
    yr.calm = calmHours(yr.deck, base, met ? &*met : nullptr, blockRestarts(yr.deck, base));
    const size_t n = base.records();
    const size_t NREC = static_cast<size_t>(base.NREC);
    c.NREC = base.NREC;
    yr.evaluated.assign(NREC * n, 0);
    for (size_t h = 0; h < n; ++h) {
      for (size_t j = 0; j < NREC; ++j)
        yr.evaluated[j * n + h] = base.values[h * NREC + j] < kNotEvaluatedFloor ? 1 : 0;
    }
    for (size_t g = 0; g < set.groups.size(); ++g) {
      const std::string path = (fs::path(set.groupDir(g, y)) / "hourly.bin").string();
      const ConcentrationSeries s = readHourlySeries(path);
      checkSameReceptors(yr.deck, ly.deck, s.XR, s.YR, path);
      bool sameHours = s.records() == n;
      for (size_t h = 0; sameHours && h < n; ++h)
        sameHours =
            s.stamps[h].JDAY == base.stamps[h].JDAY && s.stamps[h].IHR == base.stamps[h].IHR;
      if (!sameHours) {
        throw ToolError(path + ": its hours are not those of the base run " + basePath);
      }
      std::vector<float> v(NREC * n, 0.0f);
      for (size_t h = 0; h < n; ++h) {
        for (size_t j = 0; j < NREC; ++j) {
          const float x = s.values[h * NREC + j];
          v[j * n + h] = yr.evaluated[j * n + h] != 0 && x < kNotEvaluatedFloor ? x : 0.0f;
        }
      }
      yr.group.push_back(std::move(v));
    }
    c.years.push_back(std::move(yr));
  }
  return c;
}

void writeSuperposedHourly(const UnitRunSet& set, const Contributions& c, size_t y,
                           std::span<const double> rates, const std::string& path) {
  const ConcentrationSeries base =
      readHourlySeries((fs::path(set.baseDir(y)) / "hourly.bin").string());
  const std::vector<float> f = factorsOf(c, rates);
  kv::FileHeader h;
  h.NPER = base.NPER;
  h.NAVG = base.NAVG;
  h.TITLE.fill(' ');
  for (size_t k = 0; k < 3; ++k) {
    const std::string& t = base.titles[k];
    std::copy_n(t.begin(), std::min<size_t>(t.size(), 80), h.TITLE.begin() + 80 * k);
  }
  const size_t NREC = static_cast<size_t>(base.NREC);
  writeRecordOutput(path, [&](kv::RecordFile& file) {
    kv::RecordBuffer rec(kv::receptorRecordBytes(NREC) + kv::kFileHeaderBytes);
    kv::putFileHeader(rec, h);
    file.write(rec);
    kv::putReceptorRecord(rec, base.XR, base.YR);
    file.write(rec);
    std::vector<float> values(NREC);
    for (size_t hr = 0; hr < base.records(); ++hr) {
      for (size_t j = 0; j < NREC; ++j) {
        const int32_t J = static_cast<int32_t>(j + 1);
        values[j] = c.years[y].evaluated[j * base.records() + hr] != 0
                        ? superposedValue(c, y, J, hr, f)
                        : base.at(hr, J);
      }
      kv::putConcentrationRecord(rec, base.stamps[hr].JDAY, base.stamps[hr].IHR, values);
      file.write(rec);
    }
  });
}

std::vector<double> referenceRates(const Contributions& c) {
  std::vector<double> r;
  for (const LimitGroup& g : c.groups) r.push_back(g.rate);
  return r;
}

std::vector<float> factorsOf(const Contributions& c, std::span<const double> rates) {
  std::vector<float> f(c.groups.size());
  for (size_t g = 0; g < f.size(); ++g) {
    const double ref = c.groups[g].rate;
    f[g] = rates[g] == ref ? 1.0f : static_cast<float>(rates[g] / ref);
  }
  return f;
}

std::vector<double> readScenario(const std::string& path, const Contributions& c) {
  std::vector<double> rates = referenceRates(c);
  auto groupOf = [&](const std::string& name, const std::string& where) {
    for (size_t g = 0; g < c.groups.size(); ++g) {
      if (c.groups[g].name == name || std::to_string(g + 1) == name) return g;
    }
    throw ToolError(where + ": no group " + name);
  };
  auto rateOf = [&](double v, const std::string& where) {
    if (!std::isfinite(v) || v < 0) throw ToolError(where + ": a rate is a number, 0 or more");
    return v;
  };
  const std::string text = readAll(path);
  if (path.size() > 5 && path.substr(path.size() - 5) == ".toml") {
    toml::table t;
    try {
      t = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
      throw ToolError(path + ": " + std::string(e.description()));
    }
    const toml::table* r = t["rates"].as_table();
    if (r == nullptr) throw ToolError(path + ": needs a [rates] table (\"GROUP\" = g/s)");
    for (const auto& [key, node] : *r) {
      const std::string where = path + ": [rates] " + std::string(key.str());
      const std::optional<double> v = node.value<double>();
      if (!v) throw ToolError(where + ": a rate is a number (g/s)");
      rates[groupOf(std::string(key.str()), where)] = rateOf(*v, where);
    }
    return rates;
  }
  const std::vector<TableLine> lines = splitCsv(text, path);
  for (size_t i = 0; i < lines.size(); ++i) {
    const TableLine& l = lines[i];
    const std::string where = path + ":" + std::to_string(l.number);
    if (l.fields.size() != 2) throw ToolError(where + ": a line is group,rate");
    if (i == 0 && l.fields[0] == "group") continue;
    rates[groupOf(l.fields[0], where)] =
        rateOf(parseReal<double>(l.fields[1], where + ": "), where);
  }
  return rates;
}

SuperposedStandard::SuperposedStandard(const Contributions& c, const Standard& s,
                                       const Pollutant& p, const Background& b)
    : c_(c), s_(s), perMicrogram_(convert(1.0, ConcentrationUnit::MicrogramsPerM3, s.unit, p)) {
  for (const Contributions::Year& y : c.years)
    background_.push_back(backgroundHours(b, y.year, y.stamps, s, p));
}

DesignValueResult SuperposedStandard::receptor(int32_t J, std::span<const float> factors,
                                               bool shares, std::vector<double>& values,
                                               std::vector<double>& parts) const {
  const size_t G = factors.size();
  std::vector<YearHours> in;
  size_t total = 0;
  for (const Contributions::Year& y : c_.years) total += y.hours();
  values.resize(total);
  parts.resize(shares ? total * G : 0);
  size_t at = 0;
  for (size_t yi = 0; yi < c_.years.size(); ++yi) {
    const Contributions::Year& y = c_.years[yi];
    const size_t n = y.hours();
    const size_t row = static_cast<size_t>(J - 1) * n;
    double* v = values.data() + at;
    for (size_t h = 0; h < n; ++h) {
      if (y.evaluated[row + h] == 0) {
        v[h] = std::nan("");
        continue;
      }
      v[h] = static_cast<double>(superposedValue(c_, yi, J, h, factors) * 1.0E6f) * perMicrogram_;
    }
    if (shares) {
      double* p = parts.data() + at * G;
      for (size_t h = 0; h < n; ++h) {
        for (size_t g = 0; g < G; ++g) {
          p[h * G + g] =
              static_cast<double>(factors[g] * y.group[g][row + h] * 1.0E6f) * perMicrogram_;
        }
      }
    }
    YearHours yh;
    yh.year = y.year;
    yh.stamps = y.stamps;
    yh.calm = y.calm;
    yh.values = std::span<const double>(v, n);
    yh.background = background_[yi];
    if (shares) yh.parts = std::span<const double>(parts.data() + at * G, n * G);
    in.push_back(yh);
    at += n;
  }
  return designValue(s_, in, shares ? G : 0);
}

std::vector<DesignValueResult> SuperposedStandard::designValues(std::span<const double> rates,
                                                                bool shares) const {
  const std::vector<float> factors = factorsOf(c_, rates);
  std::vector<DesignValueResult> out(static_cast<size_t>(c_.NREC));
  std::atomic<int32_t> next{1};
  auto worker = [&] {
    std::vector<double> values, parts;
    for (;;) {
      const int32_t J = next++;
      if (J > c_.NREC) return;
      out[static_cast<size_t>(J - 1)] = receptor(J, factors, shares, values, parts);
    }
  };
  const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u,
                                static_cast<unsigned>(std::max(c_.NREC, 1)));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < n; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  return out;
}

int32_t governingReceptor(std::span<const DesignValueResult> values) {
  int32_t best = 0;
  for (size_t j = 0; j < values.size(); ++j) {
    const DesignValueResult& d = values[j];
    if (!d.evaluated || !d.has) continue;
    if (best == 0 || d.value > values[static_cast<size_t>(best - 1)].value)
      best = static_cast<int32_t>(j + 1);
  }
  return best;
}

}  // namespace kvtool
