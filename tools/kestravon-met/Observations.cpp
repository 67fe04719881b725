#include "Observations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "ArchiveLines.h"
#include "Calendar.h"
#include "Gaps.h"
#include "Holzworth.h"
#include "MixingHeights.h"
#include "ObservationTables.h"
#include "Stability.h"
#include "Winds.h"
#include "common/Outputs.h"
#include "common/TableText.h"
#include "common/WindFrequencies.h"

namespace kvmet {

using kvtool::UsageError;

namespace {

using kvtool::ToolError;
using kvtool::where;

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- command line --------------------------------------------------------------------------

double realArg(const std::string& s, double lo, double hi, const std::string& what) {
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !(v >= lo && v <= hi)) {
    throw UsageError{what + ": '" + s + "' is not a number from " +
                     kvtool::shortest(static_cast<float>(lo)) + " to " +
                     kvtool::shortest(static_cast<float>(hi))};
  }
  return v;
}

int32_t intArg(const std::string& s, int32_t lo, int32_t hi, const std::string& what) {
  try {
    return kvtool::parseInt(s, lo, hi, what + ": ");
  } catch (const ToolError& e) {
    throw UsageError{e.what()};
  }
}

// ---- the hours of the record ---------------------------------------------------------------

int32_t chooseYear(const ObservationTable& t, std::optional<int32_t> year) {
  std::map<int32_t, int64_t> hoursOf;
  for (const ObservedHour& h : t.hours) ++hoursOf[dateOfHour(h.hour).year];
  std::string list;
  for (const auto& [y, n] : hoursOf) {
    list += (list.empty() ? "" : ", ") + std::to_string(y) + ": " +
            plural(static_cast<size_t>(n), "hour", "hours");
  }
  if (year) {
    if (hoursOf.count(*year) == 0) {
      throw ToolError{t.name + ": no observations in " + std::to_string(*year) + " (" + list + ")"};
    }
    return *year;
  }
  if (hoursOf.size() > 1) {
    throw ToolError{t.name + ": the observations cover more than one year (" + list +
                    "): choose one with --year"};
  }
  return hoursOf.begin()->first;
}

// The record: whole days from the first to the last day of the year that has observations.
struct Record {
  int32_t year = 0;
  int64_t firstHour = 0;  // hour index of hour 1 of the first day
  size_t hours = 0;
  std::vector<const ObservedHour*> row;  // per hour, its observation or nothing
  std::array<Series, kQuantities> values;
  std::vector<unsigned> filled;          // per hour, a bit per quantity that was filled
  std::vector<SunTimes> sun;             // per day
  std::vector<NeededValue> mixingNeeds;  // per hour without a mixing height from the scheme

