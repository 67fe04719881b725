#include "input/Receptors.h"

namespace kv {

void readReceptors(Run&) {}

}  // namespace kv
