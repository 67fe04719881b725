#pragma once
// A run of more receptors than the model takes, run in tiles: the manifest (tiles.toml) that
// kestravon-deck writes beside the tiles' folders, and the tiles read back as one run of all
// receptors for the results tools. Each tile is a whole run of the model on some of the
// receptors with the same sources, weather and options; the manifest gives each tile's
// receptors by their number and name in the whole run, its deck and its files with their
// SHA-256. A tile that failed, a file that is missing or whose digest disagrees makes the
// manifest unreadable, naming the tile.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/ResultFiles.h"
#include "common/RunResults.h"

namespace kvtool {

// One file of a tile (or the met file of the run): its kind ("deck", "report", "hourly",
// "period", "partial", "restart", "card_images", "met"), its path from the manifest's folder and
// the SHA-256 of its bytes.
struct TileFile {
  std::string kind, path, sha256;
};

struct Tile {
  int32_t number = 0;  // from 1
  std::string name;    // the tile's folder, "tile-001"
  int32_t round = 0;   // 0 for the run's own receptors, N for those of refinement round N
  int32_t status = 0;  // the model's exit status; the tile failed unless 0
  std::vector<int32_t> receptors;  // the whole run's receptor numbers (from 1), in the tile's order
  std::vector<std::string> names;  // their names
  std::vector<TileFile> files;
  const TileFile* file(const std::string& kind) const;
};

// A patch of receptors laid around a high value by refinement: the receptor it is centred on,
// the spacing of its points and how far out they go (deck length units).
struct RefinementPatch {
  int32_t centre = 0;
  float x = 0, y = 0;
  double spacing = 0, reach = 0;
  int32_t points = 0;  // receptors added
};

struct RefinementRound {
  int32_t round = 0;
  std::string statistic;  // the column name: "mean", "hi1_24h", ...
  float peak = 0;         // ug/m3, the highest value after the round
  int32_t peakReceptor = 0;
  std::vector<RefinementPatch> patches;
};

struct TileManifest {
  std::string path;         // the manifest as named
  std::string description;  // the run description the tiles came from
  int32_t receptorCount = 0;
  int32_t mostPerTile = 180;
  std::optional<TileFile> met;
  std::vector<Tile> tiles;
  std::vector<RefinementRound> refinement;

  // A file's path as the program reads it: relative to the manifest's folder.
  std::string pathOf(const TileFile& f) const;
};

// The manifest in TOML.
std::string manifestText(const TileManifest& m);

// Reads the manifest (no file is opened but the manifest): ToolError for a manifest that does not
// read or whose tiles do not cover receptors 1 to N once each.
TileManifest readTileManifest(const std::string& path);

// Throws a ToolError naming the first tile that failed, whose file is missing or whose file's
// SHA-256 is not the one the manifest gives; the met file likewise.
void checkTiles(const TileManifest& m);

// The tiles as one run (after checkTiles): one deck of every receptor in the run's order, the
// hourly, period and partial files merged receptor by receptor, and the statistics over them.
// paths.tiles names the manifest; the other paths are filled from the first tile.
RunResults loadTiledResults(const RunResultPaths& paths, const StatisticsRequest& request,
                            std::optional<int32_t> century, std::optional<int32_t> year);

// The hourly (or period) files of the tiles merged into one file of all receptors, and the
// positions of the deck of all receptors, for the maps.
kvtool::ConcentrationFile mergedConcentrationFile(const TileManifest& m,
                                                  kvtool::ConcentrationKind kind);
RunDeck mergedDeck(const TileManifest& m);

// The values of a statistic per receptor by its column name ("mean", "hi1_24h", "hi2_1h",
// "hi1_3hr" for running averages, ...), NaN where the receptor was not evaluated; ToolError when
// the results hold no such statistic.
std::string statisticColumn(const DesignValue& d);
std::vector<double> statisticValues(const RunResults& r, const std::string& column);

}  // namespace kvtool
