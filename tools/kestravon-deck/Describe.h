#pragma once
// A deck's cards written as a description (TOML) that writes the same deck again.
#include <string>

#include "DeckCards.h"

namespace kvdeck {

// The description of `d`, read from the deck named `deckName`. Throws a ToolError for a deck
// whose option values have no name (an option other than 0 or 1, a pollutant other than 3 or 4).
std::string describeCards(const DeckCards& d, const std::string& deckName);

// The TOML form of a text: a basic string with its escapes.
std::string tomlString(const std::string& s);

}  // namespace kvdeck
