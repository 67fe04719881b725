#pragma once
// The file writers of the run: every record of units 10, 12 and 13 and every card image of unit 1,
// each through the one codec of its record (records/); the files of the earlier segments that a
// continued segment goes on writing, checked. The restart record is RestartFile's.
#include "run/Run.h"

namespace kv {

void startOutputFiles(Run& run);  // headers of units 10, 12, 13 or the skip of earlier records
// The checks startOutputFiles makes of the earlier segments' units 12 and 13 in a continued
// segment, on the files read only (a check of the deck).
void checkContinuedFiles(Run& run);
void writePeriodReceptors(Run& run);  // unit 10, start of each period
void writePartialHour(Run& run);      // unit 10, each hour: the records the hour's computation kept
void writeHourRecord(Run& run);       // unit 12, each hour
void writeCardImages(Run& run);       // unit 1 and their echo on the report, end of each period
void writePeriodRecord(Run& run);     // unit 13, end of each period
void endOutputFiles(Run& run);        // end marks of units 10, 12, 13

}  // namespace kv
