#include "records/PrintFile.h"

#include <cerrno>
#include <cstring>

#include "records/Stop.h"

namespace kv {

namespace {
// The report of a long run is megabytes; it leaves in blocks of this size.
constexpr size_t kBlock = 64 * 1024;
}  // namespace

PrintFile::PrintFile(std::FILE* out) : out_(out) {
  buf_.reserve(kBlock + 1024);
  // A record is at most a few hundred characters: kept without allocating once the run is going.
  last_.reserve(512);
  previous_.reserve(512);
}

PrintFile::~PrintFile() {
  try {
    flushBuffer();
  } catch (const RunStop& stop) {
    // A destructor has no one to stop: the diagnostic is said here.
    printStop(stop);
  }
}

void PrintFile::record(std::string_view text) {
  char control = text.empty() ? ' ' : text[0];
  // How the previous line ends depends on this one: overprinting returns the carriage only.
  if (pending_) buf_ += control == '+' ? "\r" : "\r\n";
  if (control == '0') buf_ += "\r\n";
  if (control == '1') buf_ += '\f';
  std::string_view body = text.empty() ? text : text.substr(1);
  size_t end = body.find_last_not_of(' ');
  buf_.append(body.data(), end == std::string_view::npos ? 0 : end + 1);
  if (end != std::string_view::npos) {
    const size_t start = body.find_first_not_of(" \f\r");
    if (start != std::string_view::npos && start <= end) {
      previous_.swap(last_);
      last_.assign(body.substr(start, end + 1 - start));
    }
  }
  pending_ = true;
  if (buf_.size() >= kBlock) flushBuffer();
}

void PrintFile::finish() {
  if (pending_) buf_ += "\r\n";
  pending_ = false;
  flush();
}

void PrintFile::writeRaw(std::string_view text) {
  buf_.append(text);
  flush();
}

void PrintFile::flush() {
  flushBuffer();
  if (out_ != nullptr && !failed_ && (std::fflush(out_) != 0 || std::ferror(out_) != 0)) {
    writeFailed();
  }
}

void PrintFile::writeFailed() {
  const int err = errno;
  failed_ = true;
  buf_.clear();
  // A write that a stop signal interrupted: the signal is the reason.
  stopIfSignalled();
  stopWithDiagnostic(std::string("unit 6 (standard output): cannot write the report: ") +
                     std::strerror(err));
}

void PrintFile::flushBuffer() {
  if (failed_) buf_.clear();
  if (buf_.empty()) return;
  if (out_ != nullptr && std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size()) {
    writeFailed();
  }
  buf_.clear();
}

}  // namespace kv
