#include "common/results/Tiles.h"

#include <toml++/toml.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "common/TableText.h"
#include "records/Sha256.h"

namespace kvtool {

namespace fs = std::filesystem;

const TileFile* Tile::file(const std::string& kind) const {
  for (const TileFile& f : files) {
    if (f.kind == kind) return &f;
  }
  return nullptr;
}

std::string TileManifest::pathOf(const TileFile& f) const {
  return (fs::path(path).parent_path() / f.path).lexically_normal().string();
}

namespace {

toml::table fileTable(const TileFile& f) {
  return toml::table{{"kind", f.kind}, {"path", f.path}, {"sha256", f.sha256}};
}

}  // namespace

std::string manifestText(const TileManifest& m) {
  toml::table root{{"description", m.description},
                   {"receptors", m.receptorCount},
                   {"most_per_tile", m.mostPerTile}};
  if (m.met) root.insert("met", fileTable(*m.met));
  toml::array tiles;
  for (const Tile& t : m.tiles) {
    toml::array numbers, names, files;
    for (int32_t n : t.receptors) numbers.push_back(n);
    for (const std::string& n : t.names) names.push_back(n);
    for (const TileFile& f : t.files) files.push_back(fileTable(f));
    tiles.push_back(toml::table{{"number", t.number},
                                {"name", t.name},
                                {"round", t.round},
                                {"status", t.status},
                                {"receptors", numbers},
                                {"names", names},
                                {"file", files}});
  }
  root.insert("tile", tiles);
  if (!m.refinement.empty()) {
    toml::array rounds;
    for (const RefinementRound& r : m.refinement) {
      toml::array patches;
      for (const RefinementPatch& p : r.patches) {
        patches.push_back(toml::table{{"centre", p.centre},
                                      {"x", static_cast<double>(p.x)},
                                      {"y", static_cast<double>(p.y)},
                                      {"spacing", p.spacing},
                                      {"reach", p.reach},
                                      {"points", p.points}});
      }
      rounds.push_back(toml::table{{"round", r.round},
                                   {"statistic", r.statistic},
                                   {"peak", static_cast<double>(r.peak)},
                                   {"peak_receptor", r.peakReceptor},
                                   {"patch", patches}});
    }
    root.insert("refinement", rounds);
  }
  std::ostringstream o;
  o << "# The tiles of a run of " << m.receptorCount
    << " receptors, written by kestravon-deck --tiles.\n"
       "# The results tools take this file in place of a run (--tiles).\n\n"
    << root << "\n";
  return o.str();
}

namespace {

struct Reader {
  const std::string& path;

