#pragma once
// The records of the concentration files, the one codec of each, used by the model, which writes
// them, and by the companion programs, which read them back:
//   unit 10  file header; per averaging period a period receptor record, then per hour one
//            partial-concentration record per evaluated receptor
//   unit 12  file header; receptor record; one hourly record per hour
//   unit 13  file header; receptor record; one averaging-period record per period
// put* makes `rec` the record. get* takes the fields from the start of a record read; a record
// shorter than they need is a fault of its file, and checking a record's whole length against
// its *Bytes is the reader's part.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "records/RecordFields.h"
#include "records/RecordFile.h"

namespace kv {

// The first record of units 10, 12 and 13.
struct FileHeader {
  int32_t NPER = 0;
  int32_t NAVG = 0;
  std::array<char, 240> TITLE{};  // the three title cards, 80 columns each

  // Title card k (1 to 3) without its trailing blanks.
  std::string titleLine(int k) const;

  template <class Self, class Field>
  static constexpr void visit(Self& h, Field&& f) {
    f(h.NPER);
    f(h.NAVG);
    f(h.TITLE);
  }
};

constexpr size_t kFileHeaderBytes = field::recordBytes<FileHeader>();

void putFileHeader(RecordBuffer& rec, const FileHeader& h);
void getFileHeader(RecordBuffer& rec, FileHeader& h);

// Receptor record (units 12 and 13): NREC, XR(1..NREC), YR(1..NREC), the receptors' positions in
// user length units.
constexpr size_t receptorRecordBytes(size_t NREC) {
  return 4 + 8 * NREC;
}
// NREC is XR.size() (= YR.size()).
void putReceptorRecord(RecordBuffer& rec, std::span<const float> XR, std::span<const float> YR);
// Returns NREC, for the caller to check. The positions are taken, into the first NREC elements
// of XR and YR, only when they fit there and the record holds exactly NREC of each.
int32_t getReceptorRecord(RecordBuffer& rec, std::span<float> XR, std::span<float> YR);

// Period receptor record (unit 10, at the start of every averaging period): NREC, NPT,
// XR(1..NREC), YR(1..NREC).
constexpr size_t periodReceptorBytes(size_t NREC) {
  return 8 + 8 * NREC;
}
void putPeriodReceptors(RecordBuffer& rec, int32_t NPT, std::span<const float> XR,
                        std::span<const float> YR);
// As getReceptorRecord, with NPT taken after NREC.
int32_t getPeriodReceptors(RecordBuffer& rec, int32_t& NPT, std::span<float> XR,
                           std::span<float> YR);

// Hourly record (unit 12: JDAY, IHR, TOTALL(1..NREC)) and averaging-period record (unit 13:
// JDAY, IPSTRT, PTOTAL(1..NREC)): a day, an hour and one concentration (g/m3) per receptor.
constexpr size_t concentrationRecordBytes(size_t NREC) {
  return 8 + 4 * NREC;
}
void putConcentrationRecord(RecordBuffer& rec, int32_t JDAY, int32_t hour,
                            std::span<const float> values);
// Takes values.size() concentrations.
void getConcentrationRecord(RecordBuffer& rec, int32_t& JDAY, int32_t& hour,
                            std::span<float> values);

// Partial-concentration record (unit 10): IYR, JDAY, IHR, the receptor number J, and the
// concentration (g/m3) from each source at the receptor, CPART(1..NPT).
constexpr size_t partialRecordBytes(size_t NPT) {
  return 16 + 4 * NPT;
}
void putPartialRecord(RecordBuffer& rec, int32_t IYR, int32_t JDAY, int32_t IHR, int32_t J,
                      std::span<const float> CPART);
// Takes CPART.size() concentrations.
void getPartialRecord(RecordBuffer& rec, int32_t& IYR, int32_t& JDAY, int32_t& IHR, int32_t& J,
                      std::span<float> CPART);

}  // namespace kv
