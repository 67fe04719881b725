#pragma once
// The deck written is read back with the model's own input phase before it leaves the program,
// and exact card texts must read as the values the description gives.
#include <string>

#include "DeckCards.h"

namespace kvdeck {

// Throws a ToolError when the deck `text` made from `cards` does not read, or when an exact text
// reads differently from the standard layout of the same values.
void verifyDeck(const DeckCards& cards, const std::string& text, const std::string& name);

}  // namespace kvdeck
