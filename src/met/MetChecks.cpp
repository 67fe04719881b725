/*
 * Guards the input of units 11 and 15 before the model uses it. A text table given in place of a
 * record file is recognised from its first bytes, read through a separate handle so that the
 * unit's own position does not move. The weather of a decoded day is passed hour by hour to the
 * plausibility check, together with the place to name in a message.
 */
#include "met/MetChecks.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>

#include "records/Stop.h"
#include "run/Plausibility.h"

namespace kv {

namespace {

constexpr int kRecordFileLead = 0x4B;
constexpr size_t kLooked = 64;  // the bytes looked at

// Letters, digits, punctuation, blanks and line ends only: a record file's binary integers
// soon hold a byte that is none of them.
bool isText(const unsigned char* b, size_t n) {
  // Zero bytes would count as text, so the caller tests for an empty file first.
  for (size_t k = 0; k < n; ++k) {
    const unsigned c = b[k];
    if (!(c == '\n' || c == '\r' || c == '\t' || (c >= 0x20 && c < 0x7F))) return false;
  }
  return true;
}

}  // namespace

void refuseTextTable(Run& run, int unit, const char* what, const char* table, const char* tool) {
  const std::string& name = run.units.nameOf(unit);
  struct stat st {};
  // Only a regular file is opened: looking into a pipe would take bytes away from the record
  // layer.
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return;
  unsigned char bytes[kLooked];
  const size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  // The lead byte is itself printable, so it needs its own test, which must come before isText.
  if (n == 0 || bytes[0] == kRecordFileLead || !isText(bytes, n)) return;

  std::string first(reinterpret_cast<const char*>(bytes), n);
  // Without a line end among these bytes the whole piece is quoted.
  first = first.substr(0, first.find_first_of("\r\n"));
  const std::string u = std::to_string(unit);
  static const RecordLayout kTable(
      "(' THE FILE OF UNIT ',A,' BEGINS WITH TEXT: IT LOOKS LIKE A TABLE OF ',A,', NOT THE ',A,"
      "' THAT ',A,' MAKES FROM ONE.')");
  const std::string tableText = upperText(table), whatText = upperText(what),
                    toolText = upperText(tool);
  run.units.print.write(kTable, {std::string_view(u), std::string_view(tableText),
                                 std::string_view(whatText), std::string_view(toolText)});
  stopAfterMessage("unit " + u + " (" + name + "): not a record file: it begins with text (\"" +
                   first + "\"), as a table of " + table + " does; the " + what +
                   " is made from such a table by " + tool + " (" + tool + " TABLE " + name + ")");
}

std::string tapePlace(Run& run, int32_t day, int32_t hour) {
  RecordFile& file = run.units.input(11);
  return "unit 11 (" + file.path() + "), record " + std::to_string(file.recordNumber()) + ": day " +
         std::to_string(day) + ", hour " + std::to_string(hour);
}

void checkDayWeather(Run& run, const MetDayRecord& d, int32_t day) {
  for (size_t i = 0; i < size_t{kHoursPerDay}; ++i) {
    const auto hour = static_cast<int32_t>(i) + 1;
    // Every second HMIX value is used: hour 5 has i = 4 and takes HMIX[8], as readMetDay does.
    checkHourWeather(run, d.QU[i], d.TEMP[i], d.HMIX[2 * i], [&] {
      char report[64];
      std::snprintf(report, sizeof report, " ON MET. TAPE FOR DAY%4d, HOUR%3d", day, hour);
      return std::pair<std::string, std::string>(report, tapePlace(run, day, hour));
    });
  }
}

}  // namespace kv
