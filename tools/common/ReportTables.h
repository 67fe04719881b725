#pragma once
// The five-highest tables and the period-of-record table read back from a run's report (the
// print file), for a run that left no hourly file: the values as printed, to 0.01 micrograms per
// cubic metre.
#include <string>

#include "common/DesignValues.h"

namespace kvtool {

// Throws ToolError when the report holds no final tables (a run that stopped, a segment, a
// run with option 19) or when a table does not have one row per receptor of the deck.
FiveHighestTables readReportTables(const std::string& path, const RunDeck& deck);

}  // namespace kvtool