  size_t days() const { return hours / 24; }
  int32_t julianDay(size_t day) const {
    return dayOfYear(dateOfHour(firstHour + static_cast<int64_t>(day) * 24));
  }
};

Record recordOf(const ObservationTable& t, int32_t year) {
  Record r;
  r.year = year;
  int64_t first = 0, last = 0;
  bool any = false;
  for (const ObservedHour& h : t.hours) {
    if (dateOfHour(h.hour).year != year) continue;
    if (!any) first = h.hour;
    last = h.hour;
    any = true;
  }
  r.firstHour = first - (hourOfDay(first) - 1);
  r.hours = static_cast<size_t>(last + (24 - hourOfDay(last)) - r.firstHour + 1);
  r.row.assign(r.hours, nullptr);
  for (Series& s : r.values) s.assign(r.hours, std::nullopt);
  r.filled.assign(r.hours, 0);
  for (const ObservedHour& h : t.hours) {
    if (h.hour < r.firstHour || h.hour >= r.firstHour + static_cast<int64_t>(r.hours)) continue;
    const auto i = static_cast<size_t>(h.hour - r.firstHour);
    r.row[i] = &h;
    for (size_t q = 0; q < kQuantities; ++q) r.values[q][i] = h.values[q];
  }
  return r;
}

// ---- mixing heights from the twice-daily table -----------------------------------------------

void mixFromTwiceDaily(Record& r, const TwiceDailyTable& mh,
                       std::vector<const TwiceDailyRow*>& rowOfDay) {
  std::map<int64_t, const TwiceDailyRow*> byDay;
  for (const TwiceDailyRow& row : mh.rows) byDay[row.day] = &row;
  std::vector<TwiceDaily> values(r.days());
  rowOfDay.assign(r.days(), nullptr);
  const int64_t firstDay = r.firstHour / 24;
  for (size_t d = 0; d < r.days(); ++d) {
    const auto it = byDay.find(firstDay + static_cast<int64_t>(d));
    if (it == byDay.end()) continue;
    rowOfDay[d] = it->second;
    values[d] = {it->second->morning, it->second->afternoon};
  }
  r.mixingNeeds.assign(r.hours, {});
  for (size_t i = 0; i < r.hours; ++i) {
    const HourlyMixing m = mixingHeight(values, r.sun, i / 24, static_cast<int32_t>(i % 24) + 1);
    r.values[kMixing][i] = m.height;
    r.mixingNeeds[i] = m.needs;
  }
}

// ---- gaps ------------------------------------------------------------------------------------

struct Tables {
  const ObservationTable& obs;
  const TwiceDailyTable* mh;  // the mixing heights came from it
  const std::vector<const TwiceDailyRow*>& mhRowOfDay;
  int32_t maxGap;
};

// The line that a gap is told by: the first row inside it, else the first after it, else the
// last before it.
int lineOfGap(const Record& r, const Gap& g) {
  for (size_t i = g.first; i <= g.last; ++i) {
    if (r.row[i]) return r.row[i]->line;
  }
  for (size_t i = g.last + 1; i < r.hours; ++i) {
    if (r.row[i]) return r.row[i]->line;
  }
  for (size_t i = g.first; i-- > 0;) {
    if (r.row[i]) return r.row[i]->line;
  }
  return 0;
}

[[noreturn]] void stopOnGap(const Record& r, const Tables& t, size_t q, const Gap& g) {
  const std::string span = "from " + hourText(r.firstHour + static_cast<int64_t>(g.first)) +
                           " to " + hourText(r.firstHour + static_cast<int64_t>(g.last));
  const std::string limit = "; at most " +
                            plural(static_cast<size_t>(t.maxGap), "hour is", "hours are") +
                            " filled (--max-gap)";
  if (q == kMixing && t.mh) {
    const NeededValue need = r.mixingNeeds[g.first];
    const TwiceDailyRow* row = t.mhRowOfDay[need.day];
    const std::string day =
        dateText(dateOfDayNumber(r.firstHour / 24 + static_cast<int64_t>(need.day)));
    const Column& c = need.morning ? t.mh->morning : t.mh->afternoon;
    std::string at;
    if (row) {
      at = where(t.mh->name, row->line, c.number, c.name.c_str()) + "the " +
           (need.morning ? "morning" : "afternoon") + " value of " + day + " is missing";
    } else {
      at = t.mh->name + ": no line for " + day;
    }
    throw ToolError{at + ": " + plural(g.hours, "hour", "hours") + " without a mixing height, " +
                    span + limit};
  }
  bool noRows = true;
  for (size_t i = g.first; i <= g.last; ++i) noRows = noRows && r.row[i] == nullptr;
  const Column& c = noRows ? t.obs.time : t.obs.columns[q];
  throw ToolError{where(t.obs.name, lineOfGap(r, g), c.number, c.name.c_str()) +
                  plural(g.hours, "hour", "hours") +
                  (noRows ? " without an observation, " : " without a value, ") + span + limit};
}

// Stops on the earliest gap longer than --max-gap among the quantities `qs`.
void checkGaps(const Record& r, const Tables& t, std::initializer_list<size_t> qs,
               const std::vector<bool>& needed = {}) {
  size_t neededHours = 0;
  for (size_t i = 0; i < r.hours; ++i) neededHours += needed.empty() || needed[i];
  std::optional<std::pair<size_t, Gap>> worst;
  for (size_t q : qs) {
    for (const Gap& g : findGaps(r.values[q], needed)) {
      // A series without any value has nothing to fill from, however long the gaps may be.
      if (g.hours <= static_cast<size_t>(t.maxGap) && g.hours < neededHours) continue;
      if (!worst || g.first < worst->second.first) worst = {q, g};
      break;
    }
  }
  if (worst) stopOnGap(r, t, worst->first, worst->second);
}

void fillAndMark(Record& r, size_t q, void (*fill)(Series&)) {
  const Series before = r.values[q];
  fill(r.values[q]);
  for (size_t i = 0; i < r.hours; ++i) {
    if (!before[i] && r.values[q][i]) r.filled[i] |= 1u << q;
  }
}

// ---- the summary -----------------------------------------------------------------------------

struct HourNote {
  size_t hour;
  std::string text;
};

std::string summaryOf(const Record& r, const Tables& t, const ObservationOptions& o,
                      const std::vector<WrittenWind>& winds, const std::vector<int32_t>& classes) {
  size_t calms = 0, light = 0, modelCalms = 0, filled = 0;
  std::array<size_t, 8> perClass{};
  std::vector<HourNote> notes;
  for (size_t i = 0; i < r.hours; ++i) {
    const WrittenWind& w = winds[i];
    const bool modelCalm = i > 0 && kvtool::isModelCalm(w.speed, w.calmFlow, winds[i - 1].calmFlow);
    calms += w.calm;
    light += w.light;
    modelCalms += modelCalm;
    ++perClass[static_cast<size_t>(classes[i])];
    std::string note;
    if (w.calm) note = "calm";
    if (w.light) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "light wind %.2f m/s", *r.values[kSpeed][i]);
      note = buf;
    }
    if (modelCalm && !w.calm)
      note += (note.empty() ? "" : ", ") + std::string("the model takes it as a calm");
    if (r.filled[i] != 0) {
      ++filled;
      std::string what;
      for (size_t q = 0; q < kQuantities; ++q) {
        if (!(r.filled[i] & (1u << q))) continue;
        const std::string& name = q == kMixing && t.mh ? "mixing height" : t.obs.columns[q].name;
        what += (what.empty() ? "" : ", ") + name;
      }
      note += (note.empty() ? "filled " : "; filled ") + what;
    }
    if (!note.empty()) notes.push_back({i, note});
  }
  const size_t lastDay = r.days() - 1;
  std::string s = "kestravon-met: " + t.obs.name + ": " + dateText(dateOfHour(r.firstHour)) +
                  " to " + dateText(dateOfHour(r.firstHour + static_cast<int64_t>(r.hours) - 1)) +
                  " (Julian days " + std::to_string(r.julianDay(0)) + " to " +
                  std::to_string(r.julianDay(lastDay)) + " of " + std::to_string(r.year) +
                  "): " + plural(r.hours, "hour", "hours") + "\n";
  s += "  calm hours " + std::to_string(calms) + ", light-wind hours " + std::to_string(light) +
       " (below 1.0 m/s, written as 1.0 m/s); the model's calm test finds " +
       std::to_string(modelCalms) + "\n";
  s += "  hours per stability class 1 to 7:";
  for (size_t k = 1; k <= 7; ++k) s += " " + std::to_string(perClass[k]);
  s += " (the model uses 7 as 6)\n";
  s += "  filled hours " + std::to_string(filled) + " (gaps of at most " +
       plural(static_cast<size_t>(o.maxGap), "hour", "hours") + ", --max-gap)\n";
  s += o.seed ? "  directions in whole tens randomised with seed " + std::to_string(*o.seed) + "\n"
              : std::string("  directions not randomised\n");
  if (o.verbose) {
    for (const HourNote& n : notes) {
      char head[64];
      const int64_t h = r.firstHour + static_cast<int64_t>(n.hour);
      std::snprintf(head, sizeof head, "  %s hour %2d (day %3d): ", dateText(dateOfHour(h)).c_str(),
                    hourOfDay(h), dayOfYear(dateOfHour(h)));
      s += head + n.text + "\n";
    }
  }
  return s;
}

