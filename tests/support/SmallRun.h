#pragma once
// Test support: the files of a small run on the meteorology file path, made with the records'
// codecs: one stack, a few receptors, days of steady weather, and the deck that goes with them.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "met/MetFile.h"
#include "records/RecordFile.h"

namespace kvtest {

inline void writeRecords(const std::filesystem::path& p, int unit,
                         const std::vector<kv::RecordBuffer>& recs) {
  kv::RecordFile f;
  f.openWrite(p.string(), unit);
  for (const auto& r : recs) f.write(r);
  f.end();
  f.close();
}

// A day of steady weather: class 4, 5 m/s, 280 K, wind from 270 (flow vector 90), 800 m.
inline kv::MetDayRecord steadyDay(int32_t jday) {
  kv::MetDayRecord d;
  d.IYRM = 88;
  d.IWORD2 = jday;
  d.DAYM = static_cast<float>(jday);
  for (size_t i = 0; i < 24; ++i) {
    d.IKST[i] = 4;
    d.QU[i] = 5.0f;
    d.TEMP[i] = 280.0f;
    d.AFV[i] = 90.0f;
    d.FV[i] = 90.0f;
    d.HMIX[2 * i] = 800.0f;
    d.HMIX[2 * i + 1] = 800.0f;
  }
  return d;
}

// The meteorology file of stations 14732 and 14735, year 88, days 1 to `days`, each changed by
// `change` before it is written.
inline void writeSteadyMet(const std::filesystem::path& p, int32_t days,
                           const std::function<void(kv::MetDayRecord&)>& change = {}) {
  std::vector<kv::RecordBuffer> recs(static_cast<size_t>(days) + 1, kv::RecordBuffer(1024));
  kv::putMetHeader(recs[0], kv::MetFileHeader{14732, 88, 14735, 88});
  for (int32_t day = 1; day <= days; ++day) {
    kv::MetDayRecord d = steadyDay(day);
    if (change) change(d);
    kv::putMetDay(recs[static_cast<size_t>(day)], d);
  }
  writeRecords(p, 11, recs);
}

// The deck of such a run: one stack at the origin, receptor 1 at (1.2, -0.8) and the others along
// a line, the identifiers card of the file above.
struct SmallDeck {
  std::string control = "88 1 1 1 24 3 1 0 1.0 1.0 0.0";
  // IOPT(1..27): the emission-height table, hourly contributions and summaries, the period
  // contributions and summaries left out.
  std::array<int, 27> IOPT = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1,
                              0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::string segment;  // the segmented-run card, when option 20 is on
  int receptors = 1;

  int& option(int i) { return IOPT[static_cast<size_t>(i - 1)]; }
  int option(int i) const { return IOPT[static_cast<size_t>(i - 1)]; }

  static std::string receptorCard(int J) {
    if (J == 1) return "SCHOOL       1.200    -0.800       0.0       0.0\n";
    char card[64];
    std::snprintf(card, sizeof card, "R%03d    %10.3f%10.3f%10.1f%10.1f\n", J, 0.5 * J, -0.25 * J,
                  0.0, 0.0);
    return card;
  }

  std::string text() const {
    std::string t = "A SMALL RUN\nONE STACK\nSTEADY WEATHER\n" + control + "\n";
    for (size_t i = 0; i < IOPT.size(); ++i)
      t += std::to_string(IOPT[i]) + (i + 1 < 27 ? " " : "\n");
    t += "10.0 0.10 0.15 0.20 0.25 0.30 0.30 0.5 0.5 0.5 0.5 0.5 0.5 10.0\n"
         "POWER UNIT 1    0.00    0.00  150.00   20.00  120.00  420.00    5.00   20.00   0\n"
         "ENDP\n"
         "14732 88 14735 88\n";
    for (int J = 1; J <= receptors; ++J) t += receptorCard(J);
    t += "ENDR\n";
    if (!segment.empty()) t += segment + "\n";
    return t;
  }
};

}  // namespace kvtest
