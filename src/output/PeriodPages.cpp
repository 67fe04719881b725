#include "output/PeriodPages.h"

namespace kv {

void printPeriodPages(Run&) {}

}  // namespace kv
