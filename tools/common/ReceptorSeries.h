#pragma once
// The concentration series at a run's receptors from its hourly file, as a tidy table that a
// user sets beside measurements: the date and hour (ending at the hour, local standard time as
// the run's hours are), the receptor's name and the value in micrograms per cubic metre, or one
// column per receptor. Blocks of several hours are plain means of their hours, from the start of
// each day.
#include <cstdint>
#include <string>
#include <vector>

#include "common/RunFiles.h"

namespace kvtool {

struct SeriesRequest {
  int32_t hours = 1;                   // block length: 1, 2, 3, 4, 6, 8, 12 or 24
  bool wide = false;                   // one column per receptor
  std::vector<std::string> receptors;  // names to keep, in this order; empty for all
};

// Throws ToolError for a receptor name the deck does not have (or has twice) or a block
// length that does not divide the day. A block is written only when the file holds all its
// hours; a receptor the model did not evaluate in one of them has an empty cell.
std::string receptorSeriesCsv(const RunDeck& deck, const ConcentrationSeries& hourly, int32_t year,
                              const SeriesRequest& request);

}  // namespace kvtool
