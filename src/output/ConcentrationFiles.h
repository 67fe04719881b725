#pragma once
#include "run/Run.h"

namespace kv {

void readRestart(Run& run);           // segmented-run card and restart record (unit 14)
void startOutputFiles(Run& run);      // headers of units 10, 12, 13 or the skip of earlier records
void writePeriodReceptors(Run& run);  // unit 10, start of each period
void writeHourRecord(Run& run);       // unit 12, each hour
void writeRestart(Run& run);          // unit 14, end of a segment, and the segment line
void endOutputFiles(Run& run);        // end marks of units 10, 12, 13

}  // namespace kv
