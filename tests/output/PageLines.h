#pragma once
// Test support for the report pages: a run whose report goes to a temporary file, records built
// column by column as a layout places them, and the bytes the print file makes of them.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "run/Run.h"

namespace outtest {

// A run with an empty card deck whose report is read back when the test is done printing.
class ReportRun {
 public:
  ReportRun()
      : in_(std::tmpfile()), out_(std::tmpfile()), run_(std::make_unique<kv::Run>(in_, out_)) {}
  ~ReportRun() {
    run_.reset();
    std::fclose(in_);
    std::fclose(out_);
  }
  ReportRun(const ReportRun&) = delete;
  ReportRun& operator=(const ReportRun&) = delete;

  kv::Run& run() { return *run_; }
  kv::Run* operator->() { return run_.get(); }

  // Ends the report and returns every byte written to it so far.
  std::string report() {
    run_->units.closeAll();
    run_->units.print.finish();
    std::rewind(out_);
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) bytes.append(buf, n);
    return bytes;
  }

 private:
  std::FILE* in_;
  std::FILE* out_;
  std::unique_ptr<kv::Run> run_;
};

// One record built by columns; column 1 is the carriage-control character.
class Rec {
 public:
  explicit Rec(char control = ' ') : s_(1, control) {}
  Rec& at(int column, const std::string& text) {
    const size_t p = static_cast<size_t>(column - 1);
    if (s_.size() < p + text.size()) s_.resize(p + text.size(), ' ');
    s_.replace(p, text.size(), text);
    return *this;
  }
  // Text placed right after the rightmost column written so far.
  Rec& add(const std::string& text) { return at(static_cast<int>(s_.size()) + 1, text); }
  operator std::string() const { return s_; }

 private:
  std::string s_;
};

// `text` right-justified in a field of w columns.
inline std::string rj(size_t w, const std::string& text) {
  return text.size() >= w ? text : std::string(w - text.size(), ' ') + text;
}
inline std::string rj(size_t w, int value) {
  return rj(w, std::to_string(value));
}
inline std::string blanks(size_t n) {
  return std::string(n, ' ');
}
inline std::string stars(size_t n) {
  return std::string(n, '*');
}

// The print file's bytes for a sequence of records: lines end in CR LF, "1" starts with a form
// feed, "0" leaves an empty line first, "+" prints over the line before (which ends with CR only);
// trailing blanks are dropped.
inline std::string printed(const std::vector<std::string>& records) {
  std::string b;
  for (size_t k = 0; k < records.size(); ++k) {
    const std::string& r = records[k];
    const char c = r.empty() ? ' ' : r[0];
    if (k > 0) b += c == '+' ? "\r" : "\r\n";
    if (c == '0') b += "\r\n";
    if (c == '1') b += "\f";
    std::string body = r.empty() ? std::string() : r.substr(1);
    body.erase(body.find_last_not_of(' ') == std::string::npos ? 0
                                                               : body.find_last_not_of(' ') + 1);
    b += body;
  }
  if (!records.empty()) b += "\r\n";
  return b;
}

// Appends the records of `more` to `all`.
inline void append(std::vector<std::string>& all, const std::vector<std::string>& more) {
  all.insert(all.end(), more.begin(), more.end());
}

// The three title cards of the test runs, and the records of L1 that print them.
inline void setTitles(kv::Run& run) {
  auto& T = run.config.TITLE;
  T.fill(' ');
  const std::string t[3] = {"FIRST TITLE CARD", "SECOND TITLE CARD", "THIRD TITLE"};
  for (size_t k = 0; k < 3; ++k) t[k].copy(T.data() + 80 * k, t[k].size());
  // Column 80 of the first card is written too: the title is three whole cards.
  T[79] = 'X';
}
inline std::vector<std::string> titleRecords() {
  return {Rec('1').at(2, "FIRST TITLE CARD").at(81, "X"), Rec().at(2, "SECOND TITLE CARD"),
          Rec().at(2, "THIRD TITLE")};
}

// NREC receptors named "RCPn" and "EAST"; receptor IR at east 1.5 x IR, north -0.25 x IR, 2 m
// above ground at elevation 100 + IR.
inline void setReceptors(kv::Run& run, int NREC) {
  run.receptors.NREC = NREC;
  for (int IR = 1; IR <= NREC; ++IR) {
    auto& r = run.receptors.rec(IR);
    const std::string name = rj(4, "R" + std::to_string(IR)) + "EAST";
    name.copy(r.RNAME.data(), 8);
    r.XR = 1.5f * static_cast<float>(IR);
    r.YR = -0.25f * static_cast<float>(IR);
    r.ZR = 2.0f;
    r.ZG = 100.0f + static_cast<float>(IR);
  }
}

