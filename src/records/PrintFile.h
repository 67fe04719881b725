#pragma once
// The print file: the paged report on standard output (unit 6). The first character of every
// record is carriage control: '1' starts a new page (form feed), '0' leaves one empty line first,
// '+' prints over the previous line (that line ends with CR only), anything else single spacing.
// Lines end in CR LF; trailing blanks are not written; output is buffered. Every write and flush
// is checked: the first failure stops the run with a diagnostic naming standard output and the
// system's reason, and nothing more is written after it.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "records/RecordLayout.h"

namespace kv {

class PrintFile : public RecordSink {
 public:
  explicit PrintFile(std::FILE* out = stdout);
  ~PrintFile() override;

  void write(const RecordLayout& layout, std::initializer_list<OutItem> items) {
    layout.write(*this, items);
  }
  void record(std::string_view text) override;  // one record with its carriage-control character
  // Ends the last line and flushes; called once at the stop, before the stop line.
  void finish();
  // Text written after the report (the stop line), without carriage control.
  void writeRaw(std::string_view text);
  // Sends what is buffered on to standard output (the last line's end waits for the next line).
  void flush();
  // A write has failed: the report is lost from there on.
  bool failed() const { return failed_; }
  // The last two lines printed that are not blank, without carriage control or the blanks around
  // them: where a stop whose message is on the report finds that message (`previousLine` holds
  // its first line when the last one only closes it, as "RUN TERMINATED" does).
  const std::string& lastLine() const { return last_; }
  const std::string& previousLine() const { return previous_; }

 private:
  std::FILE* out_;
  bool pending_ = false;  // a line has been written whose line end is not yet decided
  bool failed_ = false;
  std::string buf_;  // buffered bytes, flushed in large blocks
  std::string last_, previous_;
  void flushBuffer();
  [[noreturn]] void writeFailed();
};

}  // namespace kv
