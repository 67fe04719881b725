#include "input/SignificantSources.h"

namespace kv {

void selectSignificantSources(Run&) {}

}  // namespace kv
