#pragma once
// Small binary files of the kinds a run leaves (units 10, 12, 13, 14), written through the
// model's own record framing, for the tests of the companion programs.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "records/RecordFile.h"
#include "support/RunProgram.h"

namespace kvtest {

struct HourValues {
  int32_t JDAY, hour;
  std::vector<float> values;
};

inline void putHeader(kv::RecordBuffer& rec, int32_t NPER, int32_t NAVG,
                      const std::vector<std::string>& titles) {
  rec.clear();
  rec.put(NPER);
  rec.put(NAVG);
  for (size_t k = 0; k < 3; ++k) {
    std::string card = k < titles.size() ? titles[k] : std::string();
    card.resize(80, ' ');
    rec.putText(card);
  }
}

// Unit 12 or 13: header, receptor record, one record per hour or period.
inline void writeConcentrationFile(const std::filesystem::path& path, int32_t NPER, int32_t NAVG,
                                   const std::vector<std::string>& titles,
                                   const std::vector<float>& XR, const std::vector<float>& YR,
                                   const std::vector<HourValues>& records, bool endMark = true) {
  kv::RecordFile f;
  f.openWrite(path.string(), 12);
  kv::RecordBuffer rec;
  putHeader(rec, NPER, NAVG, titles);
  f.write(rec);
  rec.clear();
  rec.put(static_cast<int32_t>(XR.size()));
  rec.put(std::span<const float>(XR));
  rec.put(std::span<const float>(YR));
  f.write(rec);
  for (const auto& r : records) {
    rec.clear();
    rec.put(r.JDAY);
    rec.put(r.hour);
    rec.put(std::span<const float>(r.values));
    f.write(rec);
  }
  if (endMark) {
    f.end();
  } else {
    f.close();
  }
}

struct PartialValues {
  int32_t IYR, JDAY, IHR, J;
  std::vector<float> CPART;
};

struct PartialPeriodValues {
  int32_t NPT;
  std::vector<float> XR, YR;
  std::vector<PartialValues> records;
};

inline void writePartialFile(const std::filesystem::path& path, int32_t NPER, int32_t NAVG,
                             const std::vector<PartialPeriodValues>& periods) {
  kv::RecordFile f;
  f.openWrite(path.string(), 10);
  kv::RecordBuffer rec;
  putHeader(rec, NPER, NAVG, {"PARTIAL CONCENTRATIONS"});
  f.write(rec);
  for (const auto& p : periods) {
    rec.clear();
    rec.put(static_cast<int32_t>(p.XR.size()));
    rec.put(p.NPT);
    rec.put(std::span<const float>(p.XR));
    rec.put(std::span<const float>(p.YR));
    f.write(rec);
    for (const auto& r : p.records) {
      rec.clear();
      rec.put(r.IYR);
      rec.put(r.JDAY);
      rec.put(r.IHR);
      rec.put(r.J);
      rec.put(std::span<const float>(r.CPART));
      f.write(rec);
    }
  }
  f.end();
}

// A deck as far as the receptors, meteorology on cards (option 5), heights in feet (HCONV
// 0.3048), two sources and the given receptor cards; the run's later cards are not needed to
// place the receptors.
inline std::string deckWithReceptors(const std::string& receptorCards) {
  return "TEST RUN OF THE DUMP\n"
         "SECOND TITLE\n"
         "\n"
         "88 1 1 1 24 3 3 0 1.0 0.3048 0.0\n"
         "0 0 0 0 1 0 0 0 0 0 0 0 1 0 0 1 0 0 0 0 0 0 0 0 0 0 0\n"
         "10.0 0.10 0.15 0.20 0.25 0.30 0.30 0.5 0.5 0.5 0.5 0.5 0.5 10.0\n"
         "STACK NORTH     0.00    2.00  150.00   20.00  120.00  420.00    5.00   20.00   0\n"
         "STACK WEST     -1.00    0.00   90.00   12.00   80.00  400.00    3.50   15.00   0\n"
         "ENDP\n" +
         receptorCards + "ENDR\n";
}

// The receptors of the hourly fixtures: (1.5, 0.5), (-2.25, 3), (0, -1), ground elevations 100,
// 0 and 250 feet.
inline const char* kReceptorCards =
    "NEAR         1.500     0.500       0.0     100.0\n"
    "FAR WEST    -2.250     3.000       0.0       0.0\n"
    "HILL         0.000    -1.000       0.0     250.0\n";

// The bytes of a file, to damage them.
inline std::string fileBytes(const std::filesystem::path& p) {
  return readFile(p);
}

}  // namespace kvtest
