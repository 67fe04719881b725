#pragma once
// The restart record of a segmented run (unit 14, one record): what the next segment needs of
// the period-of-record average and the five-highest tables. The one codec of the record, used by
// the model, which writes and reads it, and by the companion programs.
#include <array>
#include <cstddef>
#include <cstdint>

#include "records/RecordFields.h"
#include "records/RecordFile.h"

namespace kv {

// The record holds every slot of the model's tables, used or not: 180 receptors, and the five
// ranks of five averaging times per receptor.
constexpr int kRestartReceptors = 180;
constexpr int kRestartRanks = 5;
constexpr int kRestartTimes = 5;
constexpr size_t kRestartEntries =
    static_cast<size_t>(kRestartRanks) * kRestartReceptors * kRestartTimes;

struct RestartRecord {
  int32_t IDAY = 0;                               // last day the segment completed
  std::array<float, kRestartReceptors> PORSUM{};  // period-of-record sums (g/m3)
  int32_t NHRS = 0;                               // hours processed so far
  float STDAY = 0;                                // first day of the period of record
  float STHR = 0;                                 // its first hour
  std::array<float, kRestartEntries> HI5V{};      // five highest averages (g/m3)
  int32_t NCALMR = 0;                             // calm hours so far
  std::array<int32_t, kRestartEntries> HI5D{};    // their days (valley: direction x 10)
  std::array<int32_t, kRestartEntries> HI5H{};    // their hours, + 100 with a calm hour

  // Where entry (rank n, receptor J, averaging time k), all from 1, lies in HI5V, HI5D and HI5H:
  // rank varies fastest, then receptor, then averaging time.
  static constexpr size_t at(int n, int J, int k) {
    return static_cast<size_t>((n - 1) + kRestartRanks * ((J - 1) + kRestartReceptors * (k - 1)));
  }

  template <class Self, class Field>
  static constexpr void visit(Self& r, Field&& f) {
    f(r.IDAY);
    f(r.PORSUM);
    f(r.NHRS);
    f(r.STDAY);
    f(r.STHR);
    f(r.HI5V);
    f(r.NCALMR);
    f(r.HI5D);
    f(r.HI5H);
  }
};

constexpr size_t kRestartBytes = field::recordBytes<RestartRecord>();

// The ranges of the record's fields, as a run leaves them. Days are Julian days of one year.
constexpr int32_t kRestartLastDay = 366;
// The hour of a high-five entry is that of the hour that ended its block, 1 to 24; a block that
// held a calm hour carries it plus kRestartCalmMark (averaging times 2 to 5 only).
constexpr int32_t kRestartCalmMark = 100;

inline void putRestartRecord(RecordBuffer& rec, const RestartRecord& r) {
  field::put(rec, r);
}
inline void getRestartRecord(RecordBuffer& rec, RestartRecord& r) {
  field::get(rec, r);
}

}  // namespace kv
