#pragma once
// The hourly emission record (unit 15): the date of the hour, IYR x 100000 + JDAY x 100 + IHR,
// then the emission rate (g/s) of the selected pollutant of every point source in source order.
// The one codec of the record, used by the model, which reads it, and by the file maker.
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/RecordFile.h"

namespace kv {

constexpr size_t emissionRecordBytes(size_t NPT) {
  return 4 + 4 * NPT;
}

// Makes `rec` the record of one hour.
void putEmissionRecord(RecordBuffer& rec, int32_t IDATE, std::span<const float> rates);
// Takes the date and rates.size() rates from the start of a record read; a record too short for
// them is a fault of its file.
void getEmissionRecord(RecordBuffer& rec, int32_t& IDATE, std::span<float> rates);

}  // namespace kv
