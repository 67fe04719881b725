#pragma once
// The names of the 27 options in a description. A name says what the option does when it is
// true: `stack_downwash = false` is option 2 set to 1 ("DO NOT INCLUDE STACK DOWNWASH").
#include <array>
#include <string_view>

namespace kvdeck {

enum class OptionKind {
  kSwitch,    // true sets the option to 1
  kInverted,  // false sets the option to 1 (the option turns something off)
  kLevel,     // a whole number (complex terrain, 0 to 5)
};

// Which part of the description sets an option when its name is not given.
enum class OptionSource {
  kNone,        // the default: 0
  kMetCards,    // [met] cards
  kEmissions,   // [met] emissions
  kUserList,    // [run] significant_list
  kRings,       // [rings]
  kSegment,     // [run] segment
  kPartial,     // [outputs] partial
  kHourly,      // [outputs] hourly
  kPeriod,      // [outputs] period
  kCardImages,  // [outputs] card_images
  kValley,      // [met.valley]
};

struct OptionName {
  int number;
  std::string_view table;  // "" for [run], "pages" or "files" for [run.pages], [run.files]
  std::string_view key;
  OptionKind kind;
  OptionSource source;
  std::string_view section = "";  // the section that implies it, as messages name it
};

inline constexpr std::array<OptionName, 27> kOptionNames{{
    {1, "", "terrain_adjustment", OptionKind::kSwitch, OptionSource::kNone},
    {2, "", "stack_downwash", OptionKind::kInverted, OptionSource::kNone},
    {3, "", "gradual_rise", OptionKind::kInverted, OptionSource::kNone},
    {4, "", "initial_plume_size", OptionKind::kSwitch, OptionSource::kNone},
    {5, "", "met_cards", OptionKind::kSwitch, OptionSource::kMetCards, "[met] cards"},
    {6, "", "hourly_emissions", OptionKind::kSwitch, OptionSource::kEmissions, "[met] emissions"},
    {7, "", "user_significant", OptionKind::kSwitch, OptionSource::kUserList,
     "[run] significant_list"},
    {8, "", "receptor_rings", OptionKind::kSwitch, OptionSource::kRings, "[rings]"},
    {9, "pages", "emissions_by_height", OptionKind::kInverted, OptionSource::kNone},
    {10, "pages", "period_met", OptionKind::kInverted, OptionSource::kNone},
    {11, "pages", "hourly", OptionKind::kInverted, OptionSource::kNone},
    {12, "pages", "hourly_met", OptionKind::kInverted, OptionSource::kNone},
    {13, "pages", "hourly_plume_rise", OptionKind::kInverted, OptionSource::kNone},
    {14, "pages", "hourly_summary", OptionKind::kInverted, OptionSource::kNone},
    {15, "pages", "hourly_summary_met", OptionKind::kInverted, OptionSource::kNone},
    {16, "pages", "hourly_summary_plume_rise", OptionKind::kInverted, OptionSource::kNone},
    {17, "pages", "period", OptionKind::kInverted, OptionSource::kNone},
    {18, "pages", "period_summary", OptionKind::kInverted, OptionSource::kNone},
    {19, "pages", "final_tables", OptionKind::kInverted, OptionSource::kNone},
    {20, "", "segmented_run", OptionKind::kSwitch, OptionSource::kSegment, "[run] segment"},
    {21, "files", "partial", OptionKind::kSwitch, OptionSource::kPartial, "[outputs] partial"},
    {22, "files", "hourly", OptionKind::kSwitch, OptionSource::kHourly, "[outputs] hourly"},
    {23, "files", "period", OptionKind::kSwitch, OptionSource::kPeriod, "[outputs] period"},
    {24, "files", "card_images", OptionKind::kSwitch, OptionSource::kCardImages,
     "[outputs] card_images"},
    {25, "", "complex_terrain", OptionKind::kLevel, OptionSource::kNone},
    {26, "", "calm_processing", OptionKind::kSwitch, OptionSource::kNone},
    {27, "", "valley_screening", OptionKind::kSwitch, OptionSource::kValley, "[met.valley]"},
}};

// Options that valley mode sets whatever the card says (to 1: 5, 10, 12, 15, 17, 18; to 0: 6,
// 20 to 26).
inline bool valleyOverrides(int n) {
  return n == 5 || n == 6 || n == 10 || n == 12 || n == 15 || n == 17 || n == 18 ||
         (n >= 20 && n <= 26);
}

}  // namespace kvdeck
