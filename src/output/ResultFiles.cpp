#include "output/ResultFiles.h"

#include <charconv>
#include <cstdlib>
#include <span>

#include "records/RecordFile.h"

namespace kv {

namespace detail {

std::string trimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

std::string lastReportLine(std::FILE* report) {
  std::fflush(report);
  std::rewind(report);
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, report)) > 0) all.append(buf, n);
  std::string last;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find_first_of("\r\n\f", start);
    if (end == std::string::npos) end = all.size();
    std::string line = trimRight(std::string_view(all).substr(start, end - start));
    size_t lead = line.find_first_not_of(' ');
    if (lead != std::string::npos) last = line.substr(lead);
    start = end + 1;
  }
  return last;
}

}  // namespace detail

std::string shortestText(float v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string FileHeader::titleLine(int k) const {
  return detail::trimRight(std::string_view(TITLE.data() + 80 * (k - 1), 80));
}

namespace {

// The file's records one by one through the model's own framing. The record layer reports a
// damaged frame on standard error and stops; that stop becomes a ResultFileError naming the
// record and what was expected there.
class RecordReader {
 public:
  RecordReader(const std::string& path, int unit) : path_(path) {
    try {
      file_.openRead(path, unit);
    } catch (const RunStop&) {
      throw ResultFileError(path + ": cannot be read as a record file");
    }
  }

  // The next record, or false at the end of the file.
  bool next(RecordBuffer& rec, std::string_view expected) {
    try {
      return file_.read(rec);
    } catch (const RunStop&) {
      fail(expected, "damaged");
    }
  }

  // The next record, which must be there.
  void need(RecordBuffer& rec, std::string_view expected) {
    if (!next(rec, expected)) fail(expected, "the file ends here");
  }

  long number() const { return file_.recordNumber(); }

  [[noreturn]] void fail(std::string_view expected, std::string_view found) const {
    throw ResultFileError(path_ + ": record " + std::to_string(file_.recordNumber() + 1) + " (" +
                          std::string(expected) + " expected): " + std::string(found));
  }
  [[noreturn]] void failHere(std::string_view expected, std::string_view found) const {
    throw ResultFileError(path_ + ": record " + std::to_string(file_.recordNumber()) + " (" +
                          std::string(expected) + " expected): " + std::string(found));
  }

  void checkSize(const RecordBuffer& rec, size_t bytes, std::string_view expected) const {
    if (rec.size() != bytes) {
      failHere(expected, "it holds " + std::to_string(rec.size()) + " bytes instead of " +
                             std::to_string(bytes));
    }
  }

  // Units 10, 12 and 13 are ended with the end-of-file mark 0x82. A file without it was cut
  // short or left by a run that stopped on an error; either way it is not the whole result.
  void checkEndMark() const {
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    int last = EOF;
    if (f != nullptr) {
      if (std::fseek(f, -1, SEEK_END) == 0) last = std::getc(f);
      std::fclose(f);
    }
    if (last != 0x82) {
      throw ResultFileError(path_ + ": after record " + std::to_string(file_.recordNumber()) +
                            ": the end-of-file mark is missing (the file was cut short, or the "
                            "run that wrote it stopped before its end)");
    }
  }

 private:
  std::string path_;
  RecordFile file_;
};

FileHeader readHeader(RecordReader& in, RecordBuffer& rec) {
  static constexpr std::string_view kWhat = "file header: NPER, NAVG and 3 titles, 248 bytes";
  in.need(rec, kWhat);
  in.checkSize(rec, 248, kWhat);
  FileHeader h;
  h.NPER = rec.getInt();
  h.NAVG = rec.getInt();
  rec.getText(h.TITLE.data(), h.TITLE.size());
  if (h.NAVG < 1) in.failHere(kWhat, "NAVG is " + std::to_string(h.NAVG));
  return h;
}

std::vector<float> getReals(RecordBuffer& rec, int32_t n) {
  std::vector<float> v(static_cast<size_t>(n));
  rec.get(std::span<float>(v));
  return v;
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
  f.NREC = rec.getInt();
  if (f.NREC < 1 || f.NREC > kMaxReceptors) {
    in.failHere(kReceptors, "NREC is " + std::to_string(f.NREC) + ", not 1 to 180");
  }
  in.checkSize(rec, 4 + 8 * static_cast<size_t>(f.NREC), kReceptors);
  f.XR = getReals(rec, f.NREC);
  f.YR = getReals(rec, f.NREC);

  const std::string what = std::string(hourly ? "hourly record: JDAY, IHR"
                                              : "period record: "
                                                "JDAY, IPSTRT") +
                           " and " + std::to_string(f.NREC) + " concentrations";
  const size_t bytes = 8 + 4 * static_cast<size_t>(f.NREC);
  while (in.next(rec, what)) {
    in.checkSize(rec, bytes, what);
    ConcentrationRecord r;
    r.JDAY = rec.getInt();
    r.hour = rec.getInt();
    r.values = getReals(rec, f.NREC);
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
    p.NREC = rec.getInt();
    p.NPT = rec.getInt();
    if (p.NREC < 1 || p.NREC > kMaxReceptors) {
      in.failHere(kPeriod, "NREC is " + std::to_string(p.NREC) + ", not 1 to 180");
    }
    if (p.NPT < 1 || p.NPT > kMaxSources) {
      in.failHere(kPeriod, "NPT is " + std::to_string(p.NPT) + ", not 1 to 250");
    }
    in.checkSize(rec, 8 + 8 * static_cast<size_t>(p.NREC), kPeriod);
    p.XR = getReals(rec, p.NREC);
    p.YR = getReals(rec, p.NREC);
  };

  in.need(rec, kPeriod);
  f.periods.emplace_back();
  readPeriod(f.periods.back());

  // Both kinds of record may have the same length (NPT = 2 NREC - 2). A period receptor record
  // repeats the period's NREC, NPT and every receptor position bit for bit; a partial record
  // that began with those values and carried exactly those positions as its contributions would
  // be a coincidence beyond any run.
  auto isPeriodRecord = [&](const PartialPeriod& p) {
    const size_t bytes = 8 + 8 * static_cast<size_t>(p.NREC);
    if (rec.size() != bytes) return false;
    if (rec.size() != 16 + 4 * static_cast<size_t>(p.NPT)) return true;
    RecordBuffer copy;
    copy.put(p.NREC);
    copy.put(p.NPT);
    copy.put(std::span<const float>(p.XR));
    copy.put(std::span<const float>(p.YR));
    return std::memcmp(copy.bytes().data(), rec.bytes().data(), bytes) == 0;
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
    in.checkSize(rec, 16 + 4 * static_cast<size_t>(p.NPT), what);
    PartialRecord r;
    r.IYR = rec.getInt();
    r.JDAY = rec.getInt();
    r.IHR = rec.getInt();
    r.J = rec.getInt();
    if (r.J < 1 || r.J > p.NREC) {
      in.failHere(what, "receptor number J is " + std::to_string(r.J) + ", not 1 to " +
                            std::to_string(p.NREC));
    }
    r.CPART = getReals(rec, p.NPT);
    p.records.push_back(std::move(r));
  }
  in.checkEndMark();
  return f;
}

std::unique_ptr<RestartRecord> readRestartFile(const std::string& path) {
  RecordReader in(path, 14);
  RecordBuffer rec;
  static constexpr std::string_view kWhat = "restart record of 54740 bytes";
  in.need(rec, kWhat);
  in.checkSize(rec, kRestartBytes, kWhat);
  auto r = std::make_unique<RestartRecord>();
  r->IDAY = rec.getInt();
  rec.get(std::span<float>(r->PORSUM.data(), kMaxReceptors));
  r->NHRS = rec.getInt();
  r->STDAY = rec.getReal();
  r->STHR = rec.getReal();
  rec.get(std::span<float>(r->HI5V.data(), r->HI5V.size()));
  r->NCALMR = rec.getInt();
  rec.get(std::span<int32_t>(r->HI5D.data(), r->HI5D.size()));
  rec.get(std::span<int32_t>(r->HI5H.data(), r->HI5H.size()));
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
