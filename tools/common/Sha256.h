#pragma once
// SHA-256 of a file's bytes (FIPS 180-4), as the summary page names its input files.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvtool {

// The digest of bytes given in parts, in order.
class Sha256 {
 public:
  void add(std::string_view bytes);
  uint64_t length() const { return length_; }
  // The digest of everything added, as 64 lower-case hexadecimal digits.
  std::string hex();

 private:
  std::array<uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> block_{};
  size_t fill_ = 0;
  uint64_t length_ = 0;
};

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// The digest of a file, read in blocks, and its length in `bytes`; nothing when it cannot be read.
std::optional<std::string> sha256HexOfFile(const std::string& path, uint64_t& bytes);

}  // namespace kvtool
