// The program itself on decks that stop in the input phase: the message, the stop line and exit
// status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/DeckFixture.h"
#include "support/ReportLines.h"
#include "support/RunProgram.h"

namespace kv::test {
namespace {

using Lines = std::vector<std::string>;

TEST(InputDeck, StopsEndTheProgramWithStatusOne) {
  struct Case {
    const char* deck;
    Lines tail;  // the last lines of standard output
  };
  const Case cases[] = {
      {"input-no-sources.deck",
       {"NPT =    0I.E., EQUAL OR LESS THAN ZERO", "RUN TERMINATED----CHECK INPUT DATA",
        "Stop - Program terminated."}},
      {"input-no-receptors.deck",
       {Line().at(21, "RECEPTOR INFORMATION"), "NO RECEPTORS HAVE BEEN CHOSEN",
        "Stop - Program terminated."}},
      {"input-wrong-elevation.deck",
       {"", " WRONG RECEPTOR ELEVATION CARD READ.READ CARD FOR AZIMUTH   2 SHOULD HAVE BEEN   1.",
        "Stop - Program terminated."}},
  };
  const auto dir = kvtest::scratchDir("input-stops");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deck);
    const auto r = kvtest::runProgram(
        "kestravon", {}, kvtest::readFile(std::string(KV_SOURCE_DIR) + "/tests/decks/" + c.deck),
        dir);
    EXPECT_EQ(r.status, 1);
    const Lines lines = kvtest::splitLines(r.out);
    ASSERT_GE(lines.size(), c.tail.size());
    EXPECT_EQ(Lines(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail);
  }
}

}  // namespace
}  // namespace kv::test
