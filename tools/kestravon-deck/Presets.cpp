#include "Presets.h"

#include <vector>

namespace kvdeck {

namespace {

// Wind-profile exponents: the rural and urban sets of Irwin (1979) as the US Environmental
// Protection Agency gives them for regulatory use. Terrain factors: the plume comes down by half
// the terrain's rise in unstable and neutral air and keeps its elevation in stable air (Hanna,
// Briggs and Hosker 1982); or keeps its elevation in every class; or follows the terrain.
constexpr Preset kPresets[] = {
    {"wind_exponents", "rural", {"0.07", "0.07", "0.10", "0.15", "0.35", "0.55"}},
    {"wind_exponents", "urban", {"0.15", "0.15", "0.20", "0.25", "0.30", "0.30"}},
    {"terrain_factors", "half-height", {"0.5", "0.5", "0.5", "0.5", "0.0", "0.0"}},
    {"terrain_factors", "level", {"0.0", "0.0", "0.0", "0.0", "0.0", "0.0"}},
    {"terrain_factors", "following", {"1.0", "1.0", "1.0", "1.0", "1.0", "1.0"}},
};

}  // namespace

const Preset* findPreset(std::string_view key, std::string_view name) {
  for (const Preset& p : kPresets) {
    if (key == p.key && name == p.name) return &p;
  }
  return nullptr;
}

std::string presetNames(std::string_view key) {
  std::vector<std::string> names;
  for (const Preset& p : kPresets) {
    if (key == p.key) names.push_back("\"" + std::string(p.name) + "\"");
  }
  std::string out;
  for (size_t k = 0; k < names.size(); ++k) {
    out += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
  }
  return out;
}

}  // namespace kvdeck
