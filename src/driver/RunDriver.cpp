#include "driver/RunDriver.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "dispersion/HourlyConcentrations.h"
#include "driver/DeckCheck.h"
#include "driver/WorkerPool.h"
#include "input/ControlCards.h"
#include "input/ModelParameters.h"
#include "input/PointSources.h"
#include "input/Receptors.h"
#include "input/SignificantSources.h"
#include "met/HourlyEmissions.h"
#include "met/MetInput.h"
#include "output/Averaging.h"
#include "output/ConcentrationFiles.h"
#include "output/HourlyPages.h"
#include "output/PeriodPages.h"
#include "output/RestartFile.h"
#include "records/MetRecords.h"
#include "records/RecordFile.h"
#include "records/Units.h"

namespace kv {

namespace {

// Every file of the run is bound, and every file it writes created, before the first day: a name
// that cannot be written, or that another run is writing, stops the run before anything is
// computed. The units take their names in the order of their first use in the loops (15 at the
// first hour, 1 at the end of the first period, 14 at the end of a first segment), which the
// positional names of the command line follow. The report so far goes out too, so that a report
// that cannot be written stops the run here as well.
void openRemainingFiles(Run& run) {
  const RunConfig& cfg = run.config;
  if (cfg.punchCards()) run.units.openCardImages();
  if (cfg.segmented()) run.units.output(14);
  run.units.print.flush();
}

}  // namespace

// The units this run uses, in the order of their first use: the meteorology file's identifiers,
// the restart record of a continued segment, the headers of units 10, 12 and 13, the first hour's
// emissions, the first period's card images and the restart record at the end of a first segment.
std::vector<int> unitsInOrderOfUse(const Run& run) {
  const RunConfig& cfg = run.config;
  const bool continued = cfg.segmented() && run.clock.IDAY != 0;
  // Whether the run uses the unit of a row of the table, at that place in the order.
  const auto uses = [&](const UnitSpec& u) {
    switch (u.number) {
      case 11:
        return !cfg.metFromCards();
      case 14:
        return u.use == UnitUse::kRead ? continued : cfg.segmented() && !continued;
      case 10:
        return cfg.writePartial();
      case 12:
        return cfg.writeHourly();
      case 13:
        return cfg.writePeriod();
      case 15:
        return cfg.hourlyEmissions();
      case 1:
        return cfg.punchCards();
      default:
        return false;
    }
  };
  std::vector<int> units;
  for (const UnitSpec& u : kUnitTable) {
    if (uses(u)) units.push_back(u.number);
  }
  return units;
}

namespace {

void inputPhase(Run& run) {
  RunClock& clk = run.clock;
  readRunDescription(run, true);
  const std::vector<int> units = unitsInOrderOfUse(run);
  run.units.bindAll(units);
  // The meteorology file was looked at before its header was read, and a continued segment's
  // restart record was read with the deck.
  const bool continued = run.config.segmented() && clk.IDAY > 0;
  for (int unit : units) {
    if (unit != 11 && !(unit == 14 && continued)) checkFileKind(run, unit, true);
  }
  clk.NPDONE = clk.IDAY * (kHoursPerDay / clk.NAVG);
  startOutputFiles(run);
  if (run.config.hourlyEmissions() && clk.IDAY > 0) skipEmissionHours(run);
  skipMetDays(run);
  if (run.config.valley()) readValleyMet(run);
  run.met.AFVPRV = -1.0f;
  openRemainingFiles(run);
}

void startDay(Run& run, const std::function<void(Run&)>& readDay) {
  RunClock& clk = run.clock;
  stopIfSignalled();
  clk.IDAY += 1;
  clk.NHDAY = 0;
  if (!run.config.metFromCards()) readDay(run);
  clk.IPSTRT = clk.IHSTRT;
  clk.IPEND = clk.IPSTRT + clk.NAVG - 1;
  if (clk.IPSTRT < 1 || clk.IPSTRT > kHoursPerDay) {
    static const RecordLayout kBadHour(
        "(' HOUR ',I3,' IS NOT PERMITTED. HOURS MUST BE DEFINED BETWEEN 1 AND 24')");
    run.units.print.write(kBadHour, {clk.IHSTRT});
    stopRun();
  }
}

struct HourLoop;

// A worker's task: hour t of the hours in flight, in its place.
struct ComputeAhead {
  const Run* run;
  HourLoop* loop;
  void operator()(int32_t t, int32_t thread) const;
};

// The hour loop's companions: the dispersion's tables and, with more than one thread, the pool
// that computes hours side by side, with the hours in flight as values: those of the period, or
// on the meteorology file path those of every period of the day and of the next day, whose
// record is read ahead (`dayWindow`). Hour t of a batch has place t % kWindow.
struct HourLoop {
  static constexpr int32_t kWindow = 2 * kHoursPerDay;
  DispersionWork& work;
  WorkerPool* pool;  // null when the run has one thread
  std::array<Hour, kWindow> ahead{};
  ComputeAhead compute{};
  bool open = false;     // the pool has a batch of the days' hours
  int32_t handed = 0;    // hours of the batch handed to the pool
  int32_t nextTurn = 0;  // the first of them that has not had its turn
  // The next day's record, read ahead, or how reading it ended; and its hours, when they could
  // be made, handed to the pool from `nextFirst` on.
  enum class Read { kNone, kRecord, kEnd, kFault } next = Read::kNone;
  RecordBuffer nextBuffer{kMetDayBytes};
  MetDayRecord nextRecord{};
  std::string nextFault;
  DayMet nextDay{};
  int32_t nextFirst = 0, nextCount = 0;
  // With hourly emissions, each hour's record is read ahead with the hour: how the read ended,
  // by place, and the fault that ended the reading, if one did.
  enum class Emission : uint8_t { kRecord, kEnd, kFault };
  std::array<Emission, kWindow> emission{};
  bool emissionsOpened = false, emissionsEnded = false;
  std::string emissionFault;
  // The emission records of hours made ahead and not taken, for the hours made in their place.
  struct KeptRecord {
    EmissionRates rates;
    int32_t date, record;
    Emission read;
  };
  std::array<KeptRecord, kHoursPerDay> kept{};

