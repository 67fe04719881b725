#pragma once
// The 27 options of the option card, in one table: the test the model makes of each switch, the
// option's text in the report's option list (and in the messages and the summary page), and the
// key a run description names it by. The model, the deck writer and the summary page all read
// the options through it.
#include <array>
#include <cstdint>
#include <string_view>

#include "run/Capacities.h"

namespace kv {

// How the model reads the option's value.
enum class OptionTest : uint8_t {
  kOne,      // set only by a 1
  kNotZero,  // set by any value but 0
  kLevel,    // a number, the variant chosen (complex terrain, 0 to 5)
};

// How a run description gives the option.
enum class OptionKind : uint8_t {
  kSwitch,    // true sets the option to 1
  kInverted,  // false sets the option to 1 (the option turns something off)
  kLevel,     // the number itself
};

struct OptionSpec {
  int number;
  OptionTest test;
  const char* reportText;
  std::string_view table;  // in a description: "" for [run], "pages" or "files" for [run.pages]...
  std::string_view key;
  OptionKind kind;
  const char* heading = nullptr;  // the option list's heading of the group this option begins
};

inline constexpr std::array<OptionSpec, kOptions> kOptionTable{{
    {1, OptionTest::kNotZero, "TERRAIN ADJUSTMENTS", "", "terrain_adjustment", OptionKind::kSwitch,
     "TECHNICAL OPTIONS"},
    {2, OptionTest::kOne, "DO NOT INCLUDE STACK DOWNWASH CALCULATIONS", "", "stack_downwash",
     OptionKind::kInverted},
    {3, OptionTest::kOne, "DO NOT INCLUDE GRADUAL PLUME RISE CALCULATIONS", "", "gradual_rise",
     OptionKind::kInverted},
    {4, OptionTest::kNotZero, "CALCULATE INITIAL PLUME SIZE", "", "initial_plume_size",
     OptionKind::kSwitch},
    {5, OptionTest::kOne, "READ MET DATA FROM CARDS", "", "met_cards", OptionKind::kSwitch,
     "INPUT OPTIONS"},
    {6, OptionTest::kNotZero, "READ HOURLY EMISSIONS", "", "hourly_emissions", OptionKind::kSwitch},
    {7, OptionTest::kNotZero, "SPECIFY SIGNIFICANT SOURCES", "", "user_significant",
     OptionKind::kSwitch},
    {8, OptionTest::kOne, "READ RADIAL DISTANCES TO GENERATE RECEPTORS", "", "receptor_rings",
     OptionKind::kSwitch},
    {9, OptionTest::kOne, "DELETE EMISSIONS WITH HEIGHT TABLE", "pages", "emissions_by_height",
     OptionKind::kInverted, "PRINTED OUTPUT OPTIONS"},
    {10, OptionTest::kOne, "DELETE MET DATA SUMMARY FOR AVG PERIOD", "pages", "period_met",
     OptionKind::kInverted},
    {11, OptionTest::kOne, "DELETE HOURLY CONTRIBUTIONS", "pages", "hourly", OptionKind::kInverted},
    {12, OptionTest::kOne, "DELETE MET DATA ON HOURLY CONTRIBUTIONS", "pages", "hourly_met",
     OptionKind::kInverted},
    {13, OptionTest::kOne, "DELETE FINAL PLUME RISE CALC ON HRLY CONTRIBUTIONS", "pages",
     "hourly_plume_rise", OptionKind::kInverted},
    {14, OptionTest::kOne, "DELETE HOURLY SUMMARY", "pages", "hourly_summary",
     OptionKind::kInverted},
    {15, OptionTest::kOne, "DELETE MET DATA ON HRLY SUMMARY", "pages", "hourly_summary_met",
     OptionKind::kInverted},
    {16, OptionTest::kOne, "DELETE FINAL PLUME RISE CALC ON HRLY SUMMARY", "pages",
     "hourly_summary_plume_rise", OptionKind::kInverted},
    {17, OptionTest::kOne, "DELETE AVG-PERIOD CONTRIBUTIONS", "pages", "period",
     OptionKind::kInverted},
    {18, OptionTest::kOne, "DELETE AVERAGING PERIOD SUMMARY", "pages", "period_summary",
     OptionKind::kInverted},
    {19, OptionTest::kOne, "DELETE AVG CONCENTRATIONS AND HI-5 TABLES", "pages", "final_tables",
     OptionKind::kInverted},
    {20, OptionTest::kNotZero, "RUN IS PART OF A SEGMENTED RUN", "", "segmented_run",
     OptionKind::kSwitch, "OTHER CONTROL AND OUTPUT OPTIONS"},
    {21, OptionTest::kNotZero, "WRITE PARTIAL CONC TO DISK OR TAPE", "files", "partial",
     OptionKind::kSwitch},
    {22, OptionTest::kNotZero, "WRITE HOURLY CONC TO DISK OR TAPE", "files", "hourly",
     OptionKind::kSwitch},
    {23, OptionTest::kNotZero, "WRITE AVG-PERIOD CONC TO DISK OR TAPE", "files", "period",
     OptionKind::kSwitch},
    {24, OptionTest::kNotZero, "PUNCH AVG-PERIOD CONC ONTO CARDS", "files", "card_images",
     OptionKind::kSwitch},
    {25, OptionTest::kLevel, "COMPLEX TERRAIN OPTION", "", "complex_terrain", OptionKind::kLevel},
    {26, OptionTest::kOne, "CALM PROCESSING OPTION", "", "calm_processing", OptionKind::kSwitch},
    {27, OptionTest::kOne, "VALLEY SCREENING OPTION", "", "valley_screening", OptionKind::kSwitch},
}};

constexpr const OptionSpec& optionSpec(int n) {
  return kOptionTable[static_cast<size_t>(n - 1)];
}

// Whether option `n` with the value `v` is set, by the test the model makes of it.
constexpr bool optionSet(int n, int32_t v) {
  return optionSpec(n).test == OptionTest::kOne ? v == 1 : v != 0;
}

}  // namespace kv
