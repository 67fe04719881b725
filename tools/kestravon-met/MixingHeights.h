#pragma once
// Hourly mixing heights from twice-daily values (a morning and an afternoon height per day):
// from the morning value at sunrise linearly to the afternoon value at 14:00 (or at sunset, when
// the sun sets earlier); the afternoon value until sunset; from sunset linearly to the next day's
// morning value at its sunrise (on the last day, to its own morning value a day after its
// sunrise); before the first sunrise of the record the first morning value; on a day without
// sunrise and sunset (polar day or night) the mean of the day's two values, and a neighbouring
// day leans toward that mean at midnight.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "Sun.h"

namespace kvmet {

struct TwiceDaily {
  std::optional<double> morning, afternoon;  // m; nothing where the table has no value
};

// The value an hour needs that the table does not have.
struct NeededValue {
  size_t day = 0;
  bool morning = true;
};

struct HourlyMixing {
  std::optional<double> height;  // m; nothing when a value it needs is missing
  NeededValue needs;             // that value, when there is no height
};

// The mixing height at `hour` o'clock (1 to 24, local standard time) of day `day` of the record.
HourlyMixing mixingHeight(std::span<const TwiceDaily> values, std::span<const SunTimes> sun,
                          size_t day, int32_t hour);

}  // namespace kvmet
