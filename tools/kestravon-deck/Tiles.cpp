#include "Tiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "CardText.h"
#include "ModelRun.h"
#include "Verify.h"
#include "common/ModelRuns.h"
#include "common/Outputs.h"
#include "common/TableText.h"
#include "common/results/StandardsReport.h"
#include "common/results/Tiles.h"
#include "records/Sha256.h"

namespace kvdeck {

using kvtool::ToolError;
namespace fs = std::filesystem;

namespace {

// The distance along a Hilbert curve of the cell (x, y) of a 65536 x 65536 square.
uint64_t hilbertIndex(uint32_t x, uint32_t y) {
  constexpr uint32_t n = 1u << 16;
  uint64_t d = 0;
  for (uint32_t s = n / 2; s > 0; s /= 2) {
    const uint32_t rx = (x & s) ? 1 : 0;
    const uint32_t ry = (y & s) ? 1 : 0;
    d += static_cast<uint64_t>(s) * s * ((3 * rx) ^ ry);
    if (ry == 0) {
      if (rx == 1) {
        x = n - 1 - x;
        y = n - 1 - y;
      }
      std::swap(x, y);
    }
  }
  return d;
}

}  // namespace

std::vector<std::vector<size_t>> splitIntoTiles(const std::vector<ReceptorCard>& r, size_t most) {
  const size_t N = r.size();
  if (N == 0) return {};
  double x0 = r[0].XR.value, x1 = x0, y0 = r[0].YR.value, y1 = y0;
  for (const ReceptorCard& c : r) {
    x0 = std::min(x0, c.XR.value);
    x1 = std::max(x1, c.XR.value);
    y0 = std::min(y0, c.YR.value);
    y1 = std::max(y1, c.YR.value);
  }
  // One scale for both axes keeps the curve's cells square.
  const double span = std::max({x1 - x0, y1 - y0, 1e-9});
  std::vector<uint64_t> key(N);
  for (size_t i = 0; i < N; ++i) {
    auto cell = [&](double v, double lo) {
      return static_cast<uint32_t>(std::clamp((v - lo) / span * 65535.0, 0.0, 65535.0));
    };
    key[i] = hilbertIndex(cell(r[i].XR.value, x0), cell(r[i].YR.value, y0));
  }
  std::vector<size_t> order(N);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key[a] < key[b]; });
  const size_t T = (N + most - 1) / most;
  std::vector<std::vector<size_t>> tiles(T);
  for (size_t k = 0; k < T; ++k) {
    tiles[k].assign(order.begin() + static_cast<std::ptrdiff_t>(N * k / T),
                    order.begin() + static_cast<std::ptrdiff_t>(N * (k + 1) / T));
    std::sort(tiles[k].begin(), tiles[k].end());
  }
  return tiles;
}

