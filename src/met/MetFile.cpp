/*
 * Codes the meteorology file's header and day records field by field. Nothing in a record names
 * its fields, so each get must keep the order of its put.
 */
#include "met/MetFile.h"

namespace kv {

void putMetHeader(RecordBuffer& rec, const MetFileHeader& h) {
  rec.clear();
  rec.put(h.ISFCF);
  rec.put(h.ISFYF);
  rec.put(h.IMXF);
  rec.put(h.IMXYF);
}

void getMetHeader(RecordBuffer& rec, MetFileHeader& h) {
  h.ISFCF = rec.getInt();
  h.ISFYF = rec.getInt();
  h.IMXF = rec.getInt();
  h.IMXYF = rec.getInt();
}

void putMetDay(RecordBuffer& rec, const MetDayRecord& d) {
  rec.clear();
  rec.put(d.IYRM);
  rec.put(d.IWORD2);
  rec.put(d.DAYM);
  rec.put(std::span<const int32_t>(d.IKST));
  rec.put(std::span<const float>(d.QU));
  rec.put(std::span<const float>(d.TEMP));
  rec.put(std::span<const float>(d.AFV));
  rec.put(std::span<const float>(d.FV));
  rec.put(std::span<const float>(d.HMIX));
}

// DAYM must stay third, where skipMetDays reads it. TEMP starts at byte 205, after 12 + 96 + 96
// bytes, which checkDayRecord quotes.
void getMetDay(RecordBuffer& rec, MetDayRecord& d) {
  d.IYRM = rec.getInt();
  d.IWORD2 = rec.getInt();
  d.DAYM = rec.getReal();
  rec.get(std::span<int32_t>(d.IKST));
  rec.get(std::span<float>(d.QU));
  rec.get(std::span<float>(d.TEMP));
  rec.get(std::span<float>(d.AFV));
  rec.get(std::span<float>(d.FV));
  rec.get(std::span<float>(d.HMIX));
}

}  // namespace kv
