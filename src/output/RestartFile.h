#pragma once
// The restart record of a segmented run (unit 14): the segmented-run card and the earlier
// segments' record read and checked field by field at the start of a continued segment, and the
// record written at the end of a segment, through the restart codec (records/RestartRecord.h).
#include "run/Run.h"

namespace kv {

void readRestart(Run& run);   // segmented-run card and restart record (unit 14)
void writeRestart(Run& run);  // unit 14, end of a segment, and the segment line

}  // namespace kv
