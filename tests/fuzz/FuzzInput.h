#pragma once
// Fuzz support: takes typed values from the front of a fuzz input, and the work folder that the
// targets which need files share.
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace kvfuzz {

class Bytes {
 public:
  explicit Bytes(std::string_view s) : s_(s) {}
  bool empty() const { return s_.empty(); }
  unsigned peek() const { return s_.empty() ? 0u : static_cast<unsigned char>(s_[0]); }
  unsigned take() {
    if (s_.empty()) return 0;
    const unsigned c = static_cast<unsigned char>(s_[0]);
    s_.remove_prefix(1);
    return c;
  }
  uint32_t take32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(take()) << (8 * k);
    return v;
  }
  int32_t takeInt() { return static_cast<int32_t>(take32()); }
  float takeFloat() { return std::bit_cast<float>(take32()); }
  std::string takeText(size_t most) {
    const size_t n = std::min<size_t>(take() % (most + 1), s_.size());
    std::string t(s_.substr(0, n));
    s_.remove_prefix(n);
    return t;
  }
  std::string_view rest() {
    std::string_view r = s_;
    s_ = {};
    return r;
  }

 private:
  std::string_view s_;
};

// One folder per fuzz process, made on first use.
inline const std::filesystem::path& workDir() {
  static const std::filesystem::path dir = [] {
    auto d =
        std::filesystem::temp_directory_path() / ("kestravon-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

inline void writeBytes(const std::filesystem::path& p, std::string_view bytes) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace kvfuzz