  [[noreturn]] void fail(const toml::node& n, const std::string& what) const {
    const auto& b = n.source().begin;
    throw ToolError{path + ":" + std::to_string(b.line) + ":" + std::to_string(b.column) + ": " +
                    what};
  }
  const toml::node& need(const toml::table& t, const char* key) const {
    const toml::node* n = t.get(key);
    if (n == nullptr) fail(t, std::string("needs ") + key);
    return *n;
  }
  std::string text(const toml::table& t, const char* key) const {
    const toml::node& n = need(t, key);
    if (!n.is_string()) fail(n, std::string(key) + " must be a string");
    return *n.value<std::string>();
  }
  int64_t whole(const toml::table& t, const char* key) const {
    const toml::node& n = need(t, key);
    if (!n.is_integer()) fail(n, std::string(key) + " must be a whole number");
    return *n.value<int64_t>();
  }
  double real(const toml::table& t, const char* key) const {
    const toml::node& n = need(t, key);
    if (!n.is_number()) fail(n, std::string(key) + " must be a number");
    return *n.value<double>();
  }
  const toml::array& tables(const toml::table& t, const char* key, bool needed) const {
    static const toml::array kNone;
    const toml::node* n = t.get(key);
    if (n == nullptr) {
      if (needed) fail(t, std::string("needs [[") + key + "]]");
      return kNone;
    }
    const toml::array* a = n->as_array();
    if (a == nullptr || (!a->empty() && !a->is_array_of_tables()))
      fail(*n, std::string(key) + " must be tables");
    return *a;
  }
  TileFile file(const toml::table& t) const {
    return {text(t, "kind"), text(t, "path"), text(t, "sha256")};
  }
};

}  // namespace

TileManifest readTileManifest(const std::string& path) {
  std::string bytes;
  try {
    bytes = readAll(path);
  } catch (const ToolError&) {
    throw ToolError{path + ": cannot read the manifest of the tiles"};
  }
  toml::table root;
  try {
    root = toml::parse(bytes, std::string_view(path));
  } catch (const toml::parse_error& e) {
    throw ToolError{path + ":" + std::to_string(e.source().begin.line) + ": " +
                    std::string(e.description())};
  }
  const Reader in{path};
  TileManifest m;
  m.path = path;
  m.description = in.text(root, "description");
  m.receptorCount = static_cast<int32_t>(in.whole(root, "receptors"));
  m.mostPerTile = static_cast<int32_t>(in.whole(root, "most_per_tile"));
  if (const toml::table* met = root["met"].as_table()) m.met = in.file(*met);
  std::vector<int32_t> seen(static_cast<size_t>(std::max(0, m.receptorCount)), 0);
  for (const toml::node& node : in.tables(root, "tile", true)) {
    const toml::table& t = *node.as_table();
    Tile tile;
    tile.number = static_cast<int32_t>(in.whole(t, "number"));
    tile.name = in.text(t, "name");
    tile.round = static_cast<int32_t>(in.whole(t, "round"));
    tile.status = static_cast<int32_t>(in.whole(t, "status"));
    const toml::array* numbers = in.need(t, "receptors").as_array();
    const toml::array* names = in.need(t, "names").as_array();
    if (numbers == nullptr || names == nullptr || numbers->size() != names->size() ||
        numbers->empty() || static_cast<int32_t>(numbers->size()) > m.mostPerTile) {
      in.fail(t, "tile " + tile.name +
                     ": receptors and names must be lists of equal length, 1 to " +
                     std::to_string(m.mostPerTile));
    }
    for (size_t i = 0; i < numbers->size(); ++i) {
      const auto n = numbers->get(i)->value<int64_t>();
      const auto name = names->get(i)->value<std::string>();
      if (!n || !name || *n < 1 || *n > m.receptorCount || seen[static_cast<size_t>(*n - 1)]++) {
        in.fail(*numbers->get(i), "tile " + tile.name + ": a receptor number from 1 to the run's " +
                                      std::to_string(m.receptorCount) + ", each in one tile");
      }
      tile.receptors.push_back(static_cast<int32_t>(*n));
      tile.names.push_back(*name);
    }
    for (const toml::node& f : in.tables(t, "file", true))
      tile.files.push_back(in.file(*f.as_table()));
    if (tile.file("deck") == nullptr) in.fail(t, "tile " + tile.name + ": no deck among its files");
    m.tiles.push_back(std::move(tile));
  }
  for (size_t j = 0; j < seen.size(); ++j) {
    if (seen[j] == 0) {
      throw ToolError{path + ": receptor " + std::to_string(j + 1) + " is in no tile"};
    }
  }
  for (const toml::node& node : in.tables(root, "refinement", false)) {
    const toml::table& t = *node.as_table();
    RefinementRound r;
    r.round = static_cast<int32_t>(in.whole(t, "round"));
    r.statistic = in.text(t, "statistic");
    r.peak = static_cast<float>(in.real(t, "peak"));
    r.peakReceptor = static_cast<int32_t>(in.whole(t, "peak_receptor"));
    for (const toml::node& pn : in.tables(t, "patch", false)) {
      const toml::table& p = *pn.as_table();
      r.patches.push_back({static_cast<int32_t>(in.whole(p, "centre")),
                           static_cast<float>(in.real(p, "x")), static_cast<float>(in.real(p, "y")),
                           in.real(p, "spacing"), in.real(p, "reach"),
                           static_cast<int32_t>(in.whole(p, "points"))});
    }
    m.refinement.push_back(std::move(r));
  }
  return m;
}

namespace {

void checkFile(const TileManifest& m, const TileFile& f, const std::string& owner) {
  const std::string p = m.pathOf(f);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) {
    throw ToolError{m.path + ": " + owner + ": its " + f.kind + " file " + p + " is missing"};
  }
  long long size = 0;
  std::string digest;
  if (!kv::fileSha256(p, size, digest)) {
    throw ToolError{m.path + ": " + owner + ": cannot read its " + f.kind + " file " + p};
  }
  if (digest != f.sha256) {
    throw ToolError{m.path + ": " + owner + ": its " + f.kind + " file " + p +
                    " is not the one the tile wrote (its SHA-256 differs from the manifest's)"};
  }
}

std::string tileName(const Tile& t) {
  return "tile " + std::to_string(t.number) + " (" + t.name + ")";
}

const TileFile& needFile(const TileManifest& m, const Tile& t, const std::string& kind) {
  const TileFile* f = t.file(kind);
  if (f == nullptr) {
    throw ToolError{m.path + ": " + tileName(t) + " has no " + kind +
                    " file: the results of a run in tiles are read from the tiles' hourly files "
                    "([outputs] hourly)"};
  }
  return *f;
}

}  // namespace

