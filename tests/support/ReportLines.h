#pragma once
// Test support: run one operation (or the whole model) over a small deck in memory and read the
// report back as printed lines, and build expected lines column by column as the layouts place
// them.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/Run.h"

namespace kvtest {

struct Captured {
  std::string bytes;  // the report exactly as written
  int status = 0;     // 0, or the status of the stop
};

// Runs `op` on a Run whose card deck is `deck`; the report is finished and read back.
inline Captured runOnDeck(const std::string& deck, const std::function<void(kv::Run&)>& op,
                          const std::vector<std::string>& files = {}) {
  std::FILE* in = std::tmpfile();
  std::fwrite(deck.data(), 1, deck.size(), in);
  std::rewind(in);
  std::FILE* out = std::tmpfile();
  Captured c;
  {
    auto run = std::make_unique<kv::Run>(in, out);
    run->units.setArguments(files);
    try {
      op(*run);
    } catch (const kv::RunStop& s) {
      kv::printStop(s);  // as main does
      c.status = s.status;
    }
    run->units.closeAll();
    run->units.print.finish();
  }
  std::rewind(out);
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) c.bytes.append(buf, n);
  std::fclose(in);
  std::fclose(out);
  return c;
}

// A printed line built by columns: column 1 is the carriage-control column, so the text placed at
// column c starts at index c - 2 of the printed line.
class Cols {
 public:
  Cols& at(int column, const std::string& text) {
    const size_t p = static_cast<size_t>(column - 2);
    if (s_.size() < p + text.size()) s_.resize(p + text.size(), ' ');
    s_.replace(p, text.size(), text);
    return *this;
  }
  operator std::string() const { return s_; }
  std::string str() const { return s_; }

 private:
  std::string s_;
};

// The report's bytes split at CR LF into lines (form feeds and lone CRs stay in the lines).
inline std::vector<std::string> splitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t p = bytes.find("\r\n", start);
    if (p == std::string::npos) {
      if (start < bytes.size()) lines.push_back(bytes.substr(start));
      return lines;
    }
    lines.push_back(bytes.substr(start, p - start));
    start = p + 2;
  }
}

}  // namespace kvtest
