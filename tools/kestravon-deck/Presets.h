#pragma once
// Documented sets of parameter-card values that a description names instead of typing them:
// wind-profile exponents and terrain factors by stability class, each with the source it is
// taken from (the user guide cites them).
#include <array>
#include <string>
#include <string_view>

namespace kvdeck {

struct Preset {
  const char* key;                   // "wind_exponents" or "terrain_factors"
  const char* name;                  // as the description names it: "rural"
  std::array<const char*, 6> texts;  // classes A to F, as the card gives them
};

// The preset of that key and name; nullptr when there is none.
const Preset* findPreset(std::string_view key, std::string_view name);

// The names of the key's presets, for a message: "\"rural\" or \"urban\"".
std::string presetNames(std::string_view key);

}  // namespace kvdeck
