// The hour's sums formed where the hour is computed and entered in its turn leave TOTALL, CONTR,
// PTOTAL and PCONTR with the bits of adding every pair into the tables one by one, in receptor
// and source order, with the hour's tables cleared first: hour after hour, for receptors with no
// pair, with a pair from every source, skipped and calm receptors, pairs that get nothing, and
// values of such different sizes that any other order of adding would change the sums. The
// same tables serve hour after hour, as they do in a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dispersion/HourSums.h"

namespace kv {
namespace {

struct HourInput {
  HourPairs pairs;
  std::vector<int32_t> first;
  std::vector<ReceptorTreated> treated;
};

// The hour's pairs added into the tables one at a time, as the definition of the sums reads.
void addPairByPair(const HourInput& h, const std::vector<uint8_t>& rank, int32_t NREC,
                   Results& res) {
  res.TOTALL.fill(0.0f);
  res.CONTR.fill(0.0f);
  for (int32_t J = 1; J <= NREC; ++J) {
    const size_t j = static_cast<size_t>(J - 1);
    if (h.treated[j] == ReceptorTreated::kSkipped) {
      res.TOTALL(J) = kNotEvaluated;
      res.PTOTAL(J) = kNotEvaluated;
      continue;
    }
    for (int32_t q = h.first[j]; q < h.first[j + 1]; ++q) {
      const int32_t i = h.pairs.source[static_cast<size_t>(q)];
      if (i < 0) continue;
      const float C = h.pairs.C[static_cast<size_t>(q)];
      res.TOTALL(J) += C;
      res.PTOTAL(J) += C;
      const int32_t K = rank[static_cast<size_t>(i)];
      if (K == 0) continue;
      res.CONTR(J, K) += C;
      res.PCONTR(J, K) += C;
      res.CONTR(J, kContrColumns) += C;
      res.PCONTR(J, kContrColumns) += C;
    }
  }
}

// An hour of pairs: each receptor gets a random subset of the sources in source order (none,
// all of them, or some), one pair in eight gets nothing, and the values span twelve decades.
HourInput randomHour(std::mt19937& rng, int32_t NPT, int32_t NREC) {
  HourInput h;
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  h.first.push_back(0);
  for (int32_t j = 0; j < NREC; ++j) {
    const float u = unit(rng);
    const auto kind = u < 0.05f  ? ReceptorTreated::kSkipped
                      : u < 0.1f ? ReceptorTreated::kCalm
                                 : ReceptorTreated::kEvaluated;
    h.treated.push_back(kind);
    const float share = j % 7 == 0 ? 1.0f : j % 5 == 0 ? 0.0f : unit(rng);
    if (kind == ReceptorTreated::kEvaluated) {
      for (int32_t i = 0; i < NPT; ++i) {
        if (unit(rng) >= share) continue;
        const bool nothing = unit(rng) < 0.125f;
        h.pairs.source.push_back(static_cast<int16_t>(nothing ? -1 : i));
        // A pair that gets nothing has no value of its own: what lies there must not count.
        h.pairs.C.push_back(nothing ? 1e30f : std::pow(10.0f, 12.0f * unit(rng) - 9.0f));
      }
    }
    h.first.push_back(static_cast<int32_t>(h.pairs.source.size()));
  }
  return h;
}

bool sameTables(const Results& a, const Results& b) {
  return std::memcmp(a.TOTALL.data(), b.TOTALL.data(), sizeof a.TOTALL) == 0 &&
         std::memcmp(a.CONTR.data(), b.CONTR.data(), sizeof a.CONTR) == 0 &&
         std::memcmp(a.PTOTAL.data(), b.PTOTAL.data(), sizeof a.PTOTAL) == 0 &&
         std::memcmp(a.PCONTR.data(), b.PCONTR.data(), sizeof a.PCONTR) == 0;
}

TEST(HourSums, TheTablesHoldTheBitsOfAddingPairByPair) {
  struct Case {
    int32_t NPT, NREC, significant;
  };
  // A full run; fewer receptors than a block and one more than a block; one source; no
  // significant source; every source significant.
  for (const Case c :
       {Case{250, 180, 25}, Case{40, 7, 5}, Case{30, 17, 0}, Case{1, 33, 1}, Case{25, 50, 25}}) {
    SCOPED_TRACE(testing::Message() << c.NPT << " sources, " << c.NREC << " receptors");
    std::mt19937 rng(static_cast<uint32_t>(c.NPT * 1000 + c.NREC));
    // Ranks 1 .. significant given to sources spread over the table.
    std::vector<uint8_t> rank(static_cast<size_t>(c.NPT), 0);
    for (int32_t k = 1; k <= c.significant; ++k) {
      rank[static_cast<size_t>((k * 7919) % c.NPT)] = static_cast<uint8_t>(k);
    }
    auto expected = std::make_unique<Results>();
    auto entered = std::make_unique<Results>();
    HourSums sums;
    prepareHourSums(sums, c.NPT, c.NREC);
    for (int32_t hour = 0; hour < 6; ++hour) {
      const HourInput h = randomHour(rng, c.NPT, c.NREC);
      addPairByPair(h, rank, c.NREC, *expected);
      formHourSums(h.pairs, h.first.data(), h.treated.data(), rank.data(), c.NPT, c.NREC, sums);
      enterHourSums(sums, h.treated.data(), c.NREC, *entered);
      ASSERT_TRUE(sameTables(*expected, *entered)) << "hour " << hour;
    }
  }
}

}  // namespace
}  // namespace kv
