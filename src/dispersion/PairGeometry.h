#pragma once
// Where each source lies from one receptor in the hour's wind: the downwind and crosswind
// distances of every source, and the sources whose pair can contribute. Formed for all sources
// at once so that the rejections run four lanes at a time; the arithmetic of each distance is
// that of a single pair (SectorGeometry.h).
#include <cstdint>

#include "dispersion/SourceBearings.h"
#include "run/ReceptorTable.h"
#include "run/SourceTable.h"

namespace kv {

class PairGeometry {
 public:
  // The sources' positions and the hour's wind: COST and SINT of the direction it blows from,
  // FACT the user length unit in km.
  void startHour(const SourceTable& sources, float COST, float SINT, float FACT);

  // Fills the distances from the receptor at (XR, YR) and the list of candidate sources: every
  // source not upwind (X <= 0 rejects a pair before anything else), and with `sectorFirst` only
  // those the kernel would not reject as outside the sector or nearer than 1 m.
  void forReceptor(float XR, float YR, bool sectorFirst);

  // The same list from the receptor's bearing index: only the sources whose bearing lies within
  // the hour's sector and a margin, and those the index cannot place, are tested exactly, in
  // source order. The downwind marks of the other sources are not made here (see markDownwind).
  void forReceptorIndexed(float XR, float YR, const SourceBearings& b, int32_t J, double psi);

  // Marks source I downwind when one of the receptors `evaluated` lies downwind of it this hour,
  // by the same test as the pair loop; for the sources the indexed lists did not reach.
  void markDownwind(int32_t I, const ReceptorTable& receptors, const bool* evaluated);

  int32_t count() const { return count_; }
  int32_t candidate(int32_t q) const { return candidates_[q]; }
  // The downwind and crosswind distances of candidate q.
  float candidateX(int32_t q) const { return candidateX_[q]; }
  float candidateY(int32_t q) const { return candidateY_[q]; }
  // Whether the source had a receptor downwind in the hour so far.
  bool downwind(int32_t I) const { return downwind_[I - 1] != 0; }

 private:
  static constexpr int32_t kPadded = kMaxSources + 3;
  int32_t NPT_ = 0;
  int32_t count_ = 0;
  float COST_ = 0, SINT_ = 0, FACT_ = 0;
  alignas(16) float XS_[kPadded], YS_[kPadded], X_[kPadded], Y_[kPadded];
  int32_t candidates_[kMaxSources];
  float candidateX_[kMaxSources], candidateY_[kMaxSources];
  unsigned char downwind_[kPadded];

  unsigned laneMask(int32_t k, bool sectorFirst);
};

}  // namespace kv
