// The named options of RunConfig: each reads its own switch and makes the test the option table
// gives it, a switch set only by 1 or by any value but 0. Values other than 0 and 1 tell the two
// apart, and setting every other option tells whether the accessor reads the right one.
#include <gtest/gtest.h>

#include "run/RunConfig.h"

namespace kv {
namespace {

enum class SetBy { kOne, kNotZero };

struct Named {
  int option;
  SetBy rule;
  bool (RunConfig::*test)() const;
  const char* name;
};

const Named kNamed[] = {
    {1, SetBy::kNotZero, &RunConfig::terrainAdjustment, "terrainAdjustment"},
    {2, SetBy::kOne, &RunConfig::noDownwash, "noDownwash"},
    {3, SetBy::kOne, &RunConfig::noGradualRise, "noGradualRise"},
    {4, SetBy::kNotZero, &RunConfig::initialPlumeSize, "initialPlumeSize"},
    {5, SetBy::kOne, &RunConfig::metFromCards, "metFromCards"},
    {6, SetBy::kNotZero, &RunConfig::hourlyEmissions, "hourlyEmissions"},
    {7, SetBy::kNotZero, &RunConfig::userSignificantSources, "userSignificantSources"},
    {8, SetBy::kOne, &RunConfig::receptorRings, "receptorRings"},
    {9, SetBy::kOne, &RunConfig::deleteEmissionHeightTable, "deleteEmissionHeightTable"},
    {10, SetBy::kOne, &RunConfig::deletePeriodMetSummary, "deletePeriodMetSummary"},
    {11, SetBy::kOne, &RunConfig::deleteHourlyContributions, "deleteHourlyContributions"},
    {12, SetBy::kOne, &RunConfig::deleteHourlyContributionMet, "deleteHourlyContributionMet"},
    {13, SetBy::kOne, &RunConfig::deleteHourlyContributionRise, "deleteHourlyContributionRise"},
    {14, SetBy::kOne, &RunConfig::deleteHourlySummary, "deleteHourlySummary"},
    {15, SetBy::kOne, &RunConfig::deleteHourlySummaryMet, "deleteHourlySummaryMet"},
    {16, SetBy::kOne, &RunConfig::deleteHourlySummaryRise, "deleteHourlySummaryRise"},
    {17, SetBy::kOne, &RunConfig::deletePeriodContributions, "deletePeriodContributions"},
    {18, SetBy::kOne, &RunConfig::deletePeriodSummary, "deletePeriodSummary"},
    {19, SetBy::kOne, &RunConfig::deleteFinalTables, "deleteFinalTables"},
    {20, SetBy::kNotZero, &RunConfig::segmented, "segmented"},
    {21, SetBy::kNotZero, &RunConfig::writePartial, "writePartial"},
    {22, SetBy::kNotZero, &RunConfig::writeHourly, "writeHourly"},
    {23, SetBy::kNotZero, &RunConfig::writePeriod, "writePeriod"},
    {24, SetBy::kNotZero, &RunConfig::punchCards, "punchCards"},
    {26, SetBy::kOne, &RunConfig::calmProcessing, "calmProcessing"},
    {27, SetBy::kOne, &RunConfig::valley, "valley"},
};

TEST(OptionNames, EachReadsItsOwnSwitchWithItsOwnTest) {
  for (const Named& n : kNamed) {
    SCOPED_TRACE(n.name);
    for (const int32_t others : {0, 1}) {
      for (const int32_t v : {0, 1, 2, -1}) {
        RunConfig c;
        c.IOPT.fill(others);
        c.IOPT(n.option) = v;
        const bool want = n.rule == SetBy::kOne ? v == 1 : v != 0;
        EXPECT_EQ((c.*n.test)(), want) << "option " << n.option << " = " << v;
      }
    }
  }
}

// Option 25 selects among the terrain treatments, so its value is handed on as it is.
TEST(OptionNames, ComplexTerrainIsTheVariantNumber) {
  RunConfig c;
  c.IOPT.fill(1);
  for (const int32_t v : {0, 1, 5, 7}) {
    c.IOPT(25) = v;
    EXPECT_EQ(c.complexTerrain(), v);
  }
}

}  // namespace
}  // namespace kv
