#pragma once
// The run's hours as the wind frequency table counts them, and the drawing of those hours as wind
// roses: one for the run, or one per season when the run spans more than one, each petal
// stacked by stability class (A to F) with the classes' legend and the calm hours apart.
#include <string>
#include <vector>

#include "common/RunFiles.h"
#include "common/WindFrequencies.h"

namespace kvsummary {

// The hours of the run: from the met file (the hours of the hourly file, or the run's days), the
// meteorological cards or the valley directions. Empty when there is no weather to count. from
// says where the hours came from, in words; calmsTested is false where the weather carries no
// flow vectors (cards, valley).
std::vector<kvtool::WindHour> runWinds(const kvtool::RunDeck& deck, const kvtool::MetFileDays* met,
                                       const kvtool::ConcentrationSeries* hourly, std::string& from,
                                       bool& calmsTested, std::vector<int32_t>& days);

// The roses of the hours (days: the Julian day of each hour, empty where unknown) of a run in
// `year`: one rose per season present (winter December to February, spring, summer, autumn)
// when there are two or more, else one for all the hours; two to a row, one scale for all.
std::string windRoseSvg(const std::vector<kvtool::WindHour>& hours,
                        const std::vector<int32_t>& days, int32_t year);

}  // namespace kvsummary
