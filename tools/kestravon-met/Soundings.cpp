#include "Soundings.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "ArchiveLines.h"
#include "common/TableText.h"

namespace kvmet {

namespace {

using kvtool::ToolError;

constexpr double kDryGasConstant = 287.05;  // J/(kg K)
constexpr double kGravity = 9.80665;        // m/s2

// A level as read: nothing where the archive marks a value as missing.
struct RawLevel {
  std::optional<double> pressure, height, temperature;
  bool surface = false;
};

// From the surface level up: the levels above the surface (by pressure) that have a pressure and
// a temperature, their heights filled where missing; empty with the reason when there is none.
void makeProfile(Sounding& s, const std::vector<RawLevel>& raw) {
  const RawLevel* surface = nullptr;
  for (const RawLevel& l : raw) {
    if (l.surface) surface = &l;
  }
  if (!surface || !surface->pressure || !surface->temperature || !surface->height) {
    s.problem = "no surface level with pressure, height and temperature";
    return;
  }
  std::vector<SoundingLevel> levels{{*surface->pressure, *surface->height, *surface->temperature}};
  std::vector<bool> known{true};
  std::vector<const RawLevel*> above;
  for (const RawLevel& l : raw) {
    if (&l == surface || !l.pressure || !l.temperature || *l.pressure >= *surface->pressure) {
      continue;
    }
    above.push_back(&l);
  }
  std::stable_sort(above.begin(), above.end(), [](const RawLevel* a, const RawLevel* b) {
    return *a->pressure > *b->pressure;
  });
  for (const RawLevel* l : above) {
    if (*l->pressure == levels.back().pressure) continue;
    levels.push_back({*l->pressure, l->height.value_or(0.0), *l->temperature});
    known.push_back(l->height.has_value());
  }
  if (levels.size() < 2) {
    s.problem = "no level with a temperature above the surface";
    return;
  }
  fillHeights(levels, known);
  s.levels = std::move(levels);
}

int64_t monthOf(std::string_view m) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (int i = 0; i < 12; ++i) {
    std::string up(m);
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up == kMonths[i]) return i + 1;
  }
  return 0;
}

int64_t utcMinuteOf(const ArchiveLine& r, int column, int64_t year, int64_t month, int64_t day,
                    int64_t hour) {
  if (month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(static_cast<int32_t>(year), static_cast<int32_t>(month)) || hour < 0 ||
      hour > 23) {
    throw ToolError{r.at(column, "date") + "not a date and hour (UTC)"};
  }
  return dayNumber(
             {static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day)}) *
             1440 +
         hour * 60;
}

// ---- FSL ---------------------------------------------------------------------------------------

bool fslMissing(int64_t v) {
  return v == 32767 || v == 99999;
}

// A line of `type` holds at least n values.
void needFslValues(const ArchiveLine& r, const std::vector<ArchiveField>& x, int64_t type, size_t n,
                   const char* what) {
  if (x.size() < n) {
    throw ToolError{r.at(r.length() + 1, what) + "a line of type " + std::to_string(type) +
                    " holds " + std::to_string(n) + " values, this one " +
                    std::to_string(x.size()) + ": a truncated record"};
  }
}

// A sounding's header line (type 254): its time, after the sounding before.
Sounding fslSounding(const ArchiveLine& r, const std::vector<ArchiveField>& x,
                     const SoundingFile& f) {
  Sounding s;
  s.line = r.number();
  const int64_t month = monthOf(x[3].text);
  if (month == 0) throw ToolError{r.at(x[3].column, "month") + "not a month JAN to DEC"};
  s.utcMinute = utcMinuteOf(r, x[1].column, r.integer(x[4], "year"), month, r.integer(x[2], "day"),
                            r.integer(x[1], "hour"));
  if (!f.soundings.empty() && s.utcMinute <= f.soundings.back().utcMinute) {
    throw ToolError{r.at(x[1].column, "hour") +
                    "out of time order, or a second sounding "
                    "for the time of line " +
                    std::to_string(f.soundings.back().line)};
  }
  return s;
}

