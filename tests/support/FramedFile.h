#pragma once
// Test support: an independent reader of the binary record files, so that tests check the
// framing and the fields without the model's own reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvtest {

// A 32-bit little-endian integer, or real, at byte `at` of a record.
inline int32_t intAt(const std::string& b, size_t at) {
  uint32_t u = 0;
  for (int k = 3; k >= 0; --k) {
    u = (u << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(k)]);
  }
  return static_cast<int32_t>(u);
}

inline float realAt(const std::string& b, size_t at) {
  const int32_t i = intAt(b, at);
  float f;
  std::memcpy(&f, &i, sizeof f);
  return f;
}

// The records of a framed file: 0x4B, blocks of a length byte, the data and the length byte again
// (0x81 for a full block that the record continues after), 0x82 at the end.
inline std::vector<std::string> framedRecords(const std::string& f) {
  std::vector<std::string> out;
  if (f.size() < 2 || f[0] != '\x4B') {
    ADD_FAILURE() << "not a framed file";
    return out;
  }
  size_t at = 1;
  std::string rec;
  while (at < f.size() && f[at] != '\x82') {
    const auto L = static_cast<unsigned char>(f[at]);
    const size_t n = L == 0x81 ? 128 : L;
    if (n > 128 || at + 1 + n >= f.size() || static_cast<unsigned char>(f[at + 1 + n]) != L) {
      ADD_FAILURE() << "damaged block at byte " << at;
      return out;
    }
    rec += f.substr(at + 1, n);
    at += n + 2;
    if (L != 0x81) {
      out.push_back(rec);
      rec.clear();
    }
  }
  EXPECT_EQ(at + 1, f.size()) << "the end mark is the last byte";
  return out;
}

}  // namespace kvtest
