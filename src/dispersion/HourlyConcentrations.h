#pragma once
// The concentrations of an hour from every source at every receptor. An hour is computed in two
// steps, so that the hours of a period can be computed side by side: `computeHour` reads the
// run's fixed tables and the hour's weather and writes only an HourConcentrations; then
// `applyHourConcentrations`, in hour order, adds it into the run's sums and plume table, prints
// its report lines and keeps its unit 10 records for the file writer, exactly as a computation in
// place would.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dispersion/SourceBearings.h"
#include "run/Run.h"

namespace kv {

// One hour as computed, before it enters the run.
struct HourConcentrations {
  int32_t KCASE = 0;       // complex-terrain case of the hour
  int32_t unreliable = 0;  // pairs with plume and receptor both above the mixing height
  // The rise of the sources whose rise the hour computed (`risen`); the others keep theirs.
  PlumeTable plume;
  std::array<uint8_t, kMaxSources> risen{};
  // How each receptor was treated, and where its pairs begin among the pairs below.
  enum class Treated : uint8_t { kSkipped, kCalm, kEvaluated };
  std::array<Treated, kMaxReceptors> treated{};
  std::array<int32_t, kMaxReceptors + 1> first{};
  // Every pair that reached the concentration formulas, in receptor and source order: the source
  // index (source number - 1, or -1 for a pair that gets nothing) and its concentration C.
  std::vector<int16_t> source;
  std::vector<float> C;
};

struct HourScratch;  // a thread's working tables for computing an hour

// What the hourly computation keeps beside the run's state: the bearing index, made once, and
// the working tables of the threads and the hours in flight, sized for the run once before its
// first hour. The caller allocates it next to its Run for the whole run.
class DispersionWork {
 public:
  DispersionWork();
  ~DispersionWork();
  DispersionWork(const DispersionWork&) = delete;
  DispersionWork& operator=(const DispersionWork&) = delete;

  // Builds the bearing index and the tables of `threads` threads and `hours` hours in flight.
  void prepare(const Run& run, int32_t threads, int32_t hours);
  // Whether the tables are there for a run of this many sources and receptors.
  bool fits(const Run& run) const {
    return !scratch_.empty() && !hours_.empty() &&
           hours_[0].C.size() >=
               static_cast<size_t>(run.sources.NPT) * static_cast<size_t>(run.receptors.NREC);
  }
  int32_t hoursInFlight() const { return static_cast<int32_t>(hours_.size()); }
  HourScratch& scratch(int32_t thread) { return *scratch_[static_cast<size_t>(thread)]; }
  HourConcentrations& hour(int32_t k) { return hours_[static_cast<size_t>(k)]; }

  SourceBearings bearings;

 private:
  std::vector<std::unique_ptr<HourScratch>> scratch_;
  std::vector<HourConcentrations> hours_;
};

// Computes the hour whose weather is `hour` (with the emission rates the source table holds)
// into `out`. Reads the run and `work`'s bearing index and changes neither.
void computeHour(const Run& run, const HourMet& hour, const DispersionWork& work,
                 HourScratch& scratch, HourConcentrations& out);

// Enters a computed hour into the run: KCASE, the plume table (HFIN cleared, the hour's rises
// stored), TOTALL, CONTR, PTOTAL and PCONTR pair by pair in receptor and source order, CPART,
// the "BOTH H AND Z" lines and the partial-concentration records that the file writer puts on
// unit 10.
void applyHourConcentrations(Run& run, const HourConcentrations& h);

// Both steps for the run's current hour.
void hourlyConcentrations(Run& run, DispersionWork& work);

}  // namespace kv
