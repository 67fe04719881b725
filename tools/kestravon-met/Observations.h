#pragma once
// The meteorology file from observations: hourly surface observations and twice-daily mixing
// heights of one station become the day records of one calendar year, with stability classes
// from the sun and the sky, calms and light winds as the model's calm test expects them,
// randomised directions and filled gaps.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ObservationTables.h"
#include "Sun.h"
#include "common/Tool.h"
#include "met/MetFile.h"

namespace kvmet {

struct ObservationOptions {
  std::string observations;      // the hourly table ('-' for standard input)
  std::string mixingHeights;     // the twice-daily table, or empty
  std::string frequencies;       // the frequency CSV to write, or empty
  std::string soundings;         // the upper-air file, or empty
  std::string mixingHeightsOut;  // the twice-daily table to write, or empty
  std::string metFile;
  std::optional<Station> station;  // --station; the archives' files may carry it
  std::optional<int32_t> year;
  int32_t maxGap = 2;
  int32_t maxGapDays = 2;       // soundings
  double minMixingHeight = 50;  // m, the floor of computed mixing heights
  Cover cover = Cover::kTotal;
  bool strict = false;
  std::optional<uint64_t> seed = 1;  // nothing: directions are not randomised
  bool verbose = false;
  std::optional<std::array<int32_t, 2>> surface, mixing;  // header station and two-digit year
};

// The two digits of a station year given with two or four digits (--surface, --mixing).
int32_t headerYear(const std::string& text, const std::string& what);

// Writes text into a new file beside `path` and renames it into place once complete.
void writeTextFile(const std::string& path, const std::string& text);

// The command takes this form when it names --observations.
bool isObservationCommand(const std::vector<std::string>& args);
// Throws kvtool::UsageError.
ObservationOptions parseObservationOptions(const std::vector<std::string>& args);

struct PreparedMet {
  kv::MetFileHeader header;
  std::vector<kv::MetDayRecord> days;
  std::string summary;     // for standard error
  std::string twiceDaily;  // the table made from the soundings (--mixing-heights-out)
};

// The whole preprocessing, from the files' texts (the mixing-height text is that of
// --mixing-heights or of --soundings, empty without either). Throws ToolError naming the file,
// line and column of the first fault.
PreparedMet prepareMet(const ObservationOptions& o, const std::string& observations,
                       const std::string& mixingHeights);

// What --help says about the observation tables and the rules.
extern const char* const kObservationHelp;

}  // namespace kvmet