// ---- the stations and the sources ------------------------------------------------------------

std::string fixedText(double v, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The checks of the stations: the UTC offset against the longitude, and the sounding station's
// distance from the surface station; a warning each, or with --strict an error.
std::vector<std::string> stationWarnings(const ObservationTable& obs,
                                         const std::optional<SoundingFile>& soundings,
                                         bool strict) {
  std::vector<std::string> w;
  const Station& s = obs.site;
  const double solar = s.longitude / 15.0;
  if (std::fabs(s.utcOffset - solar) > 1.5) {
    w.push_back(obs.name + ": the UTC offset " + fixedText(s.utcOffset, 2) +
                " hours is more than 1.5 hours from the longitude's " + fixedText(solar, 2) +
                " (longitude " + fixedText(s.longitude, 3) +
                " / 15): is the sign or the time zone right?");
  }
  if (soundings && soundings->station.latitude && soundings->station.longitude) {
    const double km = distanceKm(s.latitude, s.longitude, *soundings->station.latitude,
                                 *soundings->station.longitude);
    if (km > 300.0) {
      w.push_back(soundings->name + ": the sounding station " + soundings->station.id + " is " +
                  fixedText(km, 0) + " km from the surface station (more than 300 km)");
    }
  }
  if (strict && !w.empty()) throw ToolError{w.front() + " (--strict)"};
  return w;
}

std::vector<std::string> floorWarnings(const TwiceDailyTable& mh, double floor) {
  std::vector<std::string> w;
  for (const TwiceDailyRow& row : mh.rows) {
    for (const auto& [v, c] :
         {std::pair{row.morning, &mh.morning}, std::pair{row.afternoon, &mh.afternoon}}) {
      if (!v || *v >= floor) continue;
      w.push_back(where(mh.name, row.line, c->number, c->name.c_str()) + fixedText(*v, 1) +
                  " m is below the floor of " + fixedText(floor, 1) +
                  " m (--min-mixing-height); it is used as given");
    }
  }
  return w;
}

TwiceDailyTable twiceDailyOf(const SoundingMixing& m, const std::string& name) {
  TwiceDailyTable t;
  t.name = name;
  t.date = {1, "date"};
  t.morning = {2, "morning_m"};
  t.afternoon = {3, "afternoon_m"};
  for (const DayMixing& d : m.days) {
    t.rows.push_back({d.day, d.sounding ? d.sounding->line : 0, d.morning, d.afternoon});
  }
  return t;
}

std::string stationText(const FileStation& f, const Station* site) {
  std::string s = "station " + f.id;
  if (site) {
    s += " (" + fixedText(site->latitude, 3) + " " + fixedText(site->longitude, 3) + ", UTC" +
         (site->utcOffset < 0 ? "" : "+") + fixedText(site->utcOffset, 1) + ")";
  } else if (f.latitude && f.longitude) {
    s += " (" + fixedText(*f.latitude, 3) + " " + fixedText(*f.longitude, 3) + ")";
  }
  return s;
}

// The formats read, the hours taken from each kind of record and the soundings used and filled.
std::string sourcesOf(const ObservationTable& obs, const Record& r,
                      const std::optional<SoundingFile>& soundings,
                      const std::optional<SoundingMixing>& m, const ObservationOptions& o) {
  std::string s = "  surface: " + obs.format;
  if (!obs.station.id.empty()) s += ", " + stationText(obs.station, &obs.site);
  std::map<std::string, size_t> kinds;
  size_t none = 0;
  for (size_t i = 0; i < r.hours; ++i) {
    if (!r.row[i]) {
      ++none;
    } else if (!r.row[i]->kind.empty()) {
      ++kinds[r.row[i]->kind];
    }
  }
  if (!kinds.empty()) {
    s += "; hours from";
    bool first = true;
    for (const auto& [k, n] : kinds) {
      s += (first ? " " : ", ") + k + ": " + std::to_string(n);
      first = false;
    }
    s += ", without a record: " + std::to_string(none);
  }
  s += "; cover: ";
  s += o.cover == Cover::kOpaque ? "opaque\n" : "total\n";
  if (soundings && m) {
    s += "  upper air: " + soundings->format + ", " + stationText(soundings->station, nullptr) +
         ": " + plural(soundings->soundings.size(), "sounding", "soundings") + "; " +
         std::to_string(m->used) + " days from their morning sounding (the one nearest 07:00 " +
         "local standard time), " + std::to_string(m->filled) + " filled (gaps of at most " +
         plural(static_cast<size_t>(o.maxGapDays), "day", "days") + ", --max-gap-days)\n";
    s += "  mixing heights (Holzworth): the minimum temperature of hours " +
         std::to_string(kMorningFirstHour) + "-" + std::to_string(kMorningLastHour) +
         " + 5 C and the maximum of hours " + std::to_string(kAfternoonFirstHour) + "-" +
         std::to_string(kAfternoonLastHour) + "; " + plural(m->raised, "height", "heights") +
         " raised to the floor of " + fixedText(o.minMixingHeight, 1) +
         " m (--min-mixing-height)\n";
    if (o.verbose) {
      for (const std::string& n : m->notes) s += "  " + n + "\n";
    }
  }
  return s;
}

}  // namespace

