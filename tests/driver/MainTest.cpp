// The program as a user runs it: exit statuses, the stop line and the input diagnostics.
#include <gtest/gtest.h>

#include "support/RunProgram.h"

namespace {

const char* kTitles = "T1\nT2\nT3\n";

TEST(Main, UnreadableControlCardNamesUnitCardAndColumns) {
  const auto dir = kvtest::scratchDir("main-letter");
  const auto r = kvtest::runProgram("kestravon", {}, std::string(kTitles) +
                                                          "88 1 X 1 24 3 3 0 1.0 1.0 0.0\n",
                                    dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unit 5"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("card 4"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("88 1 X 1 24"), std::string::npos) << r.err;  // the card's text
  EXPECT_NE(r.err.find("columns 6-6"), std::string::npos) << r.err;
  ASSERT_GE(r.out.size(), 28u);
  EXPECT_EQ(r.out.substr(r.out.size() - 28), "Stop - Program terminated.\r\n");
}

TEST(Main, DeckEndingEarlyIsADiagnostic) {
  const auto dir = kvtest::scratchDir("main-short");
  const auto r = kvtest::runProgram("kestravon", {}, std::string(kTitles), dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unit 5"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.substr(r.out.size() - 28), "Stop - Program terminated.\r\n");
}

TEST(Main, ErrorMessageStopExitsWithStatusOne) {
  const auto dir = kvtest::scratchDir("main-nsigp");
  const auto r =
      kvtest::runProgram("kestravon", {}, std::string(kTitles) + "88 1 1 1 24 3 26 0 1 1 0\n", dir);
  EXPECT_EQ(r.status, 1);
  // The banner page comes first.
  EXPECT_EQ(r.out.substr(0, 1 + 28 + 23), "\f" + std::string(28, ' ') + "KESTRAVON (DATED 92290)");
  EXPECT_NE(r.out.find("USER TRIED TO INPUT  26 SOURCES"), std::string::npos);
}

}  // namespace
