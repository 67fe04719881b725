#pragma once
// The receptor and source positions of a card deck: the part of the run's deck (RunFiles.h) that
// the maps and dumps of the concentration files need.
#include <string>
#include <vector>

namespace kv {

struct DeckPoint {
  std::string name;  // as the card gives it, trailing blanks dropped
  float x = 0, y = 0;
  float elevation = 0;  // ground (receptors) or base (sources) elevation in metres
};

struct DeckPositions {
  std::string title;  // the first title card without trailing blanks
  std::vector<DeckPoint> receptors, sources;
};

// Reads the deck as far as the receptor cards, its report going to a scratch file; the
// meteorology identifiers card is passed over, not compared with a file. A deck the model would
// refuse throws a ToolError with the model's own message line when there is one.
DeckPositions readDeckPositions(const std::string& path);

}  // namespace kv