int32_t headerYear(const std::string& s, const std::string& what) {
  const int32_t y = intArg(s, 0, 9999, what);
  if (y >= 100 && y < 1000) throw UsageError{what + ": " + s + " is neither two digits nor four"};
  return y % 100;
}

void writeTextFile(const std::string& path, const std::string& text) {
  kvtool::writeTextOutput(path, text);
}

bool isObservationCommand(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--observations") return true;
  }
  return false;
}

ObservationOptions parseObservationOptions(const std::vector<std::string>& args) {
  ObservationOptions o;
  bool noRandomise = false, seed = false;
  std::vector<std::string> files;
  for (size_t a = 0; a < args.size(); ++a) {
    const std::string& opt = args[a];
    auto take = [&](size_t n) {
      if (a + n >= args.size()) {
        throw UsageError{opt + " takes " + plural(n, "value", "values")};
      }
      a += n;
      return args.begin() + static_cast<std::ptrdiff_t>(a - n + 1);
    };
    if (opt == "--observations") {
      o.observations = *take(1);
    } else if (opt == "--mixing-heights") {
      o.mixingHeights = *take(1);
    } else if (opt == "--frequencies") {
      o.frequencies = *take(1);
    } else if (opt == "--station") {
      const auto v = take(3);
      Station st;
      st.latitude = realArg(v[0], -89.99, 89.99, "--station latitude");
      st.longitude = realArg(v[1], -180, 180, "--station longitude");
      st.utcOffset = realArg(v[2], -12, 14, "--station UTC offset");
      const double minutes = st.utcOffset * 60;
      if (minutes != std::floor(minutes)) {
        throw UsageError{"--station UTC offset: " + v[2] + " is not a whole number of minutes"};
      }
      o.station = st;
    } else if (opt == "--soundings") {
      o.soundings = *take(1);
    } else if (opt == "--mixing-heights-out") {
      o.mixingHeightsOut = *take(1);
    } else if (opt == "--min-mixing-height") {
      o.minMixingHeight = realArg(*take(1), 0, 10000, "--min-mixing-height");
    } else if (opt == "--max-gap-days") {
      o.maxGapDays = intArg(*take(1), 0, 366, "--max-gap-days");
    } else if (opt == "--cover") {
      const std::string& c = *take(1);
      if (c != "total" && c != "opaque") {
        throw UsageError{"--cover: '" + c + "' is neither total nor opaque"};
      }
      o.cover = c == "opaque" ? Cover::kOpaque : Cover::kTotal;
    } else if (opt == "--strict") {
      o.strict = true;
    } else if (opt == "--year") {
      o.year = intArg(*take(1), 1000, 9999, "--year");
    } else if (opt == "--max-gap") {
      o.maxGap = intArg(*take(1), 0, 8784, "--max-gap");
    } else if (opt == "--seed") {
      const std::string& s = *take(1);
      uint64_t v = 0;
      const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        throw UsageError{"--seed: '" + s +
                         "' is not a whole number from 0 to 18446744073709551615"};
      }
      o.seed = v;
      seed = true;
    } else if (opt == "--no-randomise") {
      noRandomise = true;
    } else if (opt == "--verbose") {
      o.verbose = true;
    } else if (opt == "--surface" || opt == "--mixing") {
      const auto v = take(2);
      const std::array<int32_t, 2> id{intArg(v[0], 0, 999999, opt + " station"),
                                      headerYear(v[1], opt + " year")};
      (opt == "--surface" ? o.surface : o.mixing) = id;
    } else if (opt.size() > 1 && opt[0] == '-') {
      throw UsageError{"unknown option " + opt};
    } else {
      files.push_back(opt);
    }
  }
  if (!o.soundings.empty() && !o.mixingHeights.empty()) {
    throw UsageError{"--soundings and --mixing-heights exclude each other"};
  }
  if (!o.mixingHeightsOut.empty() && o.soundings.empty()) {
    throw UsageError{"--mixing-heights-out writes the heights made from --soundings"};
  }
  if (seed && noRandomise) throw UsageError{"--seed and --no-randomise exclude each other"};
  if (noRandomise) o.seed.reset();
  if (files.size() != 1) throw UsageError{"--observations takes one METFILE to write"};
  o.metFile = files[0];
  return o;
}

