/*
 * Lays out each record of the concentration files field by field. Each get function takes the
 * fields in the order its put counterpart stores them, so a change to one needs the same change to
 * the other. The two receptor readers share getPositions, which runs once the leading counts have
 * been taken.
 */
#include "records/ConcentrationRecords.h"

#include <string_view>

namespace kv {

namespace {

// The positions after a receptor count: taken only when the record holds exactly NREC of each
// and they fit the spans, so that a count read from a damaged file never reads past either.
void getPositions(RecordBuffer& rec, int32_t NREC, std::span<float> XR, std::span<float> YR) {
  if (NREC < 0) return;
  const auto n = static_cast<size_t>(NREC);
  // What is left is measured after the counts: with NREC = 3, a 28-byte receptor record and a
  // 32-byte period record both leave 24 bytes. On a mismatch XR and YR stay as they were, though
  // the callers still return NREC.
  if (n > XR.size() || n > YR.size() || rec.remaining() != 8 * n) return;
  rec.get(XR.first(n));
  rec.get(YR.first(n));
}

}  // namespace

std::string FileHeader::titleLine(int k) const {
  // k must be 1 to 3, as nothing checks it here; k = 2 views characters 80 to 159.
  std::string_view card(TITLE.data() + 80 * (k - 1), 80);
  while (!card.empty() && (card.back() == ' ' || card.back() == '\0')) card.remove_suffix(1);
  return std::string(card);
}

void putFileHeader(RecordBuffer& rec, const FileHeader& h) {
  field::put(rec, h);
}

void getFileHeader(RecordBuffer& rec, FileHeader& h) {
  field::get(rec, h);
}

void putReceptorRecord(RecordBuffer& rec, std::span<const float> XR, std::span<const float> YR) {
  rec.clear();
  // The count comes from XR alone, so a YR of another length makes a record whose positions
  // getReceptorRecord does not take.
  rec.put(static_cast<int32_t>(XR.size()));
  rec.put(XR);
  rec.put(YR);
}

int32_t getReceptorRecord(RecordBuffer& rec, std::span<float> XR, std::span<float> YR) {
  const int32_t NREC = rec.getInt();
  getPositions(rec, NREC, XR, YR);
  return NREC;
}

void putPeriodReceptors(RecordBuffer& rec, int32_t NPT, std::span<const float> XR,
                        std::span<const float> YR) {
  rec.clear();
  rec.put(static_cast<int32_t>(XR.size()));
  rec.put(NPT);
  rec.put(XR);
  rec.put(YR);
}

int32_t getPeriodReceptors(RecordBuffer& rec, int32_t& NPT, std::span<float> XR,
                           std::span<float> YR) {
  const int32_t NREC = rec.getInt();
  // NPT has to be taken before getPositions, whose length test would otherwise count its four
  // bytes.
  NPT = rec.getInt();
  getPositions(rec, NREC, XR, YR);
  return NREC;
}

void putConcentrationRecord(RecordBuffer& rec, int32_t JDAY, int32_t hour,
                            std::span<const float> values) {
  rec.clear();
  rec.put(JDAY);
  rec.put(hour);
  rec.put(values);
}

void getConcentrationRecord(RecordBuffer& rec, int32_t& JDAY, int32_t& hour,
                            std::span<float> values) {
  JDAY = rec.getInt();
  hour = rec.getInt();
  rec.get(values);
}

void putPartialRecord(RecordBuffer& rec, int32_t IYR, int32_t JDAY, int32_t IHR, int32_t J,
                      std::span<const float> CPART) {
  rec.clear();
  rec.put(IYR);
  rec.put(JDAY);
  rec.put(IHR);
  rec.put(J);
  rec.put(CPART);
}

void getPartialRecord(RecordBuffer& rec, int32_t& IYR, int32_t& JDAY, int32_t& IHR, int32_t& J,
                      std::span<float> CPART) {
  IYR = rec.getInt();
  JDAY = rec.getInt();
  IHR = rec.getInt();
  J = rec.getInt();
  // The record holds no count of its own, so the caller sizes CPART beforehand.
  rec.get(CPART);
}

}  // namespace kv
