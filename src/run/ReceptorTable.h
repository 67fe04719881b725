#pragma once
// Receptors: where concentrations are computed.
#include <array>
#include <cstdint>

#include "run/Capacities.h"

namespace kv {

struct Receptor {
  std::array<char, 8> RNAME{};                         // two 4-character words
  float XR = 0, YR = 0;                                // user length units
  float ZR = 0;                                        // height above local ground (m)
  float ZG = 0;                                        // ground elevation (user height units)
  std::array<char, 5> RFLAG{' ', ' ', ' ', ' ', ' '};  // marks of the final tables
};

struct ReceptorTable {
  int32_t NREC = 0;
  Table1<Receptor, kMaxReceptors> rec;
};

}  // namespace kv
