#pragma once
// Card text: numbers into their fields and the cards of the deck in their columns.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeckCards.h"

namespace kvdeck {

// A plain decimal as both the card reader and a description read it: an optional minus, digits,
// optionally a point with digits after it, optionally an exponent (free format only).
bool isPlainInteger(std::string_view s);
bool isPlainDecimal(std::string_view s, bool exponent);

// The fewest decimals that give back the same 32-bit real.
int decimalsNeeded(float f);

// A number in a fixed-column field "Fw.d" (d = 0 for "Iw" too when `integer`): right-aligned.
// A number written as a whole number goes without a point in a field without decimals; otherwise
// it gets the decimals it was written with (at least d; a computed number the decimals it needs),
// fewer when the field is too narrow for them, and a bare point in the four- and five-column
// fields when it is whole. Nothing when even that does not fit.
std::optional<std::string> fixedField(const Number& n, int w, int d);
// An integer field "Iw".
std::optional<std::string> integerField(const Number& n, int w);
// A value of a free-format statement: as written when it is a plain number, otherwise the
// shortest text that reads back as the same value (with a decimal point for a real).
std::string freeToken(const Number& n, bool integer);

// The standard text of each kind of card. Fixed fields that do not fit throw a ToolError naming
// the value (the checks before writing give the fuller message).
std::vector<std::string> freeCards(const FreeCard& c, size_t count, const bool* integer);
std::string sourceCard(const SourceCard& s);
std::string receptorCard(const ReceptorCard& r);
std::string elevationCard(const ElevationCard& e);
std::string significantCard(const SignificantCard& s);
std::vector<std::string> valleyCards(const ValleyCards& v);

// Which values of each free-format statement are integers.
extern const bool kControlIntegers[kControlValues];
extern const bool kOptionIntegers[kOptionCount];
extern const bool kParameterIntegers[kParameterValues];
extern const bool kIdentifierIntegers[4];
extern const bool kRingIntegers[kRingValues];
extern const bool kSegmentIntegers[2];
extern const bool kMetCardIntegers[kMetCardValues];

// The whole deck, card by card (exact texts where given), without line ends.
std::vector<std::string> deckLines(const DeckCards& d);
// The same with the standard layout everywhere: what the exact texts must read the same as.
std::vector<std::string> standardDeckLines(const DeckCards& d);
std::string joinLines(const std::vector<std::string>& lines);
// The lines of a text as the card reader takes them: split at LF, a CR before it dropped.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace kvdeck