// The texts "  1", "  2" ... of a list of numbers in I3 fields 7 columns apart (L10, L12).
inline std::string numberColumns(const std::vector<int>& numbers) {
  std::string s;
  for (int n : numbers) s += rj(3, n) + blanks(7);
  return s;
}

inline std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int k = first; k <= last; ++k) v.push_back(k);
  return v;
}

// Contributions that print as "IR.JJJ" micrograms: CONTR(IR, J) = (1000 IR + J) ng/m3.
inline float contribution(int IR, int J) {
  return static_cast<float>(1000 * IR + J) * 1.0E-9f;
}
inline std::string contributionText(int IR, int J) {
  std::string j = std::to_string(J);
  return std::to_string(IR) + "." + std::string(3 - j.size(), '0') + j;
}

// The records of one band of significant sources, worked out from the band statements: "RANK"
// (L9, when the band prints it), the ranks over it (L10), then either the totals heading (L11)
// overprinted by the source numbers (L10), or the source numbers with their label (L12); "RECEP #"
// (L13), and per receptor the band's contributions (L14), overprinted with the two totals (L15)
// when the band has them. Source number of rank J: 100 + J.
inline std::vector<std::string> bandRecords(int first, int last, bool totals, bool rankLine,
                                            int NREC, const std::vector<std::string>& totalTexts) {
  std::vector<std::string> r;
  if (rankLine) r.push_back(Rec('0').at(5, "RANK"));
  r.push_back(Rec('+').at(12, numberColumns(range(first, last))));
  std::vector<int> sources;
  for (int J = first; J <= last; ++J) sources.push_back(100 + J);
  if (totals) {
    append(r, {Rec('+').at(113, "TOTAL     TOTAL"), Rec().at(113, "SIGNIF    ALL POINT"),
               Rec().at(113, "POINT     SOURCES"), Rec().at(2, "SOURCE #")});
    r.push_back(Rec('+').at(12, numberColumns(sources)));
  } else {
    r.push_back(Rec().at(2, "SOURCE #").at(12, numberColumns(sources)));
  }
  r.push_back(Rec().at(2, "RECEP #"));
  for (int IR = 1; IR <= NREC; ++IR) {
    std::string line = rj(3, IR) + "  ";
    for (int J = first; J <= last; ++J) line += rj(10, contributionText(IR, J));
    r.push_back(Rec().at(2, line));
    if (totals) r.push_back(Rec('+').at(109, totalTexts[static_cast<size_t>(IR - 1)]));
  }
  return r;
}

// Significant sources 1 to NSIGP with source numbers 100 + rank and the contributions above in
// `C`; column 26 holds 9.876 micrograms.
template <class Table>
void setContributions(kv::Run& run, Table& C, int NSIGP) {
  run.sources.NSIGP = NSIGP;
  run.sources.NPT = 125;
  for (int J = 1; J <= NSIGP; ++J) run.sources.IMPS(J) = 100 + J;
  for (int IR = 1; IR <= run.receptors.NREC; ++IR) {
    for (int J = 1; J <= NSIGP; ++J) C(IR, J) = contribution(IR, J);
    C(IR, 26) = 9.876E-6f;
  }
}

// The summary heading (L18) as both the hourly and the period summary pages print it.
inline std::vector<std::string> summaryHeading() {
  return {Rec('0')
              .at(7, "RECEPTOR")
              .at(23, "EAST")
              .at(33, "NORTH")
              .at(43, "RECEPTOR HT")
              .at(61, "RECEPTOR")
              .at(78, "TOTAL FROM")
              .at(93, "TOTAL FROM")
              .at(106, "CONCENTRATION"),
          Rec()
              .at(7, "NO. NAME")
              .at(22, "COORD")
              .at(33, "COORD")
              .at(44, "ABV GRD (M)")
              .at(59, "GRD-LVL ELEV")
              .at(77, "SIGNIF POINT")
              .at(93, "ALL SOURCES")
              .at(111, "RANK"),
          Rec().at(58, "(USER HT UNITS)").at(80, "SOURCES"), Rec(), Rec()};
}

}  // namespace outtest
