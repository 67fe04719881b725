// The hourly surface observations of the archives: the fixed-width records of the Integrated
// Surface Database (ISD, UTC times, several reports an hour) and the SAMSON format (one line an
// hour, local standard time), each read into the observation table of the CSV formats.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "ArchiveLines.h"
#include "ObservationTables.h"
#include "Stability.h"
#include "common/TableText.h"

namespace kvmet {

namespace {

using kvtool::ToolError;

std::string degreesText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// The position and UTC offset that the hours are read with: the file's where it has them, the
// command line's otherwise; the two may differ by 0.1 degree and by an hour at most.
Station siteOf(const FileStation& f, const std::optional<Station>& given, const std::string& name,
               const char* format) {
  const std::string at = name + ": line " + std::to_string(f.line) + ": ";
  if (given && f.latitude && f.longitude &&
      (std::fabs(*f.latitude - given->latitude) > 0.1 ||
       std::fabs(*f.longitude - given->longitude) > 0.1)) {
    throw ToolError{at + "the file puts station " + f.id + " at " + degreesText(*f.latitude) + " " +
                    degreesText(*f.longitude) + ", --station at " + degreesText(given->latitude) +
                    " " + degreesText(given->longitude) + ": more than 0.1 degree apart"};
  }
  if (given && f.utcOffset && std::fabs(*f.utcOffset - given->utcOffset) > 1.0) {
    throw ToolError{at + "the file's time zone is UTC" + degreesText(*f.utcOffset) +
                    " hours, --station says " + degreesText(given->utcOffset) +
                    ": more than an hour apart"};
  }
  if (!f.utcOffset && !given) {
    throw ToolError{name + ": " + format +
                    " records carry no time zone: give --station LATITUDE LONGITUDE UTC-OFFSET"};
  }
  if ((!f.latitude || !f.longitude) && !given) {
    throw ToolError{name + ": the records do not give the station's position: give --station"};
  }
  Station s;
  s.latitude = f.latitude ? *f.latitude : given->latitude;
  s.longitude = f.longitude ? *f.longitude : given->longitude;
  s.utcOffset = f.utcOffset ? *f.utcOffset : given->utcOffset;
  return s;
}

int32_t headerNumber(std::string_view digits) {
  int32_t n = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    n = n * 10 + (c - '0');
    if (n > 999999) return 0;
  }
  return n;
}

// ---- ISD -------------------------------------------------------------------------------------

// Quality codes: 2, 3, 6 and 7 mark a value as suspect or erroneous.
bool goodQuality(const ArchiveLine& r, int column, const char* what) {
  const char q = r.fixed(column, 1, what)[0];
  static const std::string_view kCodes = "0123456789ACIMPRU";
  if (kCodes.find(q) == std::string_view::npos) {
    throw ToolError{r.at(column, what) + "'" + std::string(1, q) + "' is not a quality code"};
  }
  return q != '2' && q != '3' && q != '6' && q != '7';
}

// A scaled value of the record, nothing when it is the field's missing value or its quality code
// (at `qualityColumn`) marks it as suspect or erroneous.
std::optional<double> isdValue(const ArchiveLine& r, int first, int width, int64_t missing,
                               double scale, int qualityColumn, const char* what) {
  const int64_t v = r.integer(first, width, what);
  const bool good = goodQuality(r, qualityColumn, what);
  if (v == missing || !good) return std::nullopt;
  return static_cast<double>(v) / scale;
}

// Tenths of an ISD cover code: 00 to 08 oktas, 09 obscured (10 tenths); 10 (partial
// obscuration) and 99 are missing.
std::optional<double> tenthsOfIsdCover(const ArchiveLine& r, int first, const char* what) {
  const int64_t code = r.integer(first, 2, what);
  if (code == 99 || code == 10) return std::nullopt;
  if (code < 0 || code > 9) {
    throw ToolError{r.at(first, what) + std::to_string(code) +
                    " is not a cover code (00 to 10, 99)"};
  }
  if (code == 9) return 10.0;
  return tenthsOfOktas(static_cast<double>(code));
}

// The lengths (after the three-character tag) of the additional groups that may stand before
// the sky-cover groups; the reader walks them to reach GA1-GA6 and GF1.
int additionalLength(std::string_view tag) {
  static const std::map<std::string_view, int> kLengths = {
      {"AA", 8},  {"AB", 7},  {"AC", 3},  {"AD", 19}, {"AE", 12}, {"AG", 4}, {"AH", 15},
      {"AI", 15}, {"AJ", 14}, {"AK", 12}, {"AL", 7},  {"AM", 18}, {"AN", 9}, {"AO", 8},
      {"AP", 6},  {"AT", 9},  {"AU", 8},  {"AW", 3},  {"AX", 6},  {"AY", 5}, {"AZ", 5},
      {"CB", 10}, {"CF", 6},  {"CG", 8},  {"CH", 15}, {"CI", 28}, {"CO", 8}, {"CR", 7},
      {"CT", 7},  {"CU", 13}, {"CV", 26}, {"CW", 14}, {"CX", 26}, {"ED", 8}, {"GA", 13},
      {"GD", 12}, {"GE", 19}, {"GF", 23}};
  if (tag == "CN1" || tag == "CN2") return 18;
  if (tag == "CN3") return 16;
  if (tag == "CN4") return 19;
  if (tag == "CO1") return 5;
  const auto it = kLengths.find(tag.substr(0, 2));
  return it == kLengths.end() ? 0 : it->second;
}

struct IsdSky {
  std::optional<double> total, opaque, layers;  // tenths
};

IsdSky readIsdSky(const ArchiveLine& r, int end) {
  IsdSky sky;
  int c = 109;  // after "ADD"
  while (c + 2 <= end) {
    const std::string_view tag = r.fixed(c, 3, "additional group");
    const bool group = std::isupper(static_cast<unsigned char>(tag[0])) &&
                       std::isupper(static_cast<unsigned char>(tag[1])) &&
                       std::isdigit(static_cast<unsigned char>(tag[2]));
    if (!group) break;  // the remarks (REM) or quality (EQD, QNN) section
    if (tag[0] > 'G' || (tag[0] == 'G' && tag[1] > 'F')) break;  // past the sky groups
    const int length = additionalLength(tag);
    if (length == 0) {
      throw ToolError{r.at(c, "additional group") + "'" + std::string(tag) +
                      "' is not a group of the additional data section"};
    }
    const int d = c + 3;
    if (tag[0] == 'G' && tag[1] == 'A') {
      const auto cover = tenthsOfIsdCover(r, d, "GA cover");
      if (cover && goodQuality(r, d + 2, "GA cover quality")) {
        sky.layers = std::max(sky.layers.value_or(0.0), *cover);
      }
    } else if (tag == "GF1") {
      const bool good = goodQuality(r, d + 4, "GF1 cover quality");
      const auto total = tenthsOfIsdCover(r, d, "GF1 total cover");
      const auto opaque = tenthsOfIsdCover(r, d + 2, "GF1 opaque cover");
      if (good) sky.total = total, sky.opaque = opaque;
    }
    r.fixed(c, 3 + length, "additional group");  // the whole group is there
    c += 3 + length;
  }
  return sky;
}

// ---- SAMSON ----------------------------------------------------------------------------------

// A field of nines as long as the element's missing value (or longer) is missing.
bool samsonMissing(std::string_view f, size_t nines) {
  size_t n = 0;
  for (char ch : f) {
    if (ch == '9') {
      ++n;
    } else if (ch != '.') {
      return false;
    }
  }
  return n >= nines;
}

}  // namespace

