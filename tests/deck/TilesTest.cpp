// --tiles: a run of any number of receptors cut into tiles that lie together, each tile a run of
// the model; the manifest read back as one run (the values of every receptor exactly those of a
// plain run holding it), refused when a tile failed or a file changed; and --refine, which must
// find a peak that the coarse grid misses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/DesignValues.h"
#include "common/results/Tiles.h"
#include "deck/DeckFixtures.h"
#include "kestravon-deck/Tiles.h"
#include "support/SmallRun.h"

namespace {

using namespace kvdecktest;

using Tiles = DeckTest;

const fs::path kExamples = fs::path(KV_SOURCE_DIR) / "examples";

// A run description of `receptors` (TOML text) over the met file met.bin, hourly file kept.
std::string description(const std::string& receptors, int periods = 1) {
  std::string run = kRun;
  run.replace(run.find("periods = 1"), 11, "periods = " + std::to_string(periods));
  run.insert(run.find("mixing_year"), "file = \"met.bin\"\n");
  return run + kSource + sourceTable("LOW", "x = 0.8\ny = 0.6\n") + receptors +
         "\n[outputs]\nhourly = \"hourly.bin\"\n";
}

std::string grid(double x0, double y0, double spacing, int nx, int ny, const char* name = "G") {
  char t[256];
  std::snprintf(t, sizeof t,
                "\n[[grid]]\nname = \"%s\"\norigin = { x = %.3f, y = %.3f }\nspacing = %.3f\n"
                "counts = [%d, %d]\n",
                name, x0, y0, spacing, nx, ny);
  return t;
}

uint32_t bits(float v) {
  uint32_t b = 0;
  std::memcpy(&b, &v, 4);
  return b;
}

TEST(TileSplit, TilesHoldAtMostTheLimitAndLieTogether) {
  std::vector<kvdeck::ReceptorCard> r;
  for (int j = 0; j < 30; ++j) {
    for (int i = 0; i < 30; ++i) {
      kvdeck::ReceptorCard c;
      c.XR.value = i;
      c.YR.value = j;
      r.push_back(c);
    }
  }
  const auto tiles = kvdeck::splitIntoTiles(r, 180);
  ASSERT_EQ(tiles.size(), 5u);  // 900 receptors
  std::set<size_t> all;
  for (const auto& t : tiles) {
    EXPECT_EQ(t.size(), 180u);
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    all.insert(t.begin(), t.end());
    // A compact tile: its bounding box holds few more points than the tile (a strip of rows
    // of the 30 x 30 grid would be 30 wide and 6 high, 180 points; a scatter would be 900).
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (size_t i : t) {
      x0 = std::min(x0, r[i].XR.value);
      x1 = std::max(x1, r[i].XR.value);
      y0 = std::min(y0, r[i].YR.value);
      y1 = std::max(y1, r[i].YR.value);
    }
    EXPECT_LE((x1 - x0 + 1) * (y1 - y0 + 1), 2.0 * 180) << t.front();
  }
  EXPECT_EQ(all.size(), 900u);
  // 181 receptors: two tiles of 90 and 91, never one of 180 and one of 1.
  r.resize(181);
  const auto two = kvdeck::splitIntoTiles(r, 180);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].size() + two[1].size(), 181u);
  EXPECT_LE(std::max(two[0].size(), two[1].size()), 91u);
}

