#include "records/FileKinds.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "records/ConcentrationRecords.h"
#include "records/EmissionRecord.h"
#include "records/MetRecords.h"
#include "records/RecordFile.h"
#include "records/RestartRecord.h"

namespace kv {

namespace {

constexpr int kLead = 0x4B;
constexpr int32_t kMaxReceptorSlots = kRestartReceptors;
constexpr int32_t kMaxSourceSlots = 250;
constexpr size_t kRecordsLookedAt = 4;

// Text is what a table, a deck or a report is made of: printable characters and line ends (bytes
// from 0x80 up are taken as parts of UTF-8 characters).
bool looksLikeText(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::array<unsigned char, 512> buf{};
  const size_t n = std::fread(buf.data(), 1, buf.size(), f);
  std::fclose(f);
  for (size_t k = 0; k < n; ++k) {
    const unsigned char c = buf[k];
    const bool text = (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    if (!text) return false;
  }
  return n > 0;
}

int firstByte(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return EOF;
  const int c = std::getc(f);
  std::fclose(f);
  return c;
}

// The first records of a record file, as far as they can be read.
struct FirstRecords {
  std::vector<RecordBuffer> recs;
  bool damaged = false;  // the next record could not be read
};

FirstRecords readFirstRecords(const std::string& path) {
  FirstRecords out;
  try {
    // Unit 14's limit: the run's record buffer, longer than any record of the system.
    RecordFile file(OnFault::Throw);
    file.openRead(path, 14);
    for (size_t k = 0; k < kRecordsLookedAt; ++k) {
      RecordBuffer rec(1024);
      if (!file.read(rec)) break;
      out.recs.push_back(std::move(rec));
    }
  } catch (const RecordFileError&) {
    out.damaged = true;
  }
  return out;
}

int32_t intAt(const RecordBuffer& rec, size_t at) {
  const auto b = rec.bytes();
  if (at + 4 > b.size()) return 0;
  uint32_t u = 0;
  for (size_t k = 4; k-- > 0;) u = (u << 8) | static_cast<uint32_t>(b[at + k]);
  return static_cast<int32_t>(u);
}

// year x 100000 + Julian day x 100 + hour, as an emission record dates its hour.
bool isEmissionDate(int32_t date) {
  if (date < 0) return false;
  const int32_t year = date / 100000, day = date / 100 % 1000, hour = date % 100;
  return year <= 99 && day >= 1 && day <= kRestartLastDay && hour >= 1 && hour <= 24;
}

FileLook look(FileKind kind) {
  return {kind, ""};
}

// After the file header: a receptor record (NREC, XR, YR) or a period receptor record (NREC,
// NPT, XR, YR), told apart by their lengths for the NREC they begin with.
FileLook concentrationsAfterHeader(const FirstRecords& f) {
  const auto& r = f.recs;
  if (r.size() < 2) return look(f.damaged ? FileKind::Damaged : FileKind::Concentrations);
  const int32_t NREC = intAt(r[1], 0);
  if (NREC < 1 || NREC > kMaxReceptorSlots) return look(FileKind::OtherRecords);
  const auto n = static_cast<size_t>(NREC);
  if (r[1].size() == periodReceptorBytes(n)) {
    const int32_t NPT = intAt(r[1], 4);
    return look(NPT >= 1 && NPT <= kMaxSourceSlots ? FileKind::Partial : FileKind::OtherRecords);
  }
  if (r[1].size() != receptorRecordBytes(n)) return look(FileKind::OtherRecords);
  for (size_t k = 2; k < r.size(); ++k) {
    if (r[k].size() != concentrationRecordBytes(n)) return look(FileKind::OtherRecords);
  }
  const int32_t NAVG = intAt(r[0], 4);
  if (NAVG == 1 || r.size() < 3) return look(FileKind::Concentrations);
  // A single record is a period record: an hourly file holds at least NAVG of them.
  if (r.size() == 3) return look(FileKind::Period);
  switch (recordStep(NAVG, intAt(r[2], 0), intAt(r[2], 4), intAt(r[3], 0), intAt(r[3], 4))) {
    case RecordStep::Hourly:
      return look(FileKind::Hourly);
    case RecordStep::Period:
      return look(FileKind::Period);
    default:
      return look(FileKind::Concentrations);
  }
}

FileLook lookAtRecords(const FirstRecords& f) {
  const auto& r = f.recs;
  if (r.empty()) return look(f.damaged ? FileKind::Damaged : FileKind::OtherRecords);
  const size_t first = r[0].size();
  if (first == kRestartBytes) return look(FileKind::Restart);
  if (first == kFileHeaderBytes) return concentrationsAfterHeader(f);
  const bool emissionShape = first >= emissionRecordBytes(1) && first % 4 == 0 &&
                             isEmissionDate(intAt(r[0], 0)) &&
                             (r.size() < 2 || r[1].size() == first);
  if (first == kMetHeaderBytes && (r.size() < 2 ? !emissionShape : r[1].size() == kMetDayBytes)) {
    return look(FileKind::Met);
  }
  if (emissionShape) {
    FileLook l = look(FileKind::Emissions);
    l.what = " of " + std::to_string((first - emissionRecordBytes(0)) / 4) + " sources";
    return l;
  }
  FileLook l = look(FileKind::OtherRecords);
  l.what = " (its first record holds " + std::to_string(first) + " bytes)";
  return l;
}

const char* describe(FileKind k) {
  switch (k) {
    case FileKind::Missing:
      return "no such file";
    case FileKind::NotRegular:
      return "not a regular file";
    case FileKind::Empty:
      return "an empty file";
    case FileKind::Text:
      return "a text file (a table, a deck or a report), not a record file";
    case FileKind::NotRecords:
      return "neither a record file nor text";
    case FileKind::Damaged:
      return "a record file damaged in its first records";
    case FileKind::OtherRecords:
      return "a record file of no kind this system writes";
    case FileKind::Met:
      return "a meteorology file (unit 11)";
    case FileKind::Emissions:
      return "an hourly emission file (unit 15)";
    case FileKind::Partial:
      return "a partial-concentration file (unit 10)";
    case FileKind::Hourly:
      return "an hourly concentration file (unit 12)";
    case FileKind::Period:
      return "an averaging-period concentration file (unit 13)";
    case FileKind::Concentrations:
      return "an hourly or averaging-period concentration file (unit 12 or 13)";
    case FileKind::Restart:
      return "a restart record (unit 14)";
  }
  return "";
}

}  // namespace

FileLook lookAtFile(const std::string& path) {
  struct stat st {};
  FileLook l;
  if (::stat(path.c_str(), &st) != 0) {
    l = look(FileKind::Missing);
  } else if (!S_ISREG(st.st_mode)) {
    l = look(FileKind::NotRegular);
  } else {
    const int c = firstByte(path);
    if (c == EOF) {
      l = look(FileKind::Empty);
    } else if (c != kLead) {
      l = look(looksLikeText(path) ? FileKind::Text : FileKind::NotRecords);
    } else {
      l = lookAtRecords(readFirstRecords(path));
    }
  }
  l.what = describe(l.kind) + l.what;
  return l;
}

// The kind of file each unit reads or writes.
constexpr std::pair<int, FileKind> kUnitKinds[] = {
    {10, FileKind::Partial}, {11, FileKind::Met},     {12, FileKind::Hourly},
    {13, FileKind::Period},  {14, FileKind::Restart}, {15, FileKind::Emissions},
};

bool kindFitsUnit(FileKind k, int unit) {
  // Too few records to tell, or NAVG = 1: either of the concentration files.
  if (k == FileKind::Concentrations) return unit == 12 || unit == 13;
  for (const auto& [u, kind] : kUnitKinds) {
    if (u == unit) return k == kind;
  }
  return false;
}

bool isSystemKind(FileKind k) {
  if (k == FileKind::Concentrations) return true;
  for (const auto& [u, kind] : kUnitKinds) {
    if (kind == k) return true;
  }
  return false;
}

std::string kindOfUnit(int unit) {
  if (unit == 1) return "the card images of the period averages (unit 1)";
  for (const auto& [u, kind] : kUnitKinds) {
    if (u == unit) return describe(kind);
  }
  return "a file";
}

RecordStep recordStep(int32_t NAVG, int32_t JDAY1, int32_t hour1, int32_t JDAY2, int32_t hour2) {
  if (NAVG == 1) return RecordStep::Either;
  const long step = 24L * (static_cast<long>(JDAY2) - JDAY1) + (static_cast<long>(hour2) - hour1);
  if (step == 1) return RecordStep::Hourly;
  if (((step - NAVG) % 24 + 24) % 24 == 0) return RecordStep::Period;
  return RecordStep::Neither;
}

}  // namespace kv
