#pragma once
// The tables of observations that the meteorology file is made from: hourly surface observations
// in the project's own CSV, the station CSV of airport-observation downloads, the fixed-width
// records of the Integrated Surface Database (ISD) or the SAMSON format (told apart by their
// content), and twice-daily mixing heights. Reading converts every value to the units of
// the rules (degrees, m/s, K, tenths, feet, m) and checks its physical range; each row keeps its
// line so that every later fault can name it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Calendar.h"
#include "Sun.h"

namespace kvmet {

enum Quantity : size_t {
  kDirection,    // degrees, the direction the wind blows from
  kSpeed,        // m/s
  kTemperature,  // K
  kCover,        // tenths
  kCeiling,      // feet; kNoCeiling when there is none
  kMixing,       // m
  kMixing2,      // m
  kQuantities
};

// A column of a table: its 1-based position on the header line and its name; position 0 when the
// table has no such column.
struct Column {
  int number = 0;
  std::string name;
};

constexpr double kKnot = 0.514444;   // m/s
constexpr double kFoot = 0.3048;     // m
constexpr double kMaxSpeed = 75.0;   // m/s
constexpr double kMinTempC = -90.0;  // the physical range of a surface temperature
constexpr double kMaxTempC = 60.0;
constexpr double kKelvin = 273.15;

// Tenths from oktas, rounded half up: 10 x oktas / 8.
std::optional<double> tenthsOfOktas(std::optional<double> oktas);

// Hours are counted from hour 1 of 1970-01-01 local standard time: day number x 24 + hour - 1,
// the hour (1 to 24) ending at that time.
int64_t hourIndex(const Date& d, int32_t hour);
Date dateOfHour(int64_t index);
int32_t hourOfDay(int64_t index);
// "1991-04-12 hour 5".
std::string hourText(int64_t index);

struct ObservedHour {
  int64_t hour = 0;
  int line = 0;  // the line of the row, or of the report chosen for the hour
  std::array<std::optional<double>, kQuantities> values;
  std::string kind;  // the kind of record it came from (an archive's report type), or empty
};

// One report of a format with several reports an hour, its values converted.
struct Report {
  int64_t minute = 0;  // local standard time, minutes since 1970-01-01 00:00
  int line = 0;
  std::array<std::optional<double>, kQuantities> values;
  std::string kind;
};

// The hour ending at h:00 takes the report closest to h:00 within 30 minutes, the earlier one
// on a tie (reports in time order).
std::vector<ObservedHour> closestReports(const std::vector<Report>& reports);

// What a file says of its station, where it says it.
struct FileStation {
  std::string id;      // as written (WBAN, USAF-WBAN, ...)
  int32_t number = 0;  // for the met file's header, 0 when it is not a number of six digits
  int line = 0;
  std::optional<double> latitude, longitude, elevation, utcOffset;
};

// Which cover the stability classes take: the total cover or, where the format has it, the
// opaque cover.
enum class Cover { kTotal, kOpaque };

struct ObservationTable {
  std::string name;         // the table's name in messages
  std::string format;       // "the project's CSV", "the station CSV", "ISD", "SAMSON"
  bool stationCsv = false;  // the station format, not the project's own
  Column time;              // the date (project CSV) or valid (station CSV) column
  std::array<Column, kQuantities> columns;
  std::vector<ObservedHour> hours;  // in time order, at most one per hour
  FileStation station;              // empty for the CSV formats
  Station site;                     // the position and UTC offset the hours were read with
};

// Reads any of the formats, recognised by the content. `given` is the --station of the command
// line: the CSV formats and ISD (which carries no time zone) need it; where the file names its
// position or time zone, a `given` more than 0.1 degree or an hour away is refused. Throws
// ToolError naming the line and column of any fault.
ObservationTable readObservations(const std::string& text, const std::string& name,
                                  const std::optional<Station>& given, Cover cover);

// Readers of the archive formats (the UTC offset of ISD in minutes).
ObservationTable readIsd(const std::string& text, const std::string& name,
                         const std::optional<Station>& given, Cover cover);
ObservationTable readSamson(const std::string& text, const std::string& name,
                            const std::optional<Station>& given, Cover cover);
bool looksLikeIsd(const std::string& text);
bool looksLikeSamson(const std::string& text);

// A cell that holds no value: empty, or M or NA in any letter case.
bool isMissingCell(const std::string& cell);
// The same text in any letter case.
bool sameWord(const std::string& a, const char* b);

struct TwiceDailyRow {
  int64_t day = 0;  // day number (days since 1970-01-01)
  int line = 0;
  std::optional<double> morning, afternoon;
};

struct TwiceDailyTable {
  std::string name;
  Column date, morning, afternoon;
  std::vector<TwiceDailyRow> rows;  // in date order, one per day
};

// CSV with the columns date, morning_m and afternoon_m (other columns ignored).
TwiceDailyTable readTwiceDaily(const std::string& text, const std::string& name);

}  // namespace kvmet
