#include "common/ResultFiles.h"

#include <charconv>
#include <cstring>
#include <span>
#include <string_view>

#include "common/RecordReader.h"
#include "run/Capacities.h"

namespace kv {

std::string shortestText(float v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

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

ConcentrationFile readConcentrationFile(const std::string& path, ConcentrationKind kind) {
  const bool hourly = kind == ConcentrationKind::Hourly;
  RecordReader in(path, hourly ? 12 : 13);
  RecordBuffer rec;
  ConcentrationFile f;
  f.header = readHeader(in, rec);

  static constexpr std::string_view kReceptors = "receptor record: NREC, XR, YR";
  in.need(rec, kReceptors);
  if (rec.size() < 4) in.failHere(kReceptors, "it holds " + std::to_string(rec.size()) + " bytes");
  f.XR.resize(kMaxReceptors);
  f.YR.resize(kMaxReceptors);
  f.NREC = getReceptorRecord(rec, f.XR, f.YR);
  checkReceptors(in, rec, f.NREC, receptorRecordBytes, kReceptors);
  f.XR.resize(static_cast<size_t>(f.NREC));
  f.YR.resize(static_cast<size_t>(f.NREC));

  const std::string what = std::string(hourly ? "hourly record: JDAY, IHR"
                                              : "period record: "
                                                "JDAY, IPSTRT") +
                           " and " + std::to_string(f.NREC) + " concentrations";
  const size_t bytes = concentrationRecordBytes(static_cast<size_t>(f.NREC));
  while (in.next(rec, what)) {
    in.checkSize(rec, bytes, what);
    ConcentrationRecord r;
    r.values.resize(static_cast<size_t>(f.NREC));
    getConcentrationRecord(rec, r.JDAY, r.hour, r.values);
    f.records.push_back(std::move(r));
  }
  in.checkEndMark();
  return f;
}

std::optional<ConcentrationKind> detectKind(const ConcentrationFile& file) {
  const int32_t NAVG = file.header.NAVG;
  if (NAVG == 1) return ConcentrationKind::Hourly;
  if (file.records.size() < 2) {
    if (file.records.size() == 1) return ConcentrationKind::Period;
    return std::nullopt;
  }
  const auto& a = file.records[0];
  const auto& b = file.records[1];
  const long step = 24L * (b.JDAY - a.JDAY) + (b.hour - a.hour);
  if (step == 1) return ConcentrationKind::Hourly;
  // A period that began late in the day may wrap to an hour index past 24 and back; the hours
  // between starts are NAVG modulo a day.
  if (((step - NAVG) % 24 + 24) % 24 == 0) return ConcentrationKind::Period;
  return std::nullopt;
}

PartialFile readPartialFile(const std::string& path) {
  RecordReader in(path, 10);
  RecordBuffer rec;
  PartialFile f;
  f.header = readHeader(in, rec);

  static constexpr std::string_view kPeriod = "period receptor record: NREC, NPT, XR, YR";
  auto readPeriod = [&](PartialPeriod& p) {
    if (rec.size() < 8) in.failHere(kPeriod, "it holds " + std::to_string(rec.size()) + " bytes");
    p.XR.resize(kMaxReceptors);
    p.YR.resize(kMaxReceptors);
    p.NREC = getPeriodReceptors(rec, p.NPT, p.XR, p.YR);
    if (p.NREC < 1 || p.NREC > kMaxReceptors) {
      in.failHere(kPeriod, "NREC is " + std::to_string(p.NREC) + ", not 1 to " +
                               std::to_string(kMaxReceptors));
    }
    if (p.NPT < 1 || p.NPT > kMaxSources) {
      in.failHere(kPeriod,
                  "NPT is " + std::to_string(p.NPT) + ", not 1 to " + std::to_string(kMaxSources));
    }
    in.checkSize(rec, periodReceptorBytes(static_cast<size_t>(p.NREC)), kPeriod);
    p.XR.resize(static_cast<size_t>(p.NREC));
    p.YR.resize(static_cast<size_t>(p.NREC));
  };

  in.need(rec, kPeriod);
  f.periods.emplace_back();
  readPeriod(f.periods.back());

  // Both kinds of record may have the same length (NPT = 2 NREC - 2). A period receptor record
  // repeats the period's NREC, NPT and every receptor position bit for bit; a partial record
  // that began with those values and carried exactly those positions as its contributions would
  // be a coincidence beyond any run.
  RecordBuffer period;
  auto isPeriodRecord = [&](const PartialPeriod& p) {
    const size_t bytes = periodReceptorBytes(static_cast<size_t>(p.NREC));
    if (rec.size() != bytes) return false;
    if (rec.size() != partialRecordBytes(static_cast<size_t>(p.NPT))) return true;
    putPeriodReceptors(period, p.NPT, p.XR, p.YR);
    return std::memcmp(period.bytes().data(), rec.bytes().data(), bytes) == 0;
  };

  for (;;) {
    PartialPeriod& p = f.periods.back();
    const std::string what = "partial-concentration record: IYR, JDAY, IHR, J and " +
                             std::to_string(p.NPT) + " contributions, or a period receptor record";
    if (!in.next(rec, what)) break;
    if (isPeriodRecord(p)) {
      f.periods.emplace_back();
      readPeriod(f.periods.back());
      continue;
    }
    in.checkSize(rec, partialRecordBytes(static_cast<size_t>(p.NPT)), what);
    PartialRecord r;
    r.CPART.resize(static_cast<size_t>(p.NPT));
    getPartialRecord(rec, r.IYR, r.JDAY, r.IHR, r.J, r.CPART);
    if (r.J < 1 || r.J > p.NREC) {
      in.failHere(what, "receptor number J is " + std::to_string(r.J) + ", not 1 to " +
                            std::to_string(p.NREC));
    }
    p.records.push_back(std::move(r));
  }
  in.checkEndMark();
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

void checkDeckMatches(const DeckPositions& deck, const std::string& deckPath,
                      const ConcentrationFile& file, const std::string& filePath) {
  if (deck.receptors.size() != static_cast<size_t>(file.NREC)) {
    throw ResultFileError("the deck " + deckPath + " has " + std::to_string(deck.receptors.size()) +
                          " receptors, the file " + filePath + " " + std::to_string(file.NREC));
  }
  // The file holds the very values the deck's cards gave, so they agree to the bit.
  for (size_t j = 0; j < deck.receptors.size(); ++j) {
    if (deck.receptors[j].x != file.XR[j] || deck.receptors[j].y != file.YR[j]) {
      throw ResultFileError("receptor " + std::to_string(j + 1) + " of the deck " + deckPath +
                            " is not at the position the file " + filePath + " gives");
    }
  }
}

}  // namespace kv
