#pragma once
// Point sources, the significant-source order and the per-source hourly plume values.
#include <array>
#include <cstdint>

#include "run/Capacities.h"

namespace kv {

struct PointSource {
  std::array<char, 12> SNAME{};  // three 4-character words
  float XS = 0, YS = 0;          // user length units
  float QSO2 = 0, QPART = 0;     // g/s
  float HSTACK = 0;              // m
  float TEXIT = 0;               // K
  float DSTACK = 0;              // m
  float VEXIT = 0;               // m/s
  float FPRIME = 0;              // 2.45153 x VEXIT x DSTACK^2
  float SELEV = 0;               // user height units
  int32_t ISRANK = 0;            // significance rank, 0 when not significant
  float HEFF = 0;                // screening effective height (m)
  float CHIMAX = 0;              // screening potential impact (g/m3)
  float QCARD = 0;               // card rate of the selected pollutant (hourly emissions)

  // The emission rate Q of the selected pollutant: position 3 or 4 of the card's values.
  float& Q(int32_t IPOL) { return IPOL == 4 ? QPART : QSO2; }
  float Q(int32_t IPOL) const { return IPOL == 4 ? QPART : QSO2; }
};

struct SourceTable {
  int32_t NPT = 0;
  Table1<PointSource, kMaxSources> src;
  int32_t NSIGP = 0;                       // significant sources after the ranking
  Table1<int32_t, kMaxSignificant> IMPS;   // source number of each significance rank
  Table1<int32_t, kMaxSignificant> ISORT;  // ranking by potential impact
  Table1<float, kMaxSignificant> CHISRT;
};

// Plume rise of the hour per source; HFIN = 0 means not yet computed this hour. Kept apart from
// the screening values so that the hourly pages show 0 before a source's first computed rise.
struct PlumeTable {
  Table1<float, kMaxSources> HFIN, DHFIN, XFIN, USTK, HSTK, FBUOY;
};

}  // namespace kv
