/*
 * Packs fields into a RecordBuffer and moves whole buffers to and from disk as length-framed
 * blocks through a RecordFile. Writing appends fields with put, then write() frames the bytes;
 * reading has read() check and join the blocks, after which the get calls take fields from a
 * moving position. One set of counters carries the state: offset_ follows the stream, while
 * recordEnd_ marks the end of the last whole record, the place where any later write starts.
 * Faults pass through fault(), which throws or stops the run as onFault_ says. end() must come
 * before close() if the file is to carry its end mark.
 */
#include "records/RecordFile.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "records/Stop.h"

namespace kv {

namespace {

constexpr int kLead = 0x4B;
// Block lengths run from 0 to 128, so this value and the end mark, both above 128, cannot be
// mistaken for a length.
constexpr int kContinued = 0x81;
constexpr int kEndMark = 0x82;
constexpr size_t kBlockBytes = 128;
constexpr size_t kStreamBuffer = 1 << 20;

void storeLE(std::byte* p, uint32_t u) {
  p[0] = static_cast<std::byte>(u & 0xFFu);
  p[1] = static_cast<std::byte>((u >> 8) & 0xFFu);
  p[2] = static_cast<std::byte>((u >> 16) & 0xFFu);
  p[3] = static_cast<std::byte>((u >> 24) & 0xFFu);
}

uint32_t loadLE(const std::byte* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

RecordBuffer::RecordBuffer(size_t capacity) {
  bytes_.reserve(capacity);
}

void RecordBuffer::put(int32_t v) {
  size_t at = bytes_.size();
  bytes_.resize(at + 4);
  storeLE(bytes_.data() + at, static_cast<uint32_t>(v));
}

void RecordBuffer::put(float v) {
  // Carries the bit pattern, not a converted value, so a real reads back bit for bit, negative
  // zero included.
  put(std::bit_cast<int32_t>(v));
}

void RecordBuffer::put(std::span<const int32_t> v) {
  size_t at = bytes_.size();
  bytes_.resize(at + 4 * v.size());
  // On a little-endian host the array in memory already has the file's byte order and is copied
  // whole. The empty check matters because an empty span may hold a null pointer, which memcpy
  // must not receive.
  if constexpr (std::endian::native == std::endian::little) {
    if (!v.empty()) std::memcpy(bytes_.data() + at, v.data(), 4 * v.size());
  } else {
    for (size_t k = 0; k < v.size(); ++k) storeLE(bytes_.data() + at + 4 * k, uint32_t(v[k]));
  }
}

void RecordBuffer::put(std::span<const float> v) {
  size_t at = bytes_.size();
  bytes_.resize(at + 4 * v.size());
  if constexpr (std::endian::native == std::endian::little) {
    if (!v.empty()) std::memcpy(bytes_.data() + at, v.data(), 4 * v.size());
  } else {
    for (size_t k = 0; k < v.size(); ++k) {
      storeLE(bytes_.data() + at + 4 * k, std::bit_cast<uint32_t>(v[k]));
    }
  }
}

void RecordBuffer::putText(std::string_view text) {
  size_t at = bytes_.size();
  bytes_.resize(at + text.size());
  if (!text.empty()) std::memcpy(bytes_.data() + at, text.data(), text.size());
}

// Called before each transfer, so a short record faults with pos_ unmoved and nothing copied. With
// 8 bytes held and 4 taken, asking for 8 more reports that 12 are needed.
void RecordBuffer::need(size_t n) {
  if (pos_ + n <= bytes_.size()) return;
  const std::string why = "record holds " + std::to_string(bytes_.size()) + " bytes, " +
                          std::to_string(pos_ + n) + " needed";
  // A buffer never filled by read() has no file to name or to choose between throw and stop, so it
  // stops the run.
  if (from_ == nullptr) stopWithDiagnostic("record being built: " + why);
  from_->fault(from_->where() + ", record " + std::to_string(recordNo_), why);
}

int32_t RecordBuffer::getInt() {
  need(4);
  uint32_t u = loadLE(bytes_.data() + pos_);
  pos_ += 4;
  return static_cast<int32_t>(u);
}

float RecordBuffer::getReal() {
  return std::bit_cast<float>(getInt());
}

void RecordBuffer::get(std::span<int32_t> v) {
  need(4 * v.size());
  if constexpr (std::endian::native == std::endian::little) {
    if (!v.empty()) std::memcpy(v.data(), bytes_.data() + pos_, 4 * v.size());
  } else {
    for (size_t k = 0; k < v.size(); ++k) {
      v[k] = static_cast<int32_t>(loadLE(bytes_.data() + pos_ + 4 * k));
    }
  }
  pos_ += 4 * v.size();
}

void RecordBuffer::get(std::span<float> v) {
  need(4 * v.size());
  if constexpr (std::endian::native == std::endian::little) {
    if (!v.empty()) std::memcpy(v.data(), bytes_.data() + pos_, 4 * v.size());
  } else {
    for (size_t k = 0; k < v.size(); ++k) {
      v[k] = std::bit_cast<float>(loadLE(bytes_.data() + pos_ + 4 * k));
    }
  }
  pos_ += 4 * v.size();
}

// Copies exactly n characters and adds no terminator.
void RecordBuffer::getText(char* dst, size_t n) {
  need(n);
  if (n > 0) std::memcpy(dst, bytes_.data() + pos_, n);
  pos_ += n;
}

RecordFile::~RecordFile() {
  // Leaves the result of the close unchecked and writes no end mark; a caller who needs either
  // calls end() and close() first.
  if (f_ != nullptr) std::fclose(f_);
}

std::string RecordFile::where() const {
  return "unit " + std::to_string(unit_) + " (" + path_ + ")";
}

void RecordFile::fault(const std::string& where, const std::string& reason) const {
  if (onFault_ == OnFault::Throw) throw RecordFileError(where, reason);
  stopWithDiagnostic(where + ": " + reason);
}

void RecordFile::damaged(std::string_view why) const {
  // records_ counts whole records only, so the one in progress is the next number.
  fault(where() + ", record " + std::to_string(records_ + 1), std::string(why));
}

void RecordFile::writeFailed(long record) {
  // Saved first, because building the message may change errno. failed_ is set before the fault
  // leaves, so that a later end() or close() does not report it again.
  const int err = errno;
  failed_ = true;
  fault(where(), "cannot write" +
                     (record > 0 ? " record " + std::to_string(record) : std::string()) + ": " +
                     std::strerror(err));
}

void RecordFile::open(const std::string& path, int unit, const char* mode, bool checkLead) {
  close();
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) {
    int err = errno;
    fault("unit " + std::to_string(unit), "cannot open " + path + ": " + std::strerror(err));
  }
  attach(f, path, unit, checkLead);
}

void RecordFile::attach(std::FILE* stream, const std::string& name, int unit, bool checkLead) {
  close();
  unit_ = unit;
  path_ = name;
  records_ = 0;
  written_ = 0;
  ended_ = false;
  failed_ = false;
  atEnd_ = false;
  maxRecord_ = maxRecordBytes(unit);
  f_ = stream;
  // setvbuf has to come before the first transfer on the stream, here the lead byte below.
  std::setvbuf(f_, nullptr, _IOFBF, kStreamBuffer);
  if (checkLead) {
    int c = std::getc(f_);
    if (c != kLead) {
      fault(where(), "not a record file (damaged or of another kind): " +
                         (c == EOF ? std::string("it is empty")
                                   : "first byte " + std::to_string(c) + ", expected 75"));
    }
    last_ = Last::Read;
  } else {
    last_ = Last::Write;
    if (std::putc(kLead, f_) == EOF) writeFailed();
  }
  // Either branch has moved exactly one byte, so the first record starts at offset 1.
  offset_ = 1;
  recordEnd_ = 1;
}

void RecordFile::openWrite(const std::string& path, int unit) {
  open(path, unit, "w+b", false);
  readOnly_ = false;
}

void RecordFile::openRead(const std::string& path, int unit) {
  open(path, unit, "rb", true);
  readOnly_ = true;
}

void RecordFile::openUpdate(const std::string& path, int unit) {
  open(path, unit, "r+b", true);
  readOnly_ = false;
}

void RecordFile::openWrite(std::FILE* stream, const std::string& name, int unit) {
  readOnly_ = false;
  attach(stream, name, unit, false);
}

void RecordFile::openUpdate(std::FILE* stream, const std::string& name, int unit) {
  readOnly_ = false;
  attach(stream, name, unit, true);
}

// Writing continues right after the last record read or written; whatever followed it (later
// records of an earlier run, an old end mark) is discarded.
void RecordFile::startWriting() {
  if (last_ == Last::Write) return;
  if (std::fflush(f_) != 0) writeFailed();
  // recordEnd_ is used rather than offset_, which may have passed an end mark or part of a record.
  // Without the truncation, old bytes beyond the new records would stay in the file and be read as
  // records.
  if (std::fseek(f_, recordEnd_, SEEK_SET) != 0 ||
      ftruncate(fileno(f_), static_cast<off_t>(recordEnd_)) != 0) {
    int err = errno;
    fault(where(), std::string("cannot position for writing: ") + std::strerror(err));
  }
  offset_ = recordEnd_;
  last_ = Last::Write;
}

void RecordFile::write(const RecordBuffer& rec) {
  if (f_ == nullptr) throw std::logic_error("record file: write to a unit that is not open");
  if (readOnly_) throw std::logic_error(where() + ": write to a file opened for reading");
  startWriting();
  // Writing after end() overwrites the mark, so the file needs a new one.
  ended_ = false;
  const std::byte* p = rec.bytes_.data();
  size_t left = rec.bytes_.size();
  // Each block whole, or the run stops: a record cut short would damage every record after it.
  while (left > kBlockBytes) {
    if (std::putc(kContinued, f_) == EOF || std::fwrite(p, 1, kBlockBytes, f_) != kBlockBytes ||
        std::putc(kContinued, f_) == EOF) {
      writeFailed(records_ + 1);
    }
    p += kBlockBytes;
    left -= kBlockBytes;
  }
  // The last block holds 0 to 128 bytes and its plain length ends the record. A record of 300
  // bytes becomes two continued blocks of 128 and one of 44, 306 bytes on disk; one of exactly 128
  // is a single plain block, and an empty one is two zero bytes.
  int len = static_cast<int>(left);
  if (std::putc(len, f_) == EOF || (left > 0 && std::fwrite(p, 1, left, f_) != left) ||
      std::putc(len, f_) == EOF) {
    writeFailed(records_ + 1);
  }
  offset_ += static_cast<long long>(framedBytes(rec.bytes_.size()));
  recordEnd_ = offset_;
  ++records_;
  ++written_;
}

bool RecordFile::read(RecordBuffer& rec) {
  if (f_ == nullptr) throw std::logic_error("record file: read from a unit that is not open");
  rec.bytes_.clear();
  rec.pos_ = 0;
  // The buffer keeps a pointer to this file for its diagnostics, so the file must outlive any get
  // call on the record.
  rec.from_ = this;
  rec.recordNo_ = records_ + 1;
  if (atEnd_) return false;
  if (last_ == Last::Write) throw std::logic_error(where() + ": read after write");
  // After end() the stream last wrote, and C requires a reposition before it may read.
  if (last_ == Last::None) std::fseek(f_, offset_, SEEK_SET);
  last_ = Last::Read;
  bool first = true;
  for (;;) {
    int lead = std::getc(f_);
    if (lead == EOF) {
      // A file closed without its end mark (a run that stopped) ends at a record boundary.
      if (first) {
        atEnd_ = true;
        return false;
      }
      damaged("the file ends inside the record");
    }
    ++offset_;
    // The mark counts only where a record would start; after a continued block it falls through to
    // the length check and is reported as damage.
    if (lead == kEndMark && first) {
      atEnd_ = true;
      return false;
    }
    if (lead > kContinued) {
      damaged("length byte " + std::to_string(lead) +
              " is not a block length: the file is damaged");
    }
    size_t n = lead == kContinued ? kBlockBytes : static_cast<size_t>(lead);
    size_t at = rec.bytes_.size();
    // Tested before the buffer grows. For unit 11, limited to 684 bytes, five full blocks give 640
    // and a sixth of 45 would make 685, which is refused.
    if (maxRecord_ > 0 && at + n > maxRecord_) {
      damaged("the record is longer than " + std::to_string(maxRecord_) +
              " bytes, the longest a unit " + std::to_string(unit_) +
              " file holds: the file is of another kind, or damaged");
    }
    rec.bytes_.resize(at + n);
    if (n > 0 && std::fread(rec.bytes_.data() + at, 1, n, f_) != n) {
      damaged("the file ends inside the record");
    }
    offset_ += static_cast<long long>(n);
    int trail = std::getc(f_);
    if (trail == EOF) damaged("the file ends inside the record");
    ++offset_;
    if (trail != lead) {
      damaged("the length bytes of a block differ (" + std::to_string(lead) + " and " +
              std::to_string(trail) + "): the file is damaged");
    }
    first = false;
    if (lead != kContinued) break;
  }
  // Advanced only once the record is whole, so after a fault recordEnd_ still points behind the
  // last good record.
  ++records_;
  recordEnd_ = offset_;
  return true;
}

// Goes through read(), so each skipped record is fully checked and a following write continues
// right after the last one. A count of zero or less reads nothing.
void RecordFile::skip(long n) {
  RecordBuffer rec(256);
  for (long k = 0; k < n; ++k) {
    if (!read(rec)) {
      fault(where(), std::to_string(n) + " records were to be skipped, the file holds only " +
                         std::to_string(k));
    }
  }
}

void RecordFile::rewind() {
  if (f_ == nullptr) return;
  // A file being written ends where it was rewound, as a sequential file does.
  if (last_ == Last::Write && !ended_ && !readOnly_) end();
  std::fflush(f_);
  std::fseek(f_, 1, SEEK_SET);
  offset_ = 1;
  // A write straight after a rewind therefore cuts the file back to its lead byte.
  recordEnd_ = 1;
  records_ = 0;
  atEnd_ = false;
  last_ = Last::Read;
}

void RecordFile::end() {
  if (f_ == nullptr || readOnly_ || ended_ || failed_) return;
  // On a file opened for update and only read so far, this cuts off everything after the last
  // record read before the mark goes in.
  startWriting();
  // Tried once: the stop that follows a failure must not end it again and repeat the diagnostic.
  ended_ = true;
  if (std::putc(kEndMark, f_) == EOF || std::fflush(f_) != 0) writeFailed();
  // recordEnd_ stays in front of the mark, so lengthOfRecords() leaves the mark out and a later
  // write replaces it.
  offset_ = recordEnd_ + 1;
  last_ = Last::None;
}

void RecordFile::close() {
  if (f_ == nullptr) return;
  std::FILE* f = f_;
  // Cleared before anything can fail, so that a fault thrown below does not lead the destructor to
  // close the stream twice.
  f_ = nullptr;
  last_ = Last::None;
  // What is still in the stream's buffer reaches the file only now, so a file being written is
  // complete only when its flush and its close have both succeeded.
  const bool check = !readOnly_ && !failed_;
  bool ok = !check || (std::fflush(f) == 0 && std::ferror(f) == 0);
  int err = errno;
  // The stream is closed even when the flush failed; the first error is the one reported.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // writeFailed() takes its reason from errno, which fclose may have changed since the failure.
    errno = err;
    writeFailed();
  }
}

}  // namespace kv
