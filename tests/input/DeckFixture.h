#pragma once
// A run whose card deck is a short text and whose report is a temporary file, for tests of the
// operations that read cards and print lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/Stop.h"
#include "run/Run.h"

namespace kv::test {

class Deck {
 public:
  // `cards` holds the card images, one per line ('\n' ends each).
  explicit Deck(std::string_view cards) : in_(std::tmpfile()), out_(std::tmpfile()) {
    std::fwrite(cards.data(), 1, cards.size(), in_);
    std::rewind(in_);
    run_ = std::make_unique<Run>(in_, out_);
  }
  ~Deck() {
    run_.reset();
    std::fclose(in_);
    std::fclose(out_);
  }
  Deck(const Deck&) = delete;
  Deck& operator=(const Deck&) = delete;

  Run& run() { return *run_; }

  // Calls the operation; true when it stopped the run with the error status.
  template <class Op>
  bool stops(Op op) {
    try {
      op(*run_);
    } catch (const RunStop& stop) {
      kv::printStop(stop);  // as main does
      EXPECT_EQ(stop.status, 1);
      return true;
    }
    return false;
  }

  // The report's bytes so far (the last line ended).
  std::string report() {
    run_->units.print.finish();
    std::fflush(out_);
    std::string bytes;
    std::rewind(out_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) bytes.append(buf, n);
    return bytes;
  }

  // The report as printed lines: split at CR LF; an empty line stands for a '0' control, and a
  // line that starts a page begins with "\f".
  std::vector<std::string> lines() {
    const std::string bytes = report();
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
      out.push_back(bytes.substr(start, end - start));
    }
    if (start < bytes.size()) out.push_back(bytes.substr(start));
    return out;
  }

 private:
  std::FILE* in_;
  std::FILE* out_;
  std::unique_ptr<Run> run_;
};

// Builds an expected printed line by record columns: column 1 is the carriage-control column,
// which is not printed, so text placed at column c starts at offset c - 2 of the printed line.
class Line {
 public:
  Line& at(int column, std::string_view text) {
    const size_t pos = static_cast<size_t>(column - 2);
    if (s_.size() < pos + text.size()) s_.resize(pos + text.size(), ' ');
    s_.replace(pos, text.size(), text);
    return *this;
  }
  Line& then(std::string_view text) {
    s_ += text;
    return *this;
  }
  std::string str() const { return s_.substr(0, s_.find_last_not_of(' ') + 1); }
  operator std::string() const { return str(); }

 private:
  std::string s_;
};

// A card of fixed columns: text placed at 1-based columns, blank elsewhere.
class Card {
 public:
  Card& at(int column, std::string_view text) {
    const size_t pos = static_cast<size_t>(column - 1);
    if (s_.size() < pos + text.size()) s_.resize(pos + text.size(), ' ');
    s_.replace(pos, text.size(), text);
    return *this;
  }
  std::string str() const { return s_ + "\n"; }
  operator std::string() const { return str(); }

 private:
  std::string s_;
};

// The index of the first line equal to `line`, or -1.
inline int find(const std::vector<std::string>& lines, std::string_view line) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace kv::test
