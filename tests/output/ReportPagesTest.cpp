#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "PageLines.h"
#include "output/ReportPages.h"

namespace {

// The ranking as the model defines it: NREC passes, each choosing the first receptor whose value
// is strictly above a running maximum that starts at -1.0, then setting its value to -1.0.
std::vector<int> quadraticRanks(std::vector<float> S) {
  std::vector<int> rank(S.size(), 0);
  for (size_t K = 1; K <= S.size(); ++K) {
    float maximum = -1.0f;
    size_t chosen = 0;
    for (size_t IR = 0; IR < S.size(); ++IR) {
      if (S[IR] > maximum) {
        maximum = S[IR];
        chosen = IR;
      }
    }
    rank[chosen] = static_cast<int>(K);
    S[chosen] = -1.0f;
  }
  return rank;
}

std::vector<int> ranksOf(const std::vector<float>& S) {
  kv::ReceptorRanks IRANK;
  IRANK.fill(-7);
  kv::rankReceptors(S, IRANK);
  std::vector<int> ranks;
  for (int IR = 1; IR <= static_cast<int>(S.size()); ++IR) ranks.push_back(IRANK(IR));
  return ranks;
}

TEST(Ranking, HandWorkedCases) {
  struct Case {
    std::vector<float> S;
    std::vector<int> ranks;
  } cases[] = {
      {{0, 0, 0, 0}, {1, 2, 3, 4}},
      {{5, 7, 5, 7, 1}, {3, 1, 4, 2, 5}},
      {{1, kv::kNotEvaluated, 3, kv::kNotEvaluated}, {4, 1, 3, 2}},
      {{-0.0f, 0.0f, 2.5E-6f}, {2, 3, 1}},
      {{4.2E29f, 9.9999E30f, 1.0E-5f}, {2, 1, 3}},
      {{3}, {1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ranksOf(c.S), c.ranks);
    EXPECT_EQ(quadraticRanks(c.S), c.ranks);
  }
}

// The fast ranking gives the ranks of the definition, over many tables with many ties, zeros and
// markers, up to the capacity of 180 receptors.
TEST(Ranking, EqualsTheRepeatedMaximumSearch) {
  std::mt19937 gen(12345);
  const float pool[] = {0.0f, -0.0f, 1.0E-6f, 2.5E-6f, 2.5E-6f, 7.0E-5f, kv::kNotEvaluated, 3.0f};
  std::uniform_int_distribution<size_t> pick(0, std::size(pool) - 1);
  std::uniform_real_distribution<float> any(0.0f, 1.0E-4f);
  std::uniform_int_distribution<int> size(1, kv::kMaxReceptors);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<float> S(static_cast<size_t>(trial < 3 ? kv::kMaxReceptors : size(gen)));
    const bool ties = trial % 2 == 0;
    for (float& v : S) v = ties ? pool[pick(gen)] : any(gen);
    ASSERT_EQ(ranksOf(S), quadraticRanks(S)) << "trial " << trial;
  }
}

}  // namespace
