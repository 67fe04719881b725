#include "common/ResultFiles.h"

#include <charconv>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "common/RecordReader.h"
#include "records/FileKinds.h"
#include "run/Capacities.h"

namespace kvtool {

// The record layer's layouts and codecs of the files read here.
using kv::concentrationRecordBytes;
using kv::FileHeader;
using kv::FileKind;
using kv::FileLook;
using kv::getRestartRecord;
using kv::kFileHeaderBytes;
using kv::kindFitsUnit;
using kv::kMaxReceptors;
using kv::kMaxSources;
using kv::kRestartBytes;
using kv::lookAtFile;
using kv::partialRecordBytes;
using kv::periodReceptorBytes;
using kv::receptorRecordBytes;
using kv::RecordBuffer;
using kv::recordStep;
using kv::RecordStep;
using kv::RestartRecord;

namespace {

using kvtool::RecordReader;

FileHeader readHeader(RecordReader& in, RecordBuffer& rec) {
  static const std::string kWhat =
      "file header: NPER, NAVG and 3 titles, " + std::to_string(kFileHeaderBytes) + " bytes";
  in.need(rec, kWhat);
  in.checkSize(rec, kFileHeaderBytes, kWhat);
  FileHeader h;
  getFileHeader(rec, h);
  if (h.NAVG < 1) in.failHere(kWhat, "NAVG is " + std::to_string(h.NAVG));
  return h;
}

// The receptor count of a receptor record, at least 1 and at most the model's capacity, and the
// record's length for that count.
void checkReceptors(const RecordReader& in, const RecordBuffer& rec, int32_t NREC,
                    size_t (*bytes)(size_t), std::string_view what) {
  if (NREC < 1 || NREC > kMaxReceptors) {
    in.failHere(what,
                "NREC is " + std::to_string(NREC) + ", not 1 to " + std::to_string(kMaxReceptors));
  }
  in.checkSize(rec, bytes(static_cast<size_t>(NREC)), what);
}

}  // namespace

ConcentrationReader::ConcentrationReader(const std::string& path, ConcentrationKind kind,
                                         bool incomplete)
    : in_(std::make_unique<RecordReader>(path, kind == ConcentrationKind::Hourly ? 12 : 13)),
      incomplete_(incomplete) {
  RecordReader& in = *in_;
  head_.header = readHeader(in, rec_);

  static constexpr std::string_view kReceptors = "receptor record: NREC, XR, YR";
  in.need(rec_, kReceptors);
  if (rec_.size() < 4)
    in.failHere(kReceptors, "it holds " + std::to_string(rec_.size()) + " bytes");
  head_.XR.resize(kMaxReceptors);
  head_.YR.resize(kMaxReceptors);
  head_.NREC = getReceptorRecord(rec_, head_.XR, head_.YR);
  checkReceptors(in, rec_, head_.NREC, receptorRecordBytes, kReceptors);
  head_.XR.resize(static_cast<size_t>(head_.NREC));
  head_.YR.resize(static_cast<size_t>(head_.NREC));
  what_ = std::string(kind == ConcentrationKind::Hourly ? "hourly record: JDAY, IHR"
                                                        : "period record: JDAY, IPSTRT") +
          " and " + std::to_string(head_.NREC) + " concentrations";
}

bool ConcentrationReader::next(ConcentrationRecord& r) {
  if (!in_->next(rec_, what_)) {
    in_->checkEndMark(incomplete_);
    return false;
  }
  in_->checkSize(rec_, concentrationRecordBytes(static_cast<size_t>(head_.NREC)), what_);
  r.values.resize(static_cast<size_t>(head_.NREC));
  getConcentrationRecord(rec_, r.JDAY, r.hour, r.values);
  return true;
}

ConcentrationFile readConcentrationFile(const std::string& path, ConcentrationKind kind,
                                        bool incomplete) {
  ConcentrationReader in(path, kind, incomplete);
  ConcentrationFile f = in.head();
  for (ConcentrationRecord r; in.next(r);) f.records.push_back(r);
  return f;
}

void RecordKind::add(const ConcentrationRecord& r) {
  if (count_ < 2) {
    day_[count_] = r.JDAY;
    hour_[count_] = r.hour;
  }
  ++count_;
}

std::optional<ConcentrationKind> RecordKind::kind(int32_t NAVG) const {
  if (NAVG == 1) return ConcentrationKind::Hourly;
  if (count_ < 2) {
    if (count_ == 1) return ConcentrationKind::Period;
    return std::nullopt;
  }
  switch (recordStep(NAVG, day_[0], hour_[0], day_[1], hour_[1])) {
    case RecordStep::Hourly:
    case RecordStep::Either:
      return ConcentrationKind::Hourly;
    case RecordStep::Period:
      return ConcentrationKind::Period;
    default:
      return std::nullopt;
  }
}

std::optional<ConcentrationKind> detectKind(const ConcentrationFile& file) {
  RecordKind k;
  for (size_t i = 0; i < file.records.size() && i < 2; ++i) k.add(file.records[i]);
  return k.kind(file.header.NAVG);
}

namespace {

constexpr std::string_view kPeriod = "period receptor record: NREC, NPT, XR, YR";

}  // namespace

PartialReader::PartialReader(const std::string& path, bool incomplete)
    : in_(std::make_unique<RecordReader>(path, 10)), incomplete_(incomplete) {
  header_ = readHeader(*in_, rec_);
  in_->need(rec_, kPeriod);
  takePeriod();
}

void PartialReader::takePeriod() {
  RecordReader& in = *in_;
  PartialPeriod& p = period_;
  if (rec_.size() < 8) in.failHere(kPeriod, "it holds " + std::to_string(rec_.size()) + " bytes");
  p.XR.resize(kMaxReceptors);
  p.YR.resize(kMaxReceptors);
  p.NREC = getPeriodReceptors(rec_, p.NPT, p.XR, p.YR);
  if (p.NREC < 1 || p.NREC > kMaxReceptors) {
    in.failHere(kPeriod, "NREC is " + std::to_string(p.NREC) + ", not 1 to " +
                             std::to_string(kMaxReceptors));
  }
  if (p.NPT < 1 || p.NPT > kMaxSources) {
    in.failHere(kPeriod,
                "NPT is " + std::to_string(p.NPT) + ", not 1 to " + std::to_string(kMaxSources));
  }
  in.checkSize(rec_, periodReceptorBytes(static_cast<size_t>(p.NREC)), kPeriod);
  p.XR.resize(static_cast<size_t>(p.NREC));
  p.YR.resize(static_cast<size_t>(p.NREC));
}

// Both kinds of record may have the same length (NPT = 2 NREC - 2). A period receptor record
// repeats the period's NREC, NPT and every receptor position bit for bit; a partial record that
// began with those values and carried exactly those positions as its contributions would be a
// coincidence beyond any run.
bool PartialReader::isPeriodRecord() {
  const PartialPeriod& p = period_;
  const size_t bytes = periodReceptorBytes(static_cast<size_t>(p.NREC));
  if (rec_.size() != bytes) return false;
  if (rec_.size() != partialRecordBytes(static_cast<size_t>(p.NPT))) return true;
  putPeriodReceptors(periodBytes_, p.NPT, p.XR, p.YR);
  return std::memcmp(periodBytes_.bytes().data(), rec_.bytes().data(), bytes) == 0;
}

PartialReader::Item PartialReader::next(PartialRecord& r) {
  // The first period receptor record was read with the header.
  if (!started_) {
    started_ = true;
    return Item::Period;
  }
  const PartialPeriod& p = period_;
  const std::string what = "partial-concentration record: IYR, JDAY, IHR, J and " +
                           std::to_string(p.NPT) + " contributions, or a period receptor record";
  if (!in_->next(rec_, what)) {
    in_->checkEndMark(incomplete_);
    return Item::End;
  }
  if (isPeriodRecord()) {
    takePeriod();
    return Item::Period;
  }
  in_->checkSize(rec_, partialRecordBytes(static_cast<size_t>(p.NPT)), what);
  r.CPART.resize(static_cast<size_t>(p.NPT));
  getPartialRecord(rec_, r.IYR, r.JDAY, r.IHR, r.J, r.CPART);
  if (r.J < 1 || r.J > p.NREC) {
    in_->failHere(what, "receptor number J is " + std::to_string(r.J) + ", not 1 to " +
                            std::to_string(p.NREC));
  }
  return Item::Partial;
}

MetFileRecords readMetFileRecords(const std::string& path) {
  static const std::string kHeader =
      "header record: surface and mixing-height stations and years, " +
      std::to_string(kv::kMetHeaderBytes) + " bytes";
  static const std::string kDay = "day record of " + std::to_string(kv::kMetDayBytes) + " bytes";
  RecordReader in(path, 11);
  kv::RecordBuffer rec(kv::kMetDayBytes);
  MetFileRecords f;
  in.need(rec, kHeader);
  in.checkSize(rec, kv::kMetHeaderBytes, kHeader);
  kv::getMetHeader(rec, f.header);
  while (in.next(rec, kDay)) {
    in.checkSize(rec, kv::kMetDayBytes, kDay);
    kv::MetDayRecord d;
    kv::getMetDay(rec, d);
    f.days.push_back(d);
  }
  return f;
}

std::unique_ptr<RestartRecord> readRestartFile(const std::string& path) {
  RecordReader in(path, 14);
  RecordBuffer rec(kRestartBytes);
  static const std::string kWhat = "restart record of " + std::to_string(kRestartBytes) + " bytes";
  in.need(rec, kWhat);
  in.checkSize(rec, kRestartBytes, kWhat);
  auto r = std::make_unique<RestartRecord>();
  getRestartRecord(rec, *r);
  // The restart unit gets no end-of-file mark of its own, so the record may be the last bytes of
  // the file; anything after it is not a restart file.
  if (in.next(rec, "end of the file after the restart record")) {
    in.failHere("end of the file after the restart record", "a further record follows");
  }
  return r;
}

std::string otherKindHint(const std::string& path, int unit) {
  // The command that reads each kind.
  static constexpr std::pair<FileKind, const char*> kReaders[] = {
      {FileKind::Met, "kestravon-met --dump"},
      {FileKind::Emissions, "kestravon-emis --dump"},
      {FileKind::Partial, "kestravon-dump partial"},
      {FileKind::Hourly, "kestravon-dump hourly"},
      {FileKind::Period, "kestravon-dump period"},
      {FileKind::Concentrations, "kestravon-dump hourly or period"},
      {FileKind::Restart, "kestravon-dump restart"},
  };
  const FileLook l = lookAtFile(path);
  if (l.kind == FileKind::Text || l.kind == FileKind::NotRecords) {
    return "; the file looks like " + l.what;
  }
  if (kindFitsUnit(l.kind, unit)) return "";
  for (const auto& [kind, reader] : kReaders) {
    if (kind == l.kind) return "; the file looks like " + l.what + ", which " + reader + " reads";
  }
  return "";
}

}  // namespace kvtool
