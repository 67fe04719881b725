#pragma once
// The preprocessed meteorology file (unit 11): a header record of four integers, then one record
// per day, in day order from Julian day 1. The one codec of both records, used by the model,
// which reads the file, and by the file maker, which writes and dumps it.
#include <array>
#include <cstddef>
#include <cstdint>

#include "records/RecordFields.h"
#include "records/RecordFile.h"

namespace kv {

struct MetFileHeader {
  int32_t ISFCF = 0;  // surface station number
  int32_t ISFYF = 0;  // surface data year (two digits)
  int32_t IMXF = 0;   // mixing-height station number
  int32_t IMXYF = 0;  // mixing-height data year (two digits)

  template <class Self, class Field>
  static constexpr void visit(Self& h, Field&& f) {
    f(h.ISFCF);
    f(h.ISFYF);
    f(h.IMXF);
    f(h.IMXYF);
  }
};

// One day record as it stands on the file. The flow vectors are the directions toward which the
// wind blows; the model turns the transport vector into the direction it blows from.
struct MetDayRecord {
  int32_t IYRM = 0;                // two-digit year
  int32_t IWORD2 = 0;              // not used by the model; the file maker stores the Julian day
  float DAYM = 0;                  // Julian day
  std::array<int32_t, 24> IKST{};  // stability class, hours 1 to 24
  std::array<float, 24> QU{};      // wind speed (m/s)
  std::array<float, 24> TEMP{};    // temperature (K)
  std::array<float, 24> AFV{};     // flow vector for the calm tests (deg)
  std::array<float, 24> FV{};      // flow vector for transport (deg)
  std::array<float, 48> HMIX{};    // two mixing heights per hour, (first, second) pairs (m)

  template <class Self, class Field>
  static constexpr void visit(Self& d, Field&& f) {
    f(d.IYRM);
    f(d.IWORD2);
    f(d.DAYM);
    f(d.IKST);
    f(d.QU);
    f(d.TEMP);
    f(d.AFV);
    f(d.FV);
    f(d.HMIX);
  }
};

constexpr size_t kMetHeaderBytes = field::recordBytes<MetFileHeader>();
constexpr size_t kMetDayBytes = field::recordBytes<MetDayRecord>();

// put* makes `rec` the record; get* takes the fields from the start of a record read (a shorter
// record is a fault of its file, a longer one keeps the rest unread).
inline void putMetHeader(RecordBuffer& rec, const MetFileHeader& h) {
  field::put(rec, h);
}
inline void getMetHeader(RecordBuffer& rec, MetFileHeader& h) {
  field::get(rec, h);
}
inline void putMetDay(RecordBuffer& rec, const MetDayRecord& d) {
  field::put(rec, d);
}
inline void getMetDay(RecordBuffer& rec, MetDayRecord& d) {
  field::get(rec, d);
}

}  // namespace kv
