#pragma once
// Vertical dispersion coefficient of the Pasquill classes as piecewise power laws.
#include <cstdint>

namespace kv {

// sigma-z (m) at distance X (km) in class KST: 2 to 6 are B to F; 1, and anything outside 1 to
// 6, is A. The caller passes the radial source-receptor distance.
float sigmaZ(float X, int32_t KST);

}  // namespace kv
