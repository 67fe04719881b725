#include "output/ConcentrationFiles.h"

namespace kv {

void readRestart(Run&) {}

void startOutputFiles(Run&) {}

void writePeriodReceptors(Run&) {}

void writeHourRecord(Run&) {}

void writeRestart(Run&) {}

void endOutputFiles(Run&) {}

}  // namespace kv