namespace {

// One tile made ready to run: its deck written, the model's arguments, its files by kind.
struct TileJob {
  kvtool::Tile tile;
  std::string dir;  // the tile's folder, as the program names it
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;  // kind, path as the program names it
};

std::string inTile(const std::string& dir, const std::string& name) {
  return name.empty() ? name : (fs::path(dir) / fs::path(name).filename()).string();
}

// The deck of a tile: the run's cards with the tile's receptors.
DeckCards tileCards(const Description& d, const std::vector<ReceptorCard>& all,
                    const std::vector<size_t>& members) {
  DeckCards cards = d.cards;
  cards.receptors.clear();
  for (size_t i : members) cards.receptors.push_back(all[i]);
  return cards;
}

TileJob prepareTile(const Description& d, const std::vector<ReceptorCard>& all,
                    const std::vector<size_t>& members, int32_t number, int32_t round,
                    const std::string& folder) {
  TileJob j;
  char name[32];
  std::snprintf(name, sizeof name, "tile-%03d", static_cast<int>(number));
  j.tile.number = number;
  j.tile.name = name;
  j.tile.round = round;
  j.dir = (fs::path(folder) / name).string();
  fs::create_directories(j.dir);
  const DeckCards cards = tileCards(d, all, members);
  for (size_t i : members) {
    j.tile.receptors.push_back(static_cast<int32_t>(i + 1));
    j.tile.names.push_back(all[i].name);
  }
  const std::string deck = joinLines(deckLines(cards));
  verifyDeck(cards, deck, "the deck of tile " + std::to_string(number));
  const std::string deckPath = (fs::path(j.dir) / "deck.txt").string();
  kvtool::writeTextOutput(deckPath, deck);
  RunFiles files = d.files;
  const std::pair<const char*, std::string*> outputs[] = {{"partial", &files.partial},
                                                          {"hourly", &files.hourly},
                                                          {"period", &files.period},
                                                          {"card_images", &files.cardImages}};
  j.files = {{"deck", deckPath}, {"report", (fs::path(j.dir) / "report.txt").string()}};
  for (const auto& [kind, path] : outputs) {
    *path = inTile(j.dir, *path);
    if (!path->empty()) j.files.emplace_back(kind, *path);
  }
  j.args = modelArguments(cards, files);
  return j;
}

// A file of the manifest: its kind, its path from the manifest's folder and its SHA-256.
kvtool::TileFile manifestFile(const std::string& kind, const std::string& folder,
                              const std::string& path) {
  long long size = 0;
  std::string digest;
  if (!kv::fileSha256(path, size, digest)) {
    throw ToolError{path + ": cannot read it for its SHA-256 (" + std::strerror(errno) + ")"};
  }
  return {kind, fs::relative(fs::absolute(path), fs::absolute(folder)).string(), digest};
}

std::string fromFolder(const std::string& folder, const std::string& path) {
  return fs::relative(fs::absolute(path), fs::absolute(folder)).string();
}

// Runs the jobs, `at` at a time, and records each tile's status and files: its deck on standard
// input, its report and diagnostics into files of its folder. Unless KESTRAVON_THREADS says
// otherwise, each run computes on its share of the processors.
void runJobs(std::vector<TileJob>& jobs, unsigned at, const std::string& folder) {
  const std::string program = kvtool::modelProgram();
  const std::vector<std::string> threads = kvtool::threadArguments(at, jobs.size());
  for (TileJob& j : jobs) j.args.insert(j.args.begin(), threads.begin(), threads.end());
  const auto start = [&](kvtool::ModelRuns& runs, size_t i) {
    const TileJob& j = jobs[i];
    const std::string err = (fs::path(j.dir) / "stderr.txt").string();
    return runs.start(program, j.args, {j.files[0].second, j.files[1].second, err});
  };
  const auto ended = [&](size_t i, int status) {
    TileJob& j = jobs[i];
    j.tile.status = status;
    std::fprintf(stderr, "kestravon-deck: %s: %zu receptors, %s\n", j.tile.name.c_str(),
                 j.tile.receptors.size(),
                 j.tile.status == 0 ? "done"
                                    : ("failed (exit status " + std::to_string(j.tile.status) +
                                       "; see " + j.dir + "/report.txt)")
                                          .c_str());
    const std::string err = (fs::path(j.dir) / "stderr.txt").string();
    std::error_code ec;
    if (j.tile.status == 0 && fs::file_size(err, ec) == 0) fs::remove(err, ec);
  };
  const kvtool::PoolEnd end = kvtool::runPool(jobs.size(), at, start, ended);
  // The tiles a stop kept from starting are failed by it.
  for (size_t i = end.started; i < jobs.size(); ++i) jobs[i].tile.status = 128 + end.stopped;
  for (TileJob& j : jobs) {
    for (const auto& [kind, path] : j.files) {
      if (!fs::exists(path)) continue;
      j.tile.files.push_back(manifestFile(kind, folder, path));
    }
  }
}

// Runs receptors `from` to the end of `all` as new tiles of the manifest.
bool runNewTiles(const Description& d, const std::vector<ReceptorCard>& all, size_t from,
                 int32_t round, const TileRun& run, kvtool::TileManifest& m) {
  std::vector<ReceptorCard> added(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  std::vector<TileJob> jobs;
  for (std::vector<size_t> members : splitIntoTiles(added, 180)) {
    for (size_t& i : members) i += from;
    jobs.push_back(prepareTile(d, all, members,
                               static_cast<int32_t>(m.tiles.size() + jobs.size() + 1), round,
                               run.folder));
  }
  runJobs(jobs, run.jobs == 0 ? static_cast<unsigned>(kvtool::usableProcessors()) : run.jobs,
          run.folder);
  bool ok = true;
  for (TileJob& j : jobs) {
    ok = ok && j.tile.status == 0;
    m.tiles.push_back(std::move(j.tile));
  }
  m.receptorCount = static_cast<int32_t>(all.size());
  kvtool::writeTextOutput((fs::path(run.folder) / "tiles.toml").string(), kvtool::manifestText(m));
  return ok;
}

// Whether the manifest already in the folder holds this very run, finished: the same met file, the
// same tiles with the same decks, every tile run and every file as it wrote it. Its tiles of the
// run's own receptors (not those of an earlier refinement) are then taken into `m`.
bool finishedRun(const Description& d, const std::vector<ReceptorCard>& all,
                 kvtool::TileManifest& m) {
  std::error_code ec;
  if (!fs::exists(m.path, ec)) return false;
  try {
    kvtool::TileManifest old = kvtool::readTileManifest(m.path);
    if (old.met.has_value() != m.met.has_value() || (m.met && old.met->sha256 != m.met->sha256)) {
      return false;
    }
    old.refinement.clear();
    old.tiles.erase(std::remove_if(old.tiles.begin(), old.tiles.end(),
                                   [](const kvtool::Tile& t) { return t.round != 0; }),
                    old.tiles.end());
    const auto split = splitIntoTiles(all, 180);
    if (old.tiles.size() != split.size()) return false;
    for (size_t k = 0; k < split.size(); ++k) {
      const kvtool::Tile& t = old.tiles[k];
      std::vector<int32_t> numbers;
      for (size_t i : split[k]) numbers.push_back(static_cast<int32_t>(i + 1));
      if (t.number != static_cast<int32_t>(k + 1) || t.receptors != numbers) return false;
      const std::string deck = joinLines(deckLines(tileCards(d, all, split[k])));
      if (kvtool::readAll(old.pathOf(*t.file("deck"))) != deck) return false;
    }
    kvtool::checkTiles(old);
    m.tiles = old.tiles;
    m.receptorCount = static_cast<int32_t>(all.size());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The distance from receptor j to the nearest other receptor.
double localSpacing(const std::vector<kvtool::DeckReceptor>& r, size_t j) {
  double best = HUGE_VAL;
  for (size_t i = 0; i < r.size(); ++i) {
    if (i == j) continue;
    best = std::min(best, std::hypot(double{r[i].x} - r[j].x, double{r[i].y} - r[j].y));
  }
  return best;
}

// The values refinement looks at, per receptor: a statistic by its column name, or with
// "standard:NAME" the design value of that standard (in its unit); NaN where there is none.
std::vector<double> refinedValues(const kvtool::RunResults& r, const std::string& on) {
  const std::string prefix = "standard:";
  if (on.rfind(prefix, 0) != 0) return kvtool::statisticValues(r, on);
  kvtool::StandardsRequest request;
  request.names = {on.substr(prefix.size())};
  kvtool::YearRun run;
  run.tiles = run.deck = run.hourly = r.paths.tiles;
  const kvtool::StandardsResults s = kvtool::judgeRuns(request, {run});
  std::vector<double> v(r.deck.receptors.size(), std::nan(""));
  for (const kvtool::StandardRow& row : s.rows) {
    if (row.result.has && row.result.evaluated)
      v[static_cast<size_t>(row.J - 1)] = row.result.value;
  }
  return v;
}

struct Peak {
  float value = 0;
  int32_t receptor = 0;
};

Peak peakOf(const std::vector<double>& v) {
  Peak p;
  for (size_t j = 0; j < v.size(); ++j) {
    if (!std::isnan(v[j]) && (p.receptor == 0 || v[j] > p.value)) {
      p.value = static_cast<float>(v[j]);
      p.receptor = static_cast<int32_t>(j + 1);
    }
  }
  return p;
}

// A coordinate as the receptor card holds it: to the thousandth.
double onCard(double v) {
  return std::round(v * 1000.0) / 1000.0;
}

// One round of refinement: patches around the highest values, their receptors appended to `all`.
kvtool::RefinementRound layPatches(const kvtool::RunResults& r, const std::vector<double>& v,
                                   const Refinement& o, int32_t round,
                                   std::vector<ReceptorCard>& all) {
  kvtool::RefinementRound out;
  out.round = round;
  out.statistic = o.statistic;
  std::vector<size_t> order;
  for (size_t j = 0; j < v.size(); ++j) {
    if (!std::isnan(v[j])) order.push_back(j);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] > v[b]; });
  const auto& rec = r.deck.receptors;
  std::vector<std::pair<double, double>> taken;
  for (const ReceptorCard& c : all) taken.emplace_back(c.XR.value, c.YR.value);
  auto present = [&](double x, double y) {
    for (const auto& [tx, ty] : taken) {
      if (std::abs(tx - x) < 5e-4 && std::abs(ty - y) < 5e-4) return true;
    }
    return false;
  };
  std::vector<size_t> centres;
  for (size_t j : order) {
    if (static_cast<int>(centres.size()) >= o.patches) break;
    const double s = localSpacing(rec, j);
    bool apart = true;
    for (size_t c : centres) {
      apart = apart && std::hypot(double{rec[c].x} - rec[j].x, double{rec[c].y} - rec[j].y) >=
                           o.separation * s * (1 - 1e-6);
    }
    // A patch finer than the receptor card's thousandths would only repeat its centre.
    if (!apart || s * o.step < 0.001) continue;
    centres.push_back(j);
    kvtool::RefinementPatch p;
    p.centre = static_cast<int32_t>(j + 1);
    p.x = rec[j].x;
    p.y = rec[j].y;
    p.spacing = s * o.step;
    p.reach = s * o.reach;
    const int n = static_cast<int>(std::floor(p.reach / p.spacing + 1e-9));
    char letter = static_cast<char>('A' + centres.size() - 1);
    int k = 0;
    for (int b = -n; b <= n; ++b) {
      for (int a = -n; a <= n; ++a) {
        const double x = onCard(rec[j].x + a * p.spacing), y = onCard(rec[j].y + b * p.spacing);
        if (present(x, y)) continue;
        taken.emplace_back(x, y);
        ReceptorCard c = all[j];
        char name[16];
        std::snprintf(name, sizeof name, "R%d%c%03d", static_cast<int>(round) % 10, letter, ++k);
        c.name = name;
        c.exact.clear();
        c.XR = {x, "", c.where};
        c.YR = {y, "", c.where};
        all.push_back(c);
      }
    }
    p.points = k;
    out.patches.push_back(p);
  }
  return out;
}

}  // namespace

int runTiles(const Description& d, const TileRun& run, const Refinement& refine) {
  if (d.cards.ring) {
    throw ToolError{run.description +
                    ": a run in tiles takes its receptors as points and grids: give the rings' "
                    "receptors as [[receptor]] points"};
  }
  if (d.cards.segment) throw ToolError{run.description + ": a run in tiles is not segmented"};
  if (d.files.hourly.empty()) {
    throw ToolError{run.description +
                    ": a run in tiles is read back from its tiles' hourly files: name one in "
                    "[outputs] hourly (option 22)"};
  }
  fs::create_directories(run.folder);
  kvtool::TileManifest m;
  m.path = (fs::path(run.folder) / "tiles.toml").string();
  m.description = fromFolder(run.folder, run.description);
  if (!d.files.met.empty()) {
    m.met = manifestFile("met", run.folder, d.files.met);
  }
  std::vector<ReceptorCard> all = d.cards.receptors;
  // Refinement takes a finished run as it stands; anything else runs the tiles.
  if (refine.on && finishedRun(d, all, m)) {
    std::fprintf(stderr, "kestravon-deck: %s holds this run, finished: refining its tiles\n",
                 m.path.c_str());
    kvtool::writeTextOutput(m.path, kvtool::manifestText(m));
  } else if (!runNewTiles(d, all, 0, 0, run, m)) {
    return 1;
  }
  if (!refine.on) return 0;
  kvtool::RunResultPaths paths;
  paths.tiles = m.path;
  kvtool::RunResults r = kvtool::loadRunResults(paths, {}, std::nullopt, std::nullopt);
  std::vector<double> v = refinedValues(r, refine.statistic);
  Peak peak = peakOf(v);
  m.refinement.push_back({0, refine.statistic, peak.value, peak.receptor, {}});
  for (int32_t round = 1; round <= refine.rounds; ++round) {
    const size_t from = all.size();
    kvtool::RefinementRound next = layPatches(r, v, refine, round, all);
    if (all.size() == from) break;
    m.refinement.push_back(next);
    if (!runNewTiles(d, all, from, round, run, m)) return 1;
    r = kvtool::loadRunResults(paths, {}, std::nullopt, std::nullopt);
    v = refinedValues(r, refine.statistic);
    const Peak now = peakOf(v);
    m.refinement.back().peak = now.value;
    m.refinement.back().peakReceptor = now.receptor;
    kvtool::writeTextOutput(m.path, kvtool::manifestText(m));
    std::fprintf(stderr,
                 "kestravon-deck: refinement round %d: %zu receptors in %zu patches, %s %s at "
                 "receptor %d (%s)\n",
                 static_cast<int>(round), all.size() - from, next.patches.size(),
                 refine.statistic.c_str(), kvtool::shortest(now.value).c_str(),
                 static_cast<int>(now.receptor),
                 all[static_cast<size_t>(now.receptor - 1)].name.c_str());
    const bool settled = std::abs(now.value - peak.value) < refine.tolerance * std::abs(peak.value);
    peak = now;
    if (settled) break;
  }
  return 0;
}

}  // namespace kvdeck
