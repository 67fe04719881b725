/*
 * Feeds one free-format card at a time to readModelParameters and compares what it leaves in
 * RunConfig and on the report with fixed expectations. A test first sets the options it needs on
 * the deck's config, because they decide which report is printed, which limits apply and which
 * card values are replaced. Then deck.stops runs the reader and tells whether it ended the run.
 * Only after that call do the config and deck.lines hold results to compare.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeckFixture.h"
#include "input/ModelParameters.h"

namespace kv::test {
namespace {

using Lines = std::vector<std::string>;

TEST(ModelParameters, ShortReportWithoutTerrainAdjustmentChecksNothing) {
  // A terrain factor of 1.5 and a negative ZMIN pass: without option 1 they are not used.
  Deck deck("10. 0.1 0.15 0.2 0.25 0.3 0.35 0.5 1.5 0 0 0 0 -5\n");
  ASSERT_FALSE(deck.stops(readModelParameters));
  const RunConfig& cfg = deck.run().config;
  // The card gives ZA, six PEXP, six CONTER and ZMIN in that order, so 0.35 is the seventh value,
  // 1.5 the ninth and -5 the fourteenth. A slip of one place would show in these four checks.
  EXPECT_FLOAT_EQ(cfg.ZA, 10.0f);
  EXPECT_FLOAT_EQ(cfg.PEXP(6), 0.35f);
  EXPECT_FLOAT_EQ(cfg.CONTER(2), 1.5f);
  EXPECT_FLOAT_EQ(cfg.ZMIN, -5.0f);
  const Lines expected{
      "",
      "  ANEMOMETER HEIGHT=      10.00",
      "  WIND PROFILE WITH HEIGHT EXPONENTS CORRESPONDING TO STABILITY ARE AS FOLLOWS:",
      "       FOR STABILITY A: 0.10",
      "           STABILITY B: 0.15",
      "           STABILITY C: 0.20",
      "           STABILITY D: 0.25",
      "           STABILITY E: 0.30",
      "           STABILITY F: 0.35",
  };
  EXPECT_EQ(deck.lines(), expected);
}

TEST(ModelParameters, TerrainReportListsEveryValue) {
  Deck deck("10 .07 .07 .1 .15 .35 .55  .5 .5 .5 .5 0 1  10\n");
  // Option 1 selects the one-line exponent format and adds the terrain line. It must be set before
  // the reader runs.
  deck.run().config.IOPT(1) = 1;
  ASSERT_FALSE(deck.stops(readModelParameters));
  const Lines expected{
      "",
      "ANEMOMETER HEIGHT IS:     10.00",
      "EXPONENTS FOR POWER- LAW WIND INCREASE WITH HEIGHT ARE:0.07,0.07,0.10,0.15,0.35,0.55",
      "TERRAIN ADJUSTMENTS ARE: 0.500,0.500,0.500,0.500,0.000,1.000 ZMIN IS  10.0",
      "",
      "",
  };
  EXPECT_EQ(deck.lines(), expected);
}

TEST(ModelParameters, ValleyModeSetsTheStableClassParameters) {
  Deck deck("10 .07 .07 .1 .15 .35 .55  .5 .5 .5 .5 .5 .5  50\n");
  deck.run().config.IOPT(1) = 1;
  deck.run().config.IOPT(27) = 1;
  ASSERT_FALSE(deck.stops(readModelParameters));
  const RunConfig& cfg = deck.run().config;
  // The card says 50 for ZMIN, .55 for PEXP(6) and .5 for CONTER(6), and option 27 replaces the
  // three with 10, 0 and 0. Class 5 keeps its card value. The report lines below show the replaced
  // values, so the replacement has to come before printing.
  EXPECT_EQ(cfg.ZMIN, 10.0f);
  EXPECT_EQ(cfg.PEXP(6), 0.0f);
  EXPECT_EQ(cfg.CONTER(6), 0.0f);
  EXPECT_FLOAT_EQ(cfg.CONTER(5), 0.5f);
  const Lines lines = deck.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2],
            "EXPONENTS FOR POWER- LAW WIND INCREASE WITH HEIGHT ARE:0.07,0.07,0.10,0.15,0.35,0.00");
  EXPECT_EQ(lines[3], "TERRAIN ADJUSTMENTS ARE: 0.500,0.500,0.500,0.500,0.500,0.000 ZMIN IS  10.0");
}

TEST(ModelParameters, FieldEditsRoundAndOverflow) {
  // 0.137 rounds to 0.14 in F4.2; ten million metres needs eleven columns in F10.2.
  Deck deck("1.E7 0.137 /\n");
  ASSERT_FALSE(deck.stops(readModelParameters));
  const Lines lines = deck.lines();
  // Guards the indexing below: a shorter report ends the test here instead of reading past the
  // vector.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "  ANEMOMETER HEIGHT= **********");
  EXPECT_EQ(lines[3], "       FOR STABILITY A: 0.14");
  // The slash ended the card: the values it did not supply stay 0.
  EXPECT_EQ(deck.run().config.PEXP(2), 0.0f);
  EXPECT_EQ(deck.run().config.ZMIN, 0.0f);
}

TEST(ModelParameters, TerrainAdjustmentStops) {
  struct Case {
    const char* card;
    std::string message;  // the last line printed
  };
  const Case cases[] = {
      // Only the ZMIN message, although CONTER(3) is out of range as well.
      {"10 .1 .1 .1 .1 .1 .1  .5 .5 2 .5 .5 .5  -1\n", "ZMIN IS NEGATIVE."},
      {"10 .1 .1 .1 .1 .1 .1  .5 .5 .5 .5 .5 1.001  0\n",
       "CONTER VALUE IS OUTSIDE OF RANGE: ZERO TO ONE. EXECUTION TERMINATED."},
      {"10 .1 .1 .1 .1 .1 .1  -.01 .5 .5 .5 .5 .5  0\n",
       "CONTER VALUE IS OUTSIDE OF RANGE: ZERO TO ONE. EXECUTION TERMINATED."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    Deck deck(c.card);
    // Without option 1 the range checks are skipped and a card with ZMIN -1 or a factor of 2 would
    // be accepted.
    deck.run().config.IOPT(1) = 1;
    ASSERT_TRUE(deck.stops(readModelParameters));
    const Lines lines = deck.lines();
    // The report comes first (six lines), then an empty line and the message.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], c.message);
  }
}

// The limits belong to the accepted range: a factor may be exactly 0 or 1, and ZMIN stops the run
// only below 0.
TEST(ModelParameters, TerrainBoundsAndZeroZminAreAccepted) {
  Deck deck("10 .1 .1 .1 .1 .1 .1  0 1 0 1 0 1  0\n");
  deck.run().config.IOPT(1) = 1;
  EXPECT_FALSE(deck.stops(readModelParameters));
}

TEST(ModelParameters, AnemometerAtOrBelowGroundStops) {
  struct Case {
    const char* card;
    int IOPT1;
    std::string message;
  };
  const Case cases[] = {
      {"0 .1 .1 .1 .1 .1 .1 /\n", 0,
       "ANEMOMETER HEIGHT IS      0.00 - IT MUST BE GREATER THAN ZERO. EXECUTION TERMINATED."},
      {"-2.5 .1 .1 .1 .1 .1 .1  .5 .5 .5 .5 .5 .5  10\n", 1,
       "ANEMOMETER HEIGHT IS     -2.50 - IT MUST BE GREATER THAN ZERO. EXECUTION TERMINATED."},
      // An empty statement leaves ZA at 0.
      {"/\n", 0,
       "ANEMOMETER HEIGHT IS      0.00 - IT MUST BE GREATER THAN ZERO. EXECUTION TERMINATED."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    Deck deck(c.card);
    deck.run().config.IOPT(1) = c.IOPT1;
    ASSERT_TRUE(deck.stops(readModelParameters));
    const Lines lines = deck.lines();
    ASSERT_GE(lines.size(), 2u);
    // Counted from the end, because the cases run with different options and the test does not fix
    // how many report lines precede the message.
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), c.message);
  }
}

}  // namespace
}  // namespace kv::test
