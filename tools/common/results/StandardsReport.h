#pragma once
// A run (one year) or several runs (one per year) judged against air-quality standards: the
// design value of every receptor under every standard asked for, the governing receptor and the
// verdict, and the tidy table that shows them. The arithmetic is designValue's; this file only
// reads the runs' files, lays out the hourly arrays it takes and writes what it gives.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/RunFiles.h"
#include "common/results/Background.h"
#include "common/results/DesignValueEngine.h"
#include "common/results/Standards.h"

namespace kvtool {

// The files of one year's run.
struct YearRun {
  std::string deck, hourly, met, partial;
  std::string tiles;            // a run in tiles: its manifest in place of the files above
  std::optional<int32_t> year;  // four-digit; empty: 19 followed by the deck's IYR
  bool ownDeck = true;          // the deck is this year's: its IYR must be the year's last digits
  bool incomplete = false;
};

struct StandardsRequest {
  std::string table;               // the standards file; empty: the built-in one
  std::vector<std::string> names;  // the standards to judge by
  std::string background = "none";
};

struct StandardRow {
  int32_t J = 0;
  size_t standard = 0;  // index into StandardsResults::standards
  DesignValueResult result;
};

struct StandardsResults {
  StandardsTable table;
  std::vector<Standard> standards;  // those asked for, in order
  RunDeck deck;                     // the first year's (receptors and sources)
  std::vector<int32_t> years;
  std::vector<std::string> groups;  // the source groups of the shares: the significant sources
  bool shares = false;              // the partial concentrations were given
  Background background;
  std::vector<StandardRow> rows;   // standard by standard, receptors in order
  std::vector<std::string> notes;  // what the user should know (years fewer than the standard's)
};

StandardsResults judgeRuns(const StandardsRequest& request, const std::vector<YearRun>& runs);

// Throws unless the run of `deck` (read from `path`) models the standard's kind of pollutant:
// IPOL 4 particulates, any other value the gaseous pollutant.
void checkPollutantKind(const Standard& s, const Pollutant& p, const RunDeck& deck,
                        const std::string& path);

// The receptor with the highest design value under the standard (the lowest number on a tie),
// none when no receptor has a value.
const StandardRow* governingRow(const StandardsResults& r, size_t standard);

// The tidy table: one row per receptor and standard.
void writeStandardsCsv(std::ostream& out, const StandardsResults& r);

// One line per standard: the governing receptor, its value, the limit, the margin, pass or fail.
std::vector<std::string> verdictLines(const StandardsResults& r);

// The shares of a row as text: "background 20.0 (26.7%); POWER UNIT 1 40.0 (53.3%); ...".
std::string sharesText(const StandardsResults& r, const StandardRow& row);

// kestravon-stats with --standard or --standards (the body of its toolMain); the arguments
// after the program's name.
bool asksStandards(int argc, char** argv);
int standardsMain(const std::vector<std::string>& args);
extern const char* const kStandardsHelp;

}  // namespace kvtool
