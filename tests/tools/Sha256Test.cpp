// SHA-256 against the published test vectors of FIPS 180-4 and the lengths around a block's
// padding boundary (55, 56 and 64 bytes), checked with the system's sha256sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "common/Sha256.h"

namespace {

TEST(Sha256, PublishedVectors) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kvtool::sha256Hex(c.text), c.digest) << c.text.size() << " bytes";
    // Given in parts that straddle the blocks, and read from a file in blocks: the same digest.
    for (size_t part : {size_t{1}, size_t{7}, size_t{63}, size_t{65}, size_t{100000}}) {
      kvtool::Sha256 h;
      for (size_t at = 0; at < c.text.size(); at += part) h.add(c.text.substr(at, part));
      EXPECT_EQ(h.hex(), c.digest) << c.text.size() << " bytes in parts of " << part;
    }
    const auto file = std::filesystem::temp_directory_path() / "kestravon-sha256-test.bin";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.text.data(), 1, c.text.size(), f);
    std::fclose(f);
    uint64_t bytes = 0;
    EXPECT_EQ(kvtool::sha256HexOfFile(file.string(), bytes), std::optional<std::string>(c.digest));
    EXPECT_EQ(bytes, c.text.size());
    std::filesystem::remove(file);
  }
}

}  // namespace