void checkTiles(const TileManifest& m) {
  for (const Tile& t : m.tiles) {
    if (t.status != 0) {
      throw ToolError{m.path + ": " + tileName(t) + " failed (the model's exit status " +
                      std::to_string(t.status) + "): its report is " + t.name + "/report.txt"};
    }
    for (const TileFile& f : t.files) checkFile(m, f, tileName(t));
  }
  if (m.met) checkFile(m, *m.met, "the run");
}

namespace {

// Tile by tile, each tile's series put into the series of all receptors.
ConcentrationSeries mergeSeries(const TileManifest& m, const std::vector<ConcentrationSeries>& s) {
  ConcentrationSeries all = s.front();
  const auto N = static_cast<size_t>(m.receptorCount);
  all.NREC = m.receptorCount;
  all.XR.assign(N, 0);
  all.YR.assign(N, 0);
  all.values.assign(all.records() * N, 0);
  for (size_t k = 0; k < s.size(); ++k) {
    const Tile& t = m.tiles[k];
    if (s[k].records() != all.records() || s[k].NAVG != all.NAVG) {
      throw ToolError{m.path + ": " + tileName(t) + " holds " + std::to_string(s[k].records()) +
                      " records, " + tileName(m.tiles.front()) + " " +
                      std::to_string(all.records())};
    }
    for (size_t i = 0; i < t.receptors.size(); ++i) {
      const auto g = static_cast<size_t>(t.receptors[i] - 1);
      all.XR[g] = s[k].XR[i];
      all.YR[g] = s[k].YR[i];
      for (size_t r = 0; r < all.records(); ++r) {
        all.values[r * N + g] = s[k].values[r * static_cast<size_t>(s[k].NREC) + i];
      }
    }
  }
  return all;
}

}  // namespace

RunResults loadTiledResults(const RunResultPaths& paths, const StatisticsRequest& request,
                            std::optional<int32_t> century, std::optional<int32_t> year) {
  if (!paths.deck.empty() || !paths.hourly.empty() || !paths.period.empty() ||
      !paths.partial.empty() || !paths.report.empty() || !paths.restart.empty() ||
      !paths.met.empty() || paths.incomplete) {
    throw ToolError("--tiles takes the place of the run's deck and files: give it alone");
  }
  auto m = std::make_shared<TileManifest>(readTileManifest(paths.tiles));
  checkTiles(*m);
  RunResults r;
  r.tiles = m;
  r.paths = paths;
  const Tile& first = m->tiles.front();
  r.paths.deck = m->pathOf(*first.file("deck"));
  r.paths.hourly = m->pathOf(needFile(*m, first, "hourly"));
  if (m->met) r.paths.met = m->pathOf(*m->met);
  r.deck = readRunDeck(r.paths.deck);
  if (m->met) r.met = readMetFileDays(r.paths.met);
  r.year = runYear(r.deck, century, year, r.met ? &*r.met : nullptr);
  std::vector<ConcentrationSeries> hourly, period;
  const bool periods = first.file("period") != nullptr;
  const bool partials = first.file("partial") != nullptr;
  std::vector<DeckReceptor> receptors(static_cast<size_t>(m->receptorCount));
  for (const Tile& t : m->tiles) {
    const std::string deckPath = m->pathOf(*t.file("deck"));
    const RunDeck d = readRunDeck(deckPath);
    if (d.receptors.size() != t.receptors.size()) {
      throw ToolError{m->path + ": " + tileName(t) + ": its deck holds " +
                      std::to_string(d.receptors.size()) + " receptors, the manifest gives " +
                      std::to_string(t.receptors.size())};
    }
    for (size_t i = 0; i < t.receptors.size(); ++i) {
      receptors[static_cast<size_t>(t.receptors[i] - 1)] = d.receptors[i];
    }
    const std::string h = m->pathOf(needFile(*m, t, "hourly"));
    hourly.push_back(readHourlySeries(h));
    checkSameReceptors(d, deckPath, hourly.back().XR, hourly.back().YR, h);
    if (periods) {
      const std::string p = m->pathOf(needFile(*m, t, "period"));
      period.push_back(readPeriodSeries(p));
      checkSameReceptors(d, deckPath, period.back().XR, period.back().YR, p);
    }
    if (partials) r.partial.parts.push_back({m->pathOf(needFile(*m, t, "partial")), t.receptors});
  }
  r.deck.receptors = receptors;
  r.hourly = mergeSeries(*m, hourly);
  if (periods) r.period = mergeSeries(*m, period);
  hourlyResults(r, request);
  return r;
}

