#pragma once
// A description (run.toml) made into the deck's cards: every section read, every position put
// into deck coordinates, every elevation given or sampled, every option set, and every check
// made before a card is written.
#include <string>
#include <vector>

#include "DeckCards.h"
#include "TomlFile.h"
#include "records/MetRecords.h"

namespace kvdeck {

// The files of the run by what they hold, as [met] and [outputs] name them.
struct RunFiles {
  std::string met;         // unit 11
  std::string emissions;   // unit 15
  std::string partial;     // unit 10
  std::string hourly;      // unit 12
  std::string period;      // unit 13
  std::string restart;     // unit 14: read by a continued segment, written at a segment's end
  std::string cardImages;  // unit 1
};

struct Description {
  DeckCards cards;
  RunFiles files;
  std::vector<std::string> warnings;       // plausibility: the deck is written, the values are odd
  std::vector<std::string> modelWarnings;  // those of them the model gives again as it runs
};

// Throws a ToolError for the first fault, naming the file, the line and the key. With
// `anyReceptorCount` the run may hold more receptors than one run of the model takes: it is run
// in tiles (Tiles.h).
Description readDescription(const TomlFile& file, bool anyReceptorCount = false);

// The header record of the met file at `path` (stations and years); `where` leads a fault.
kv::MetFileHeader readMetHeader(const std::string& path, const std::string& where);

}  // namespace kvdeck