namespace {

// Where the mixing heights come from besides the table's own columns: the twice-daily heights
// or the soundings they are made of.
struct MixingInput {
  std::optional<TwiceDailyTable> mh;
  std::optional<SoundingFile> soundings;
};

MixingInput readMixingInput(const ObservationOptions& o, const std::string& obsName,
                            bool hourlyMixing, const std::string& mixingHeights) {
  MixingInput in;
  const std::string& mixingSource = o.soundings.empty() ? o.mixingHeights : o.soundings;
  if (!mixingSource.empty() && hourlyMixing) {
    throw ToolError{obsName + ": the table has a mixing_m column and the command names " +
                    mixingSource + ": give the mixing heights once"};
  }
  if (!o.mixingHeights.empty()) {
    in.mh = readTwiceDaily(mixingHeights, o.mixingHeights);
  } else if (!o.soundings.empty()) {
    in.soundings = readSoundings(mixingHeights, o.soundings);
  } else if (!hourlyMixing) {
    throw ToolError{obsName +
                    ": the table has no mixing_m column: give the twice-daily mixing heights "
                    "with --mixing-heights (or the soundings with --soundings)"};
  }
  return in;
}

// Every quantity but the direction first: which hours need a direction depends on the speeds.
// The soundings' mixing heights need the filled temperatures, so they are not among these.
void fillSurface(Record& r, const Tables& tables, bool second, bool soundings) {
  if (second) {
    checkGaps(r, tables, {kSpeed, kTemperature, kCover, kCeiling, kMixing, kMixing2});
  } else if (soundings) {
    checkGaps(r, tables, {kSpeed, kTemperature, kCover, kCeiling});
  } else {
    checkGaps(r, tables, {kSpeed, kTemperature, kCover, kCeiling, kMixing});
  }
  fillAndMark(r, kSpeed, fillLinear);
  fillAndMark(r, kTemperature, fillLinear);
  fillAndMark(r, kCover, fillPersistence);
  fillAndMark(r, kCeiling, fillPersistence);
}

// The twice-daily mixing heights made from the soundings and the filled temperatures, mixed
// into the hours.
SoundingMixing mixSoundings(Record& r, MixingInput& in,
                            std::vector<const TwiceDailyRow*>& mhRowOfDay,
                            const ObservationOptions& o, const Station& site) {
  std::vector<double> kelvin(r.hours);
  for (size_t i = 0; i < r.hours; ++i) kelvin[i] = *r.values[kTemperature][i];
  SoundingMixing computed = mixingFromSoundings(*in.soundings, r.firstHour / 24, kelvin,
                                                {site.utcOffset, o.maxGapDays, o.minMixingHeight});
  in.mh = twiceDailyOf(computed, o.soundings);
  mixFromTwiceDaily(r, *in.mh, mhRowOfDay);
  return computed;
}

// The directions of the hours that need one (those with wind); returns the reported ones.
Series fillDirection(Record& r, const Tables& tables, const std::vector<bool>& needsDirection) {
  checkGaps(r, tables, {kDirection}, needsDirection);
  const Series reported = r.values[kDirection];
  fillDirections(r.values[kDirection], needsDirection);
  for (size_t i = 0; i < r.hours; ++i) {
    if (!reported[i] && r.values[kDirection][i] && needsDirection[i])
      r.filled[i] |= 1u << kDirection;
  }
  return reported;
}

// Each hour's stability class from its wind speed, the sun's altitude, the cover and ceiling.
std::vector<int32_t> stabilityClasses(const Record& r, const Station& site, int32_t daysOfYear) {
  std::vector<int32_t> classes(r.hours);
  for (size_t i = 0; i < r.hours; ++i) {
    const size_t day = i / 24;
    const double hour = static_cast<double>(i % 24 + 1);
    const double speed = *r.values[kSpeed][i];
    const double altitude = solarAltitude(site, r.julianDay(day), daysOfYear, hour);
    const int32_t nri = netRadiationIndex(isNight(hour, r.sun[day]), altitude,
                                          static_cast<int32_t>(std::lround(*r.values[kCover][i])),
                                          *r.values[kCeiling][i]);
    classes[i] = turnerClass(kvtool::wholeKnots(speed), nri);
  }
  return classes;
}

// The met file's days of the filled hours.
std::vector<kv::MetDayRecord> metDays(const Record& r, const std::vector<int32_t>& classes,
                                      const std::vector<WrittenWind>& winds, bool second) {
  std::vector<kv::MetDayRecord> days;
  const int32_t yy = r.year % 100;
  for (size_t d = 0; d < r.days(); ++d) {
    kv::MetDayRecord rec;
    rec.IYRM = yy;
    rec.IWORD2 = r.julianDay(d);
    rec.DAYM = static_cast<float>(rec.IWORD2);
    for (size_t k = 0; k < 24; ++k) {
      const size_t i = d * 24 + k;
      rec.IKST[k] = classes[i];
      rec.QU[k] = winds[i].speed;
      rec.TEMP[k] = static_cast<float>(*r.values[kTemperature][i]);
      rec.AFV[k] = winds[i].calmFlow;
      rec.FV[k] = winds[i].flow;
      rec.HMIX[2 * k] = static_cast<float>(*r.values[kMixing][i]);
      rec.HMIX[2 * k + 1] = second ? static_cast<float>(*r.values[kMixing2][i]) : rec.HMIX[2 * k];
    }
    days.push_back(rec);
  }
  return days;
}

}  // namespace