bool looksLikeIsd(const std::string& text) {
  const size_t end = text.find('\n');
  const std::string_view first(text.data(), end == std::string::npos ? text.size() : end);
  if (first.size() < 105) return false;
  for (size_t i : {0, 1, 2, 3, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}) {
    if (!std::isdigit(static_cast<unsigned char>(first[i]))) return false;
  }
  return true;
}

bool looksLikeSamson(const std::string& text) {
  const size_t end = text.find('\n');
  return text.size() > 1 && text[0] == '~' && end != std::string::npos &&
         text.compare(end + 1, 3, "~YR") == 0;
}

ObservationTable readIsd(const std::string& text, const std::string& name,
                         const std::optional<Station>& given, Cover cover) {
  ObservationTable t;
  t.name = name;
  t.format = "ISD";
  t.stationCsv = true;
  t.time = {16, "date"};
  t.columns[kDirection] = {61, "wind direction"};
  t.columns[kSpeed] = {66, "wind speed"};
  t.columns[kTemperature] = {88, "air temperature"};
  t.columns[kCover] = {106, cover == Cover::kOpaque ? "GF1 opaque cover" : "sky cover"};
  t.columns[kCeiling] = {71, "ceiling height"};
  std::vector<Report> reports;
  std::vector<int64_t> utcMinutes;
  for (const ArchiveLine& r : archiveLines(text, name)) {
    const int64_t extra = r.integer(1, 4, "variable characters");
    r.fixed(1, 105, "mandatory section");
    if (r.length() != 105 + extra) {
      throw ToolError{
          r.at(r.length() < 105 + extra ? r.length() + 1 : 106 + static_cast<int>(extra),
               "record length") +
          "the record holds " + std::to_string(r.length() - 105) +
          " characters after the mandatory section, columns 1-4 say " + std::to_string(extra) +
          (r.length() < 105 + extra ? ": a truncated record" : "")};
    }
    const std::string id =
        std::string(r.fixed(5, 6, "station")) + "-" + std::string(r.fixed(11, 5, "station"));
    if (t.station.line == 0) {
      t.station.id = id;
      t.station.line = r.number();
      const std::string_view wban = r.fixed(11, 5, "WBAN");
      t.station.number = headerNumber(wban != "99999" ? wban : r.fixed(5, 6, "USAF"));
      const int64_t lat = r.integer(29, 6, "latitude"), lon = r.integer(35, 7, "longitude");
      const int64_t elev = r.integer(47, 5, "elevation");
      if (lat != 99999) t.station.latitude = static_cast<double>(lat) / 1000.0;
      if (lon != 999999) t.station.longitude = static_cast<double>(lon) / 1000.0;
      if (elev != 9999) t.station.elevation = static_cast<double>(elev);
    } else if (id != t.station.id) {
      throw ToolError{r.at(5, "station") + "station " + id + " differs from " + t.station.id +
                      " of line " + std::to_string(t.station.line) + ": one station per file"};
    }
    const auto date =
        parseDate(std::string(r.fixed(16, 4, "date")) + "-" + std::string(r.fixed(20, 2, "date")) +
                  "-" + std::string(r.fixed(22, 2, "date")));
    if (!date)
      throw ToolError{r.at(16, "date") + "'" + std::string(r.fixed(16, 8, "date")) +
                      "' is not a date YYYYMMDD"};
    const int64_t hhmm = r.integer(24, 4, "time");
    if (hhmm < 0 || hhmm / 100 > 23 || hhmm % 100 > 59) {
      throw ToolError{r.at(24, "time") + std::string(r.fixed(24, 4, "time")) +
                      " is not a time HHMM"};
    }
    Report rep;
    rep.line = r.number();
    const int64_t utc = dayNumber(*date) * 1440 + hhmm / 100 * 60 + hhmm % 100;
    if (!utcMinutes.empty() && utc < utcMinutes.back()) {
      throw ToolError{r.at(16, "date") + "out of time order: earlier than line " +
                      std::to_string(reports.back().line)};
    }
    utcMinutes.push_back(utc);
    rep.minute = utc;  // made local below, once the UTC offset is known
    rep.kind = std::string(r.fixed(42, 5, "report type"));
    while (!rep.kind.empty() && rep.kind.back() == ' ') rep.kind.pop_back();
    auto& v = rep.values;
    const char windType = r.fixed(65, 1, "wind type")[0];
    v[kSpeed] = isdValue(r, 66, 4, 9999, 10.0, 70, "wind speed");
    if (windType == 'C') v[kSpeed] = 0.0;
    v[kDirection] = isdValue(r, 61, 3, 999, 1.0, 64, "wind direction");
    if (v[kSpeed] && *v[kSpeed] == 0.0) v[kDirection] = 0.0;
    auto inRange = [&](std::optional<double>& x, double lo, double hi, int column,
                       const char* what) {
      if (x && (*x < lo || *x > hi)) {
        throw ToolError{r.at(column, what) + degreesText(*x) + " is out of range"};
      }
    };
    inRange(v[kDirection], 0, 360, 61, "wind direction");
    inRange(v[kSpeed], 0, kMaxSpeed, 66, "wind speed");
    if (const auto tc = isdValue(r, 88, 5, 9999, 10.0, 93, "air temperature")) {
      std::optional<double> c = *tc;
      inRange(c, kMinTempC, kMaxTempC, 88, "air temperature");
      v[kTemperature] = *tc + kKelvin;
    }
    if (const auto ceiling = isdValue(r, 71, 5, 99999, 1.0, 76, "ceiling height")) {
      v[kCeiling] = *ceiling == 22000.0 ? kNoCeiling : *ceiling / kFoot;
    }
    const IsdSky sky = extra >= 3 && r.fixed(106, 3, "additional section") == "ADD"
                           ? readIsdSky(r, r.length())
                           : IsdSky{};
    v[kCover] = cover == Cover::kOpaque ? sky.opaque : sky.total ? sky.total : sky.layers;
    reports.push_back(rep);
  }
  if (reports.empty()) throw ToolError{name + ": the file holds no records"};
  t.site = siteOf(t.station, given, name, "ISD");
  const int64_t offset = std::lround(t.site.utcOffset * 60);
  for (Report& rep : reports) rep.minute += offset;
  t.hours = closestReports(reports);
  return t;
}

