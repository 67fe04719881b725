// The table of air-quality standards: the built-in rows with their published values, the rules a
// table of one's own must follow (each fault named with its line and key), and --standards
// printing every row with its source.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/Tool.h"
#include "common/results/Standards.h"
#include "support/RunProgram.h"

namespace {

using kvtool::ConcentrationUnit;
using kvtool::StandardForm;

const std::string kBuiltIn = std::string(KV_BUILD_DIR) + "/kestravon-standards.toml";

struct Published {
  const char* name;
  const char* pollutant;
  int32_t hours;
  StandardForm form;
  int32_t rank;  // the rank of a 365-day year (pooled: of 3 years)
  int32_t years;
  double limit;
  ConcentrationUnit unit;
};

TEST(StandardsTable, BuiltInRowsHoldThePublishedValues) {
  using F = StandardForm;
  constexpr auto ppb = ConcentrationUnit::Ppb, ug = ConcentrationUnit::MicrogramsPerM3;
  const Published rows[] = {
      {"SO2-1h", "SO2", 1, F::Percentile, 4, 3, 75, ppb},
      {"SO2-3h", "SO2", 3, F::Rank, 2, 1, 0.5, ConcentrationUnit::Ppm},
      {"NO2-1h", "NO2", 1, F::Percentile, 8, 3, 100, ppb},
      {"NO2-annual", "NO2", 0, F::AnnualMean, 0, 1, 53, ppb},
      {"PM2.5-24h", "PM2.5", 24, F::Percentile, 8, 3, 35, ug},
      {"PM2.5-annual", "PM2.5", 0, F::AnnualMean, 0, 3, 9.0, ug},
      {"PM10-24h", "PM10", 24, F::ExpectedExceedances, 4, 3, 150, ug},
      {"EU-SO2-1h", "SO2", 1, F::Exceedances, 25, 1, 350, ug},
      {"EU-SO2-24h", "SO2", 24, F::Exceedances, 4, 1, 125, ug},
      {"EU-NO2-1h", "NO2", 1, F::Exceedances, 19, 1, 200, ug},
      {"EU-NO2-annual", "NO2", 0, F::AnnualMean, 0, 1, 40, ug},
      {"EU-PM10-24h", "PM10", 24, F::Exceedances, 36, 1, 50, ug},
      {"EU-PM10-annual", "PM10", 0, F::AnnualMean, 0, 1, 40, ug},
      {"EU-PM2.5-annual", "PM2.5", 0, F::AnnualMean, 0, 1, 25, ug},
  };
  const kvtool::StandardsTable t = kvtool::readStandards(kBuiltIn);
  EXPECT_EQ(t.standards.size(), std::size(rows));
  for (const Published& p : rows) {
    SCOPED_TRACE(p.name);
    const kvtool::Standard& s = t.standard(p.name);
    EXPECT_EQ(s.pollutant, p.pollutant);
    EXPECT_EQ(s.hours, p.hours);
    EXPECT_EQ(s.form, p.form);
    EXPECT_EQ(s.rankOf(365, 3), p.rank);
    EXPECT_EQ(s.years, p.years);
    EXPECT_EQ(s.limit, p.limit);
    EXPECT_EQ(s.unit, p.unit);
    EXPECT_FALSE(s.source.empty());
    EXPECT_EQ(t.pollutantOf(s).gas, std::string(p.pollutant).rfind("PM", 0) != 0);
  }
}

TEST(StandardsTable, OwnTablesAreCheckedKeyByKey) {
  const std::string head =
      "[pollutants.SO2]\nkind = \"gas\"\nmolar_mass = 64.07\n[pollutants.PM10]\nkind = "
      "\"particulate\"\n";
  const std::string good =
      "[[standards]]\nname = \"MINE\"\npollutant = \"SO2\"\naveraging = \"1h\"\nform = "
      "\"daily-max-rank\"\nk = 4\nyears = 5\nlimit = 196.5\nunit = \"ug/m3\"\ndigits = 1\nsource "
      "= \"a permit\"\n";
  const kvtool::StandardsTable t = kvtool::parseStandards(head + good, "mine.toml");
  EXPECT_EQ(t.standard("MINE").k, 4);
  EXPECT_EQ(t.standard("MINE").years, 5);

  struct Fault {
    std::string from, to, says;
  };
  const Fault faults[] = {
      {"k = 4", "k = 0", "mine.toml:11: k: must be a whole number from 1"},
      {"form = \"daily-max-rank\"", "form = \"median\"", "form: must be rank"},
      {"pollutant = \"SO2\"", "pollutant = \"CO\"", "\"CO\" is not in [pollutants]"},
      {"unit = \"ug/m3\"", "unit = \"mg/m3\"", "unit: must be"},
      {"digits = 1", "digit = 1", "digit: unknown key"},
      {"limit = 196.5", "limit = -1", "limit: must be above 0"},
      {"averaging = \"1h\"", "averaging = \"year\"", "the annual mean goes with"},
  };
  for (const Fault& f : faults) {
    std::string text = head + good;
    text.replace(text.find(f.from), f.from.size(), f.to);
    try {
      kvtool::parseStandards(text, "mine.toml");
      ADD_FAILURE() << f.to << " was taken";
    } catch (const kvtool::ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(f.says), std::string::npos) << e.what();
    }
  }
  try {
    t.standard("YOURS");
    ADD_FAILURE();
  } catch (const kvtool::ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("it has MINE"), std::string::npos) << e.what();
  }
}

TEST(StandardsTable, EveryBuiltInRowIsPrintedWithItsSource) {
  const kvtest::ProgramResult r = kvtest::runProgram("kestravon-stats", {"--standards"}, "",
                                                     kvtest::scratchDir("standards-table"));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const kvtool::Standard& s : kvtool::readStandards(kBuiltIn).standards) {
    const size_t at = r.out.find("\n" + s.name + ": ");
    ASSERT_NE(at, std::string::npos) << s.name;
    const size_t next = r.out.find("\n\n", at + 1);
    EXPECT_NE(r.out.substr(at, next - at).find("  source: " + s.source), std::string::npos)
        << s.name;
  }
}

}  // namespace
