#pragma once
// The one reader of each kind of binary file of the system, for the companion programs: the
// partial concentrations (unit 10), the meteorology file (unit 11), the hourly and
// averaging-period concentrations (units 12 and 13) and the restart record (unit 14), each record
// through its codec of the record layer. A damaged or
// truncated file throws a ToolError naming the record and what was expected there; a file
// without its end-of-file mark (the NAME.incomplete of a run that stopped, or a file cut at a
// record boundary) is refused as "incomplete: the run stopped" unless the reader is told to take
// an incomplete file. The streaming readers hold one record at a time; the read* functions take
// the whole file or nothing, so that a program never reports half a file as if it were all.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/RecordReader.h"
#include "common/Tool.h"
#include "records/ConcentrationRecords.h"
#include "records/MetRecords.h"
#include "records/RestartRecord.h"

namespace kvtool {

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

// One record of unit 12 (JDAY, IHR, TOTALL) or unit 13 (JDAY, IPSTRT, PTOTAL): same shape.
struct ConcentrationRecord {
  int32_t JDAY = 0;
  int32_t hour = 0;           // IHR of an hourly record, IPSTRT of a period record
  std::vector<float> values;  // g/m3, one per receptor
};

enum class ConcentrationKind { Hourly, Period };

// Units 12 and 13: header, receptor record (NREC, XR, YR), then one record per hour or period.
struct ConcentrationFile {
  kv::FileHeader header;
  int32_t NREC = 0;
  std::vector<float> XR, YR;
  std::vector<ConcentrationRecord> records;
};

// Units 12 and 13 record by record: the header and the receptor record when opened, then one
// record at a time (`head` holds the file with no records). `kind` only names the records in
// messages ("hourly record", "period record"). At the end of the records the end-of-file mark
// must follow, unless `incomplete`.
class ConcentrationReader {
 public:
  ConcentrationReader(const std::string& path, ConcentrationKind kind, bool incomplete = false);
  const ConcentrationFile& head() const { return head_; }
  // The next record into r (its values sized to NREC); false after the last one.
  bool next(ConcentrationRecord& r);

 private:
  std::unique_ptr<kvtool::RecordReader> in_;
  kv::RecordBuffer rec_;
  ConcentrationFile head_;
  std::string what_;
  bool incomplete_;
};

ConcentrationFile readConcentrationFile(const std::string& path, ConcentrationKind kind,
                                        bool incomplete = false);

// Which kind of file the records show, from the hours between the first two records: 1 for
// hourly records, NAVG for period records. With NAVG = 1 both kinds hold the same values and the
// file reads as hourly. A single record is a period record when NAVG > 1, since an hourly file
// holds at least NAVG records. Empty when the records fit neither.
std::optional<ConcentrationKind> detectKind(const ConcentrationFile& file);

// The same told from the records as they are read, one after another.
class RecordKind {
 public:
  void add(const ConcentrationRecord& r);
  std::optional<ConcentrationKind> kind(int32_t NAVG) const;
  size_t records() const { return count_; }

 private:
  size_t count_ = 0;
  int32_t day_[2] = {0, 0}, hour_[2] = {0, 0};
};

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

// Unit 10 record by record: next() gives a period receptor record (period() then holds the
// period's NREC, NPT, XR and YR, without records) or a partial-concentration record of the
// current period, until the end of the file.
class PartialReader {
 public:
  enum class Item : uint8_t { Period, Partial, End };
  explicit PartialReader(const std::string& path, bool incomplete = false);
  const kv::FileHeader& header() const { return header_; }
  const PartialPeriod& period() const { return period_; }
  Item next(PartialRecord& r);

 private:
  std::unique_ptr<kvtool::RecordReader> in_;
  kv::RecordBuffer rec_, periodBytes_;
  kv::FileHeader header_;
  PartialPeriod period_;
  bool started_ = false, incomplete_;
  void takePeriod();
  bool isPeriodRecord();
};

// Unit 11 as written: the header and the day records, each record checked for its length; a
// fault is a ToolError naming the file and the record.
struct MetFileRecords {
  kv::MetFileHeader header;
  std::vector<kv::MetDayRecord> days;
};
MetFileRecords readMetFileRecords(const std::string& path);

// Unit 14: the one restart record.
std::unique_ptr<kv::RestartRecord> readRestartFile(const std::string& path);

// "; the file looks like ..., which ... reads" when a file read as unit `unit` looks like another
// of the system's kinds (files given in another order), else "".
std::string otherKindHint(const std::string& path, int unit);

}  // namespace kvtool
