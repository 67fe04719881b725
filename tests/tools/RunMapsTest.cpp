// The small rules around the maps and pages: three significant digits, which receptors a map
// names, and the four-digit year of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/MapSvg.h"
#include "common/RunMaps.h"
#include "common/RunResults.h"
#include "support/RunProgram.h"

namespace {

TEST(RunMaps, ThreeSignificantDigits) {
  const std::pair<double, const char*> values[] = {
      {251.72963, "252"}, {4.8999, "4.90"},  {0.012345, "0.0123"},
      {12345, "12300"},   {9.996, "10.0"},   {999.6, "1000"},
      {0, "0"},           {-4.561, "-4.56"}, {2350.1, "2350"},
      {0.99951, "1.00"},
  };
  for (const auto& [v, want] : values) EXPECT_EQ(kvtool::threeDigits(v), want) << v;
  // Levels and lengths without trailing zeros.
  const std::pair<double, const char*> levels[] = {
      {0.5, "0.5"}, {2000, "2000"}, {4.9, "4.9"}, {19.6, "19.6"}, {100, "100"}, {0.025, "0.025"}};
  for (const auto& [v, want] : levels) EXPECT_EQ(kvtool::mapNumber(v), want) << v;
}

// The names the programs make for the receptors they lay out (rings, grids, refinement points)
// name nothing on a map; every other name does.
TEST(RunMaps, NamedReceptors) {
  const std::pair<const char*, const char*> names[] = {
      {"10, 1.0", ""},      {"290, 10.0", ""},         {"360,5", ""},  {"", ""},
      {"G1,39", ""},        {"GRID12,3", ""},          {"R1A001", ""}, {"R1A01", "R1A01"},
      {"SCHOOL", "SCHOOL"}, {"1, A", "1, A"},          {"M1", "M1"},   {"F001", "F001"},
      {"G1,39X", "G1,39X"}, {"10, 1.0.5", "10, 1.0.5"}};
  for (const auto& [name, want] : names) EXPECT_EQ(kvtool::receptorLabel(name), want) << name;
}

TEST(RunMaps, FourDigitYears) {
  const std::pair<int, int> years[] = {{0, 2000},  {21, 2021}, {68, 2068},
                                       {69, 1969}, {88, 1988}, {99, 1999}};
  for (const auto& [two, four] : years) EXPECT_EQ(kvtool::fourDigitYear(two), four) << two;
  const auto dir = kvtest::scratchDir("run-maps");
  const std::pair<const char*, int> descriptions[] = {{"[run]\nyear = 2021\n", 2021},
                                                      {"[run]\nyear = 21\n", 0},
                                                      {"[site]\nyear = 1991\n", 1991},
                                                      {"[run]\ntitle = [\"X\"]\n", 0}};
  for (const auto& [text, want] : descriptions) {
    kvtest::writeFile(dir / "run.toml", text);
    const auto got = kvtool::describedYear((dir / "run.toml").string());
    EXPECT_EQ(got.value_or(0), want) << text;
  }
}

}  // namespace
