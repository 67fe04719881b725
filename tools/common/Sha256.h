#pragma once
// SHA-256 of a file's bytes (FIPS 180-4), as the summary page names its input files.
#include <cstdint>
#include <string>
#include <string_view>

namespace kvtool {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace kvtool
