#pragma once
// Readers of the binary files a run leaves behind, for the companion programs: the partial
// concentrations (unit 10), the hourly and averaging-period concentrations (units 12 and 13) and
// the restart record (unit 14), each record through its codec of the record layer. Each reader
// takes the whole file or nothing: a damaged or truncated file throws a ResultFileError naming
// the record and what was expected there, so that a program never reports half a file as if it
// were all of it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/DeckPositions.h"
#include "common/Tool.h"
#include "records/ConcentrationRecords.h"
#include "records/RestartRecord.h"

namespace kv {

using ResultFileError = kvtool::ToolError;

// A receptor the model did not evaluate carries 9.9999E30 g/m3 in its hourly value and that
// marker divided by the period's divisor (at most a few dozen) in its period value. No real
// concentration comes near 1.0E20 g/m3, so anything from there up is the marker.
inline constexpr float kNotEvaluatedFloor = 1.0E20f;
inline bool notEvaluated(float gramsPerM3) {
  return gramsPerM3 >= kNotEvaluatedFloor;
}

// Micrograms per cubic metre as the model forms them for its card images: the 32-bit product of
// the stored grams per cubic metre and 1.0E6.
inline float toMicrograms(float gramsPerM3) {
  return gramsPerM3 * 1.0E6f;
}

// The shortest decimal text that reads back as exactly v ("12.3", "1.23e-05").
std::string shortestText(float v);

// One record of unit 12 (JDAY, IHR, TOTALL) or unit 13 (JDAY, IPSTRT, PTOTAL): same shape.
struct ConcentrationRecord {
  int32_t JDAY = 0;
  int32_t hour = 0;           // IHR of an hourly record, IPSTRT of a period record
  std::vector<float> values;  // g/m3, one per receptor
};

enum class ConcentrationKind { Hourly, Period };

// Units 12 and 13: header, receptor record (NREC, XR, YR), then one record per hour or period.
struct ConcentrationFile {
  FileHeader header;
  int32_t NREC = 0;
  std::vector<float> XR, YR;
  std::vector<ConcentrationRecord> records;
};

// `kind` only names the records in messages ("hourly record", "period record").
ConcentrationFile readConcentrationFile(const std::string& path, ConcentrationKind kind);

// Which kind of file the records show, from the hours between the first two records: 1 for
// hourly records, NAVG for period records. With NAVG = 1 both kinds hold the same values and the
// file reads as hourly. A single record is a period record when NAVG > 1, since an hourly file
// holds at least NAVG records. Empty when the records fit neither.
std::optional<ConcentrationKind> detectKind(const ConcentrationFile& file);

// Unit 10: a header, then per averaging period a period receptor record (NREC, NPT, XR, YR)
// followed by the partial-concentration records of the period (IYR, JDAY, IHR, J, CPART).
struct PartialRecord {
  int32_t IYR = 0, JDAY = 0, IHR = 0, J = 0;
  std::vector<float> CPART;  // g/m3, one per source
};

struct PartialPeriod {
  int32_t NREC = 0, NPT = 0;
  std::vector<float> XR, YR;
  std::vector<PartialRecord> records;
};

struct PartialFile {
  FileHeader header;
  std::vector<PartialPeriod> periods;
};

PartialFile readPartialFile(const std::string& path);

// Unit 14: the one restart record.
std::unique_ptr<RestartRecord> readRestartFile(const std::string& path);

// Throws ResultFileError unless the deck's receptors are the file's, in number and position.
void checkDeckMatches(const DeckPositions& deck, const std::string& deckPath,
                      const ConcentrationFile& file, const std::string& filePath);

}  // namespace kv
