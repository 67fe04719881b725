#pragma once
// Gaps in the hourly series of one quantity and their filling: speed, temperature and mixing
// height by straight lines in time, directions along the shorter arc, cover and ceiling by
// persistence. Which gaps may be filled (--max-gap) is the caller's decision.
#include <cstddef>
#include <optional>
#include <vector>

namespace kvmet {

// One quantity over the record's hours, hour 1 of the first day first; nothing where missing.
using Series = std::vector<std::optional<double>>;

// A run of hours without a value, as indexes into the series.
struct Gap {
  size_t first = 0, last = 0;
  size_t hours = 0;  // the hours of the run that needed a value
};

// The runs of missing values among the hours that need a value (every hour when `needed` is
// empty). An hour that needs no value (the direction of a calm) neither ends nor breaks a run.
std::vector<Gap> findGaps(const Series& v, const std::vector<bool>& needed = {});

// Straight lines in time between the values on both sides of each gap; before the first value
// and after the last, the nearest value holds.
void fillLinear(Series& v);
// Directions in degrees along the shorter arc (clockwise when the two are opposite), among the
// hours that need one; the result is in [0, 360).
void fillDirections(Series& v, const std::vector<bool>& needed);
// The value of the hour before, or at the start of the record the first value after.
void fillPersistence(Series& v);

}  // namespace kvmet
