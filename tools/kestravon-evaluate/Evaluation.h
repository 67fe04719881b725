#pragma once
// The statistics of model evaluation: measured and predicted concentrations compared in block
// averages of 1, 3 and 24 hours, unpaired in time (the highest values, the robust highest
// concentration, the top of the distributions side by side) and paired in time and place
// (fractional bias of the mean and of the spread, normalised mean square error, the fraction
// within a factor of two, correlation), with 95 % intervals from resampling whole days.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Series.h"

namespace kveval {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Block averages of an hourly series that starts at hour 1 of a day: blocks of `hours`
// consecutive hours from the start of each day (hours must divide 24), each the mean of its
// present hours, and missing (NaN) unless at least 75 % of its hours are present.
std::vector<double> blockAverages(const std::vector<double>& hourly, int hours);

// The robust highest concentration of Cox and Tikvart from the n highest values: C(n) + (mean of
// the n - 1 highest - C(n)) x ln((3n - 1) / 2). With fewer than n values, n is the number of
// values; with one value it is that value; none without values.
double robustHighest(std::vector<double> values, int n);

// The k highest values, highest first (fewer when there are fewer).
std::vector<double> highest(std::vector<double> values, size_t k);

// The paired statistics of (observed, predicted) pairs. FB = (mean O - mean P) / ((mean O +
// mean P) / 2), so that an underprediction is positive, and the same of the standard deviations
// (divided by the number of pairs); NMSE = mean (O - P)^2 / (mean O x mean P); FAC2 the fraction
// of pairs with 0.5 <= P / O <= 2, a pair of two zeros counting as within; r Pearson's
// correlation. A figure that has no value for the pairs (no pairs, a zero mean, no spread) is NaN.
struct PairedFigures {
  double meanObserved = kNone, meanPredicted = kNone;
  double fbMean = kNone, fbSd = kNone, nmse = kNone, fac2 = kNone, r = kNone;
};
PairedFigures pairedFigures(const std::vector<std::pair<double, double>>& pairs);

// The 2.5th and 97.5th percentiles (nearest rank: the ceil(0.025 n)-th and ceil(0.975 n)-th of
// the n finite values in increasing order) of bootstrap estimates; NaN without finite values.
std::pair<double, double> percentileInterval(std::vector<double> estimates);

// The days drawn for each bootstrap sample: `draws` samples of `days` day indices, drawn with
// replacement, uniformly, from a Mersenne twister (std::mt19937_64) seeded with `seed`; the
// same seed gives the same samples on every machine.
std::vector<std::vector<uint32_t>> drawDays(size_t days, size_t draws, uint64_t seed);

struct Options {
  std::vector<int> averagingHours = {1, 3, 24};
  int rhcValues = 26;     // n of the robust highest concentration
  size_t qqPairs = 25;    // top-N of the quantile-quantile comparison
  size_t draws = 1000;    // bootstrap samples
  uint64_t seed = 20250;  // of the bootstrap
};

struct Interval {
  double value = kNone, low = kNone, high = kNone;
};

// One predicted series against the measurements, at one monitor (or the whole network) and one
// averaging time.
struct GroupResult {
  std::string monitor;  // the monitor's name, or "network" for all monitors together
  int hours = 0;
  size_t hoursObserved = 0, hoursPredicted = 0;           // valid hours behind the blocks
  size_t blocksObserved = 0, blocksPredicted = 0;         // valid blocks
  size_t pairs = 0;                                       // blocks valid in both at the same time
  std::vector<double> highestObserved, highestPredicted;  // the two highest
  double rhcObserved = kNone, rhcPredicted = kNone;
  Interval rhcRatio;  // predicted / observed
  PairedFigures paired;
  Interval fbMean, fbSd, nmse, fac2, r;
  std::vector<std::pair<double, double>> qq;  // rank by rank: (observed, predicted)
};

struct ModelResult {
  std::string model;
  std::vector<GroupResult> groups;  // per averaging time: the network, then each monitor
};

struct Evaluation {
  int64_t firstDay = 0, days = 0;     // the days both tables cover
  std::vector<std::string> monitors;  // measured and predicted
  std::vector<ModelResult> models;
};

// Compares each predicted series with the measurements over the days that all tables cover, at
// the monitors that the measured table and every predicted table share.
Evaluation evaluate(const HourlySeries& observed,
                    const std::vector<std::pair<std::string, HourlySeries>>& predicted,
                    const Options& options);

// The statistics as one tidy table: model, averaging_hours, monitor, statistic, value, low, high,
// count; and the quantile-quantile pairs: model, averaging_hours, monitor, rank, observed,
// predicted.
std::string statisticsCsv(const Evaluation& e);
std::string quantilesCsv(const Evaluation& e);

// A number for a table: the shortest text that reads back as the value, empty for NaN.
std::string numberText(double v);

}  // namespace kveval
