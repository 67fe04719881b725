#include "input/PointSources.h"

namespace kv {

void readPointSources(Run&) {}

}  // namespace kv
