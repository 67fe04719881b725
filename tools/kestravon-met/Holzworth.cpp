#include "Holzworth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "Gaps.h"
#include "common/TableText.h"

namespace kvmet {

namespace {

std::string utcText(int64_t minute) {
  char buf[32];
  const Date d = dateOfDayNumber(minute >= 0 ? minute / 1440 : (minute - 1439) / 1440);
  const int64_t m = minute - dayNumber(d) * 1440;
  std::snprintf(buf, sizeof buf, "%s %02d:%02d", dateText(d).c_str(), static_cast<int>(m / 60),
                static_cast<int>(m % 60));
  return buf;
}

std::string metres(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

const Sounding* morningSounding(const SoundingFile& f, int64_t day, double utcOffset) {
  const int64_t target = day * 1440 + kMorningSoundingMinute;
  const int64_t offset = std::lround(utcOffset * 60);
  const Sounding* best = nullptr;
  int64_t bestDistance = 0;
  for (const Sounding& s : f.soundings) {
    const int64_t distance = std::llabs(s.utcMinute + offset - target);
    if (s.levels.empty() || distance > kMorningSoundingReach) continue;
    if (!best || distance < bestDistance) best = &s, bestDistance = distance;
  }
  return best;
}

}  // namespace

double potentialTemperature(double kelvin, double hectopascals) {
  return kelvin * std::pow(1000.0 / hectopascals, 0.286);
}

HolzworthHeight holzworthHeight(std::span<const SoundingLevel> levels, double surfaceKelvin) {
  const double base = levels[0].height;
  const double parcel = potentialTemperature(surfaceKelvin, levels[0].pressure);
  auto theta = [&](const SoundingLevel& l) {
    return potentialTemperature(l.temperature + kKelvin, l.pressure);
  };
  double below = theta(levels[0]);
  if (below >= parcel) return {0.0, true};
  for (size_t k = 1; k < levels.size(); ++k) {
    const double here = theta(levels[k]);
    if (here >= parcel) {
      const double f = (parcel - below) / (here - below);
      return {levels[k - 1].height + f * (levels[k].height - levels[k - 1].height) - base, true};
    }
    below = here;
  }
  return {levels.back().height - base, false};
}

SoundingMixing mixingFromSoundings(const SoundingFile& f, int64_t firstDay,
                                   std::span<const double> hourlyKelvin, const SoundingRule& rule) {
  SoundingMixing m;
  const size_t days = hourlyKelvin.size() / 24;
  Series morning(days), afternoon(days);
  for (size_t d = 0; d < days; ++d) {
    DayMixing day;
    day.day = firstDay + static_cast<int64_t>(d);
    const double* h = hourlyKelvin.data() + d * 24;
    day.morningKelvin = *std::min_element(h + kMorningFirstHour - 1, h + kMorningLastHour) + 5.0;
    day.afternoonKelvin = *std::max_element(h + kAfternoonFirstHour - 1, h + kAfternoonLastHour);
    day.sounding = morningSounding(f, day.day, rule.utcOffset);
    if (day.sounding) {
      ++m.used;
      const HolzworthHeight a = holzworthHeight(day.sounding->levels, day.morningKelvin);
      const HolzworthHeight b = holzworthHeight(day.sounding->levels, day.afternoonKelvin);
      morning[d] = a.height;
      afternoon[d] = b.height;
      for (const auto& [x, which] : {std::pair{a, "morning"}, std::pair{b, "afternoon"}}) {
        if (x.crossed) continue;
        m.warnings.push_back(f.name + ": line " + std::to_string(day.sounding->line) +
                             ": the sounding of " + utcText(day.sounding->utcMinute) +
                             " UTC has no crossing below its top: the " + which + " height of " +
                             dateText(dateOfDayNumber(day.day)) + " is the top's, " +
                             metres(x.height) + " m");
      }
    }
    m.days.push_back(day);
  }
  std::vector<Gap> gaps = findGaps(morning);
  for (const Gap& g : gaps) {
    if (g.hours <= static_cast<size_t>(rule.maxGapDays) && g.hours < days) continue;
    throw kvtool::ToolError{
        f.name + ": no usable morning sounding from " +
        dateText(dateOfDayNumber(firstDay + static_cast<int64_t>(g.first))) + " to " +
        dateText(dateOfDayNumber(firstDay + static_cast<int64_t>(g.last))) + " (" +
        std::to_string(g.hours) + (g.hours == 1 ? " day" : " days") + "); at most " +
        std::to_string(rule.maxGapDays) + " days are filled (--max-gap-days)"};
  }
  fillLinear(morning);
  fillLinear(afternoon);
  for (size_t d = 0; d < days; ++d) {
    DayMixing& day = m.days[d];
    if (!day.sounding) ++m.filled;
    day.morning = morning[d];
    day.afternoon = afternoon[d];
    for (auto [v, raised, which] :
         {std::tuple{&day.morning, &day.morningRaised, "morning"},
          std::tuple{&day.afternoon, &day.afternoonRaised, "afternoon"}}) {
      if (**v >= rule.floor) continue;
      m.notes.push_back(dateText(dateOfDayNumber(day.day)) + ": the " + which + " height " +
                        metres(**v) + " m is raised to " + metres(rule.floor) + " m");
      **v = rule.floor;
      *raised = true;
      ++m.raised;
    }
  }
  return m;
}

std::string twiceDailyCsv(const SoundingMixing& m) {
  std::string s =
      "date,morning_m,afternoon_m,sounding_utc,sounding_line,morning_temp_c,afternoon_temp_c\n";
  char buf[160];
  for (const DayMixing& d : m.days) {
    std::snprintf(
        buf, sizeof buf, "%s,%.1f,%.1f,%s,%d,%.1f,%.1f\n", dateText(dateOfDayNumber(d.day)).c_str(),
        *d.morning, *d.afternoon, d.sounding ? utcText(d.sounding->utcMinute).c_str() : "filled",
        d.sounding ? d.sounding->line : 0, d.morningKelvin - kKelvin, d.afternoonKelvin - kKelvin);
    s += buf;
  }
  return s;
}

}  // namespace kvmet
