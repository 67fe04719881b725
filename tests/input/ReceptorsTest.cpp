#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DeckFixture.h"
#include "input/Receptors.h"

namespace kv::test {
namespace {

using Lines = std::vector<std::string>;

std::string name(const Receptor& r) {
  return std::string(r.RNAME.data(), r.RNAME.size());
}

const Lines kTitle{"", Line().at(21, "RECEPTOR INFORMATION")};

const Lines kTableHeading{
    "",
    " RECEPTOR    IDENTIFICATION  EAST     NORTH     RECEPTOR HT     RECEPTOR GROUND LEVEL",
    Line().at(30, "COORD").at(39, "COORD  ABV LOCAL GRD LVL        ELEVATION"),
    Line().at(31, "(USER UNITS)         (METERS)          (USER HT UNITS)"),
    "",
};

// A receptor row from its edited fields: I3, two blank flags, 8X, 2A4, F13.3, F10.3, F10.1, F20.1.
std::string row(const char* number, const char* rname, const char* x, const char* y, const char* z,
                const char* zg) {
  return Line().at(3, number).at(16, rname).then(x).then(y).then(z).then(zg);
}

Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(Receptors, ReceptorCardsMakeTheTable) {
  // XR without a decimal point takes three implied decimals (F10.3); ZG none (F10.0).
  const std::string card = Card()
                               .at(1, "GATE")
                               .at(9, "     12345")
                               .at(19, "      -2.5")
                               .at(29, "       1.5")
                               .at(39, "       300");
  Deck deck(card + "ENDR\n");
  ASSERT_FALSE(deck.stops(readReceptors));
  const ReceptorTable& rt = deck.run().receptors;
  ASSERT_EQ(rt.NREC, 1);
  EXPECT_EQ(rt.rec(1).XR, 12.345f);
  EXPECT_EQ(rt.rec(1).ZG, 300.0f);
  const Lines expected = concat({kTitle,
                                 kTableHeading,
                                 {row("  1", "GATE    ", "       12.345", "    -2.500",
                                      "       1.5", "               300.0")}});
  EXPECT_EQ(deck.lines(), expected);
}

TEST(Receptors, TwoRingsAroundACentre) {
  // Receptor 1 at (10 + sin 10, 20 + cos 10) = (10.174, 20.985); receptor 36 at azimuth 360,
  // (10, 21); receptor 37 on the second ring at (10 + 2 sin 10, 20 + 2 cos 10) = (10.347, 21.970).
  Deck deck("1 2 0 0 0 10 20\nENDR\n");
  deck.run().config.IOPT(8) = 1;
  ASSERT_FALSE(deck.stops(readReceptors));
  const ReceptorTable& rt = deck.run().receptors;
  ASSERT_EQ(rt.NREC, 72);
  EXPECT_NEAR(rt.rec(1).XR, 10.173648f, 1e-5);
  EXPECT_NEAR(rt.rec(1).YR, 20.984808f, 1e-5);
  EXPECT_NEAR(rt.rec(36).XR, 10.0f, 1e-5);
  EXPECT_NEAR(rt.rec(36).YR, 21.0f, 1e-5);
  EXPECT_NEAR(rt.rec(37).XR, 10.347296f, 1e-5);
  EXPECT_NEAR(rt.rec(37).YR, 21.969616f, 1e-5);
  // 1 and 2 are written " 1.00" and " 2.00" (F5.2), of which the names keep four characters.
  EXPECT_EQ(name(rt.rec(1)), " 10, 1.0");
  EXPECT_EQ(name(rt.rec(36)), "360, 1.0");
  EXPECT_EQ(name(rt.rec(37)), " 10, 2.0");
  EXPECT_EQ(name(rt.rec(72)), "360, 2.0");
  const Lines lines = deck.lines();
  const Lines expected = concat({
      kTitle,
      {"",
       " KESTRAVON  INTERNALLY GENERATES 36 RECEPTORS ON A  CIRCLE CORRESPONDING TO EACH NON-ZERO "
       "RADIAL DISTANCE FROM A ENTER POINT",
       Line()
           .at(10, "COORDINATES ARE (USER UNITS): (  10.000,  20.000)")
           .then("      1.000        2.000        0.000        0.000        0.000")},
      kTableHeading,
      {row("  1", " 10, 1.0", "       10.174", "    20.985", "       0.0", "                 0.0")},
  });
  ASSERT_EQ(lines.size(), expected.size() + 71);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(lines[expected.size() + 34], row(" 36", "360, 1.0", "       10.000", "    21.000",
                                             "       0.0", "                 0.0"));
  EXPECT_EQ(lines[expected.size() + 35], row(" 37", " 10, 2.0", "       10.347", "    21.970",
                                             "       0.0", "                 0.0"));
}

TEST(Receptors, RingsAreTheFirstNradDistances) {
  // Two non-zero distances make NRAD = 2, and the rings are the first two entries, 1 and 0: the
  // second ring lies on the centre point and the distance 3 is not used.
  Deck deck("1 0 3 0 0 10 20\nENDR\n");
  deck.run().config.IOPT(8) = 1;
  ASSERT_FALSE(deck.stops(readReceptors));
  const ReceptorTable& rt = deck.run().receptors;
  ASSERT_EQ(rt.NREC, 72);
  for (int k = 37; k <= 72; ++k) {
    EXPECT_EQ(rt.rec(k).XR, 10.0f);
    EXPECT_EQ(rt.rec(k).YR, 20.0f);
  }
  EXPECT_EQ(name(rt.rec(37)), " 10,0.00");
  EXPECT_EQ(name(rt.rec(72)), "360,0.00");
}

TEST(Receptors, GeneratedNamesAndAFullTable) {
  // Five rings give 180 receptors; the distance is written with F5.1, F5.2 or F5.3 by size and
  // cut to four characters.
  Deck deck("1.5 20 150 0.05 1000 0 0\nENDR\n");
  deck.run().config.IOPT(8) = 1;
  ASSERT_FALSE(deck.stops(readReceptors));
  const ReceptorTable& rt = deck.run().receptors;
  ASSERT_EQ(rt.NREC, 180);
  EXPECT_EQ(name(rt.rec(1)), " 10, 1.5");
  EXPECT_EQ(name(rt.rec(72)), "360,20.0");
  EXPECT_EQ(name(rt.rec(72 + 9)), " 90,150.");
  EXPECT_EQ(name(rt.rec(108 + 1)), " 10,0.05");
  EXPECT_EQ(name(rt.rec(144 + 1)), " 10,****");
}

TEST(Receptors, AFullTableLeavesRoomForTheEndCardOnly) {
  const std::string more =
      Card().at(1, "EXTRA").at(9, "       1.0").at(19, "       1.0").str() + "ENDR\n";
  for (const std::string& rest : {more, std::string()}) {
    SCOPED_TRACE(rest);
    Deck deck("1 2 3 4 5 0 0\n" + rest);
    deck.run().config.IOPT(8) = 1;
    ASSERT_TRUE(deck.stops(readReceptors));
    const Lines lines = deck.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "****USER EITHER TRIED TO INPUT MORE THAN 180 RECEPTORS OR ENDREC WAS NOT PLACED "
              "AFTER THE LAST RECEPTOR CARD****");
    // The first asterisk is the line's carriage control.
    EXPECT_EQ(lines.back(), "*******EXECUTION TERMINATED*******");
  }
}

std::string elevationCard(int IAZ, float ring1, float ring2) {
  char a[8], e1[16], e2[16];
  std::snprintf(a, sizeof a, "%2d", IAZ);
  std::snprintf(e1, sizeof e1, "%10.1f", static_cast<double>(ring1));
  std::snprintf(e2, sizeof e2, "%10.1f", static_cast<double>(ring2));
  return Card().at(1, a).at(3, "ignored").at(11, e1).at(21, e2);
}

TEST(Receptors, ElevationCardsGiveTheRingsTheirGround) {
  std::string deckText = "1 2 /\n";
  for (int i = 1; i <= 36; ++i) {
    deckText += elevationCard(i, static_cast<float>(100 + i), static_cast<float>(200 + i));
  }
  Deck deck(deckText + "ENDR\n");
  deck.run().config.IOPT(1) = 1;
  deck.run().config.IOPT(8) = 1;
  ASSERT_FALSE(deck.stops(readReceptors));
  const ReceptorTable& rt = deck.run().receptors;
  ASSERT_EQ(rt.NREC, 72);
  EXPECT_EQ(rt.rec(1).ZG, 101.0f);
  EXPECT_EQ(rt.rec(36).ZG, 136.0f);
  EXPECT_EQ(rt.rec(37).ZG, 201.0f);
  EXPECT_EQ(rt.rec(72).ZG, 236.0f);
  // 36 x 0.1745329 falls just short of 2 pi, so its sine is slightly negative (about -1E-6)
  // and the east coordinate about the centre (0, 0) prints as a negative zero.
  EXPECT_EQ(deck.lines().back(), row(" 72", "360, 2.0", "       -0.000", "     2.000", "       0.0",
                                     "               236.0"));
}

TEST(Receptors, ElevationCardForTheWrongAzimuthStops) {
  Deck deck("1 2 /\n" + elevationCard(2, 1, 1) + "ENDR\n");
  deck.run().config.IOPT(1) = 1;
  deck.run().config.IOPT(8) = 1;
  ASSERT_TRUE(deck.stops(readReceptors));
  const Lines lines = deck.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(),
            " WRONG RECEPTOR ELEVATION CARD READ.READ CARD FOR AZIMUTH   2 SHOULD HAVE BEEN   1.");
}