kvtool::ConcentrationFile mergedConcentrationFile(const TileManifest& m,
                                                  kvtool::ConcentrationKind kind) {
  const std::string what = kind == kvtool::ConcentrationKind::Hourly ? "hourly" : "period";
  kvtool::ConcentrationFile all;
  const auto N = static_cast<size_t>(m.receptorCount);
  for (size_t k = 0; k < m.tiles.size(); ++k) {
    const Tile& t = m.tiles[k];
    const kvtool::ConcentrationFile f =
        kvtool::readConcentrationFile(m.pathOf(needFile(m, t, what)), kind);
    if (k == 0) {
      all.header = f.header;
      all.NREC = m.receptorCount;
      all.XR.assign(N, 0);
      all.YR.assign(N, 0);
      all.records = f.records;
      for (auto& r : all.records) r.values.assign(N, 0);
    }
    if (f.records.size() != all.records.size()) {
      throw ToolError{m.path + ": " + tileName(t) + " holds " + std::to_string(f.records.size()) +
                      " " + what + " records, " + tileName(m.tiles.front()) + " " +
                      std::to_string(all.records.size())};
    }
    for (size_t i = 0; i < t.receptors.size(); ++i) {
      const auto g = static_cast<size_t>(t.receptors[i] - 1);
      all.XR[g] = f.XR[i];
      all.YR[g] = f.YR[i];
      for (size_t r = 0; r < f.records.size(); ++r)
        all.records[r].values[g] = f.records[r].values[i];
    }
  }
  return all;
}

RunDeck mergedDeck(const TileManifest& m) {
  RunDeck all;
  all.receptors.resize(static_cast<size_t>(m.receptorCount));
  for (size_t k = 0; k < m.tiles.size(); ++k) {
    const Tile& t = m.tiles[k];
    RunDeck d = readRunDeck(m.pathOf(*t.file("deck")), DeckExtent::kReceptors);
    if (d.receptors.size() != t.receptors.size()) {
      throw ToolError{m.path + ": " + tileName(t) + ": its deck holds " +
                      std::to_string(d.receptors.size()) + " receptors, the manifest gives " +
                      std::to_string(t.receptors.size())};
    }
    for (size_t i = 0; i < t.receptors.size(); ++i) {
      all.receptors[static_cast<size_t>(t.receptors[i] - 1)] = d.receptors[i];
    }
    if (k == 0) {
      std::vector<DeckReceptor> receptors = std::move(all.receptors);
      all = std::move(d);
      all.receptors = std::move(receptors);
    }
  }
  return all;
}

namespace {

// A number as a part of a column name: letters and digits, anything else an underscore.
std::string nameSafe(const std::string& s) {
  std::string o;
  for (char c : s) o += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return o;
}

}  // namespace

std::string statisticColumn(const DesignValue& d) {
  const std::string& s = d.statistic;
  if (s == "period-mean") return "mean";
  std::string code;
  if (s == "highest") {
    code = "hi1";
  } else if (s == "second-highest") {
    code = "hi2";
  } else if (s.rfind("rank-", 0) == 0) {
    code = "hi" + s.substr(5);
  } else if (s.rfind("daily-max-rank-", 0) == 0) {
    code = "dm" + s.substr(15);
  } else if (s.rfind("daily-max-p", 0) == 0) {
    code = "dp" + nameSafe(s.substr(11));
  } else if (s.rfind("count-over-", 0) == 0) {
    code = "n" + nameSafe(s.substr(11));
  } else {
    code = nameSafe(s);
  }
  return code + "_" + std::to_string(d.hours) + "h" + (d.window == "running" ? "r" : "");
}

std::vector<double> statisticValues(const RunResults& r, const std::string& column) {
  std::vector<double> v(r.deck.receptors.size(), std::nan(""));
  bool any = false;
  for (const DesignValue& d : r.rows) {
    if (statisticColumn(d) != column) continue;
    any = true;
    if (d.evaluated) v[static_cast<size_t>(d.J - 1)] = d.value;
  }
  if (!any) throw ToolError{"the results hold no statistic " + column};
  return v;
}

}  // namespace kvtool