// A station line (type 1): the first names the file's station, the others must name it too.
void readFslStation(const ArchiveLine& r, const std::vector<ArchiveField>& x, SoundingFile& f) {
  const std::string id = std::string(x[1].text);
  if (f.station.line != 0) {
    if (id != f.station.id) {
      throw ToolError{r.at(x[1].column, "WBAN") + "station " + id + " differs from " +
                      f.station.id + " of line " + std::to_string(f.station.line) +
                      ": one station per file"};
    }
    return;
  }
  f.station.id = id;
  f.station.line = r.number();
  const int64_t wban = r.integer(x[1], "WBAN");
  f.station.number = wban >= 0 && wban <= 999999 ? static_cast<int32_t>(wban) : 0;
  // Degrees and hundredths; without a letter the longitude is west, as in the archive of
  // North American stations.
  auto angle = [&](const ArchiveField& a, const char* what, char positive, char negative,
                   char unlettered) {
    std::string_view t = a.text;
    char letter = unlettered;
    if (!t.empty() && std::isalpha(static_cast<unsigned char>(t.back()))) {
      letter = static_cast<char>(std::toupper(static_cast<unsigned char>(t.back())));
      t.remove_suffix(1);
      if (letter != positive && letter != negative) {
        throw ToolError{r.at(a.column, what) + "not a direction letter"};
      }
    }
    return signedDegrees(r.real({t, a.column}, what), letter);
  };
  f.station.latitude = angle(x[3], "latitude", 'N', 'S', 'N');
  f.station.longitude = angle(x[4], "longitude", 'E', 'W', 'W');
  const int64_t elev = r.integer(x[5], "elevation");
  if (!fslMissing(elev)) f.station.elevation = static_cast<double>(elev);
}

// A level line (types 4 to 9, 9 the surface).
RawLevel fslLevel(const ArchiveLine& r, const std::vector<ArchiveField>& x, int64_t type) {
  const int64_t p = r.integer(x[1], "pressure"), z = r.integer(x[2], "height");
  const int64_t tc = r.integer(x[3], "temperature");
  RawLevel l;
  l.surface = type == 9;
  if (!fslMissing(p)) l.pressure = static_cast<double>(p);
  if (!fslMissing(z)) l.height = static_cast<double>(z);
  if (!fslMissing(tc)) l.temperature = static_cast<double>(tc) / 10.0;
  return l;
}

// Pressures in tenths of hPa (the archive's newer form) where the surface pressure exceeds
// 1100, which no surface pressure does in whole hPa.
void wholeHpa(SoundingFile& f) {
  for (Sounding& s : f.soundings) {
    if (!s.levels.empty() && s.levels[0].pressure > 1100.0) {
      for (SoundingLevel& l : s.levels) l.pressure /= 10.0;
    }
  }
}

// A level line: type, pressure, height, temperature and dew point in tenths of C, direction,
// speed; 32767 or 99999 missing.
SoundingFile readFsl(const std::vector<ArchiveLine>& lines, const std::string& name) {
  SoundingFile f;
  f.name = name;
  f.format = "FSL";
  std::vector<RawLevel> raw;
  bool open = false;
  auto close = [&] {
    if (open) makeProfile(f.soundings.back(), raw);
    raw.clear();
  };
  for (const ArchiveLine& r : lines) {
    const std::vector<ArchiveField> x = r.fields();
    const int64_t type = r.integer(x[0], "line type");
    if (type == 254) {
      needFslValues(r, x, type, 5, "sounding header");
      close();
      f.soundings.push_back(fslSounding(r, x, f));
      open = true;
      continue;
    }
    if (!open) throw ToolError{r.at(x[0].column, "line type") + "expected a line of type 254"};
    if (type == 1) {
      needFslValues(r, x, type, 6, "station");
      readFslStation(r, x, f);
      continue;
    }
    if (type == 2 || type == 3) continue;
    if (type < 4 || type > 9) {
      throw ToolError{r.at(x[0].column, "line type") + std::to_string(type) +
                      " is not a line type (254, 1 to 9)"};
    }
    needFslValues(r, x, type, 7, "level");
    raw.push_back(fslLevel(r, x, type));
  }
  close();
  wholeHpa(f);
  return f;
}

// ---- IGRA 2 ------------------------------------------------------------------------------------

