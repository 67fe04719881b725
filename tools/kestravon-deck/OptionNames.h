#pragma once
// The options as a description names them. A name says what the option does when it is true:
// `stack_downwash = false` is option 2 set to 1 ("DO NOT INCLUDE STACK DOWNWASH").
#include <array>
#include <string_view>

#include "run/Options.h"

namespace kvdeck {

using OptionKind = kv::OptionKind;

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

// The sections that imply options, by option number; the names and kinds are the option
// table's (run/Options.h).
struct Implied {
  int number;
  OptionSource source;
  std::string_view section;
};
inline constexpr std::array<Implied, 10> kImpliedOptions{{
    {5, OptionSource::kMetCards, "[met] cards"},
    {6, OptionSource::kEmissions, "[met] emissions"},
    {7, OptionSource::kUserList, "[run] significant_list"},
    {8, OptionSource::kRings, "[rings]"},
    {20, OptionSource::kSegment, "[run] segment"},
    {21, OptionSource::kPartial, "[outputs] partial"},
    {22, OptionSource::kHourly, "[outputs] hourly"},
    {23, OptionSource::kPeriod, "[outputs] period"},
    {24, OptionSource::kCardImages, "[outputs] card_images"},
    {27, OptionSource::kValley, "[met.valley]"},
}};

constexpr std::array<OptionName, 27> optionNames() {
  std::array<OptionName, 27> names{};
  for (size_t i = 0; i < names.size(); ++i) {
    const kv::OptionSpec& o = kv::kOptionTable[i];
    names[i] = {o.number, o.table, o.key, o.kind, OptionSource::kNone};
    for (const Implied& m : kImpliedOptions) {
      if (m.number == o.number) {
        names[i].source = m.source;
        names[i].section = m.section;
      }
    }
  }
  return names;
}

inline constexpr std::array<OptionName, 27> kOptionNames = optionNames();

// Options that valley mode sets whatever the card says (to 1: 5, 10, 12, 15, 17, 18; to 0: 6,
// 20 to 26).
inline bool valleyOverrides(int n) {
  return n == 5 || n == 6 || n == 10 || n == 12 || n == 15 || n == 17 || n == 18 ||
         (n >= 20 && n <= 26);
}

}  // namespace kvdeck
