#include "dispersion/HourSums.h"

#include <algorithm>

namespace kv {

namespace {

// Adds the block's rows into the sums of its receptors, each lane's values in row order.
void addRows(const HourSums& sums, int32_t b, float* table) {
  const size_t l0 = static_cast<size_t>(b) * kSumLanes;
  const int32_t lanes = std::min(kSumLanes, sums.receptors - b * kSumLanes);
  float s[kSumLanes] = {};
  for (int32_t l = 0; l < lanes; ++l) s[l] = table[sums.order[l0 + static_cast<size_t>(l)]];
  const float* row = sums.rows.data() + sums.rowStart[static_cast<size_t>(b)];
  for (int32_t r = 0; r < sums.rowCount[static_cast<size_t>(b)]; ++r, row += kSumLanes) {
    for (int32_t l = 0; l < kSumLanes; ++l) s[l] += row[l];
  }
  for (int32_t l = 0; l < lanes; ++l) table[sums.order[l0 + static_cast<size_t>(l)]] = s[l];
}

// The receptors with pairs, most first, into sums.order and sums.receptors.
void orderReceptors(const int32_t* first, int32_t NPT, int32_t NREC, HourSums& sums) {
  // Receptors counted by their number of pairs (at most NPT), then placed from the most down.
  std::array<int32_t, kMaxSources + 2> start{};
  for (int32_t j = 0; j < NREC; ++j) ++start[static_cast<size_t>(first[j + 1] - first[j])];
  int32_t placed = 0;
  for (int32_t n = NPT; n >= 1; --n) {
    const int32_t count = start[static_cast<size_t>(n)];
    start[static_cast<size_t>(n)] = placed;
    placed += count;
  }
  sums.receptors = placed;
  for (int32_t j = 0; j < NREC; ++j) {
    const int32_t n = first[j + 1] - first[j];
    if (n > 0)
      sums.order[static_cast<size_t>(start[static_cast<size_t>(n)]++)] = static_cast<uint8_t>(j);
  }
}

}  // namespace

void prepareHourSums(HourSums& sums, int32_t NPT, int32_t NREC) {
  sums.rows.resize(static_cast<size_t>(kSumBlocks) * kSumLanes * static_cast<size_t>(NPT));
  // Room for every significant pair and the one written past them.
  sums.cells.resize(
      static_cast<size_t>(NREC) * static_cast<size_t>(std::min(NPT, kMaxSignificant)) + 1);
}

void formHourSums(const HourPairs& pairs, const int32_t* first, const ReceptorTreated* treated,
                  const uint8_t* rank, int32_t NPT, int32_t NREC, HourSums& sums) {
  orderReceptors(first, NPT, NREC, sums);
  const int16_t* source = pairs.source.data();
  const float* value = pairs.C.data();
  // The significant sources' pairs, receptor by receptor in their order. Every pair is written
  // as a cell and kept only when its source is significant: one in ten is, in no order a branch
  // could foresee.
  HourSums::Cell* cells = sums.cells.data();
  int32_t count = 0;
  int32_t start = 0;
  for (int32_t b = 0; b < sumBlocks(sums.receptors); ++b) {
    const size_t l0 = static_cast<size_t>(b) * kSumLanes;
    const int32_t lanes = std::min(kSumLanes, sums.receptors - b * kSumLanes);
    // The first receptor of the block has the most pairs.
    const int32_t j0 = sums.order[l0];
    const int32_t rows = first[j0 + 1] - first[j0];
    float* block = sums.rows.data() + start;
    std::fill_n(block, static_cast<size_t>(rows) * kSumLanes, 0.0f);
    for (int32_t l = 0; l < lanes; ++l) {
      const int32_t j = sums.order[l0 + static_cast<size_t>(l)];
      float* row = block + l;
      for (int32_t q = first[j]; q < first[j + 1]; ++q, row += kSumLanes) {
        const int32_t i = source[q];
        if (i < 0) continue;
        const float C = value[q];
        *row = C;
        const int32_t K = rank[i];
        cells[count] = {static_cast<uint16_t>(j + (K - 1) * kMaxReceptors), C};
        count += K != 0 ? 1 : 0;
      }
    }
    sums.rowStart[static_cast<size_t>(b)] = start;
    sums.rowCount[static_cast<size_t>(b)] = rows;
    start += rows * kSumLanes;
  }
  // The hour's total starts from zero: the same rows, added from +0.
  std::fill_n(sums.total.data(), NREC, 0.0f);
  for (int32_t b = 0; b < sumBlocks(sums.receptors); ++b) addRows(sums, b, sums.total.data());
  for (int32_t j = 0; j < NREC; ++j) {
    if (treated[j] == ReceptorTreated::kSkipped) sums.total[static_cast<size_t>(j)] = kNotEvaluated;
  }
  sums.cellCount = count;
  // The significant sources' sum of each receptor, its cells in their order from +0.
  std::fill_n(sums.significant.data(), NREC, 0.0f);
  for (int32_t k = 0; k < count; ++k) sums.significant[cells[k].cell % kMaxReceptors] += cells[k].C;
}

void enterHourSums(const HourSums& sums, const ReceptorTreated* treated, int32_t NREC,
                   Results& res) {
  const size_t n = static_cast<size_t>(NREC);
  std::copy_n(sums.total.data(), n, res.TOTALL.data());
  std::copy_n(sums.significant.data(), n, &res.CONTR(1, kContrColumns));
  float* contr = res.CONTR.data();
  float* pcontr = res.PCONTR.data();
  float* periodRanked = &res.PCONTR(1, kContrColumns);
  for (int32_t k = 0; k < res.contrSetCount; ++k) contr[res.contrSet[static_cast<size_t>(k)]] = 0;
  // The cells come in pair order, so each receptor's PCONTR(J, kContrColumns) takes its
  // significant pairs in their order.
  for (int32_t k = 0; k < sums.cellCount; ++k) {
    const HourSums::Cell& c = sums.cells[static_cast<size_t>(k)];
    contr[c.cell] += c.C;
    pcontr[c.cell] += c.C;
    periodRanked[c.cell % kMaxReceptors] += c.C;
    res.contrSet[static_cast<size_t>(k)] = c.cell;
  }
  res.contrSetCount = sums.cellCount;
  for (int32_t b = 0; b < sumBlocks(sums.receptors); ++b) addRows(sums, b, res.PTOTAL.data());
  for (int32_t j = 0; j < NREC; ++j) {
    if (treated[j] == ReceptorTreated::kSkipped) res.PTOTAL(j + 1) = kNotEvaluated;
  }
}

}  // namespace kv