namespace {

// A SAMSON element the table takes: its number, quantity, the nines that mark it missing and
// its name.
struct SamsonElement {
  int number;
  Quantity q;
  size_t nines;
  const char* name;
};

// The header line: the station's WBAN number, time zone, position and elevation.
void readSamsonStation(const ArchiveLine& h, ObservationTable& t) {
  t.station.line = h.number();
  t.station.id = std::string(h.fixed(2, 5, "WBAN"));
  t.station.number = headerNumber(t.station.id);
  t.station.utcOffset = static_cast<double>(h.integer(34, 3, "time zone"));
  auto angle = [&](int letter, int degrees, int width, const char* what, const char* letters) {
    const char c = h.fixed(letter, 1, what)[0];
    if (std::string_view(letters).find(c) == std::string_view::npos) {
      throw ToolError{h.at(letter, what) + "'" + std::string(1, c) + "' is not one of " + letters};
    }
    const int64_t d = h.integer(degrees, width, what);
    const int64_t m = h.integer(degrees + width + 1, 2, what);
    if (m < 0 || m > 59) throw ToolError{h.at(degrees + width + 1, what) + "minutes out of range"};
    return signedDegrees(static_cast<double>(d) + static_cast<double>(m) / 60.0, c);
  };
  t.station.latitude = angle(39, 40, 2, "latitude", "NS");
  t.station.longitude = angle(47, 48, 3, "longitude", "EW");
  t.station.elevation = static_cast<double>(h.integer(56, 4, "elevation"));
}

// The line of element numbers: the position of each element among a data line's fields (after
// year, month, day, hour and the observation indicator), by element number.
std::map<int64_t, size_t> samsonSlots(const ArchiveLine& e,
                                      const std::vector<ArchiveField>& names) {
  std::map<int64_t, size_t> slot;
  for (size_t i = 5; i < names.size(); ++i) {
    slot[e.integer(names[i], "element number")] = i;
  }
  if (names.size() < 5 || names[0].text != "~YR") {
    throw ToolError{e.at(1, "elements") + "expected '~YR MO DA HR I' and the element numbers"};
  }
  return slot;
}

// The hour of a data line, which must come after the hour of the line before.
ObservedHour samsonHour(const ArchiveLine& r, const std::vector<ArchiveField>& f,
                        const ObservationTable& t) {
  const int64_t yy = r.integer(f[0], "year");
  const int64_t year = yy < 100 ? 1900 + yy : yy;
  const Date d{static_cast<int32_t>(year), static_cast<int32_t>(r.integer(f[1], "month")),
               static_cast<int32_t>(r.integer(f[2], "day"))};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysInMonth(d.year, d.month)) {
    throw ToolError{r.at(f[1].column, "date") + "not a date"};
  }
  const int64_t hour = r.integer(f[3], "hour");
  if (hour < 1 || hour > 24) throw ToolError{r.at(f[3].column, "hour") + "not an hour 1 to 24"};
  ObservedHour o;
  o.line = r.number();
  o.hour = hourIndex(d, static_cast<int32_t>(hour));
  if (!t.hours.empty() && o.hour <= t.hours.back().hour) {
    throw ToolError{r.at(f[0].column, "date") +
                    (o.hour == t.hours.back().hour ? "a second line for the hour of line "
                                                   : "out of time order: earlier than line ") +
                    std::to_string(t.hours.back().line)};
  }
  o.kind = "observation indicator " + std::string(f[4].text);
  return o;
}

