#include "dispersion/HourlyConcentrations.h"

namespace kv {

void hourlyConcentrations(Run&) {}

}  // namespace kv
