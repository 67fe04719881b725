#pragma once
// The hour's sums at the receptors, formed where the hour is computed, and entered into the
// run's sums in the hour's turn.
//
// The hour's own sums (TOTALL and CONTR) start from zero every hour, so adding the hour's pairs
// in their order where the hour is computed gives the very bits the turn would. The period's
// sums (PTOTAL, PCONTR) carry on from the hours before and take each pair in its order, so they
// stay in the turn; there PTOTAL is added sixteen receptors at a time from rows laid out for it.
// The receptors of the hour are taken in the order of their number of pairs, most first, and
// sixteen at a time make a block: row s of a block holds the s-th pair of each of its receptors,
// +0 where a receptor has fewer pairs (or for a pair that gets nothing). A sum never holds -0 (it
// starts at +0 and no pair is negative), and adding +0 to any other value leaves every bit as it
// was, so each receptor's sum sees exactly its own pairs in their order.
#include <array>
#include <cstdint>
#include <vector>

#include "dispersion/PairBatches.h"
#include "records/Buffer.h"
#include "run/Capacities.h"
#include "run/RunState.h"

namespace kv {

constexpr int32_t kSumLanes = 16;
// The blocks of sixteen that hold `receptors` receptors.
constexpr int32_t sumBlocks(int32_t receptors) {
  return (receptors + kSumLanes - 1) / kSumLanes;
}
constexpr int32_t kSumBlocks = sumBlocks(kMaxReceptors);

struct HourSums {
  // Per receptor (index J - 1): TOTALL (kNotEvaluated for a skipped receptor) and the
  // significant sources' sum, CONTR(J, kContrColumns).
  std::array<float, kMaxReceptors> total{};
  std::array<float, kMaxReceptors> significant{};
  // The receptors (index J - 1) with pairs, most pairs first; lane l of block b is receptor
  // order[kSumLanes * b + l], and lanes past `receptors` hold nothing.
  std::array<uint8_t, kSumBlocks * kSumLanes> order{};
  int32_t receptors = 0;
  // Block b has rowCount[b] rows of kSumLanes values from rowStart[b] on.
  Buffer<float> rows;
  std::array<int32_t, kSumBlocks> rowStart{};
  std::array<int32_t, kSumBlocks> rowCount{};
  // The pairs of significant sources in their order: the CONTR cell, (J - 1) + (K - 1) *
  // kMaxReceptors for rank K, and the value.
  struct Cell {
    uint16_t cell;
    float C;
  };
  Buffer<Cell> cells;
  int32_t cellCount = 0;
};

// Sizes the tables for NPT sources and NREC receptors.
void prepareHourSums(HourSums& sums, int32_t NPT, int32_t NREC);

// How the hour treated the receptor.
enum class ReceptorTreated : uint8_t { kSkipped, kCalm, kEvaluated };

// Forms the hour's sums from its pairs: receptor J's pairs are first[J - 1] .. first[J] - 1;
// rank[i] is the significance rank of source index i (0 when not significant).
void formHourSums(const HourPairs& pairs, const int32_t* first, const ReceptorTreated* treated,
                  const uint8_t* rank, int32_t NPT, int32_t NREC, HourSums& sums);

// Enters the hour's sums into the run's: TOTALL and CONTR become the hour's (the cells the hour
// before set are cleared), PTOTAL and PCONTR take the hour's pairs, PTOTAL is kNotEvaluated at a
// skipped receptor.
void enterHourSums(const HourSums& sums, const ReceptorTreated* treated, int32_t NREC,
                   Results& res);

}  // namespace kv
