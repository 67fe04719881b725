#pragma once
// Test fixtures of the meteorology tests: small unit 11 and unit 15 files written with the
// record layer, unique file names, and the option and clock settings the input phase would
// leave behind.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "met/MetFile.h"
#include "records/RecordFile.h"
#include "run/Run.h"

namespace kvtest {

// A file name of its own for each fixture, in the system's temporary folder.
inline std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("kv-met-" + std::to_string(::getpid()) + "-" + name))
      .string();
}

// A day of steady weather: class 4, 5 m/s, 280 K, flow vector 90 (wind from 270), 800 m.
inline kv::MetDayRecord steadyDay(int32_t year, int32_t jday) {
  kv::MetDayRecord d;
  d.IYRM = year;
  d.IWORD2 = jday;
  d.DAYM = static_cast<float>(jday);
  for (size_t i = 0; i < 24; ++i) {
    d.IKST[i] = 4;
    d.QU[i] = 5.0f;
    d.TEMP[i] = 280.0f;
    d.AFV[i] = 90.0f;
    d.FV[i] = 90.0f;
    d.HMIX[2 * i] = 800.0f;
    d.HMIX[2 * i + 1] = 1200.0f;
  }
  return d;
}

inline void writeMetFile(const std::string& path, const kv::MetFileHeader& h,
                         const std::vector<kv::MetDayRecord>& days) {
  kv::RecordFile f;
  f.openWrite(path, 11);
  kv::RecordBuffer rec(1024);
  kv::putMetHeader(rec, h);
  f.write(rec);
  for (const auto& d : days) {
    kv::putMetDay(rec, d);
    f.write(rec);
  }
  f.end();
  f.close();
}

struct EmisRec {
  int32_t date;
  std::vector<float> rates;
};

inline void writeEmisFile(const std::string& path, const std::vector<EmisRec>& recs) {
  kv::RecordFile f;
  f.openWrite(path, 15);
  kv::RecordBuffer rec(4096);
  for (const auto& r : recs) {
    rec.clear();
    rec.put(r.date);
    rec.put(std::span<const float>(r.rates));
    f.write(rec);
  }
  f.end();
  f.close();
}

// CONTER of the six classes, distinct so that a test sees which one the hour took.
inline void setTerrainFactors(kv::Run& run) {
  for (int k = 1; k <= 6; ++k) run.config.CONTER(k) = 0.1f * static_cast<float>(k);
}

}  // namespace kvtest
