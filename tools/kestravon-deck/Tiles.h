#pragma once
// --tiles: a run of any number of receptors as tiles of at most 180, each a run of the model with
// the same sources, weather and options on receptors that lie together (cut along a Hilbert curve
// through their positions), run side by side in a pool of processes, and the manifest tiles.toml
// (common/Tiles.h) that the results tools read as one run. --refine then lays finer grids around
// the highest values and runs them as further tiles of the same run.
#include <cstddef>
#include <string>
#include <vector>

#include "DeckCards.h"
#include "Description.h"

namespace kvdeck {

// The receptors' indices cut into tiles of at most `most`: in the order of a Hilbert curve over
// their bounding box, in runs of equal size (to one), each tile's indices ascending.
std::vector<std::vector<size_t>> splitIntoTiles(const std::vector<ReceptorCard>& receptors,
                                                size_t most);

struct TileRun {
  std::string folder;       // where the tiles' folders and tiles.toml go
  std::string description;  // the run description, as named
  unsigned jobs = 0;        // runs at a time; 0: one per core
};

struct Refinement {
  bool on = false;
  std::string statistic = "hi1_24h";  // the column name of the statistic (kestravon-gis)
  int patches = 3;                    // around the highest values ...
  double separation = 2;              // ... at least this many local spacings apart
  double step = 0.2;                  // the patch's spacing as a fraction of the local one
  double reach = 1;                   // how far out it goes, in local spacings
  double tolerance = 0.01;            // stop when the peak changes by less than this fraction
  int rounds = 3;                     // and after this many rounds at most
};

// Runs `d` in tiles (and refines it): 0 when every tile ran, else 1 (the manifest names the tiles
// that failed). Progress goes to standard error.
int runTiles(const Description& d, const TileRun& run, const Refinement& refine);

}  // namespace kvdeck
