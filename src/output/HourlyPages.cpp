#include "output/HourlyPages.h"

namespace kv {

void printHourlyPages(Run&) {}

}  // namespace kv
