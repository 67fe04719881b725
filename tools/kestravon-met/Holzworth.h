#pragma once
// Twice-daily mixing heights from soundings by Holzworth's method. The morning height is where
// the dry adiabat from the surface at the early-morning minimum temperature plus 5 C first meets
// the morning sounding's profile of potential temperature; the afternoon height the same from
// the afternoon maximum temperature on the same sounding. Heights are above the sounding's
// surface level, interpolated linearly in height between levels.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Soundings.h"

namespace kvmet {

// theta = T (1000 / p)^0.286, T in K, p in hPa.
double potentialTemperature(double kelvin, double hectopascals);

struct HolzworthHeight {
  double height = 0;    // m above the surface level
  bool crossed = true;  // false: no crossing below the top, the top's height
};

// The height at which potential temperature of the profile first reaches that of a parcel at
// `surfaceKelvin` and the surface level's pressure; 0 when the surface level is already as warm.
HolzworthHeight holzworthHeight(std::span<const SoundingLevel> levels, double surfaceKelvin);

// The hours (ending at these, local standard time) whose temperatures give the morning minimum
// and the afternoon maximum.
constexpr int32_t kMorningFirstHour = 2, kMorningLastHour = 6;
constexpr int32_t kAfternoonFirstHour = 12, kAfternoonLastHour = 16;
// The morning sounding of a local day: the one closest to 07:00 local standard time, at most six
// hours from it, the earlier on a tie.
constexpr int64_t kMorningSoundingMinute = 7 * 60, kMorningSoundingReach = 6 * 60;

struct DayMixing {
  int64_t day = 0;                                // days since 1970-01-01
  std::optional<double> morning, afternoon;       // m
  const Sounding* sounding = nullptr;             // nullptr for a filled day
  double morningKelvin = 0, afternoonKelvin = 0;  // the two parcels' surface temperatures
  bool morningRaised = false, afternoonRaised = false;
};

struct SoundingMixing {
  std::vector<DayMixing> days;
  size_t used = 0, filled = 0, raised = 0;
  std::vector<std::string> notes;     // the days raised to the floor, for --verbose
  std::vector<std::string> warnings;  // profiles without a crossing
};

struct SoundingRule {
  double utcOffset = 0;  // hours
  int32_t maxGapDays = 2;
  double floor = 50;  // m
};

// The days from `firstDay` on, one per 24 temperatures of `hourlyKelvin` (hour 1 of the first day
// first). A gap of more than maxGapDays days without a usable morning sounding stops with its
// dates.
SoundingMixing mixingFromSoundings(const SoundingFile& f, int64_t firstDay,
                                   std::span<const double> hourlyKelvin, const SoundingRule& rule);

// date,morning_m,afternoon_m,sounding_utc,sounding_line,morning_temp_c,afternoon_temp_c
std::string twiceDailyCsv(const SoundingMixing& m);

}  // namespace kvmet