// One element's value of a data line, in the table's units, unless it is missing.
void readSamsonValue(const ArchiveLine& r, const ArchiveField& x, const SamsonElement& el,
                     ObservedHour& o) {
  if (samsonMissing(x.text, el.nines)) return;
  const double v = r.real(x, el.name);
  auto check = [&](double lo, double hi) {
    if (v < lo || v > hi) {
      throw ToolError{r.at(x.column, el.name) + std::string(x.text) + " is out of range"};
    }
  };
  switch (el.q) {
    case kCover:
      check(0, 10);
      o.values[kCover] = v;
      break;
    case kTemperature:
      check(kMinTempC, kMaxTempC);
      o.values[kTemperature] = v + kKelvin;
      break;
    case kDirection:
      check(0, 360);
      o.values[kDirection] = v;
      break;
    case kSpeed:
      check(0, kMaxSpeed);
      o.values[kSpeed] = v;
      break;
    default:  // the ceiling, m; 77777 unlimited, 88888 cirroform (above 16000 ft)
      o.values[kCeiling] = v == 77777 || v == 88888 ? kNoCeiling : v / kFoot;
      if (v != 77777 && v != 88888) check(0, 30000);
      break;
  }
}

}  // namespace

ObservationTable readSamson(const std::string& text, const std::string& name,
                            const std::optional<Station>& given, Cover cover) {
  const std::vector<ArchiveLine> lines = archiveLines(text, name);
  ObservationTable t;
  t.name = name;
  t.format = "SAMSON";
  readSamsonStation(lines[0], t);
  t.site = siteOf(t.station, given, name, "SAMSON");

  if (lines.size() < 2) throw ToolError{name + ": the file has no line of element numbers"};
  const ArchiveLine& e = lines[1];
  const std::vector<ArchiveField> names = e.fields();
  std::map<int64_t, size_t> slot = samsonSlots(e, names);
  const int coverElement = cover == Cover::kOpaque ? 7 : 6;
  const SamsonElement elements[] = {
      {coverElement, kCover, 2, cover == Cover::kOpaque ? "opaque cover" : "total cover"},
      {8, kTemperature, 4, "dry-bulb temperature"},
      {12, kDirection, 3, "wind direction"},
      {13, kSpeed, 4, "wind speed"},
      {15, kCeiling, 5, "ceiling height"}};
  size_t lastSlot = 4;
  for (const SamsonElement& el : elements) {
    const auto it = slot.find(el.number);
    if (it == slot.end()) {
      throw ToolError{e.at(e.length() + 1, "elements") + "no element " + std::to_string(el.number) +
                      " (" + el.name + ")"};
    }
    lastSlot = std::max(lastSlot, it->second);
    t.columns[el.q] = {names[it->second].column, el.name};
  }
  t.time = {1, "date"};

  for (size_t i = 2; i < lines.size(); ++i) {
    const ArchiveLine& r = lines[i];
    const std::vector<ArchiveField> f = r.fields();
    if (f.size() <= lastSlot || f.size() > names.size()) {
      throw ToolError{
          r.at(f.size() <= lastSlot ? r.length() + 1 : f[names.size()].column, "fields") +
          "expected " + std::to_string(lastSlot + 1) + " to " + std::to_string(names.size()) +
          " fields as on line " + std::to_string(e.number()) + ", found " +
          std::to_string(f.size())};
    }
    ObservedHour o = samsonHour(r, f, t);
    for (const SamsonElement& el : elements) readSamsonValue(r, f[slot[el.number]], el, o);
    t.hours.push_back(o);
  }
  if (t.hours.empty()) throw ToolError{name + ": the file holds no hourly lines"};
  return t;
}

}  // namespace kvmet
