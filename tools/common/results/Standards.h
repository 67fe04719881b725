#pragma once
// The air-quality standards as data: a table of pollutants (gaseous or particulate, the molar mass
// that converts ppb to micrograms per cubic metre) and of standards (averaging time, form, years,
// limit and unit, the digits it is stated to and where it is published), read from a TOML file.
// The built-in table lies beside the programs as kestravon-standards.toml.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvtool {

enum class ConcentrationUnit { Ppb, Ppm, MicrogramsPerM3 };

// "ppb", "ppm" or "ug/m3" (also "µg/m³"); empty when the text names none of them.
std::optional<ConcentrationUnit> unitNamed(const std::string& text);
const char* unitName(ConcentrationUnit u);  // "ppb", "ppm", "ug/m3"

enum class StandardForm {
  Rank,                 // the k-th highest value of the year
  DailyMaxRank,         // the k-th highest daily maximum
  Percentile,           // percentile p of the daily values (daily maxima or 24-hour means)
  Exceedances,          // at most m exceedances a year: the (m+1)-th highest
  ExpectedExceedances,  // at most one a year over N years: the (N+1)-th highest of them all
  AnnualMean,
};

const char* formName(StandardForm f);  // as the table writes it: "rank", "daily-max-rank", ...

struct Pollutant {
  std::string name;
  bool gas = false;      // gaseous (runs of IPOL 3) or particulate (IPOL 4)
  double molarMass = 0;  // g/mol, gases only
  // Micrograms per cubic metre per ppb at 25 degrees C and 1013.25 hPa.
  double microgramsPerPpb() const;
};

struct Standard {
  std::string name, pollutant, source;
  int32_t hours = 1;  // averaging time: 1, 3, 8 or 24; 0 for the year
  StandardForm form = StandardForm::Rank;
  int32_t k = 0;          // rank and daily-max-rank
  double percentile = 0;  // percentile
  int32_t allowed = 0;    // exceedances
  int32_t years = 1;      // averaged over this many years; 1: each year on its own
  double limit = 0;
  ConcentrationUnit unit = ConcentrationUnit::MicrogramsPerM3;
  int32_t digits = 0;

  // The rank behind the year's value: k, the rank of the percentile among n values (the k-th
  // highest with k = ceil(n (1 - p/100)), at least 1), or m + 1; for the pooled form the
  // (years given + 1)-th. 0 for the annual mean.
  int32_t rankOf(int64_t n, int32_t yearsGiven = 1) const;
  // "4th highest daily maximum 1-hour value", "annual mean", ...
  std::string describe() const;
  std::string averagingText() const;  // "1h", "24h", "year"
};

struct StandardsTable {
  std::string path;  // where it was read
  std::vector<Pollutant> pollutants;
  std::vector<Standard> standards;
  const Standard& standard(const std::string& name) const;  // throws ToolError naming the known
  const Pollutant& pollutantOf(const Standard& s) const;
};

// Reads a table in the form of the built-in one; a fault names the file, line and key.
StandardsTable readStandards(const std::string& path);
StandardsTable parseStandards(const std::string& text, const std::string& path);

// The built-in table: kestravon-standards.toml in the folder of the running program.
std::string builtInStandardsPath();

// `value` in `from` as a value in `to`; ppb and ppm of a gas convert through its molar mass, and
// a particulate has micrograms per cubic metre only (ToolError otherwise).
double convert(double value, ConcentrationUnit from, ConcentrationUnit to, const Pollutant& p);

// The value with the standard's digits ("75", "0.5").
std::string withDigits(double value, int32_t digits);

// The table as `--standards` prints it: one block per standard with every field and its source.
std::string standardsText(const StandardsTable& t);

}  // namespace kvtool
