// The examples' reports and files, byte for byte, against the reference outputs kept in
// tests/golden/examples: any change of a printed digit, a blank or a record shows here. The
// references were made by `make golden` after their lines had been checked (the examples'
// own tests, and the end-to-end tests against independent calculations); a change that is meant
// to alter results renews them with `make golden` and says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/PrivateDevice.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

TEST(GoldenOutput, ExamplesMatchTheirReferencesByteForByte) {
  const fs::path golden = fs::path(KV_SOURCE_DIR) / "tests/golden/examples";
  const fs::path out = kvtest::scratchDir("golden");
  const kvtest::PrivateDevice null(kvtest::Device::kNull);
  const std::string cmd =
      "make -s -C " + kvtest::shellQuote(std::string(KV_SOURCE_DIR) + "/examples") +
      " run BUILD=" + kvtest::shellQuote(KV_BUILD_DIR) +
      " OUT=" + kvtest::shellQuote(out.string()) + " > " + kvtest::shellQuote(null.path().string());
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  int compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(golden)) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), golden);
    SCOPED_TRACE(rel.string());
    ASSERT_TRUE(fs::exists(out / rel)) << "the run left no " << rel;
    const std::string want = kvtest::readFile(entry.path());
    const std::string got = kvtest::readFile(out / rel);
    if (want != got) {
      size_t at = 0;
      while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
      ADD_FAILURE() << rel << " differs from its reference at byte " << at << " (sizes "
                    << got.size() << " and " << want.size() << ")";
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