// Header: '#', identifier (2-12), year, month, day, hour (UTC), release time, number of levels,
// sources, latitude and longitude (x 10000). Levels: types (1-2), elapsed time, pressure (Pa,
// 10-15) and its flag, height (m, 17-21) and its flag, temperature (tenths of C, 23-27) and its
// flag, ...; -9999 missing, -8888 removed.
SoundingFile readIgra(const std::vector<ArchiveLine>& lines, const std::string& name) {
  SoundingFile f;
  f.name = name;
  f.format = "IGRA 2";
  size_t i = 0;
  auto value = [](int64_t v) {
    return v == -9999 || v == -8888 ? std::nullopt : std::optional<double>(static_cast<double>(v));
  };
  auto flag = [](const ArchiveLine& r, int column, const char* what) {
    const char c = r.fixed(column, 1, what)[0];
    if (c != ' ' && c != 'A' && c != 'B') {
      throw ToolError{r.at(column, what) + "'" + std::string(1, c) +
                      "' is not a flag (blank, A, B)"};
    }
  };
  while (i < lines.size()) {
    const ArchiveLine& h = lines[i];
    if (h.text()[0] != '#') throw ToolError{h.at(1, "header") + "expected a header line '#'"};
    const std::string id(h.fixed(2, 11, "station"));
    Sounding s;
    s.line = h.number();
    s.utcMinute = utcMinuteOf(h, 14, h.integer(14, 4, "year"), h.integer(19, 2, "month"),
                              h.integer(22, 2, "day"), h.integer(25, 2, "hour"));
    const int64_t levels = h.integer(33, 4, "levels");
    const int64_t lat = h.integer(56, 7, "latitude"), lon = h.integer(64, 8, "longitude");
    if (f.station.line == 0) {
      f.station.id = id;
      f.station.line = h.number();
      f.station.number = 0;
      const std::string digits = id.size() > 3 ? id.substr(3) : "";
      if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos &&
          std::stoll(digits) <= 999999) {
        f.station.number = static_cast<int32_t>(std::stoll(digits));
      }
      f.station.latitude = static_cast<double>(lat) / 10000.0;
      f.station.longitude = static_cast<double>(lon) / 10000.0;
    } else if (id != f.station.id) {
      throw ToolError{h.at(2, "station") + "station " + id + " differs from " + f.station.id +
                      " of line " + std::to_string(f.station.line) + ": one station per file"};
    }
    if (!f.soundings.empty() && s.utcMinute <= f.soundings.back().utcMinute) {
      throw ToolError{h.at(14, "date") +
                      "out of time order, or a second sounding for the time "
                      "of line " +
                      std::to_string(f.soundings.back().line)};
    }
    std::vector<RawLevel> raw;
    for (int64_t k = 0; k < levels; ++k) {
      if (i + 1 + static_cast<size_t>(k) >= lines.size() ||
          lines[i + 1 + static_cast<size_t>(k)].text()[0] == '#') {
        throw ToolError{h.at(33, "levels") + "the header announces " + std::to_string(levels) +
                        " levels, the file holds " + std::to_string(k) + ": a truncated sounding"};
      }
      const ArchiveLine& r = lines[i + 1 + static_cast<size_t>(k)];
      r.fixed(1, 51, "level");
      RawLevel l;
      l.surface = r.fixed(2, 1, "level type")[0] == '1';
      flag(r, 16, "pressure flag");
      flag(r, 22, "height flag");
      flag(r, 28, "temperature flag");
      if (const auto p = value(r.integer(10, 6, "pressure"))) l.pressure = *p / 100.0;
      l.height = value(r.integer(17, 5, "height"));
      if (const auto t = value(r.integer(23, 5, "temperature"))) l.temperature = *t / 10.0;
      raw.push_back(l);
    }
    makeProfile(s, raw);
    f.soundings.push_back(std::move(s));
    i += 1 + static_cast<size_t>(levels);
  }
  return f;
}

}  // namespace

void fillHeights(std::vector<SoundingLevel>& levels, const std::vector<bool>& known) {
  for (size_t k = 1; k < levels.size(); ++k) {
    if (known[k]) continue;
    const SoundingLevel& b = levels[k - 1];
    const double meanK = (b.temperature + levels[k].temperature) / 2.0 + kKelvin;
    levels[k].height =
        b.height + kDryGasConstant / kGravity * meanK * std::log(b.pressure / levels[k].pressure);
  }
}

SoundingFile readSoundings(const std::string& text, const std::string& name) {
  const std::vector<ArchiveLine> lines = archiveLines(text, name);
  if (lines.empty()) throw ToolError{name + ": the file holds no soundings"};
  const std::vector<ArchiveField> first = lines[0].fields();
  SoundingFile f;
  if (first[0].text == "254") {
    f = readFsl(lines, name);
  } else if (lines[0].text()[0] == '#') {
    f = readIgra(lines, name);
  } else {
    throw ToolError{lines[0].at(1, "format") +
                    "neither FSL (a first line of type 254) nor IGRA 2 (a header line '#')"};
  }
  if (f.soundings.empty()) throw ToolError{name + ": the file holds no soundings"};
  return f;
}

}  // namespace kvmet