// A 20 x 20 grid in tiles gives every receptor the very hourly values that a plain run of up to
// 180 receptors gives it: three plain runs cover the same 400 points.
TEST_F(Tiles, ATiledRunEqualsPlainRunsByteForByte) {
  const InFolder in(dir_);
  const auto met = kvtest::runProgram("kestravon-met",
                                      {"--surface", "14732", "88", "--mixing", "14735", "88",
                                       (kExamples / "flat-week/met.table").string(), "met.bin"},
                                      "", dir_);
  ASSERT_EQ(met.status, 0) << met.err;
  file("run.toml", description(grid(-2.0, -2.0, 0.2, 20, 20), 2));
  const auto tiled =
      kvtest::runProgram("kestravon-deck", {"--run", "run.toml", "--tiles", "tiles"}, "", dir_);
  ASSERT_EQ(tiled.status, 0) << tiled.err;
  const kvtool::TileManifest m = kvtool::readTileManifest(path("tiles/tiles.toml"));
  EXPECT_EQ(m.receptorCount, 400);
  EXPECT_EQ(m.tiles.size(), 3u);
  const kvtool::ConcentrationFile all =
      kvtool::mergedConcentrationFile(m, kvtool::ConcentrationKind::Hourly);
  ASSERT_EQ(all.NREC, 400);
  ASSERT_EQ(all.records.size(), 48u);
  // The plain runs: rows 1-7, 8-14 and 15-20 of the grid, each in its own folder.
  struct Part {
    int firstRow, rows;
  };
  size_t compared = 0;
  for (const Part p : {Part{0, 7}, Part{7, 7}, Part{14, 6}}) {
    const fs::path sub = dir_ / ("plain-" + std::to_string(p.firstRow));
    fs::create_directories(sub);
    fs::copy_file(dir_ / "met.bin", sub / "met.bin");
    kvtest::writeFile(sub / "run.toml",
                      description(grid(-2.0, -2.0 + 0.2 * p.firstRow, 0.2, 20, p.rows), 2));
    const auto plain = kvtest::runProgram("kestravon-deck", {"--run", "run.toml"}, "", sub);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const kvtool::ConcentrationFile f = kvtool::readConcentrationFile(
        (sub / "hourly.bin").string(), kvtool::ConcentrationKind::Hourly);
    ASSERT_EQ(f.records.size(), all.records.size());
    for (int32_t i = 0; i < f.NREC; ++i) {
      // The same point of the whole grid: column and row from the plain run's order.
      const auto J = static_cast<size_t>(p.firstRow * 20 + i);
      ASSERT_EQ(bits(f.XR[static_cast<size_t>(i)]), bits(all.XR[J]));
      ASSERT_EQ(bits(f.YR[static_cast<size_t>(i)]), bits(all.YR[J]));
      for (size_t h = 0; h < f.records.size(); ++h) {
        ASSERT_EQ(f.records[h].JDAY, all.records[h].JDAY);
        ASSERT_EQ(f.records[h].hour, all.records[h].hour);
        ASSERT_EQ(bits(f.records[h].values[static_cast<size_t>(i)]), bits(all.records[h].values[J]))
            << "receptor " << J + 1 << ", hour " << h + 1;
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, 400u);
  // The names of the whole run are the grid's, by the global numbers of the manifest.
  const kvtool::RunDeck d = kvtool::mergedDeck(m);
  ASSERT_EQ(d.receptors.size(), 400u);
  EXPECT_EQ(d.receptors[0].cardName, "G1,1");
  EXPECT_EQ(d.receptors[21].cardName, "G2,2");
  EXPECT_EQ(d.receptors[399].cardName, "G20,20");
}

// What a run in tiles cannot take is refused before any tile runs, and a grid of more than 180
// points still needs --tiles.
TEST_F(Tiles, WhatTilesCannotTakeIsRefusedBeforeAnyTileRuns) {
  const InFolder in(dir_);
  kvtest::writeSteadyMet(dir_ / "met.bin", 1);
  const std::string big = grid(0.5, -2.0, 0.5, 10, 20);
  std::string rings = description(big);
  rings.insert(rings.find("[[grid]]"), "[rings]\nradii = [1.0]\n\n");
  std::string noHourly = description(big);
  noHourly.erase(noHourly.find("\n[outputs]"));
  struct Case {
    const char* what;
    std::string toml;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::vector<std::string> tiled = {"--run", "run.toml", "--tiles", "t"};
  const Case cases[] = {
      {"rings", rings, tiled, 1, "a run in tiles takes its receptors as points and grids"},
      {"no hourly file", noHourly, tiled, 1, "name one in [outputs] hourly"},
      {"no --tiles",
       description(big),
       {"--run", "run.toml"},
       1,
       "200 points; a run takes at most 180 receptors (more run in tiles: kestravon-deck --run "
       "--tiles DIR)"},
      {"--tiles without --run",
       description(big),
       {"run.toml", "--tiles", "t"},
       2,
       "--tiles goes with --run"},
      {"--refine without --tiles",
       description(big),
       {"--run", "run.toml", "--refine"},
       2,
       "--jobs and --refine go with --tiles"},
  };
  for (const Case& c : cases) {
    file("run.toml", c.toml);
    const auto r = kvtest::runProgram("kestravon-deck", c.args, "", dir_);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "t/tiles.toml")) << c.what;
  }
  // Two days from a met file of one: every tile stops; the manifest says so and is refused.
  file("run.toml", description(big, 2));
  const auto r = kvtest::runProgram("kestravon-deck", tiled, "", dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find("tile-001: 100 receptors, failed (exit status 1; see t/tile-001/report.txt)"),
      std::string::npos)
      << r.err;
  const kvtool::TileManifest m = kvtool::readTileManifest(path("t/tiles.toml"));
  ASSERT_EQ(m.tiles.size(), 2u);
  for (const kvtool::Tile& t : m.tiles) EXPECT_EQ(t.status, 1) << t.name;
  const auto stats = kvtest::runProgram("kestravon-stats", {"--tiles", "t/tiles.toml"}, "", dir_);
  EXPECT_EQ(stats.status, 1);
  EXPECT_NE(stats.err.find("tile 1 (tile-001) failed (the model's exit status 1)"),
            std::string::npos)
      << stats.err;
}

// Every results tool refuses a manifest whose tile failed, whose file is missing or whose file
// is not the one the tile wrote, naming the tile; on a whole manifest each writes its result.
TEST_F(Tiles, EveryToolRefusesABrokenManifestNamingTheTile) {
  const InFolder in(dir_);
  kvtest::writeSteadyMet(dir_ / "met.bin", 1);
  std::string run = description(grid(0.5, -2.0, 0.5, 10, 20));
  run.insert(run.find("[[source]]"),
             "[site]\ncrs = \"EPSG:32617\"\norigin = { easting = 580500, "
             "northing = 4478000 }\nunit = \"km\"\n\n");
  file("run.toml", run);
  const auto tiled =
      kvtest::runProgram("kestravon-deck", {"--run", "run.toml", "--tiles", "t"}, "", dir_);
  ASSERT_EQ(tiled.status, 0) << tiled.err;
  struct Tool {
    const char* program;
    std::vector<std::string> args;
  };
  const std::vector<Tool> tools = {
      {"kestravon-stats", {"--tiles", "t/tiles.toml", "--out", "stats.csv"}},
      {"kestravon-stats", {"--tiles", "t/tiles.toml", "--standard", "SO2-3h", "--out", "so2.csv"}},
      {"kestravon-summary", {"--tiles", "t/tiles.toml", "--out", "summary.html"}},
      {"kestravon-gis", {"--tiles", "t/tiles.toml", "--site", "run.toml", "--out", "r.gpkg"}},
      {"kestravon-map", {"--no-png", "t/tiles.toml", "map.svg"}}};
  for (const Tool& t : tools) {
    const auto r = kvtest::runProgram(t.program, t.args, "", dir_);
    EXPECT_EQ(r.status, 0) << t.program << ": " << r.err;
  }
  const std::string stats = kvtest::readFile(dir_ / "stats.csv");
  EXPECT_NE(stats.find("\n200,\"G10,20\","), std::string::npos) << "one table of all receptors";
  const std::string so2 = kvtest::readFile(dir_ / "so2.csv");
  EXPECT_EQ(std::count(so2.begin(), so2.end(), '\n'), 201) << "a header and every receptor";
  const std::string manifest = kvtest::readFile(dir_ / "t/tiles.toml");
  const std::string hourly = kvtest::readFile(dir_ / "t/tile-002/hourly.bin");
  struct Fault {
    const char* what;
    std::function<void()> make;
    const char* message;
  };
  const std::vector<Fault> faults = {
      {"a failed tile",
       [&] {
         std::string text = manifest;
         const size_t at = text.find("status = 0", text.find("name = 'tile-002'"));
         text.replace(at, 10, "status = 1");
         file("t/tiles.toml", text);
       },
       "tile 2 (tile-002) failed"},
      {"a missing file", [&] { fs::remove(dir_ / "t/tile-002/hourly.bin"); },
       "tile 2 (tile-002): its hourly file t/tile-002/hourly.bin is missing"},
      {"a changed file",
       [&] {
         std::string b = hourly;
         b[b.size() / 2] ^= 1;
         kvtest::writeFile(dir_ / "t/tile-002/hourly.bin", b);
       },
       "tile 2 (tile-002): its hourly file t/tile-002/hourly.bin is not the one the tile wrote"}};
  for (const Fault& f : faults) {
    f.make();
    for (const Tool& t : tools) {
      const auto r = kvtest::runProgram(t.program, t.args, "", dir_);
      EXPECT_EQ(r.status, 1) << f.what << ", " << t.program;
      EXPECT_NE(r.err.find(f.message), std::string::npos)
          << f.what << ", " << t.program << ": " << r.err;
    }
    file("t/tiles.toml", manifest);
    kvtest::writeFile(dir_ / "t/tile-002/hourly.bin", hourly);
  }
}

// One stack in steady weather from the west: the values depend on the distance from the stack
// within the wind's sector, highest (64.0 ug/m3) at 2.2 km. The coarse grid's points in the
// sector lie at 1.6 and 2.8 km (56.2 and 60.6 ug/m3); the refinement must come within 2 % of the
// peak of a dense grid at 20 m.
TEST_F(Tiles, RefinementFindsThePeakBetweenCoarsePoints) {
  const InFolder in(dir_);
  kvtest::writeSteadyMet(dir_ / "met.bin", 1);
  std::string run = kRun;
  run.insert(run.find("mixing_year"), "file = \"met.bin\"\n");
  auto describeWith = [&](const std::string& receptors) {
    return run + kSource + receptors + "\n[outputs]\nhourly = \"hourly.bin\"\n";
  };
  auto peak = [&](const std::string& manifest) {
    kvtool::RunResultPaths p;
    p.tiles = manifest;
    const auto r = kvtool::loadRunResults(p, {}, std::nullopt, std::nullopt);
    const auto v = kvtool::statisticValues(r, "hi1_24h");
    return *std::max_element(v.begin(), v.end());
  };
  file("coarse.toml", describeWith(grid(0.4, -3.8, 1.2, 8, 7)));
  const auto coarse = kvtest::runProgram(
      "kestravon-deck", {"--run", "coarse.toml", "--tiles", "coarse", "--refine"}, "", dir_);
  ASSERT_EQ(coarse.status, 0) << coarse.err;
  file("dense.toml", describeWith(grid(1.5, -0.4, 0.02, 76, 41)));
  const auto dense =
      kvtest::runProgram("kestravon-deck", {"--run", "dense.toml", "--tiles", "dense"}, "", dir_);
  ASSERT_EQ(dense.status, 0) << dense.err;
  const kvtool::TileManifest m = kvtool::readTileManifest(path("coarse/tiles.toml"));
  ASSERT_GE(m.refinement.size(), 2u);
  const double reference = peak(path("dense/tiles.toml"));
  const double before = m.refinement.front().peak, after = m.refinement.back().peak;
  EXPECT_LT(before, 0.96 * reference) << "the coarse grid misses the peak";
  EXPECT_NEAR(after, reference, 0.02 * reference);
  EXPECT_FLOAT_EQ(static_cast<float>(peak(path("coarse/tiles.toml"))), m.refinement.back().peak);
  // The summary page shows the rounds: the patches and the peak after each.
  const auto page = kvtest::runProgram(
      "kestravon-summary", {"--tiles", "coarse/tiles.toml", "--out", "summary.html"}, "", dir_);
  ASSERT_EQ(page.status, 0) << page.err;
  const std::string html = kvtest::readFile(dir_ / "summary.html");
  EXPECT_NE(html.find("<h2>Refinement around the peak</h2>"), std::string::npos);
  EXPECT_NE(html.find("<figure id=\"refined-area\">"), std::string::npos);
  EXPECT_NE(html.find("<figure id=\"refined-peak\">"), std::string::npos);
  EXPECT_NE(html.find(kvtool::shortest(m.refinement.back().peak)), std::string::npos);
  // By a standard's design value: the same patches' centre first, the peak in ppm.
  const auto byStandard = kvtest::runProgram(
      "kestravon-deck",
      {"--run", "coarse.toml", "--tiles", "so2", "--refine", "--refine-on", "standard:SO2-3h"}, "",
      dir_);
  ASSERT_EQ(byStandard.status, 0) << byStandard.err;
  const kvtool::TileManifest s = kvtool::readTileManifest(path("so2/tiles.toml"));
  ASSERT_GE(s.refinement.size(), 2u);
  EXPECT_EQ(s.refinement[0].statistic, "standard:SO2-3h");
  EXPECT_EQ(s.refinement[0].peakReceptor, m.refinement[0].peakReceptor);
  EXPECT_GT(s.refinement.back().peak, s.refinement[0].peak);
  EXPECT_LT(s.refinement.back().peak, 0.001 * reference) << "ppm, not ug/m3";
  // The first round's patches: the highest value first, each a fifth of the coarse spacing out
  // to one spacing, at least two spacings apart.
  const auto& p = m.refinement[1].patches;
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(p[0].x, 2.8, 1e-5);
  EXPECT_NEAR(p[0].y, -0.2, 1e-5);
  for (size_t a = 0; a < p.size(); ++a) {
    EXPECT_NEAR(p[a].spacing, 0.24, 1e-5);
    EXPECT_NEAR(p[a].reach, 1.2, 1e-5);
    for (size_t b = a + 1; b < p.size(); ++b) {
      EXPECT_GE(std::hypot(p[a].x - p[b].x, p[a].y - p[b].y), 2.4 - 1e-4);
    }
  }
  // Refinement takes the finished run as it stands, and runs it again once it changed.
  const auto again = kvtest::runProgram(
      "kestravon-deck", {"--run", "coarse.toml", "--tiles", "coarse", "--refine", "--rounds", "1"},
      "", dir_);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("holds this run, finished: refining its tiles"), std::string::npos);
  EXPECT_EQ(again.err.find("tile-001: 56 receptors, done"), std::string::npos) << again.err;
  EXPECT_EQ(kvtool::readTileManifest(path("coarse/tiles.toml")).refinement.size(), 2u);
  std::string changed = kvtest::readFile(dir_ / "coarse.toml");
  changed.replace(changed.find("rate_gs = 100.0"), 15, "rate_gs = 101.0");
  file("coarse.toml", changed);
  const auto rerun = kvtest::runProgram(
      "kestravon-deck", {"--run", "coarse.toml", "--tiles", "coarse", "--refine", "--rounds", "1"},
      "", dir_);
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_EQ(rerun.err.find("holds this run"), std::string::npos);
  EXPECT_NE(rerun.err.find("tile-001: 56 receptors, done"), std::string::npos) << rerun.err;
}

}  // namespace
