#pragma once
// The run's hours as the wind frequency table counts them, and the drawing of that table as one
// wind rose per stability class (A to F), with the calm hours apart.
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
                                       bool& calmsTested);

// Six roses (classes A to F) side by side, petals stacked by speed class, one scale for all.
std::string windRoseSvg(const kvtool::WindFrequencies& f);

}  // namespace kvsummary
