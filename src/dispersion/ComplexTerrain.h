#pragma once
// Treatments of elevated terrain: how plume, receptor and mixing heights follow the rise of the
// receptor's ground above the stack base, the minimum plume height, the 400 m rule and the cap
// at the plume-centreline concentration. Each ends in one or two evaluations of the sector
// kernel.
#include <cstdint>

#include "dispersion/PairState.h"

namespace kv {

// The case of the hour, 0 to 6, from the complex-terrain option and the hour's terrain factor.
int32_t selectTerrainCase(int32_t IOPT25, float CTER);

// What the treatments read beside the pair.
struct TerrainSettings {
  float CTER = 0;                 // terrain factor of the hour's class
  float ZMIN = 0;                 // least plume height above the ground (m)
  float HCONV = 0;                // user height units to metres
  bool initialPlumeSize = false;  // buoyancy-induced spread in the kernel (option 4)
};

// How a treatment has its kernel evaluations made: sectorChi, or a stand-in that gathers the
// evaluations of many pairs for the pair kernel's lanes and then gives their results back in
// the same order (the inputs of an evaluation never depend on the result of another).
class SectorKernel {
 public:
  virtual ~SectorKernel() = default;
  // As sectorChi: sets CHI and, past the early rejections, R and SZ; true when plume and
  // receptor both lie above the mixing height.
  virtual bool evaluate(PairState& p, bool initialPlumeSize) = 0;
};

// Leaves the pair's concentration per unit emission in CHI; Z, H and HL are restored on return,
// R and SZ are as the last kernel evaluation left them. Returns how many of the evaluations found
// plume and receptor both above the mixing height (each is reported by the caller).
int32_t complexTerrainChi(PairState& p, int32_t KCASE, const TerrainSettings& t);
// The same with the evaluations made by `kernel`.
int32_t complexTerrainChi(PairState& p, int32_t KCASE, const TerrainSettings& t,
                          SectorKernel& kernel);

}  // namespace kv
