#include "met/MetInput.h"

namespace kv {

void checkMetIdentifiers(Run&) {}

void skipMetDays(Run& run) { run.clock.IDAY = run.clock.JDAY - 1; }

void readValleyMet(Run&) {}

void readMetDay(Run&) {}

void periodMet(Run&) {}

void setHourMet(Run& run, int32_t IH) { run.clock.IHR = IH > 24 ? IH - 24 : IH; }

}  // namespace kv
