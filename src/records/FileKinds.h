#pragma once
// Which kind of file of the system a file looks like, from the lengths of its first records and
// the values that frame them: the meteorology file (unit 11), the hourly emissions (unit 15), the
// partial, hourly and averaging-period concentrations (units 10, 12 and 13) and the restart
// record (unit 14). Used where a file given for one unit may be another unit's (a command line in
// another order), so that the message can say which kind it looks like.
#include <cstdint>
#include <string>

namespace kv {

enum class FileKind : uint8_t {
  Missing,         // no such file
  NotRegular,      // a folder, a device or a pipe (not opened)
  Empty,           // no bytes at all
  Text,            // text, not a record file
  NotRecords,      // neither text nor a record file
  Damaged,         // a record file whose first record cannot be read
  OtherRecords,    // a record file of no kind of this system
  Met,             // unit 11
  Emissions,       // unit 15
  Partial,         // unit 10
  Hourly,          // unit 12
  Period,          // unit 13
  Concentrations,  // unit 12 or 13: too few records to tell, or NAVG = 1 (both kinds the same)
  Restart,         // unit 14
};

struct FileLook {
  FileKind kind = FileKind::Missing;
  std::string what;  // "an hourly concentration file (unit 12)"
};

// Reads at most the first four records (each at most the run's record buffer long).
FileLook lookAtFile(const std::string& path);

// Whether a file of kind `k` is one that unit `unit` reads or continues.
bool kindFitsUnit(FileKind k, int unit);

// Whether `k` is one of the kinds of file the system writes (units 10 to 15).
bool isSystemKind(FileKind k);

// The kind of unit `unit`'s files, as FileLook::what names it ("a meteorology file (unit 11)").
std::string kindOfUnit(int unit);

// Hourly records lie one hour apart, period records NAVG hours apart (modulo a day, since a
// period that begins late in the day carries an hour index past 24); with NAVG = 1 both kinds are
// the same. Tells from the day and hour of two consecutive records of a unit 12 or 13 file.
enum class RecordStep : uint8_t { Hourly, Period, Either, Neither };
RecordStep recordStep(int32_t NAVG, int32_t JDAY1, int32_t hour1, int32_t JDAY2, int32_t hour2);

}  // namespace kv
