#include "driver/RunDriver.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "dispersion/HourlyConcentrations.h"
#include "driver/DeckCheck.h"
#include "driver/HourLoop.h"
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
#include "output/PeriodPages.h"
#include "output/RestartFile.h"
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
  runPeriodHours(run, loop);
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
  // The bearing index is made receptor by receptor on the pool's threads.
  ForEachTask forEach;
  if (pool) {
    forEach = [&pool](int32_t n, const std::function<void(int32_t)>& task) {
      auto each = [&task](int32_t k, int32_t) { task(k); };
      pool->run(n, each);
    };
  }
  work.prepare(run, pool ? pool->threads() : 1, pool ? HourLoop::kWindow : 1, forEach);
  auto loop = std::make_unique<HourLoop>(work, pool.get());
  cardRates(run, loop->cardRates);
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
    printStop(stop);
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
    printStop(stop);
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
    printStop(stop);
    status = std::max(status, stop.status);
  }
  try {
    if (!reason.empty()) run->units.print.record(" " + reason);
    run->units.print.finish();
    run->units.print.writeRaw("Stop - Program terminated.\r\n");
  } catch (const RunStop& stop) {
    printStop(stop);
    status = std::max(status, stop.status);
  }
  return status;
}

}  // namespace kv
