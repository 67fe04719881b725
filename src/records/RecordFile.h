#pragma once
// Binary record files (units 10 to 15). Records are the concatenation of their fields,
// integers and reals as 32-bit little-endian values, characters as bytes. On disk: one byte
// 0x4B, then each record as blocks (length byte L, L data bytes, L again; a full block of 128
// bytes that the record continues after carries 0x81), and 0x82 after the last record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// A fault of a record file taken as a value: a file that cannot be opened, a damaged or short
// record, a write the disk refused. what() is the whole diagnostic ("unit 12 (hourly.bin), record
// 3: the file ends inside the record"); reason() is the part after the file and the record.
class RecordFileError : public std::runtime_error {
 public:
  RecordFileError(const std::string& where, const std::string& reason)
      : std::runtime_error(where + ": " + reason), reason_(reason) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// What a record file does on a fault. The model stops the run with the diagnostic on standard
// error (Stop); a companion program takes the fault as a RecordFileError and reports it once,
// under its own name (Throw).
enum class OnFault : uint8_t { Stop, Throw };

// The bytes a record of `recordBytes` bytes takes on disk: its blocks with their two length
// bytes each (a record of 0 bytes is one empty block).
constexpr size_t framedBytes(size_t recordBytes) {
  const size_t blocks = recordBytes == 0 ? 1 : (recordBytes + 127) / 128;
  return recordBytes + 2 * blocks;
}

// The longest record a unit's files hold, by the kind of file the unit reads; 0 for a unit of no
// kind of its own. Reading refuses a longer record as soon as its length passes this, before the
// rest of it is read, so that a file of another kind or a damaged one is never taken in whole.
constexpr size_t maxRecordBytes(int unit) {
  switch (unit) {
    case 10:
      return 1448;  // a period receptor record of 180 receptors (partial records: 1016)
    case 11:
      return 684;  // a meteorology day record (the header: 16)
    case 12:
    case 13:
      return 1444;  // a receptor record of 180 receptors (hourly records: 728)
    // The restart record is 54740 bytes, and an emission record may carry more rates than the
    // run has sources: both are limited by the run's record buffer, so that the reader can still
    // name the length of a record that is longer than its kind but within the buffer.
    case 14:
    case 15:
      return 65536;
    default:
      return 0;
  }
}

// One logical record being built for writing, or the bytes of one record read.
class RecordBuffer {
 public:
  explicit RecordBuffer(size_t capacity = 65536);
  void clear() {
    bytes_.clear();
    pos_ = 0;
  }
  void put(int32_t v);
  void put(float v);
  void put(std::span<const int32_t> v);
  void put(std::span<const float> v);
  void putText(std::string_view text);
  std::span<const std::byte> bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

  // Reading back, in field order from the start of the record. Taking more bytes than the record
  // holds stops the run with a diagnostic naming the file and the record (see RecordFile::read).
  int32_t getInt();
  float getReal();
  void get(std::span<int32_t> v);
  void get(std::span<float> v);
  void getText(char* dst, size_t n);
  size_t remaining() const { return bytes_.size() - pos_; }

 private:
  friend class RecordFile;
  std::vector<std::byte> bytes_;
  size_t pos_ = 0;
  // Where the record was read from, for diagnostics (none for a record being built).
  const class RecordFile* from_ = nullptr;
  long recordNo_ = 0;
  void need(size_t n);
};

class RecordFile {
 public:
  explicit RecordFile(OnFault onFault = OnFault::Stop) : onFault_(onFault) {}
  // How the next faults are taken: a reader that reads ahead of its turn takes them as a
  // RecordFileError, to stop with it in its place.
  void setOnFault(OnFault onFault) { onFault_ = onFault; }
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Every fault below is a stop with a diagnostic naming the unit, the file and the record, or a
  // RecordFileError with that text (OnFault).

  // Creates or truncates the file and writes the leading 0x4B. Faults when it cannot be created.
  void openWrite(const std::string& path, int unit);
  // Opens an existing file for reading; checks the leading byte.
  void openRead(const std::string& path, int unit);
  // Opens an existing file for reading whose later writes continue after the last record read
  // (what follows it is discarded at the first write): the skip of earlier segments' records.
  void openUpdate(const std::string& path, int unit);
  // The same on a stream opened elsewhere (the temporary file of an output, see OutputFile), which
  // the record file then owns; `name` is the file its diagnostics name.
  void openWrite(std::FILE* stream, const std::string& name, int unit);
  void openUpdate(std::FILE* stream, const std::string& name, int unit);
  bool isOpen() const { return f_ != nullptr; }
  // A record has been written since the file was opened.
  bool wroteRecords() const { return written_ > 0; }
  // The length of the file up to the end of its last whole record: without the end mark, and
  // without the part of a record that a failed write may have left.
  long long lengthOfRecords() const { return recordEnd_; }
  // Open, being written and not yet ended: what a stop must still end with its mark.
  bool writing() const { return f_ != nullptr && last_ == Last::Write && !ended_; }

  void write(const RecordBuffer& rec);
  // Reads the next record into rec (its read position at the start). Returns false when the
  // end-of-file mark is reached. A mismatched length byte or a file ending inside a record is a
  // fault naming the unit, the file and the record number.
  bool read(RecordBuffer& rec);
  // Reads and discards n records; the file ending first is a fault naming the file, the number of
  // records expected and the number found.
  void skip(long n);
  void rewind();
  // Writes the end-of-file mark 0x82 (once) and flushes.
  void end();
  // Flushes and closes, without an end mark. Every write, flush and close of a file being written
  // is checked: a failure stops the run with a diagnostic naming the file and the system's reason,
  // once (a file that failed before closes silently).
  void close();

  int unit() const { return unit_; }
  const std::string& path() const { return path_; }
  long recordNumber() const { return records_; }  // records read or written so far

 private:
  std::FILE* f_ = nullptr;
  int unit_ = 0;
  std::string path_;
  long records_ = 0;
  long written_ = 0;  // records written since the file was opened
  bool ended_ = false;
  bool failed_ = false;  // a write failed and the diagnostic is out
  bool readOnly_ = false;
  bool atEnd_ = false;  // the end-of-file mark has been read
  enum class Last : uint8_t { None, Read, Write };
  Last last_ = Last::None;   // the stream's last transfer (C streams need a seek between kinds)
  long long offset_ = 0;     // stream position
  long long recordEnd_ = 0;  // just after the last record read or written
  OnFault onFault_ = OnFault::Stop;
  size_t maxRecord_ = 0;  // maxRecordBytes of the unit
  friend class RecordBuffer;
  std::string where() const;
  void open(const std::string& path, int unit, const char* mode, bool checkLead);
  [[noreturn]] void fault(const std::string& where, const std::string& reason) const;
  void attach(std::FILE* stream, const std::string& name, int unit, bool checkLead);
  [[noreturn]] void damaged(std::string_view why) const;
  // Stops the run: writing (record `record`, or 0 for the file's framing bytes) failed for the
  // reason in errno.
  [[noreturn]] void writeFailed(long record = 0);
  void startWriting();
};

}  // namespace kv
