#include "input/ModelParameters.h"

namespace kv {

void readModelParameters(Run&) {}

}  // namespace kv
