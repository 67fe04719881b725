#pragma once
// SHA-256 (FIPS 180-4) through Nettle: of bytes in memory, and of a file read in blocks.
#include <string>
#include <string_view>

namespace kv {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// A file's size and digest; false with errno set when it cannot be read.
bool fileSha256(const std::string& path, long long& size, std::string& hex);

}  // namespace kv
