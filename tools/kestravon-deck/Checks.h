#pragma once
// The checks made before any card is written: every limit and stop of the input cards that the
// description already tells (counts, ranges, names and numbers too long for their columns, with
// the unit that would fit a coordinate), the values the model's formulas cannot take, and the
// plausibility warnings (a stack above 500 m, a point far from all the others, ...).
#include <string>
#include <vector>

#include "DeckCards.h"

namespace kvdeck {

// What the checks know besides the cards: the deck's units by name and the description's file.
struct CheckContext {
  std::string length = "km";      // "km", "m", or "" for another factor
  std::string height = "m";       // "m", "ft", or ""
  std::string file;               // named in a fault of the whole run (too many receptors)
  bool anyReceptorCount = false;  // more than 180 receptors: the run goes in tiles
};

// Throws a ToolError for the first fault; appends the warnings to `warnings`, and those the model
// gives again when it runs the deck (its plausibility warnings) to `modelWarnings` too.
void checkCards(const DeckCards& d, const CheckContext& context, std::vector<std::string>& warnings,
                std::vector<std::string>& modelWarnings);

}  // namespace kvdeck
