#include "Gaps.h"

#include "Winds.h"

namespace kvmet {

namespace {

std::vector<size_t> neededHours(const Series& v, const std::vector<bool>& needed) {
  std::vector<size_t> idx;
  for (size_t i = 0; i < v.size(); ++i) {
    if (needed.empty() || needed[i]) idx.push_back(i);
  }
  return idx;
}

// Fills the missing values among the hours `idx` from the known values on both sides with
// `blend(before, after, fraction)`; at the ends the one known neighbour holds.
template <class Blend>
void fillBetween(Series& v, const std::vector<size_t>& idx, Blend blend) {
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t before = kNone;
  for (size_t k = 0; k < idx.size(); ++k) {
    if (v[idx[k]]) {
      before = idx[k];
      continue;
    }
    size_t n = k;
    while (n < idx.size() && !v[idx[n]]) ++n;
    const size_t after = n < idx.size() ? idx[n] : kNone;
    for (size_t j = k; j < n; ++j) {
      const size_t i = idx[j];
      if (before != kNone && after != kNone) {
        const double f = static_cast<double>(i - before) / static_cast<double>(after - before);
        v[i] = blend(*v[before], *v[after], f);
      } else if (before != kNone) {
        v[i] = v[before];
      } else if (after != kNone) {
        v[i] = v[after];
      }
    }
    k = n - 1;
  }
}

}  // namespace

std::vector<Gap> findGaps(const Series& v, const std::vector<bool>& needed) {
  std::vector<Gap> gaps;
  std::optional<Gap> open;
  for (size_t i : neededHours(v, needed)) {
    if (v[i]) {
      if (open) gaps.push_back(*open);
      open.reset();
    } else if (open) {
      open->last = i;
      ++open->hours;
    } else {
      open = Gap{i, i, 1};
    }
  }
  if (open) gaps.push_back(*open);
  return gaps;
}

void fillLinear(Series& v) {
  fillBetween(v, neededHours(v, {}), [](double a, double b, double f) { return a + (b - a) * f; });
}

void fillDirections(Series& v, const std::vector<bool>& needed) {
  fillBetween(v, neededHours(v, needed), [](double a, double b, double f) {
    double turn = normaliseDegrees(b - a);
    if (turn > 180.0) turn -= 360.0;
    return normaliseDegrees(a + turn * f);
  });
}

void fillPersistence(Series& v) {
  fillBetween(v, neededHours(v, {}), [](double a, double, double) { return a; });
}

}  // namespace kvmet
