#pragma once
// The first steps of the hour loop as the driver takes them, for the tests of the met floor and
// the floors above it that read or enter an hour without the driver.
#include <cstdint>

#include "met/HourlyEmissions.h"
#include "met/MetInput.h"
#include "run/Hour.h"
#include "run/Run.h"

namespace kvtest {

// The first steps of the hour loop for hour index IH: the hour as a value, its turn's clock and
// calm count, as the driver takes them. Returns the hour's weather.
inline kv::HourMet enterHour(kv::Run& run, int32_t IH) {
  const kv::Hour h = kv::hourMet(run, run.day, run.clock.JDAY, IH, run.met.IFVPRV);
  kv::enterHourClock(run, h);
  return h.met;
}

// The hour's emission record read for the hour at the clock's place (IHR, JDAY), into `hour`,
// whose rates start as the card rates.
inline void readEmissionsAtClock(kv::Run& run, kv::Hour& hour) {
  hour = kv::Hour{};
  hour.IH = run.clock.IH;
  hour.IHR = run.clock.IHR;
  hour.JDAY = run.clock.JDAY;
  for (int32_t I = 1; I <= run.sources.NPT; ++I) {
    hour.rates(I) = run.sources.src(I).Q(run.config.IPOL);
  }
  kv::readHourEmissions(run, hour);
}

}  // namespace kvtest
