#pragma once
// The joint frequency of the run's hours by wind direction (16 sectors of 22.5 degrees, the first
// centred on north), wind speed (0-3, 4-6, 7-10, 11-16, 17-21 and above 21 knots) and stability
// class (A to F), with the calm hours apart, and its drawing as one wind rose per class.
#include <array>
#include <string>
#include <vector>

#include "common/RunFiles.h"

namespace kvsummary {

constexpr int kSectors = 16, kSpeedClasses = 6, kStabilityClasses = 6;

struct WindFrequencies {
  // count[sector][speed class][stability class]
  std::array<std::array<std::array<int, kStabilityClasses>, kSpeedClasses>, kSectors> count{};
  int hours = 0;
  int calms = 0;
  bool calmsTested = true;  // false where the weather carries no flow vectors (cards, valley)
  std::string from;         // where the hours came from, in words
};

// One hour's weather as the rose takes it.
struct WindHour {
  float WD = 0;  // direction the wind blows from (deg)
  float QU = 0;  // m/s
  int KST = 6;
  bool calm = false;
};

WindFrequencies countWinds(const std::vector<WindHour>& hours);

// The hours of the run: from the met file (the hours of the hourly file, or the run's days), the
// meteorological cards or the valley directions. Empty when there is no weather to count.
std::vector<WindHour> runWinds(const kvtool::RunDeck& deck, const kvtool::MetFileDays* met,
                               const kvtool::ConcentrationSeries* hourly, std::string& from,
                               bool& calmsTested);

// Speed class of a wind speed: whole knots (m/s / 0.514444, half up), then the class.
int speedClass(float ms);
int sectorOf(float WD);

// Six roses (classes A to F) side by side, petals stacked by speed class, one scale for all.
std::string windRoseSvg(const WindFrequencies& f);

}  // namespace kvsummary