PreparedMet prepareMet(const ObservationOptions& o, const std::string& observations,
                       const std::string& mixingHeights) {
  const std::string obsName = o.observations == "-" ? "standard input" : o.observations;
  const ObservationTable obs = readObservations(observations, obsName, o.station, o.cover);
  const Station& site = obs.site;
  MixingInput in = readMixingInput(o, obsName, obs.columns[kMixing].number != 0, mixingHeights);
  std::optional<TwiceDailyTable>& mh = in.mh;
  const std::optional<SoundingFile>& soundings = in.soundings;
  std::vector<std::string> warnings = stationWarnings(obs, soundings, o.strict);
  if (mh) {
    for (const std::string& w : floorWarnings(*mh, o.minMixingHeight)) warnings.push_back(w);
  }

  Record r = recordOf(obs, chooseYear(obs, o.year));
  const int32_t daysOfYear = daysInYear(r.year);
  for (size_t d = 0; d < r.days(); ++d) r.sun.push_back(sunTimes(site, r.julianDay(d), daysOfYear));
  std::vector<const TwiceDailyRow*> mhRowOfDay;
  if (mh) mixFromTwiceDaily(r, *mh, mhRowOfDay);
  const bool second = obs.columns[kMixing2].number != 0;
  fillSurface(r, {obs, mh ? &*mh : nullptr, mhRowOfDay, o.maxGap}, second, soundings.has_value());
  std::optional<SoundingMixing> computed;
  if (soundings) {
    computed = mixSoundings(r, in, mhRowOfDay, o, site);
    for (const std::string& w : computed->warnings) warnings.push_back(w);
  }
  const Tables tables{obs, mh ? &*mh : nullptr, mhRowOfDay, o.maxGap};
  if (soundings) checkGaps(r, tables, {kMixing});
  fillAndMark(r, kMixing, fillLinear);
  if (second) fillAndMark(r, kMixing2, fillLinear);
  std::vector<bool> needsDirection(r.hours);
  for (size_t i = 0; i < r.hours; ++i) needsDirection[i] = *r.values[kSpeed][i] > 0.0;
  const Series reported = fillDirection(r, tables, needsDirection);

  std::vector<HourWind> hourWinds(r.hours);
  for (size_t i = 0; i < r.hours; ++i) {
    hourWinds[i] = {*r.values[kSpeed][i], r.values[kDirection][i].value_or(0.0),
                    reported[i].has_value() && needsDirection[i]};
  }
  const std::vector<int32_t> classes = stabilityClasses(r, site, daysOfYear);
  const std::vector<WrittenWind> winds = writeWinds(hourWinds, o.seed);

  PreparedMet p;
  const int32_t yy = r.year % 100;
  std::array<int32_t, 4> h{obs.station.number, yy, soundings ? soundings->station.number : 0, yy};
  if (o.surface) h[0] = (*o.surface)[0], h[1] = (*o.surface)[1];
  if (o.mixing) h[2] = (*o.mixing)[0], h[3] = (*o.mixing)[1];
  p.header = {h[0], h[1], h[2], h[3]};
  p.days = metDays(r, classes, winds, second);
  p.summary = summaryOf(r, tables, o, winds, classes);
  p.summary += sourcesOf(obs, r, soundings, computed, o);
  for (const std::string& w : warnings) p.summary += "  warning: " + w + "\n";
  if (computed) p.twiceDaily = twiceDailyCsv(*computed);
  return p;
}

}  // namespace kvmet
