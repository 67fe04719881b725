#pragma once
// The records of one binary file, for a companion program, one by one through the record
// layer's framing. Every fault (a file that cannot be opened, a damaged frame, a record of the
// wrong length, a missing end mark) is a ToolError naming the file, the record and what was
// expected there, so that the program reports it once and never half a file as if it were all.
#include <string>
#include <string_view>

#include "common/Tool.h"
#include "records/RecordFile.h"

namespace kvtool {

class RecordReader {
 public:
  // `unit` only names the file in the record layer's own terms.
  RecordReader(const std::string& path, int unit);

  // The next record, or false at the end of the file.
  bool next(kv::RecordBuffer& rec, std::string_view expected);
  // The next record, which must be there.
  void need(kv::RecordBuffer& rec, std::string_view expected);
  // The record just read must hold `bytes` bytes.
  void checkSize(const kv::RecordBuffer& rec, size_t bytes, std::string_view expected) const;
  // Units 10, 12 and 13 end with the end-of-file mark; a file without it was cut short or left
  // by a run that stopped on an error (its NAME.incomplete): either way it is not the whole
  // result, and is refused as such unless `incomplete` takes the records it holds.
  void checkEndMark(bool incomplete = false) const;

  // Records read so far.
  long number() const { return file_.recordNumber(); }
  // A fault of the next record, or of the record just read.
  [[noreturn]] void fail(std::string_view expected, std::string_view found) const;
  [[noreturn]] void failHere(std::string_view expected, std::string_view found) const;

 private:
  std::string path_;
  kv::RecordFile file_{kv::OnFault::Throw};
  [[noreturn]] void faultAt(long record, std::string_view expected, std::string_view found) const;
};

}  // namespace kvtool
