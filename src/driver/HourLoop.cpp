#include "driver/HourLoop.h"

#include <algorithm>
#include <cstring>

#include "met/HourlyEmissions.h"
#include "met/MetInput.h"
#include "output/Averaging.h"
#include "output/ConcentrationFiles.h"
#include "output/HourlyPages.h"
#include "records/Stop.h"
#include "records/Units.h"

namespace kv {

void ComputeAhead::operator()(int32_t t, int32_t thread) const {
  const size_t k = HourLoop::place(t);
  computeHour(*run, loop->ahead[k], loop->work, loop->work.scratch(thread),
              loop->work.hour(static_cast<int32_t>(k)));
}

namespace {

// The steps of an hour after its concentrations, in their order.
void finishHour(Run& run, const Hour& hour, int32_t unreliable) {
  stopIfSignalled();
  RunClock& clk = run.clock;
  const RunConfig& cfg = run.config;
  printUnreliablePairs(run.units.print, unreliable);
  if (cfg.writePartial()) writePartialHour(run);
  if (cfg.writeHourly()) writeHourRecord(run);
  run.averages.NHRS += 1;
  accumulateHour(run, hour);
  if (!(cfg.deleteHourlyContributions() && cfg.deleteHourlySummary())) {
    // Valley pages are numbered by wind direction, not by hour.
    if (cfg.valley()) clk.IHR = clk.NPDONE + 1;
    printHourlyPages(run, run.units.print);
  }
}

void runHour(Run& run, DispersionWork& work, Hour& hour) {
  hour = hourMet(run, run.day, run.clock.JDAY, run.clock.IH, run.met.IFVPRV);
  enterHourClock(run, hour);
  if (run.config.hourlyEmissions()) readHourEmissions(run, hour);
  const int32_t unreliable = hourlyConcentrations(run, run, hour, work);
  finishHour(run, hour, unreliable);
}

// Whether the hours of the period can be computed ahead of their turn: their weather is known
// once the period's meteorology is in. With meteorology cards the hourly emission records are
// read in each hour's turn.
bool computeAhead(const Run& run, const HourLoop& loop) {
  const int32_t n = run.clock.IPEND - run.clock.IPSTRT + 1;
  return loop.pool != nullptr && n > 1 && n <= loop.work.hoursInFlight() &&
         !run.config.hourlyEmissions();
}

// Hour t of the hours in flight, computed: its turn.
void hourTurn(Run& run, HourLoop& loop, int32_t t) {
  const size_t k = HourLoop::place(t);
  const Hour& hour = loop.ahead[k];
  const HourConcentrations& h = loop.work.hour(static_cast<int32_t>(k));
  enterHourClock(run, hour);
  if (run.config.hourlyEmissions()) {
    switch (loop.emission[k]) {
      case HourLoop::Emission::kEnd:
        stopAtEmissionEnd(run, hour);
      case HourLoop::Emission::kFault:
        stopWithDiagnostic(loop.emissionFault);
      case HourLoop::Emission::kRecord:
        enterHourEmissions(run, hour);
        break;
    }
  }
  applyHourConcentrations(run, run, h);
  finishHour(run, hour, h.unreliable);
}

// With hourly emissions, the records of the hours in flight from `first` on, n of them, read in
// hour order ahead of their turns; a fault, and the end of the file, are kept for the turn of the
// hour whose record it is.
void readEmissionsAhead(Run& run, HourLoop& loop, int32_t first, int32_t n) {
  if (!run.config.hourlyEmissions()) return;
  // The first hour of the run opens the file, in its place: before any hour's turn.
  if (!loop.emissionsOpened && run.met.IDATE == 0) openHourEmissions(run);
  loop.emissionsOpened = true;
  RecordFile& file = run.units.input(15);
  for (int32_t k = 0; k < n; ++k) {
    const size_t place = HourLoop::place(first + k);
    if (loop.emissionsEnded) {
      loop.emission[place] =
          loop.emissionFault.empty() ? HourLoop::Emission::kEnd : HourLoop::Emission::kFault;
      continue;
    }
    bool got = false;
    file.setOnFault(OnFault::Throw);
    try {
      got = readEmissionRecord(run, loop.ahead[place]);
    } catch (const RecordFileError& e) {
      loop.emissionFault = e.what();
    }
    file.setOnFault(OnFault::Stop);
    loop.emissionsEnded = !got;
    loop.emission[place] = got                          ? HourLoop::Emission::kRecord
                           : loop.emissionFault.empty() ? HourLoop::Emission::kEnd
                                                        : HourLoop::Emission::kFault;
  }
}

// Hour indices IH of `day` (Julian day JDAY), in their order, as hours in flight from place
// `first` on: their values, the calm test of each comparing with the flow vector of the hour
// before (which the averaging of that hour records in its turn). Returns the last hour's flow
// vector.
int32_t hoursAhead(const Run& run, HourLoop& loop, const DayMet& day, int32_t JDAY,
                   const int32_t* IH, int32_t n, int32_t first, int32_t previousFlow) {
  for (int32_t k = 0; k < n; ++k) {
    Hour& hour = loop.ahead[HourLoop::place(first + k)];
    hourWeather(run, day, JDAY, IH[k], previousFlow, hour);
    hour.rates = loop.cardRates;
    hour.emissionDate = 0;
    hour.emissionRecord = 0;
    previousFlow = day.IFV(hour.IHR);
  }
  return previousFlow;
}

// The period's hours as values, in hour order; then their concentrations side by side, and each
// hour's turn in order, exactly as hour by hour.
void runHoursAhead(Run& run, HourLoop& loop) {
  RunClock& clk = run.clock;
  const int32_t n = clk.IPEND - clk.IPSTRT + 1;
  std::array<int32_t, kHoursPerDay> IH;
  for (int32_t k = 0; k < n; ++k) IH[static_cast<size_t>(k)] = clk.IPSTRT + k;
  hoursAhead(run, loop, run.day, clk.JDAY, IH.data(), n, 0, run.met.IFVPRV);
  // Each hour's turn comes as soon as it is computed, while the later hours are still being
  // computed; the workers read only what the turns do not change (the deck and the hours).
  auto turn = [&](int32_t k) { hourTurn(run, loop, k); };
  loop.pool->runInOrder(n, loop.compute, turn);
  clk.IH = clk.IPEND + 1;
}

}  // namespace

void nextPeriodStart(RunClock& clk) {
  clk.IPSTRT += clk.NAVG;
  clk.IPEND += clk.NAVG;
  if (clk.IPSTRT > kHoursPerDay) {
    clk.IPSTRT = clk.IPSTRT % kHoursPerDay;
    clk.IPEND = clk.IPSTRT + clk.NAVG - 1;
  }
}

namespace {

// Whether the day's hours are computed across its periods: on the meteorology file path the day
// record gives every hour's weather, and nothing the periods read changes it (the cards and the
// valley presets come period by period); emission records are read ahead with their hours.
bool dayWindow(const Run& run, const HourLoop& loop) {
  const RunConfig& cfg = run.config;
  return loop.pool != nullptr && loop.work.hoursInFlight() >= kHoursPerDay && !cfg.metFromCards() &&
         !cfg.valley();
}

// The hour indices of the day's periods from the one `clk` is at, in the order runDays walks
// them; `periods` is how many periods they make.
int32_t dayHourIndices(RunClock clk, std::array<int32_t, kHoursPerDay>& IH, int32_t& periods) {
  int32_t n = 0;
  periods = 0;
  for (;;) {
    for (int32_t h = clk.IPSTRT; h <= clk.IPEND && n < kHoursPerDay; ++h) {
      IH[static_cast<size_t>(n++)] = h;
    }
    ++periods;
    clk.NPDONE += 1;
    clk.NHDAY += clk.NAVG;
    if (clk.NPDONE >= clk.NPER || clk.NHDAY >= kHoursPerDay) return n;
    nextPeriodStart(clk);
  }
}

// Whether the hours made ahead from `first` on are those the day makes now, bit for bit: their
// places and weather (their rates are the cards', or with hourly emissions their records').
bool sameHoursAhead(const Run& run, HourLoop& loop, const std::array<int32_t, kHoursPerDay>& IH,
                    int32_t n, int32_t first) {
  int32_t previousFlow = run.met.IFVPRV;
  Hour& hour = loop.check;
  for (int32_t k = 0; k < n; ++k) {
    hourWeather(run, run.day, run.clock.JDAY, IH[static_cast<size_t>(k)], previousFlow, hour);
    previousFlow = run.day.IFV(hour.IHR);
    const Hour& ahead = loop.ahead[HourLoop::place(first + k)];
    if (hour.IH != ahead.IH || hour.IHR != ahead.IHR || hour.JDAY != ahead.JDAY ||
        std::memcmp(&hour.met, &ahead.met, sizeof hour.met) != 0) {
      return false;
    }
  }
  return true;
}

// The next day's record read ahead through unit 11, a fault of it kept for its place; and, when
// the run goes on to that day and its record can be computed, its hours handed to the pool
// after this day's. `periods` is the number of this day's periods, `lastFlow` the flow vector of
// its last hour.
void readNextDayAhead(Run& run, HourLoop& loop, int32_t periods, int32_t lastFlow) {
  RunClock clk = run.clock;
  clk.NPDONE += periods;
  if (clk.NPDONE >= clk.NPER || (run.config.segmented() && clk.IDAY >= clk.IDAYS)) return;
  RecordFile& file = run.units.input(11);
  bool got = false;
  file.setOnFault(OnFault::Throw);
  try {
    got = file.read(loop.nextBuffer);
  } catch (const RecordFileError& e) {
    loop.nextFault = e.what();
    loop.next = HourLoop::Read::kFault;
  }
  file.setOnFault(OnFault::Stop);
  if (loop.next == HourLoop::Read::kFault) return;
  if (!got) {
    loop.next = HourLoop::Read::kEnd;
    return;
  }
  getMetDay(loop.nextBuffer, loop.nextRecord);
  loop.next = HourLoop::Read::kRecord;
  int32_t JDAY = 0;
  if (!dayAhead(run.config, loop.nextRecord, loop.nextDay, JDAY)) return;
  // The next day's clock as startDay sets it.
  clk.IDAY += 1;
  clk.NHDAY = 0;
  clk.IPSTRT = clk.IHSTRT;
  clk.IPEND = clk.IPSTRT + clk.NAVG - 1;
  if (clk.IPSTRT < 1 || clk.IPSTRT > kHoursPerDay) return;
  std::array<int32_t, kHoursPerDay> IH;
  int32_t nextPeriods = 0;
  const int32_t n = dayHourIndices(clk, IH, nextPeriods);
  hoursAhead(run, loop, loop.nextDay, JDAY, IH.data(), n, loop.handed, lastFlow);
  readEmissionsAhead(run, loop, loop.handed, n);
  loop.nextFirst = loop.handed;
  loop.nextCount = n;
  loop.handed += n;
  loop.pool->extend(loop.handed);
}

}  // namespace

void takeDayRecord(Run& run, HourLoop& loop) {
  const HourLoop::Read read = loop.next;
  loop.next = HourLoop::Read::kNone;
  switch (read) {
    case HourLoop::Read::kRecord:
      return enterMetDay(run, loop.nextRecord);
    case HourLoop::Read::kEnd:
      stopAtMetEnd(run);
    case HourLoop::Read::kFault:
      stopWithDiagnostic(loop.nextFault);
    case HourLoop::Read::kNone:
      return readMetDay(run);
  }
}

namespace {

// At the first period of the day: the hour indices of the day's periods from this one on, made
// values and handed to the pool, unless they are in flight already, made ahead with the same
// values; then the next day's record and hours ahead.
void openDayWindow(Run& run, HourLoop& loop) {
  std::array<int32_t, kHoursPerDay> IH;
  int32_t periods = 0;
  const int32_t n = dayHourIndices(run.clock, IH, periods);
  const bool madeAhead = loop.open && loop.nextCount == n && loop.nextFirst == loop.nextTurn &&
                         sameHoursAhead(run, loop, IH, n, loop.nextFirst);
  // Hours made ahead that the day does not make are not taken; their emission records, read in
  // their order, are.
  const int32_t kept = loop.open ? std::min(loop.nextCount, n) : 0;
  for (int32_t k = 0; k < kept && !madeAhead; ++k) {
    const size_t place = HourLoop::place(loop.nextFirst + k);
    const Hour& old = loop.ahead[place];
    loop.kept[static_cast<size_t>(k)] = {old.rates, old.emissionDate, old.emissionRecord,
                                         loop.emission[place]};
  }
  loop.nextCount = 0;
  if (!madeAhead) {
    if (loop.open) loop.pool->end();
    loop.open = false;
    loop.handed = 0;
    loop.nextTurn = 0;
    hoursAhead(run, loop, run.day, run.clock.JDAY, IH.data(), n, 0, run.met.IFVPRV);
    for (int32_t k = 0; k < kept && run.config.hourlyEmissions(); ++k) {
      const HourLoop::KeptRecord& old = loop.kept[static_cast<size_t>(k)];
      Hour& hour = loop.ahead[HourLoop::place(k)];
      hour.rates = old.rates;
      hour.emissionDate = old.date;
      hour.emissionRecord = old.record;
      loop.emission[HourLoop::place(k)] = old.read;
    }
    readEmissionsAhead(run, loop, kept, n - kept);
    loop.handed = n;
    loop.pool->begin(n, loop.compute, HourLoop::kWindow);
    loop.open = true;
  }
  const Hour& last = loop.ahead[HourLoop::place(loop.nextTurn + n - 1)];
  readNextDayAhead(run, loop, periods, run.day.IFV(last.IHR));
}

// The period's hours from the day's window, each in its turn once computed.
void runHoursOfTheDay(Run& run, HourLoop& loop) {
  RunClock& clk = run.clock;
  if (clk.NHDAY == 0) openDayWindow(run, loop);
  for (clk.IH = clk.IPSTRT; clk.IH <= clk.IPEND; ++clk.IH) {
    const int32_t t = loop.nextTurn++;
    loop.pool->waitFor(t);
    // The next hour's sums come from another thread's cache: they are fetched while this hour
    // takes its turn.
    if (t + 1 < loop.handed && loop.pool->finished(t + 1)) {
      prefetchHourConcentrations(run, loop.work.hour(static_cast<int32_t>(HourLoop::place(t + 1))));
    }
    hourTurn(run, loop, t);
  }
  if (loop.nextTurn == loop.handed) {
    loop.pool->end();
    loop.open = false;
  }
}

}  // namespace

void runPeriodHours(Run& run, HourLoop& loop) {
  RunClock& clk = run.clock;
  if (dayWindow(run, loop)) {
    runHoursOfTheDay(run, loop);
  } else if (computeAhead(run, loop)) {
    runHoursAhead(run, loop);
  } else {
    for (clk.IH = clk.IPSTRT; clk.IH <= clk.IPEND; ++clk.IH) runHour(run, loop.work, loop.ahead[0]);
  }
}

}  // namespace kv