TEST(Receptors, RingsWithoutTerrainReadNoElevationCards) {
  // The card after the ring card is already a receptor card.
  const std::string card = Card().at(1, "HILL").at(9, "       5.0").at(39, "       250");
  Deck deck("1 /\n" + card + "ENDR\n");
  deck.run().config.IOPT(8) = 1;
  ASSERT_FALSE(deck.stops(readReceptors));
  const ReceptorTable& rt = deck.run().receptors;
  ASSERT_EQ(rt.NREC, 37);
  EXPECT_EQ(rt.rec(1).ZG, 0.0f);
  EXPECT_EQ(name(rt.rec(37)), "HILL    ");
  EXPECT_EQ(rt.rec(37).ZG, 250.0f);
}

TEST(Receptors, TheEndCardIsAlwaysRequired) {
  Deck deck("1 /\n");
  deck.run().config.IOPT(8) = 1;
  EXPECT_TRUE(deck.stops(readReceptors));
}

// A receptor beyond 1000000 km of the origin (the user units times FACT) stops at its card; a
// generated one at the ring card.
TEST(Receptors, PointsBeyondAMillionKilometresStop) {
  struct Case {
    std::string deck;
    bool rings;
    std::string line;
    std::string diagnostic;
  };
  const Case cases[] = {
      {Card().at(1, "FAR").at(9, "  -10000.5").str() + "ENDR\n", false,
       "EAST COORDINATE OF RECEPTOR   1 IS -10000.5 USER UNITS, -1000050 KM FROM THE ORIGIN - IT "
       "MUST BE WITHIN 1000000 KM.",
       "kestravon: unit 5, card 1: receptor 1 (FAR): the east coordinate XR, columns 9-18 "
       "(\"  -10000.5\"), is -10000.5 user units, -1000050 km with FACT 100; a point must lie "
       "within 1000000 km of the origin\n"},
      // A ring of 2 about (0, -9999) passes -10000 where 2 cos A < -1, beyond azimuth 120: the
      // receptor at 130 degrees (number 13) lies at -9999 + 2 cos 130 = -10000.29.
      {"2 0 0 0 0 0 -9999\nENDR\n", true,
       "NORTH COORDINATE OF RECEPTOR  13 IS -10000.29 USER UNITS, -1000029 KM FROM THE ORIGIN - "
       "IT MUST BE WITHIN 1000000 KM.",
       "kestravon: unit 5, card 1 (ring card): receptor 13 (130, 2.0): its north coordinate is "
       "-10000.29 user units, -1000029 km with FACT 100; a point must lie within 1000000 km of "
       "the origin\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Deck deck(c.deck);
    deck.run().config.FACT = 100.0f;
    deck.run().config.IOPT(8) = c.rings ? 1 : 0;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(deck.stops(readReceptors));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostic);
    const Lines lines = deck.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], c.line);
    EXPECT_EQ(lines.back(), "RUN TERMINATED----CHECK INPUT DATA");
  }
  // Exactly 1000000 km is within.
  Deck edge(Card().at(1, "EDGE").at(9, "  -10000.0").str() + "ENDR\n");
  edge.run().config.FACT = 100.0f;
  EXPECT_FALSE(edge.stops(readReceptors));
}

