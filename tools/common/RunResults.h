#pragma once
// A finished run gathered for the results tools: the deck, the files the run left and the
// design-value rows computed from them, with the command-line options both tools take to name
// them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/DesignValues.h"
#include "common/RunFiles.h"
#include "common/results/StandardsReport.h"

namespace kvtool {

struct TileManifest;

struct RunResultPaths {
  std::string deck, hourly, period, met, partial, report, restart;
  std::string tiles;        // a run in tiles: its manifest (tiles.toml), in place of the rest
  bool incomplete = false;  // take units 10, 12 and 13 without their end-of-file mark
};

struct RunResults {
  RunResultPaths paths;
  RunDeck deck;
  std::optional<ConcentrationSeries> hourly;
  std::optional<ConcentrationSeries> period;
  std::optional<MetFileDays> met;
  PartialFiles partial;              // with --partial, or the tiles' files: for the shares
  std::vector<uint8_t> calm;         // per hour of the hourly file
  std::vector<DesignValue> rows;     // the statistics
  std::string basis;                 // "hourly file", "report tables" or "restart record"
  std::vector<std::string> missing;  // statistics asked for that the basis cannot give
  int32_t year = 0;  // four-digit year: --year, --century, the met file's or fourDigitYear
  std::optional<StandardsResults> standards;  // with --standard: the run judged by them
  std::shared_ptr<const TileManifest> tiles;  // a run in tiles: its manifest
};

// The four-digit year of a two-digit one by the common convention: below 69 in the 2000s, from
// 69 in the 1900s.
int32_t fourDigitYear(int32_t twoDigits);

// The four-digit year of the run: --year; or the century and the deck's year; or the year of the
// met file (`met`, may be null) when its maker wrote it in full and it ends in the deck's year;
// else fourDigitYear of the deck's year.
int32_t runYear(const RunDeck& deck, std::optional<int32_t> century, std::optional<int32_t> year,
                const MetFileDays* met = nullptr);

// The statistics of r from its hourly file (and met and partial files, when read): the calm
// hours, the blocks' restarts and the rows; the basis is the hourly file.
void hourlyResults(RunResults& r, const StatisticsRequest& request);

// The statistics come from the hourly file when there is one, else from the report's final
// tables, else from the restart record. The deck is needed, or the manifest of a run in tiles
// (Tiles.h) in its place.
RunResults loadRunResults(const RunResultPaths& paths, const StatisticsRequest& request,
                          std::optional<int32_t> century, std::optional<int32_t> year);

// The options that name a run's files and the statistics (shared by the results tools). Takes
// args[i] (and its operand, advancing i) when it is one of them; false when it is not. A bad
// operand throws UsageError with the reason.
struct ResultOptions {
  RunResultPaths paths;
  StatisticsRequest request;
  std::optional<int32_t> century, year;
  StandardsRequest standards;  // --standard, --standards FILE, --background
};
bool takeResultOption(const std::vector<std::string>& args, size_t& i, ResultOptions& o);

// The files the options name, for the check of a program's outputs against its inputs.
std::vector<std::string> inputFiles(const ResultOptions& o);

// With --standard: the run of the hourly file judged by the standards (r.standards).
void judgeByStandards(RunResults& r, const StandardsRequest& request);

// The text of the options above for a tool's --help.
extern const char* const kResultOptionsHelp;
// A results tool's help text, whose one %s stands for the options above, with them in place.
std::string withResultOptions(const char* usage);

}  // namespace kvtool
