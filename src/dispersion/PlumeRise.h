#pragma once
// Plume rise of a point source in the hour: wind at stack top, stack-tip downwash, buoyancy flux,
// final rise and its distance, and the gradual rise short of that distance.
//
// Arithmetic is single precision operation by operation, in the order the formulas are written;
// powers and roots are the float overloads of the standard library. Nothing here guards against
// a zero anemometer height, exit temperature or stack diameter, or a zero card rate with hourly
// emissions: the input cards refuse those, and here they give inf or NaN, never a trap.
#include <array>
#include <cstdint>

#include "run/MetState.h"
#include "run/RunConfig.h"
#include "run/SourceTable.h"

namespace kv {

// What one computation of the rise yields; the hourly loop keeps it in the plume table.
struct PlumeRiseResult {
  float HFIN = 0;   // final plume height HSP + DH (m)
  float DHFIN = 0;  // final rise DH (m)
  float XFIN = 0;   // distance to final rise (km); 0 for a momentum-dominated plume
  float USTK = 0;   // wind speed at stack top (m/s)
  float HSTK = 0;   // stack height after downwash (m)
  float FBUOY = 0;  // buoyancy flux of the hour (m4/s3)
};

// The powers in the rise that depend on the stack and the run alone, made once per source: the
// wind's power law at stack height for each class, and the exit velocity's and the diameter's
// powers in the buoyant crossovers (the velocity's only without hourly emissions, which scale
// it hour by hour). The rise computed from them has the same bits as without them.
struct StackRiseTerms {
  std::array<float, 6> windFactor{};  // (HS / ZA)^P of classes A to F, HS at least 1 m
  float VS13 = 0, VS23 = 0;           // VS^0.33333 and VS^0.66667
  float DS13 = 0, DS23 = 0;           // DS^0.33333 and DS^0.66667
};
StackRiseTerms stackRiseTerms(const PointSource& src, const RunConfig& config);

// Q is the source's emission rate of the selected pollutant this hour (g/s); with hourly
// emissions on (option 6 not 0) the exit velocity and the flux scale with Q / QCARD.
PlumeRiseResult plumeRise(const PointSource& src, const StackRiseTerms& terms, float Q,
                          const HourMet& hour, const RunConfig& config);
PlumeRiseResult plumeRise(const PointSource& src, float Q, const HourMet& hour,
                          const RunConfig& config);

// The two-thirds law at downwind distance X (km), never more than the final rise DHFIN.
float gradualRise(float FBUOY, float USTK, float DHFIN, float X);
// The same in two steps, for a source with many receptors: the factor 160 x FBUOY^(1/3) that
// depends on the source and the hour alone, then the rise at X from it (the same value).
float gradualRiseFactor(float FBUOY);
float gradualRiseFromFactor(float factor, float USTK, float DHFIN, float X);

}  // namespace kv