TEST(Receptors, TheDeckEndingBeforeTheEndCardSaysSo) {
  Deck deck(Card().at(1, "GATE").str());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(deck.stops(readReceptors));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestravon: unit 5: the deck ended after card 1, receptor 1, without the ENDR card "
            "that ends the receptors\n");
  EXPECT_EQ(deck.lines().back(),
            "THE CARD DECK ENDED AFTER   1 RECEPTORS WITHOUT THE ENDR CARD THAT ENDS THEM.");
}

// A point farther than 100 km from the centre of all the others is more likely misplaced (a
// coordinate in metres among kilometres) than meant: a warning, the run goes on.
TEST(Receptors, APointFarFromTheOthersWarns) {
  Deck deck(Card().at(1, "NEAR").at(9, "       1.0").str() +
            Card().at(1, "FAR").at(9, "     150.0").str() + "ENDR\n");
  kv::Run& run = deck.run();
  run.config.FACT = 1.0f;
  run.config.plausibility.onReport = true;
  run.sources.NPT = 1;
  std::string("STACK").copy(run.sources.src(1).SNAME.data(), 5);
  testing::internal::CaptureStderr();
  ASSERT_FALSE(deck.stops(readReceptors));
  // Receptor 2's others are the source at 0 and receptor 1 at 1 km: their centre is at 0.5 km.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestravon: warning: receptor 2 (FAR): distance from the centre of the other points "
            "149.5 km is above 100 km, implausible\n");
  EXPECT_EQ(deck.lines().back(),
            "WARNING: DISTANCE FROM THE CENTRE OF THE OTHER POINTS OF RECEPTOR   2 IS 149.5 KM, "
            "ABOVE 100 KM");
  EXPECT_EQ(run.config.plausibility.warnings, 1);
}

TEST(Receptors, NoReceptorStops) {
  Deck deck("ENDREC\n");
  ASSERT_TRUE(deck.stops(readReceptors));
  EXPECT_EQ(deck.lines(), concat({kTitle, {"NO RECEPTORS HAVE BEEN CHOSEN"}}));
}

}  // namespace
}  // namespace kv::test
