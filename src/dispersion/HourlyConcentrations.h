#pragma once
// The concentrations of an hour from every source at every receptor. An hour is computed in two
// steps, so that hours can be computed side by side: `computeHour` reads the deck and the hour
// (a value: its weather and emission rates) and writes only an HourConcentrations; then
// `applyHourConcentrations`, in hour order, adds it into the run's sums and plume table, exactly
// as a computation in place would. Nothing here reads or writes a file or the report: the
// hour's messages are a count the caller prints.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dispersion/HourSums.h"
#include "dispersion/PairBatches.h"
#include "dispersion/PlumeRise.h"
#include "dispersion/SourceBearings.h"
#include "run/Deck.h"
#include "run/Hour.h"
#include "run/RunState.h"

namespace kv {

// One hour as computed, before it enters the run.
struct HourConcentrations {
  int32_t KCASE = 0;  // complex-terrain case of the hour
  // Pairs with plume and receptor both above the mixing height: each is a line of the report
  // ("BOTH H AND Z ARE ABOVE THE MIXING HEIGHT ...") in the hour's turn.
  int32_t unreliable = 0;
  // The rise of the sources whose rise the hour computed (`risen`); the others keep theirs.
  PlumeTable plume;
  std::array<uint8_t, kMaxSources> risen{};
  // How each receptor was treated, and where its pairs begin among the pairs below.
  using Treated = ReceptorTreated;
  std::array<Treated, kMaxReceptors> treated{};
  std::array<int32_t, kMaxReceptors + 1> first{};
  HourPairs pairs;
  // The hour's sums at the receptors, formed from the pairs.
  HourSums sums;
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

  // Builds the bearing index (its receptors through `forEach`, when given), the rise's terms of
  // the stacks and the tables of `threads` threads and `hours` hours in flight, for the deck's
  // sources as they stand (they do not change in a run).
  void prepare(const Deck& deck, int32_t threads, int32_t hours, const ForEachTask& forEach = {});
  // Whether the tables are there for a run of this many sources and receptors.
  bool fits(const Deck& deck) const {
    return !scratch_.empty() && !hours_.empty() &&
           riseTerms.size() == static_cast<size_t>(deck.sources.NPT) &&
           hours_[0].pairs.C.size() >=
               static_cast<size_t>(deck.sources.NPT) * static_cast<size_t>(deck.receptors.NREC);
  }
  int32_t hoursInFlight() const { return static_cast<int32_t>(hours_.size()); }
  int32_t threads() const { return static_cast<int32_t>(scratch_.size()); }
  HourScratch& scratch(int32_t thread) { return *scratch_[static_cast<size_t>(thread)]; }
  HourConcentrations& hour(int32_t k) { return hours_[static_cast<size_t>(k)]; }

  SourceBearings bearings;
  // The rise's terms of each source (index I - 1), made with the tables.
  std::vector<StackRiseTerms> riseTerms;
  // The significance rank of each source (index I - 1), 0 when it is not significant.
  std::vector<uint8_t> rank;

 private:
  std::vector<std::unique_ptr<HourScratch>> scratch_;
  std::vector<HourConcentrations> hours_;
};

// Computes `hour` (its weather and emission rates) into `out`. Reads the deck and `work`'s
// bearing index and changes neither.
void computeHour(const Deck& deck, const Hour& hour, const DispersionWork& work,
                 HourScratch& scratch, HourConcentrations& out);

// Enters a computed hour into the run's state: KCASE, the plume table (HFIN cleared, the hour's
// rises stored), TOTALL, CONTR, PTOTAL and PCONTR pair by pair in receptor and source order,
// CPART and the partial-concentration records that the file writer puts on unit 10.
void applyHourConcentrations(const Deck& deck, RunState& state, const HourConcentrations& h);

// Asks the processor to bring what applyHourConcentrations will read of `h` into this thread's
// cache, while the thread does other work: for an hour another thread has computed.
void prefetchHourConcentrations(const Deck& deck, const HourConcentrations& h);

// Both steps for one hour, on the calling thread; returns the hour's count of unreliable pairs.
int32_t hourlyConcentrations(const Deck& deck, RunState& state, const Hour& hour,
                             DispersionWork& work);

}  // namespace kv
