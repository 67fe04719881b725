/*
 * Runs readPointSources on decks of 80-column source cards and checks the stored sources, the
 * derived plume values, the printed table and the messages of a stopped run. Src holds one source,
 * field8 and sourceCard punch it into fixed columns, and a card reading ENDP closes the list. The
 * pollutant, the options and the unit factors must be in the config before deck.stops starts the
 * reader, which uses them for each card. The heading fills the first seven report lines, so the
 * row of source n stands at index 6 + n and an error message follows the rows already printed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "DeckFixture.h"
#include "input/PointSources.h"

namespace kv::test {
namespace {

using Lines = std::vector<std::string>;

// Tests fill this by position, so the member order is part of its use: it follows the card from
// left to right. Lengths are in metres, TEXIT in kelvin, rates in g/s, and XS, YS and SELEV in
// user units.
struct Src {
  std::string name;  // up to 12 characters
  float XS = 0, YS = 0, QSO2 = 0, QPART = 0, HSTACK = 0, TEXIT = 0, DSTACK = 0, VEXIT = 0;
  float SELEV = 0;
};

// A value punched with its decimal point in an eight-column field, with as many decimals as fit.
std::string field8(float v) {
  char buf[64];
  // The width in the format is only a minimum, so a value that is too long comes out longer than
  // eight characters and is tried again with one decimal less. 600 gives " 600.000", while 20000
  // gives nine characters with three decimals and becomes "20000.00".
  for (int d = 3; d >= 1; --d) {
    std::snprintf(buf, sizeof buf, "%8.*f", d, static_cast<double>(v));
    if (std::string(buf).size() <= 8) return buf;
  }
  // The # flag keeps the decimal point when no decimals are left: 2.0e6 becomes "2000000.".
  // Without the point the reader would apply its two implied decimals and take the value as 20000.
  // Values need to stay below 1E7 to fit the field.
  std::snprintf(buf, sizeof buf, "%#8.0f", static_cast<double>(v));
  return buf;
}

std::string sourceCard(const Src& s) {
  char selev[16];
  // SELEV has four columns and is punched without a point. Its format implies no decimals, so "
  // 120" is read as 120; a fraction would be rounded away here.
  std::snprintf(selev, sizeof selev, "%4.0f", static_cast<double>(s.SELEV));
  Card c;
  // The name takes columns 1 to 12, eight numeric fields of eight columns follow from column 13,
  // and SELEV ends the card in columns 77 to 80. The columns quoted in the expected diagnostics
  // rest on this layout.
  c.at(1, s.name).at(13, field8(s.XS)).at(21, field8(s.YS)).at(29, field8(s.QSO2));
  c.at(37, field8(s.QPART)).at(45, field8(s.HSTACK)).at(53, field8(s.TEXIT));
  c.at(61, field8(s.DSTACK)).at(69, field8(s.VEXIT)).at(77, selev);
  return c;
}

// The worked source: FPRIME = 10 x 2 x 2 x 2.45153 = 98.0612; F = 98.0612 x 107 / 400 = 26.2314,
// below 55, so HEFF = 50 + 26.2314^0.75 x 21.425 / 3 = 50 + 11.5919 x 7.14167 = 132.78 m, in
// class 6 (99.99 to 199.99); CHIMAX = 100 x 132.78^-1.8153 x 0.065799 / 3
// = 100 x 1.39917E-4 x 0.065799 / 3 = 3.0689E-4 g/m3.
const Src kWorked{"STACK ONE", 1.5f, 2.25f, 100, 20, 50, 400, 2, 10, 120};

// The last four numbers are CHIMAX in micrograms (3.0689E-4 g/m3 times 1E6), HEFF, SELEV and the
// buoyancy flux F. Other tests put this source first and expect the same row, so a change to
// kWorked must be carried over here.
const char* const kRowWorked =
    "  1 STACK ONE         1.50     2.25      100.00       20.00    50.0   400.0     2.0    10.0"
    "       306.89   132.78   120.00    26.23";

// Builds the seven lines above the first row when both screening columns are printed. The form
// feed is put in front of the finished title line, so it does not shift the column count of
// at(40).
Lines ordinaryHeading() {
  return {
      "\f" + Line().at(40, "POINT SOURCE INFORMATION").str(),
      "",
      Line()
          .at(5, "SOURCE")
          .at(23, "EAST")
          .at(31, "NORTH")
          .at(39, "SO2(G/SEC)  PART(G/SEC)  STACK  STACK   STACK   STACK")
          .then("   POTEN. IMPACT  EFF   GRD-LVL BUOY FLUX"),
      Line()
          .at(23, "COORD")
          .at(31, "COORD")
          .then("   EMISSIONS   EMISSIONS    HT(M) TEMP(K) DIAM(M)")
          .then("VEL(M/SEC)(MICRO G/M**3) HT(M)   ELEV      F"),
      Line().at(24, "(USER UNITS)").at(116, "USER HT M**4/S**3"),
      Line().at(117, "UNITS"),
      "",
  };
}

TEST(PointSources, WorkedSourcePrintsItsRowExactly) {
  Deck deck(sourceCard(kWorked) + "ENDP\n");
  // IPOL 3 makes QSO2 the rate that enters CHIMAX; IPOL 4 takes QPART instead.
  deck.run().config.IPOL = 3;
  ASSERT_FALSE(deck.stops(readPointSources));
  const SourceTable& st = deck.run().sources;
  ASSERT_EQ(st.NPT, 1);
  const PointSource& s = st.src(1);
  EXPECT_NEAR(s.FPRIME, 98.0612f, 1e-4);
  EXPECT_NEAR(s.HEFF, 132.778f, 1e-3);
  EXPECT_NEAR(s.CHIMAX, 3.0689e-4f, 1e-8);
  // Reading computes the potential impact but gives no rank yet, so ISRANK is still 0.
  EXPECT_EQ(s.ISRANK, 0);
  // The name is kept as twelve characters padded with blanks, so the length is passed explicitly
  // instead of relying on a terminator.
  EXPECT_EQ(std::string(s.SNAME.data(), 12), "STACK ONE   ");
  Lines expected = ordinaryHeading();
  expected.push_back(kRowWorked);
  EXPECT_EQ(deck.lines(), expected);
}

TEST(PointSources, ParticulatesRankByTheirOwnRate) {
  Src s = kWorked;
  s.QSO2 = 20;
  s.QPART = 100;
  Deck deck(sourceCard(s) + "ENDP\n");
  deck.run().config.IPOL = 4;
  ASSERT_FALSE(deck.stops(readPointSources));
  // The two rates are swapped against the worked source, so the right choice gives the same
  // impact. Using QSO2 = 20 would give a fifth of it, 6.1378E-5.
  EXPECT_NEAR(deck.run().sources.src(1).CHIMAX, 3.0689e-4f, 1e-8);
}

TEST(PointSources, ValleyTableHasNoScreeningColumns) {
  Deck deck(sourceCard(kWorked) + "ENDP\n");
  deck.run().config.IPOL = 3;
  // With option 27 the table drops the impact and effective height columns, and the flux is
  // printed in eleven columns instead of nine. Heading and row have to change together.
  deck.run().config.IOPT(27) = 1;
  ASSERT_FALSE(deck.stops(readPointSources));
  const Lines expected{
      "\f" + Line().at(40, "POINT SOURCE INFORMATION").str(),
      "",
      Line()
          .at(5, "SOURCE")
          .at(23, "EAST")
          .at(31, "NORTH")
          .at(39, "SO2(G/SEC)  PART(G/SEC)  STACK  STACK   STACK   STACK")
          .then("      GRD-LVL BUOY FLUX"),
      Line()
          .at(23, "COORD")
          .at(31, "COORD")
          .then("   EMISSIONS   EMISSIONS    HT(M) TEMP(K) DIAM(M)")
          .then(" VEL(M/SEC)   ELEV      F"),
      Line().at(24, "(USER UNITS)").at(98, "USER HT M**4/S**3"),
      Line().at(99, "UNITS"),
      "",
      "  1 STACK ONE         1.50     2.25      100.00       20.00    50.0   400.0     2.0    10.0"
      "   120.00      26.23",
  };
  EXPECT_EQ(deck.lines(), expected);
}

TEST(PointSources, ColdSourceShowsNoBuoyancyFlux) {
  // Exit gas at 293 K: HEFF is the stack height and the F column shows 0, not the flux of the
  // source before it.
  Src cold{"COLD", 0, 0, 10, 0, 35, 293, 2, 10, 0};
  // The warm source goes first on purpose: its flux of 26.23 would appear in the second row if the
  // value were carried over from card to card.
  Deck deck(sourceCard(kWorked) + sourceCard(cold) + "ENDP\n");
  deck.run().config.IPOL = 3;
  ASSERT_FALSE(deck.stops(readPointSources));
  EXPECT_EQ(deck.run().sources.src(2).HEFF, 35.0f);
  const Lines lines = deck.lines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[7], kRowWorked);
  // CHIMAX = 10 x 35^-1.9196 x 0.10013 / 3 = 10 x 1.08644E-3 x 0.10013 / 3 = 3.6262E-4 g/m3
  // (class 3).
  EXPECT_EQ(lines[8], std::string("  2 ") + "COLD        " + " " + "     0.00" + "     0.00" +
                          "       10.00" + "        0.00" + "    35.0" + "   293.0" + "     2.0" +
                          "    10.0" + "       362.62" + "    35.00" + "     0.00" + "     0.00");
}

TEST(PointSources, HeightClassBoundariesLieOneCentimetreBelowTheRoundValues) {
  // Cold stacks, so HEFF is the stack height; Q = 1000 g/s. Expected: 1000 x A(J) x HEFF^B(J)
  // / 3 for the class J given, worked out in double precision; the neighbouring class would
  // differ by at least 5E-5 relative.
  struct Case {
    // The heights rely on field8 keeping three decimals. With two, 19.985 and 19.995 would no
    // longer be punched as written, and they lie only 0.005 m either side of the class limit of
    // 19.99.
    float HSTACK;
    int J;
    double CHIMAX;
  };
  const Case cases[] = {
      {19.985f, 1, 0.1083514},  {19.995f, 2, 0.1082334},    {29.985f, 2, 0.04879346},
      {29.995f, 3, 0.04876407}, {499.985f, 8, 2.780127e-4}, {499.995f, 9, 2.780238e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.HSTACK);
    Deck deck(sourceCard({"S", 0, 0, 1000, 0, c.HSTACK, 250, 1, 1, 0}) + "ENDP\n");
    deck.run().config.IPOL = 3;
    ASSERT_FALSE(deck.stops(readPointSources));
    // The tolerance is relative, 4E-6 of the expected value. That leaves room for float arithmetic
    // yet stays more than ten times smaller than the 5E-5 by which the neighbouring class would
    // differ.
    EXPECT_NEAR(deck.run().sources.src(1).CHIMAX, c.CHIMAX, c.CHIMAX * 4e-6);
  }
}

TEST(PointSources, StrongBuoyancyUsesTheSecondRiseFormula) {
  // FPRIME = 20 x 4 x 4 x 2.45153 = 784.49; F = 784.49 x 157 / 450 = 273.70 (55 or more), so
  // HEFF = 100 + 273.70^0.6 x 38.71 / 3 = 474.17 m, class 8; CHIMAX = 100 x 0.062874 x
  // 474.17^-1.8071 / 3 = 3.0597E-5 g/m3.
  Deck deck(sourceCard({"HOT", 0, 0, 100, 0, 100, 450, 4, 20, 0}) + "ENDP\n");
  deck.run().config.IPOL = 3;
  ASSERT_FALSE(deck.stops(readPointSources));
  const PointSource& s = deck.run().sources.src(1);
  // The formula for F below 55 would give 100 + 273.70^0.75 x 21.425 / 3, about 580.6 m, so the
  // wrong branch misses by more than 100 m.
  EXPECT_NEAR(s.HEFF, 474.168f, 2e-3);
  EXPECT_NEAR(s.CHIMAX, 3.059658e-5f, 1e-10);
}

TEST(PointSources, StackBelowOneMetreHasTheImpactOfOne) {
  // A cold stack of 0.5 m has HEFF = 0.5 m, taken as 1 m in class 1:
  // CHIMAX = 3 x 0.12133 x 1 / 3 = 0.12133 g/m3.
  Deck deck(sourceCard({"LOW", 0, 0, 3, 0, 0.5f, 280, 1, 1, 0}) + "ENDP\n");
  deck.run().config.IPOL = 3;
  ASSERT_FALSE(deck.stops(readPointSources));
  // A rate of 3 cancels the division by 3, and 1 to any power is 1, which leaves the bare class 1
  // coefficient. Without the lower limit, 0.5 raised to the negative exponent would make the
  // impact larger.
  EXPECT_FLOAT_EQ(deck.run().sources.src(1).CHIMAX, 0.12133f);
}

TEST(PointSources, ValuesWithoutDecimalPointTakeImpliedDecimals) {
  // HSTACK "5000" in F8.2 is 50.00, XS "150" is 1.50, SELEV "12" in F4.0 is 12.
  const std::string card = Card()
                               .at(1, "IMPLIED")
                               .at(13, "     150")
                               .at(45, "    5000")
                               .at(53, "  29300")
                               .at(61, "     100")
                               .at(77, "  12");
  // The card is built by hand because field8 puts a decimal point in its output, and implied
  // decimals apply only to a field without one.
  Deck deck(card + "ENDP\n");
  deck.run().config.IPOL = 3;
  ASSERT_FALSE(deck.stops(readPointSources));
  const PointSource& s = deck.run().sources.src(1);
  EXPECT_EQ(s.XS, 1.5f);
  EXPECT_EQ(s.HSTACK, 50.0f);
  // "  29300" has seven characters, so column 60 stays blank. The result 293 shows that a trailing
  // blank is ignored; read as a zero it would make the temperature 2930.
  EXPECT_EQ(s.TEXIT, 293.0f);
  EXPECT_EQ(s.DSTACK, 1.0f);
  EXPECT_EQ(s.SELEV, 12.0f);
}

TEST(PointSources, EndCardIsReadWithTheSourceLayout) {
  // Only columns 1 to 4 are compared, so ENDPOINT ends the list...
  {
    // The extra letters fall in columns 5 to 8, still inside the name field, so the numeric
    // columns stay blank and readable.
    Deck deck(sourceCard(kWorked) + "ENDPOINT\n");
    deck.run().config.IPOL = 3;
    ASSERT_FALSE(deck.stops(readPointSources));
    EXPECT_EQ(deck.run().sources.NPT, 1);
  }
  // ...but its numeric columns must be readable.
  {
    // The letters land in columns 15 and 16, inside the XS field. The numbers are converted
    // although the card is only an end mark, and that failure stops the run.
    Deck deck(sourceCard(kWorked) + Card().at(1, "ENDP").at(13, "  XX").str());
    deck.run().config.IPOL = 3;
    EXPECT_TRUE(deck.stops(readPointSources));
  }
}

std::string manySources(int n) {
  std::string deck;
  // The cards are identical, so a repeated name is no error. Each passes the value checks, which
  // leaves the count as the only thing that can stop the run.
  for (int i = 1; i <= n; ++i) deck += sourceCard({"S", 0, 0, 1, 0, 10, 300, 1, 1, 0});
  return deck;
}

TEST(PointSources, TwoHundredFiftySourcesFillTheTable) {
  struct Case {
    const char* after;  // the card after the 250th source
    bool stops;
  };
  // Once 250 sources are stored, the next card is no longer read as a source. The X characters run
  // past column 12 into numeric fields, which would stop the run if the full source layout were
  // still applied, as it is to an earlier end card.
  const Case cases[] = {
      {"ENDP\n", false},
      // Read with (A4) only: what follows the keyword is not looked at.
      {"ENDPXXXXXXXXXXXXXXXXXXXXX\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    Deck deck(manySources(250) + c.after);
    deck.run().config.IPOL = 3;
    ASSERT_EQ(deck.stops(readPointSources), c.stops);
    EXPECT_EQ(deck.run().sources.NPT, 250);
    const Lines lines = deck.lines();
    // The last line is the row of source 250, its number in three columns and a blank, so
    // accepting the end card prints nothing further.
    EXPECT_EQ(lines.back().substr(0, 4), "250 ");
  }
}

TEST(PointSources, TheTwoHundredFiftyFirstSourceStops) {
  // Here the card after the 250th source is another source instead of ENDP, which is the case the
  // limit rejects.
  Deck deck(manySources(251) + "ENDP\n");
  deck.run().config.IPOL = 3;
  ASSERT_TRUE(deck.stops(readPointSources));
  const Lines lines = deck.lines();
  EXPECT_EQ(lines.back(),
            "USER TRIED TO INPUT MORE THAN  250 POINT SOURCES. THIS GOES BEYOND THE CURRENT "
            "PROGRAM DIMENSIONS.");
}

TEST(PointSources, NoSourceStops) {
  Deck deck("ENDP\n");
  deck.run().config.IPOL = 3;
  ASSERT_TRUE(deck.stops(readPointSources));
  const Lines lines = deck.lines();
  // Seven heading lines and two messages: the heading is printed before it is known whether any
  // source follows.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[7], "NPT =    0I.E., EQUAL OR LESS THAN ZERO");
  EXPECT_EQ(lines[8], "RUN TERMINATED----CHECK INPUT DATA");
}

TEST(PointSources, DeckEndingBeforeTheEndCardStops) {
  Deck deck(sourceCard(kWorked));
  deck.run().config.IPOL = 3;
  // Capturing has to begin before the reader runs, since the diagnostic is written during
  // deck.stops. GetCapturedStderr ends the capture and returns the text.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(deck.stops(readPointSources));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestravon: unit 5: the deck ended after card 1, point source 1, without the ENDP card "
            "that ends the point sources\n");
  const Lines lines = deck.lines();
  EXPECT_EQ(lines.back(),
            "THE CARD DECK ENDED AFTER   1 POINT SOURCES WITHOUT THE ENDP CARD THAT "
            "ENDS THEM.");
}

TEST(PointSources, TerrainAdjustmentKeepsTheLowestStackTop) {
  // Stack tops in user height units (HCONV = 2 m per unit): 50 / 2 + 100 = 125 and
  // 20 / 2 + 110 = 120.
  Deck deck(sourceCard({"A", 0, 0, 1, 0, 50, 300, 1, 1, 100}) +
            sourceCard({"B", 0, 0, 1, 0, 20, 300, 1, 1, 110}) + "ENDP\n");
  RunConfig& cfg = deck.run().config;
  cfg.IPOL = 3;
  cfg.IOPT(1) = 1;
  cfg.HCONV = 2;
  // The reader lowers this value when a stack top lies below it, so it has to start above both.
  // Source A brings it to 125 and source B to 120.
  cfg.HTOPMN = 99999.0f;
  ASSERT_FALSE(deck.stops(readPointSources));
  EXPECT_EQ(cfg.HTOPMN, 120.0f);
}

// The values the formulas cannot take stop at the card, with the message on the report and a
// diagnostic naming the card, the field and its columns. The second card (source 2) is the bad
// one.
TEST(PointSources, ValuesTheFormulasCannotTakeStop) {
  // Source "BAD": XS, YS, QSO2, HSTACK, TEXIT, DSTACK, VEXIT.
  struct Case {
    std::array<float, 7> values;
    // Kilometres per user unit. The limit applies to the product, so -1000 units pass with a
    // factor of 1 but give -1001000 km with 1001.
    float FACT;
    std::string message;
    std::string diagnostic;
  };
  // Each case spoils one value and keeps the others acceptable, so the message can come only from
  // the check under test. The quoted text in a diagnostic is the field as field8 punched it.
  const Case cases[] = {
      {{0, 0, 1, 10, 0, 1, 1},
       1,
       "STACK EXIT TEMPERATURE OF POINT SOURCE   2 IS      0.00 (K) - IT MUST BE GREATER "
       "THAN ZERO.",
       "unit 5, card 2: point source 2 (BAD): the exit temperature TEXIT, columns 53-60 "
       "(\"   0.000\"), is 0; it must be greater than zero"},
      {{0, 0, 1, 10, -5, 1, 1},
       1,
       "STACK EXIT TEMPERATURE OF POINT SOURCE   2 IS     -5.00 (K) - IT MUST BE GREATER "
       "THAN ZERO.",
       "unit 5, card 2: point source 2 (BAD): the exit temperature TEXIT, columns 53-60 "
       "(\"  -5.000\"), is -5; it must be greater than zero"},
      {{0, 0, 1, 0, 300, 1, 1},
       1,
       "STACK HEIGHT OF POINT SOURCE   2 IS      0.00 (M) - IT MUST BE GREATER THAN ZERO.",
       "unit 5, card 2: point source 2 (BAD): the stack height HSTACK, columns 45-52 "
       "(\"   0.000\"), is 0; it must be greater than zero"},
      {{0, 0, 1, -12.5f, 300, 1, 1},
       1,
       "STACK HEIGHT OF POINT SOURCE   2 IS    -12.50 (M) - IT MUST BE GREATER THAN ZERO.",
       "unit 5, card 2: point source 2 (BAD): the stack height HSTACK, columns 45-52 "
       "(\" -12.500\"), is -12.5; it must be greater than zero"},
      {{0, 0, 1, 10, 300, 0, 1},
       1,
       "STACK DIAMETER OF POINT SOURCE   2 IS      0.00 (M) - IT MUST BE GREATER THAN ZERO.",
       "unit 5, card 2: point source 2 (BAD): the stack diameter DSTACK, columns 61-68 "
       "(\"   0.000\"), is 0; it must be greater than zero"},
      {{0, 0, 1, 10, 300, 1, -1},
       1,
       "STACK EXIT VELOCITY OF POINT SOURCE   2 IS     -1.00 (M/SEC) - IT MUST NOT BE NEGATIVE.",
       "unit 5, card 2: point source 2 (BAD): the exit velocity VEXIT, columns 69-76 "
       "(\"  -1.000\"), is -1; it must not be negative"},
      {{0, 0, -3, 10, 300, 1, 1},
       1,
       "EMISSION RATE OF POINT SOURCE   2 IS     -3.00 (G/SEC) - IT MUST NOT BE NEGATIVE.",
       "unit 5, card 2: point source 2 (BAD): the sulfur dioxide emission rate QSO2, columns "
       "29-36 (\"  -3.000\"), is -3; it must not be negative"},
      {{2.0e6f, 0, 1, 10, 300, 1, 1},
       1,
       "EAST COORDINATE OF POINT SOURCE   2 IS 2000000 USER UNITS, 2000000 KM FROM THE ORIGIN - IT "
       "MUST BE WITHIN 1000000 KM.",
       "unit 5, card 2: point source 2 (BAD): the east coordinate XS, columns 13-20 "
       "(\"2000000.\"), is 2000000 user units, 2000000 km with FACT 1; a point must lie within "
       "1000000 km of the origin"},
      // FACT turns the user units into kilometres.
      {{0, -1000.0f, 1, 10, 300, 1, 1},
       1001,
       "NORTH COORDINATE OF POINT SOURCE   2 IS -1000 USER UNITS, -1001000 KM FROM THE ORIGIN - "
       "IT MUST BE WITHIN 1000000 KM.",
       "unit 5, card 2: point source 2 (BAD): the north coordinate YS, columns 21-28 "
       "(\"-1000.00\"), is -1000 user units, -1001000 km with FACT 1001; a point must lie "
       "within 1000000 km of the origin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto& v = c.values;
    const Src bad{"BAD", v[0], v[1], v[2], 0, v[3], v[4], v[5], v[6], 0};
    Deck deck(sourceCard(kWorked) + sourceCard(bad) + "ENDP\n");
    deck.run().config.IPOL = 3;
    deck.run().config.FACT = c.FACT;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(deck.stops(readPointSources));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestravon: " + c.diagnostic + "\n");
    const Lines lines = deck.lines();
    // Seven heading lines, the row of the good first source and two message lines. The bad source
    // gets no row, because its values are checked before it is printed.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[7], kRowWorked);
    EXPECT_EQ(lines[8], c.message);
    EXPECT_EQ(lines[9], "RUN TERMINATED----CHECK INPUT DATA");
  }
}

// The rate that is not the selected pollutant's enters no formula.
TEST(PointSources, TheOtherPollutantsRateIsNotChecked) {
  // QPART is -20 but IPOL 3 selects QSO2. The same sign in the selected rate stops the run, as the
  // case with QSO2 = -3 shows.
  Deck deck(sourceCard({"OTHER", 0, 0, 1, -20, 10, 300, 1, 1, 0}) + "ENDP\n");
  deck.run().config.IPOL = 3;
  EXPECT_FALSE(deck.stops(readPointSources));
}

// Without ENDP the card after the sources is read as one: the meteorology identifiers card holds
// no stack data, and the message says what is most likely wrong.
TEST(PointSources, ACardWithoutStackDataSaysTheEndCardMayBeMissing) {
  // Read as a source, this card has "14732 88 147" as its name and digits in the XS columns, while
  // the stack fields are blank and count as 0.
  Deck deck(sourceCard(kWorked) + "14732 88 14735 88\n");
  deck.run().config.IPOL = 3;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(deck.stops(readPointSources));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the ENDP card that ends the point sources may be missing before it"),
            std::string::npos)
      << err;
  const Lines lines = deck.lines();
  ASSERT_EQ(lines.size(), 11u);
  // Temperature, height and diameter are all 0 here, and the temperature is reported, so it is the
  // first of the three to be checked.
  EXPECT_EQ(lines[8],
            "STACK EXIT TEMPERATURE OF POINT SOURCE   2 IS      0.00 (K) - IT MUST BE GREATER "
            "THAN ZERO.");
  EXPECT_EQ(lines[9],
            "THE CARD HOLDS NO STACK DATA: THE ENDP CARD THAT ENDS THE POINT SOURCES MAY BE "
            "MISSING BEFORE IT.");
  EXPECT_EQ(lines[10], "RUN TERMINATED----CHECK INPUT DATA");
}

// Values beyond the plausible ranges are warned of on standard error and the run goes on with
// them; a check lists them on the report too; --strict stops at the first.
TEST(PointSources, ImplausibleValuesWarnAndStrictStops) {
  const std::string deckText = sourceCard({"BIG", 0, 0, 20000, 0, 600, 1600, 25, 70, 0}) + "ENDP\n";
  // The warnings follow the order of the checks, which is not the order of the columns: height,
  // velocity, temperature, diameter, then emission rate. Both the joined text and the strict run
  // depend on that order.
  const char* warnings[] = {
      "kestravon: warning: unit 5, card 1: point source 1 (BIG), columns 45-52 (\" 600.000\"): "
      "stack height 600 m is above 500 m, implausible\n",
      "kestravon: warning: unit 5, card 1: point source 1 (BIG), columns 69-76 (\"  70.000\"): "
      "stack exit velocity 70 m/s is above 60 m/s, implausible\n",
      "kestravon: warning: unit 5, card 1: point source 1 (BIG), columns 53-60 (\"1600.000\"): "
      "stack exit temperature 1600 K is above 1500 K, implausible\n",
      "kestravon: warning: unit 5, card 1: point source 1 (BIG), columns 61-68 (\"  25.000\"): "
      "stack diameter 25 m is above 20 m, implausible\n",
      "kestravon: warning: unit 5, card 1: point source 1 (BIG), columns 29-36 (\"20000.00\"): "
      "emission rate 20000 g/s is above 10000 g/s, implausible\n",
  };
  std::string allWarnings;
  for (const char* w : warnings) allWarnings += w;

  // Each of the three runs gets its own Deck, so the cards are read from the start and the warning
  // count begins anew.
  Deck plain(deckText);
  plain.run().config.IPOL = 3;
  testing::internal::CaptureStderr();
  ASSERT_FALSE(plain.stops(readPointSources));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), allWarnings);
  EXPECT_EQ(plain.run().config.plausibility.warnings, 5);
  EXPECT_EQ(plain.lines().size(), 8u);  // the heading and the row, nothing more

  Deck check(deckText);
  check.run().config.IPOL = 3;
  check.run().config.plausibility.onReport = true;
  testing::internal::CaptureStderr();
  ASSERT_FALSE(check.stops(readPointSources));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), allWarnings);
  const Lines listed = check.lines();
  // The eight lines of the plain run plus one for each of the five warnings, which are listed
  // below the row of their source.
  ASSERT_EQ(listed.size(), 13u);
  EXPECT_EQ(listed[8], "WARNING: STACK HEIGHT OF POINT SOURCE   1 IS 600 M, ABOVE 500 M");
  EXPECT_EQ(listed[9],
            "WARNING: STACK EXIT VELOCITY OF POINT SOURCE   1 IS 70 M/SEC, ABOVE 60 M/SEC");
  EXPECT_EQ(listed[10],
            "WARNING: STACK EXIT TEMPERATURE OF POINT SOURCE   1 IS 1600 K, ABOVE 1500 K");
  EXPECT_EQ(listed[11], "WARNING: STACK DIAMETER OF POINT SOURCE   1 IS 25 M, ABOVE 20 M");
  EXPECT_EQ(listed[12],
            "WARNING: EMISSION RATE OF POINT SOURCE   1 IS 20000 G/SEC, ABOVE 10000 G/SEC");

  Deck strict(deckText);
  strict.run().config.IPOL = 3;
  strict.run().config.plausibility.strict = true;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(strict.stops(readPointSources));
  // Strict mode turns the first finding, the stack height, into the error that ends the run: the
  // "warning:" prefix is gone, and the other four values are not reported.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestravon: unit 5, card 1: point source 1 (BIG), columns 45-52 (\" 600.000\"): stack "
            "height 600 m is above 500 m, implausible (--strict)\n");
  EXPECT_EQ(strict.lines().back(),
            "STACK HEIGHT OF POINT SOURCE   1 IS 600 M, ABOVE 500 M - RUN TERMINATED (--STRICT)");
}

// The bounds of the plausible ranges are plausible.
TEST(PointSources, ValuesAtThePlausibleBoundsGiveNoWarning) {
  // The limits are compared with "above", so a value equal to its limit passes. These five are
  // whole numbers that field8 punches exactly, so rounding cannot push one over.
  Deck deck(sourceCard({"EDGE", 0, 0, 10000, 0, 500, 1500, 20, 60, 0}) + "ENDP\n");
  deck.run().config.IPOL = 3;
  testing::internal::CaptureStderr();
  ASSERT_FALSE(deck.stops(readPointSources));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace kv::test
