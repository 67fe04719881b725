#include "met/PeriodSummary.h"

#include <cmath>

namespace kv {

namespace {

constexpr float kDegToRad = 0.01745329f;
constexpr float kRadToDeg = 57.29578f;

}  // namespace

void startPeriodSummary(Run& run) {
  run.met.means.UA = 0;
  run.met.means.TA = 0;
  run.met.SUMC = 0;
  run.met.SUMS = 0;
  run.met.NSTAB.fill(0);
}

void addHourToSummary(Run& run, int32_t IHM) {
  const DayMet& day = run.day;
  HourMet& means = run.met.means;
  MetState& met = run.met;
  const float angle = day.THETA(IHM) * kDegToRad;
  means.SINT = static_cast<float>(std::sin(static_cast<double>(angle)));
  means.COST = static_cast<float>(std::cos(static_cast<double>(angle)));
  met.SUMS = met.SUMS + means.SINT * day.QU(IHM);
  met.SUMC = met.SUMC + means.COST * day.QU(IHM);
  means.TA = means.TA + day.TEMP(IHM);
  means.UA = means.UA + day.QU(IHM);
  means.KST = day.IKST(IHM);
  met.NSTAB(means.KST) += 1;
}

void printPeriodSummary(Run& run) {
  HourMet& means = run.met.means;
  MetState& met = run.met;
  const float hours = static_cast<float>(run.clock.NAVG);
  met.SUMC = met.SUMC / hours;
  met.SUMS = met.SUMS / hours;
  means.WD = resultantDirection(met.SUMS, met.SUMC);
  means.UA = means.UA / hours;
  means.TA = means.TA / hours;
  met.RSPD = std::sqrt(met.SUMC * met.SUMC + met.SUMS * met.SUMS);
  // Without any wind the persistence is undefined; it is shown as none.
  met.PERSIS = means.UA != 0.0f ? met.RSPD / means.UA : 0.0f;

  met.MAXCNT = 0;
  for (int i = 1; i <= 7; ++i) {
    if (met.NSTAB(i) > met.MAXCNT) {
      met.MAXCNT = met.NSTAB(i);
      met.MODE = i;
    }
  }
  means.KST = met.MODE;
  bool tied = false;
  for (int j = met.MODE + 1; j <= 7; ++j) tied = tied || met.NSTAB(j) == met.MAXCNT;
  if (tied) {
    // A tie picks neither class but the mean class, rounded half up.
    int32_t S = 0;
    for (int i = 1; i <= 7; ++i) S += i * met.NSTAB(i);
    means.KST = static_cast<int32_t>(static_cast<float>(S) / hours + 0.5f);
  }

  static const RecordLayout kHeading("('0','RESULTANT MET CONDITIONS'/1X)");
  run.units.print.write(kHeading, {});
  static const RecordLayout kValues(
      "(2X,'WIND DIRECTION=',F7.2,T36,'RESULTANT WIND SPEED=',F7.2/2X,'AVERAGE WIND SPEED=',F7.2,"
      "T36,'AVERAGE TEMP=',F7.2/2X,'WIND PERSISTENCE=',F6.3,T36,'MODAL STABILITY=',I2)");
  run.units.print.write(kValues, {means.WD, met.RSPD, means.UA, means.TA, met.PERSIS, means.KST});
}

float resultantDirection(float X, float Y) {
  if (Y == 0.0f) {
    if (X < 0.0f) return 270.0f;
    return X > 0.0f ? 90.0f : 0.0f;
  }
  if (X == 0.0f) return Y < 0.0f ? 180.0f : 360.0f;
  const float ratio = X / Y;
  const float D = static_cast<float>(std::atan(static_cast<double>(ratio))) * kRadToDeg;
  if (Y < 0.0f) return D + 180.0f;
  return X < 0.0f ? D + 360.0f : D;
}

}  // namespace kv
