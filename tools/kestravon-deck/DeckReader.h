#pragma once
// Reading a deck back into its cards, with the model's own card reading: the card reader and
// the layouts of the record layer for every value, and the model's input phase
// (readRunDescription) over the whole deck for every check the model makes of it.
#include <string>

#include "DeckCards.h"

namespace kvdeck {

// The cards of `text` (named `name` in messages). Every value carries the text it is written in
// on the deck; a card whose standard layout would not give back its exact text keeps that text.
// Throws a ToolError when the deck cannot be read or the model's input phase stops on it (the
// model's message is part of the error).
DeckCards readDeck(const std::string& text, const std::string& name);

}  // namespace kvdeck
