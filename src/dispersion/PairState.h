#pragma once
// The record of one source-receptor evaluation, shared by the hourly loop, the terrain
// treatments and the sector kernel.
#include <cstdint>

namespace kv {

struct PairState {
  float U = 0;       // wind speed at stack top (m/s)
  float Z = 0;       // receptor height above the ground under the plume (m)
  float H = 0;       // plume height above that ground (m)
  float HL = 0;      // mixing height (m)
  float X = 0;       // downwind distance (km)
  float Y = 0;       // crosswind distance (km); only its magnitude matters
  int32_t KST = 0;   // stability class, 1 (A) to 6 (F)
  float DH = 0;      // plume rise that drives the buoyancy-induced spread (m)
  float R = 0;       // radial distance (km), set by the kernel past its early rejections
  float SZ = 0;      // vertical dispersion coefficient (m)
  float CHI = 0;     // concentration per unit emission rate (s/m3)
  float ZGCUR = 0;   // ground elevation at the receptor (user height units)
  float SELCUR = 0;  // ground elevation at the source's base (user height units)
};

}  // namespace kv
