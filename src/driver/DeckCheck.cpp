#include "driver/DeckCheck.h"

#include <cstdint>
#include <string>
#include <vector>

#include "driver/RunDriver.h"
#include "met/HourlyEmissions.h"
#include "met/MetFile.h"
#include "met/MetInput.h"
#include "output/ConcentrationFiles.h"
#include "output/RestartFile.h"
#include "records/FileKinds.h"
#include "records/Stop.h"

namespace kv {

namespace {

// The units a check reads: the meteorology file, the hourly emissions and, in a continued
// segment, the restart record and the earlier segments' units 12 and 13. The others the run
// writes; the check only looks at what is there under their names.
bool checkReads(const Run& run, int unit) {
  const bool continued = run.config.segmented() && run.clock.IDAY > 0;
  return unit == 11 || unit == 15 || (continued && (unit == 12 || unit == 13 || unit == 14));
}

}  // namespace

void checkFileKind(Run& run, int unit, bool otherUnitsOnly) {
  const std::string& name = run.units.nameOf(unit);
  const FileLook l = lookAtFile(name);
  const std::string where = "unit " + std::to_string(unit) + " (" + name + ")";
  if (checkReads(run, unit)) {
    const bool leftToReader = l.kind == FileKind::Missing || l.kind == FileKind::NotRegular ||
                              l.kind == FileKind::Empty || l.kind == FileKind::Damaged ||
                              (otherUnitsOnly && !isSystemKind(l.kind));
    if (kindFitsUnit(l.kind, unit) || leftToReader) return;
    stopWithDiagnostic(where + ": expected " + kindOfUnit(unit) + ", the file looks like " +
                       l.what);
  }
  const bool replacesInput = isSystemKind(l.kind) && !kindFitsUnit(l.kind, unit);
  // The card images are text; the other outputs never are.
  const bool replacesText = unit != 1 && l.kind == FileKind::Text;
  if (replacesInput || replacesText) {
    stopWithDiagnostic(where + ": the run would replace this file, which looks like " + l.what +
                       ", with " + kindOfUnit(unit));
  }
}

namespace {

// The files of the units the run uses, bound in the order the run binds them. An output without
// a name is not asked for: the check never writes it.
void bindFiles(Run& run) {
  std::vector<int> bound;
  for (int unit : unitsInOrderOfUse(run)) {
    if (!run.units.hasName(unit) && !checkReads(run, unit)) continue;
    run.units.nameOf(unit);
    bound.push_back(unit);
  }
  run.units.bindAll(bound);
  for (int unit : bound) {
    // The meteorology file and a continued segment's restart record were read with the deck.
    const bool readAlready = unit == 11 || (unit == 14 && checkReads(run, 14));
    if (!readAlready) checkFileKind(run, unit);
  }
}

// What the day loop does to the meteorology and emissions of a period, without the computation:
// each hour's weather and emission record are read and checked as the run reads them.
void checkPeriod(Run& run) {
  RunClock& clk = run.clock;
  periodMet(run);
  for (clk.IH = clk.IPSTRT; clk.IH <= clk.IPEND; ++clk.IH) {
    Hour hour = hourMet(run, run.day, clk.JDAY, clk.IH, run.met.IFVPRV);
    enterHourClock(run, hour);
    if (run.config.hourlyEmissions()) readHourEmissions(run, hour);
  }
  if (clk.IPEND > kHoursPerDay && run.config.metFromCards()) clk.JDAY = clk.JDAYP;
  clk.NPDONE += 1;
  clk.NHDAY += clk.NAVG;
}

// The run's days, periods and hours as the run walks them, each day record, card and emission
// record read and checked, with the listings that belong to the computed pages left out (the
// meteorology of each period and the daily calm hours). Returns the number of days.
int32_t walkTheRun(Run& run) {
  RunConfig& cfg = run.config;
  const int32_t listing = cfg.IOPT(10), calms = cfg.IOPT(26);
  cfg.IOPT(10) = 1;
  cfg.IOPT(26) = 0;
  const int32_t firstDay = run.clock.IDAY + 1;
  runDays(run, checkPeriod, readMetDay);
  cfg.IOPT(10) = listing;
  cfg.IOPT(26) = calms;
  return run.clock.IDAY - firstDay + 1;
}

// The records of a file left after the run's, each read whole; returns how many there are.
int32_t countRemaining(Run& run, int unit) {
  RecordFile& file = run.units.input(unit);
  RecordBuffer& rec = run.units.scratch;
  int32_t n = 0;
  while (file.read(rec)) ++n;
  return n;
}

}  // namespace

void checkDeck(Run& run) {
  // Every warning of an implausible value is a line of the check's report too.
  run.config.plausibility.onReport = true;
  printBannerPage(run);
  readRunDescription(run, false);
  bindFiles(run);

  RunClock& clk = run.clock;
  clk.NPDONE = clk.IDAY * (kHoursPerDay / clk.NAVG);
  checkContinuedFiles(run);
  skipEmissionHours(run);
  skipMetDays(run);
  if (run.config.valley()) readValleyMet(run);
  const int32_t walked = walkTheRun(run);

  // The meteorology file's days are those it holds, the ones before the start day included.
  int32_t days = walked;
  if (!run.config.metFromCards()) {
    days = static_cast<int32_t>(run.units.input(11).recordNumber() - 1) + countRemaining(run, 11);
  }
  std::string found = "DECK IS VALID: " + std::to_string(run.sources.NPT) + " SOURCES, " +
                      std::to_string(run.receptors.NREC) + " RECEPTORS, " + std::to_string(days) +
                      " DAYS OF MET DATA";
  if (run.config.hourlyEmissions()) {
    const auto hours = run.units.input(15).recordNumber() + countRemaining(run, 15);
    found += ", " + std::to_string(hours) + " HOURS OF EMISSIONS";
  }
  static const RecordLayout kFound("('0',A)");
  run.units.print.write(kFound, {std::string_view(found)});
  if (const int32_t n = run.config.plausibility.warnings; n > 0) {
    static const RecordLayout kImplausible(
        "(1X,I6,' IMPLAUSIBLE VALUES, SEE THE WARNINGS ABOVE; --STRICT STOPS ON THE FIRST')");
    run.units.print.write(kImplausible, {n});
  }
}

}  // namespace kv
