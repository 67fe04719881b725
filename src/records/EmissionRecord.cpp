#include "records/EmissionRecord.h"

namespace kv {

void putEmissionRecord(RecordBuffer& rec, int32_t IDATE, std::span<const float> rates) {
  rec.clear();
  rec.put(IDATE);
  rec.put(rates);
}

void getEmissionRecord(RecordBuffer& rec, int32_t& IDATE, std::span<float> rates) {
  IDATE = rec.getInt();
  // One rate at a time, so that a short record is reported at the first rate it lacks.
  for (float& q : rates) q = rec.getReal();
}

}  // namespace kv
