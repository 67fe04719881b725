#pragma once
// The parts of the summary page that belong to a run in tiles: its tiles in place of the table of
// files, and the rounds of refinement with their patches and the peak each found.
#include <string>

#include "common/RunResults.h"
#include "common/results/Tiles.h"

namespace kvsummary {

// The manifest, the met file and each tile (round, receptors, report), with sizes and SHA-256.
std::string tilesTable(const kvtool::TileManifest& m);

// The rounds of refinement: a table of the patches and the peak after each round, and a drawing
// of the refined area (the receptors, each round's patches, the peak). Empty without refinement.
std::string refinementSection(const kvtool::RunResults& r);

}  // namespace kvsummary
