#pragma once
// The checks that the source and receptor cards share. A value the formulas cannot take stops the
// run: the message on the report, in the report's words, and a diagnostic on standard error that
// names the card, the field and its columns. An implausible one gives the warning of
// run/Plausibility.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "run/Run.h"

namespace kv {

// A field of a card read by columns, as a diagnostic names it.
struct CardField {
  const char* name;  // "stack height HSTACK"
  int first, last;   // columns
};

// A name of the cards without its trailing blanks.
template <size_t N>
std::string nameText(const std::array<char, N>& name) {
  const std::string_view s(name.data(), N);
  return std::string(s.substr(0, s.find_last_not_of(' ') + 1));
}

// "unit 5, card 7": the card just read.
std::string cardPlace(const Run& run);
// "columns 45-52 (\"    0.00\")": the field on the card just read.
std::string fieldPlace(const Run& run, const CardField& field);

// The stop on a value the formulas cannot take: the message's lines on the report, then the
// diagnostic and the stop.
[[noreturn]] void stopOnValue(Run& run, const RecordLayout& message,
                              std::initializer_list<OutItem> items, std::string_view diagnostic);

// A position farther than this from the origin (the user units times FACT) is no place on the
// earth's surface, and the distances of the formulas would be lost to rounding or overflow.
constexpr double kMaxCoordinateKm = 1.0e6;

// Refuses a coordinate beyond kMaxCoordinateKm: `axis` is "EAST" or "NORTH", `what` names the
// point on the report ("POINT SOURCE", "RECEPTOR") and `number` is its number; `diagnostic` names
// the card and the field.
void checkCoordinate(Run& run, const char* axis, const char* what, int32_t number, float value,
                     std::string_view diagnostic);

// The warning of run/Plausibility for every source and receptor farther than 100 km from the
// centre of all the other points: a coordinate in other units than the rest, or a point misplaced.
void warnOfDistantPoints(Run& run);

}  // namespace kv