  static size_t place(int32_t t) { return static_cast<size_t>(t % kWindow); }
};

void ComputeAhead::operator()(int32_t t, int32_t thread) const {
  const size_t k = HourLoop::place(t);
  computeHour(*run, loop->ahead[k], loop->work, loop->work.scratch(thread),
              loop->work.hour(static_cast<int32_t>(k)));
}

// The pool's hours end with the loop: a stop in a turn leaves none of them running.
struct EndOfHours {
  WorkerPool* pool;
  ~EndOfHours() {
    if (pool != nullptr) pool->end();
  }
};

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
  startHourSums(run);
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
  startHourSums(run);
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
    hour = hourMet(run, day, JDAY, IH[k], previousFlow);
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

// From one averaging period of the day to the next, as runDays steps: a period that would start
// past hour 24 starts in the early hours of the same day record.
void nextPeriodStart(RunClock& clk) {
  clk.IPSTRT += clk.NAVG;
  clk.IPEND += clk.NAVG;
  if (clk.IPSTRT > kHoursPerDay) {
    clk.IPSTRT = clk.IPSTRT % kHoursPerDay;
    clk.IPEND = clk.IPSTRT + clk.NAVG - 1;
  }
}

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

// Whether the hours made ahead from `first` on are those the day makes now, bit for bit.
bool sameHoursAhead(const Run& run, const HourLoop& loop,
                    const std::array<int32_t, kHoursPerDay>& IH, int32_t n, int32_t first) {
  int32_t previousFlow = run.met.IFVPRV;
  for (int32_t k = 0; k < n; ++k) {
    const Hour hour =
        hourMet(run, run.day, run.clock.JDAY, IH[static_cast<size_t>(k)], previousFlow);
    previousFlow = run.day.IFV(hour.IHR);
    // The rates of the hours made ahead are their emission records' with hourly emissions.
    const Hour& ahead = loop.ahead[HourLoop::place(first + k)];
    if (hour.IH != ahead.IH || hour.IHR != ahead.IHR || hour.JDAY != ahead.JDAY ||
        std::memcmp(&hour.met, &ahead.met, sizeof hour.met) != 0) {
      return false;
    }
    if (!run.config.hourlyEmissions() &&
        std::memcmp(&hour.rates, &ahead.rates, sizeof hour.rates) != 0) {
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

// The day's record for startDay: the one read ahead, or how reading it ended, in its place; else
// read now.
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
    hourTurn(run, loop, t);
  }
  if (loop.nextTurn == loop.handed) {
    loop.pool->end();
    loop.open = false;
  }
}

// "day N of M": the days this run (or this segment) covers, counted from its first day.
void reportProgress(const Run& run) {
  const RunClock& clk = run.clock;
  const int64_t perDay = kHoursPerDay / clk.NAVG;
  const int64_t periodsLeft = static_cast<int64_t>(clk.NPER) - run.progress.firstPeriods;
  int64_t days = (periodsLeft + perDay - 1) / perDay;
  if (run.config.segmented()) {
    days = std::min<int64_t>(days, static_cast<int64_t>(clk.IDAYS) - run.progress.firstDay + 1);
  }
  const int64_t day = static_cast<int64_t>(clk.IDAY) - run.progress.firstDay + 1;
  std::fprintf(stderr, "\rkestravon: day %lld of %lld, %d of %d periods done ",
               static_cast<long long>(day), static_cast<long long>(std::max(days, day)), clk.NPDONE,
               clk.NPER);
}

void runPeriod(Run& run, HourLoop& loop) {
  RunClock& clk = run.clock;
  periodMet(run);
  startPeriodSums(run);
  if (run.config.writePartial()) writePeriodReceptors(run);
  if (dayWindow(run, loop)) {
    runHoursOfTheDay(run, loop);
  } else if (computeAhead(run, loop)) {
    runHoursAhead(run, loop);
  } else {
    for (clk.IH = clk.IPSTRT; clk.IH <= clk.IPEND; ++clk.IH) runHour(run, loop.work, loop.ahead[0]);
  }
  // A period that ran past midnight is reported under the day of its first hour; on the file
  // path JDAY never moved on.
  if (clk.IPEND > kHoursPerDay && run.config.metFromCards()) clk.JDAY = clk.JDAYP;
  averagePeriodSums(run);
  printPeriodPages(run, run.units.print);
  if (run.config.punchCards()) writeCardImages(run);
  if (run.config.writePeriod()) writePeriodRecord(run);
  clk.NPDONE += 1;
  clk.NHDAY += clk.NAVG;
  if (run.progress.show) reportProgress(run);
}

}  // namespace

RunEnd runDays(Run& run, const std::function<void(Run&)>& period,
               const std::function<void(Run&)>& readDay) {
  RunClock& clk = run.clock;
  run.progress.firstDay = clk.IDAY + 1;
  run.progress.firstPeriods = clk.NPDONE;
  for (;;) {
    startDay(run, readDay);
    for (;;) {
      period(run);
      if (clk.NPDONE >= clk.NPER) return RunEnd::kRun;
      if (clk.NHDAY >= kHoursPerDay) {
        if (!run.config.segmented() || clk.IDAY < clk.IDAYS) break;
        return RunEnd::kSegment;
      }
      nextPeriodStart(clk);
    }
  }
}

void readDeckToReceptors(Run& run, const std::function<void(Run&)>& metIdentifiers) {
  readControlCards(run);
  readModelParameters(run);
  if (run.config.valley()) printValleyOverrides(run);
  readPointSources(run);
  selectSignificantSources(run);
  if (!run.config.metFromCards()) metIdentifiers(run);
  readReceptors(run);
}

void readRunDescription(Run& run, bool otherUnitsOnly) {
  readDeckToReceptors(run, [otherUnitsOnly](Run& r) {
    checkFileKind(r, 11, otherUnitsOnly);
    checkMetIdentifiers(r);
  });
  if (run.config.segmented()) readRestart(run);
}

void printBannerPage(Run& run) {
  static const RecordLayout kBanner("('1',21X,'       KESTRAVON (DATED 92290)'/'1')");
  run.units.print.write(kBanner, {});
}

void runModel(Run& run, DispersionWork& work, int32_t threads) {
  printBannerPage(run);
  inputPhase(run);
  // The threads sleep until hours are handed to them; one thread starts none.
  std::unique_ptr<WorkerPool> pool;
  if (threads > 1) pool = std::make_unique<WorkerPool>(threads);
  work.prepare(run, pool ? pool->threads() : 1, pool ? HourLoop::kWindow : 1);
  auto loop = std::make_unique<HourLoop>(work, pool.get());
  loop->compute = ComputeAhead{&run, loop.get()};
  const EndOfHours endOfHours{pool.get()};
  const RunEnd end = runDays(
      run, [&loop](Run& r) { runPeriod(r, *loop); }, [&loop](Run& r) { takeDayRecord(r, *loop); });
  if (end == RunEnd::kSegment) {
    // The restart record and the segment line; the final tables wait for the last segment.
    writeRestart(run);
  } else if (!run.config.deleteFinalTables()) {
    averagePeriodOfRecord(run);
    printPeriodOfRecord(run, run.units.print);
    printHighFiveTables(run, run.units.print);
  }
  endOutputFiles(run);
  stopIfSignalled();
  // The report up to here, then the files in their places, the restart record last.
  run.units.print.flush();
  run.units.commitOutputs();
}

int runProgram(std::FILE* in, std::FILE* out, const std::vector<std::string>& fileNames,
               bool checkOnly, bool strict, const NamedFiles& named, int32_t threads) {
  auto run = std::make_unique<Run>(in, out);
  run->config.plausibility.strict = strict;
  // The dispersion's own tables beside the run's state, made once for the whole run.
  auto work = std::make_unique<DispersionWork>();
  run->units.setArguments(fileNames);
  run->units.setCheckOnly(checkOnly);
  run->progress.show = !checkOnly && ::isatty(2) == 1;
  // A report that another run is writing gets nothing of this run's, not even the stop line.
  try {
    run->units.lockReport();
  } catch (const RunStop& stop) {
    return stop.status;
  }
  int status = 0;
  std::string reason;  // a stop's message that is not on the report yet
  try {
    for (const auto& [unit, name] : named) run->units.bindNamed(unit, name);
    run->units.finishInterruptedSets();
    if (checkOnly) {
      checkDeck(*run);
    } else {
      runModel(*run, *work, threads);
    }
  } catch (const RunStop& stop) {
    status = stop.status;
    reason = stop.reportLine;
    // A stop that came of a read or write the signal interrupted is the signal's.
    if (const int signal = stopSignal(); signal != 0 && status == 1) status = 128 + signal;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestravon: internal error: %s\n", e.what());
    status = 2;
  }
  // A run that did not end normally leaves the earlier results where they are.
  if (status != 0) run->units.keepIncomplete();
  if (run->progress.show) std::fputc('\n', stderr);
  // Closing a file, and the end of the report, are writes too: their failure is a stop.
  try {
    run->units.closeAll();
  } catch (const RunStop& stop) {
    status = std::max(status, stop.status);
  }
  try {
    if (!reason.empty()) run->units.print.record(" " + reason);
    run->units.print.finish();
    run->units.print.writeRaw("Stop - Program terminated.\r\n");
  } catch (const RunStop& stop) {
    status = std::max(status, stop.status);
  }
  return status;
}

}  // namespace kv
