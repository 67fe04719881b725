#include "input/ModelParameters.h"

#include "records/Stop.h"

namespace kv {

namespace {

// Valley screening runs with stability class F only; its plume is held at least 10 m above the
// terrain and the wind does not change with height.
void applyValleyParameters(RunConfig& cfg) {
  cfg.ZMIN = 10.0f;
  cfg.PEXP(6) = 0.0f;
  cfg.CONTER(6) = 0.0f;
}

void printShortReport(Run& run) {
  const RunConfig& cfg = run.config;
  static const RecordLayout kShort(
      "('0',2X,'ANEMOMETER HEIGHT= ',F10.2/3X,'WIND PROFILE WITH ','HEIGHT EXPONENTS "
      "CORRESPONDING TO STABILITY ARE AS FOLLOWS:'/8X,'FOR STABILITY A: ',F4.2/12X,'STABILITY B: "
      "',F4.2/12X,'STABILITY C: ',F4.2/12X,'STABILITY D: ',F4.2/12X,'STABILITY E: ',F4.2/12X,"
      "'STABILITY F: ',F4.2)");
  run.units.print.write(kShort, {cfg.ZA, cfg.PEXP.first(6)});
}

// With terrain adjustment the terrain factors and ZMIN are reported and checked as well.
void printTerrainReportAndCheck(Run& run) {
  const RunConfig& cfg = run.config;
  static const RecordLayout kTerrain(
      "('0','ANEMOMETER HEIGHT IS:',F10.2/1X,'EXPONENTS FOR POWER- LAW WIND INCREASE WITH HEIGHT "
      "ARE:',F4.2,5(',',F4.2)/' TERRAIN ADJUSTMENTS ARE: ',F5.3,5(',',F5.3),' ZMIN IS ',F5.1//)");
  run.units.print.write(kTerrain, {cfg.ZA, cfg.PEXP.first(6), cfg.CONTER.first(6), cfg.ZMIN});
  if (cfg.ZMIN < 0) {
    static const RecordLayout kNegativeZmin("('0ZMIN IS NEGATIVE.')");
    run.units.print.write(kNegativeZmin, {});
    stopRun();
  }
  for (int i = 1; i <= 6; ++i) {
    if (cfg.CONTER(i) < 0 || cfg.CONTER(i) > 1) {
      static const RecordLayout kBadConter(
          "('0','CONTER VALUE IS OUTSIDE OF RANGE: ','ZERO TO ONE. EXECUTION TERMINATED.')");
      run.units.print.write(kBadConter, {});
      stopRun();
    }
  }
}

// The stack-top wind is the measured speed times (stack height / ZA) to a power, which has no
// value for an anemometer at or below the ground.
void checkAnemometerHeight(Run& run) {
  if (run.config.ZA > 0) return;
  static const RecordLayout kBadZa(
      "('0','ANEMOMETER HEIGHT IS',F10.2,' - IT MUST BE GREATER THAN ZERO. EXECUTION "
      "TERMINATED.')");
  run.units.print.write(kBadZa, {run.config.ZA});
  stopRun();
}

}  // namespace

void readModelParameters(Run& run) {
  RunConfig& cfg = run.config;
  run.units.card.readListOnOneCard("parameter card",
                                   {cfg.ZA, cfg.PEXP.first(6), cfg.CONTER.first(6), cfg.ZMIN});
  if (cfg.valley()) applyValleyParameters(cfg);
  // Only a 1 asks for the terrain report and its checks; the rest of the run adjusts for
  // terrain with any value but 0 (terrainAdjustment).
  if (cfg.IOPT(1) != 1) {
    printShortReport(run);
  } else {
    printTerrainReportAndCheck(run);
  }
  checkAnemometerHeight(run);
}

}  // namespace kv
