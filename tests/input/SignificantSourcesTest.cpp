/*
 * Checks how selectSignificantSources ranks point sources by their highest impact, fills or
 * replaces that ranking from a user list, and reports the result. A test fills the source table
 * through setSources and sets its IOPT switches first, because the run inside deck.stops reads
 * both. Afterwards it compares the changed source table, the printed lines or both with expected
 * values. The card text given to Deck matters where IOPT(7) is 1, which makes the run read a list
 * of source numbers. Expected output is put together from small line builders, so a change in the
 * report's layout is made in one place for several tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeckFixture.h"
#include "input/SignificantSources.h"

namespace kv::test {
namespace {

using Lines = std::vector<std::string>;

// The brace lists in the tests fill these fields in order: {3.0e-4f, 1, 10} is an impact of 3.0e-4
// g/m3, a rate of 1 g/s and a stack of 10 m.
struct Src {
  float CHIMAX;  // g/m3
  float Q;       // g/s of sulfur dioxide
  float HSTACK;  // m
};

// Sources as the point-source cards would leave them, sulfur dioxide selected.
void setSources(Run& run, const std::vector<Src>& sources, int32_t NSIGP) {
  run.config.IPOL = 3;
  SourceTable& st = run.sources;
  st.NPT = static_cast<int32_t>(sources.size());
  st.NSIGP = NSIGP;
  // Sources are numbered from 1 in the table but from 0 in the vector, hence the i - 1 below.
  for (int i = 1; i <= st.NPT; ++i) {
    PointSource& s = st.src(i);
    const Src& v = sources[static_cast<size_t>(i - 1)];
    const std::string name = "STACK " + std::to_string(i);
    name.copy(s.SNAME.data(), name.size());
    // std::string::copy writes no terminator and leaves the rest of the field alone, so the tail
    // is blanked here. The error message for a zero card rate prints these blanks as part of the
    // name.
    for (size_t k = name.size(); k < s.SNAME.size(); ++k) s.SNAME[k] = ' ';
    s.CHIMAX = v.CHIMAX;
    s.QSO2 = v.Q;
    // A particulate rate unlike any sulfur dioxide rate in these tests: if the code took the wrong
    // pollutant, the totals by height and the kept card rates would not match.
    s.QPART = 999;
    s.HSTACK = v.HSTACK;
  }
}

const std::string kAdditional = Line().at(23, "ADDITIONAL INFORMATION ON SOURCES.");
const std::string kOrderHeading = Line().at(
    3,
    "THE ORDER OF SIGNIFICANCE(IMPS) FOR 25 OR LESS POINT SOURCES USED IN THIS RUN AS LISTED BY "
    "POINT SOURCE NUMBER:");

// The significance report for NPT sources, NSIGP significant ones and their numbers in I5 fields.
Lines significanceReport(const char* NPT, const char* NSIGP, const std::string& imps) {
  // Five lines, the blank first one included. Tests that look only at the end of the output count
  // on this number. The arguments must already be edited to their field widths, such as "   4" for
  // NPT and " 3" for NSIGP.
  return {"",
          Line()
              .at(4, "EMISSION INFORMATION FOR ")
              .then(NPT)
              .then(" (NPT) POINT SOURCES HAS BEEN INPUT"),
          Line().at(3, NSIGP).then(" SIGNIFICANT POINT SOURCES(NSIGP) ARE TO BE USED FOR THIS RUN"),
          kOrderHeading, Line().at(3, imps)};
}

// Blocks are joined without a separator, so each block has to bring its own blank lines.
Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(SignificantSources, RankingTableTiesGoToTheLowerSourceNumber) {
  Deck deck("");
  kv::Run& run = deck.run();
  // Sources 2 and 3 tie at 3.0e-4 g/m3, printed as 300.00 micrograms. With three places to fill
  // the order is 2, 3, 1, and source 4 is left out with rank 0.
  setSources(run, {{1.0e-4f, 1, 10}, {3.0e-4f, 1, 10}, {3.0e-4f, 1, 10}, {2.5e-5f, 1, 10}}, 3);
  // With this option at 1 the emission table by stack height is not printed, so the ranking and
  // the significance report make up the whole output.
  run.config.IOPT(9) = 1;
  ASSERT_FALSE(deck.stops(selectSignificantSources));
  const SourceTable& st = run.sources;
  EXPECT_EQ(st.NSIGP, 3);
  EXPECT_EQ(st.ISORT(1), 2);
  EXPECT_EQ(st.ISORT(2), 3);
  EXPECT_EQ(st.ISORT(3), 1);
  EXPECT_EQ(st.IMPS(1), 2);
  EXPECT_EQ(st.IMPS(3), 1);
  EXPECT_EQ(st.src(1).ISRANK, 3);
  EXPECT_EQ(st.src(2).ISRANK, 1);
  EXPECT_EQ(st.src(3).ISRANK, 2);
  EXPECT_EQ(st.src(4).ISRANK, 0);
  // The chosen sources' impacts are spent.
  EXPECT_EQ(st.src(2).CHIMAX, -1.0f);
  // A source that was not chosen keeps its impact; only a chosen one is overwritten with -1, which
  // keeps it from being picked again.
  EXPECT_EQ(st.src(4).CHIMAX, 2.5e-5f);
  const Lines expected = concat({
      {"", Line().at(3, "SIGNIFICANT S02  POINT SOURCES"), "",
       Line().at(8, "RANK").at(22, "CHI-MAX").at(33, "SOURCE NO."),
       Line().at(17, "(MICROGRAMS/M**3)"), "",
       Line().at(9, "  1").at(18, "      300.00").at(35, "  2"),
       Line().at(9, "  2").at(18, "      300.00").at(35, "  3"),
       Line().at(9, "  3").at(18, "      100.00").at(35, "  1"), "", kAdditional},
      significanceReport("   4", " 3", "    2    3    1"),
  });
  EXPECT_EQ(deck.lines(), expected);
}

TEST(SignificantSources, MoreSignificantSourcesThanSourcesAreCutToNPT) {
  Deck deck("");
  // NSIGP asks for 5 of 3 sources. The run lowers it to 3 in the table itself and ranks them 3, 2,
  // 1 by falling impact.
  setSources(deck.run(), {{1e-5f, 1, 10}, {2e-5f, 1, 10}, {3e-5f, 1, 10}}, 5);
  deck.run().config.IOPT(9) = 1;
  ASSERT_FALSE(deck.stops(selectSignificantSources));
  EXPECT_EQ(deck.run().sources.NSIGP, 3);
  const Lines lines = deck.lines();
  // The significance report closes the output, so its five lines are the last five.
  const Lines tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail, significanceReport("   3", " 3", "    3    2    1"));
}

TEST(SignificantSources, NoSignificantSources) {
  Deck deck("");
  setSources(deck.run(), {{1e-5f, 1, 10}, {2e-5f, 1, 10}}, 0);
  deck.run().config.IOPT(9) = 1;
  ASSERT_FALSE(deck.stops(selectSignificantSources));
  const SourceTable& st = deck.run().sources;
  EXPECT_EQ(st.src(1).ISRANK, 0);
  EXPECT_EQ(st.src(2).ISRANK, 0);
  EXPECT_EQ(st.src(2).CHIMAX, 2e-5f);  // no ranking was made
  // No ranking table; the list of the order of significance is an empty line.
  EXPECT_EQ(deck.lines(), concat({{"", kAdditional}, significanceReport("   2", " 0", "")}));
}

TEST(SignificantSources, ValleyModeRanksWithoutTheTable) {
  Deck deck("");
  setSources(deck.run(), {{1e-5f, 1, 10}, {2e-5f, 1, 10}}, 2);
  deck.run().config.IOPT(9) = 1;
  // This option drops the printed ranking table only; the ranks are still set and the order of
  // significance is still listed.
  deck.run().config.IOPT(27) = 1;
  ASSERT_FALSE(deck.stops(selectSignificantSources));
  EXPECT_EQ(deck.run().sources.src(2).ISRANK, 1);
  EXPECT_EQ(deck.run().sources.src(1).ISRANK, 2);
  const Lines expected =
      concat({{"", kAdditional}, significanceReport("   2", " 2", "    2    1")});
  EXPECT_EQ(deck.lines(), expected);
}

Lines heightTableHeading() {
  return {"",
          Line().at(6, "TOTAL S02  EMISSION AND CUMULATIVE FRACTION ACCORDING TO HEIGHT"),
          "",
          Line().at(12, "TOTAL POINT   CUMULATIVE"),
          Line().at(2, "HEIGHT(M) EMISSIONS(G/S)  FRACTION"),
          ""};
}

// The class limits come in as text because the lower one has two characters and the upper one
// three, which keeps the columns in line.
std::string heightRow(const char* from, const char* to, const char* total, const char* fraction) {
  return Line().at(2, from).then(" -").then(to).at(11, total).at(26, fraction);
}

TEST(SignificantSources, EmissionByStackHeight) {
  // Classes by physical stack height: 5 m is class 1, 5.01 m class 2, 100 m class 20, and
  // 100.5 m lies above the table. QTOT = 10 + 20 + 30 + 40 = 100 g/s, so the fractions are
  // 0.1, 0.3, then 0.3 up to class 19, and 0.6 at class 20 (the 40 g/s above 100 m are
  // missing).
  Deck deck("");
  setSources(deck.run(), {{1, 10, 5}, {1, 20, 5.01f}, {1, 30, 100}, {1, 40, 100.5f}}, 0);
  ASSERT_FALSE(deck.stops(selectSignificantSources));
  // The notice for a stack above 100 m comes before the table, since such a source belongs to none
  // of its rows.
  Lines expected{
      "HEIGHT ABOVE 100M FOR POINT SOURCE   4    HEIGHT=100.50 (METERS)   EMISSIONS=     40.00 "
      "(G/SEC)"};
  const Lines heading = heightTableHeading();
  expected.insert(expected.end(), heading.begin(), heading.end());
  expected.push_back(heightRow(" 0", "  5", "   10.00", "  0.100"));
  expected.push_back(heightRow(" 6", " 10", "   20.00", "  0.300"));
  // Classes 3 to 19, each 5 m wide. They hold no source, so their total is 0.00 while the
  // cumulative fraction stays at 0.300.
  const char* const ends[] = {" 15", " 20", " 25", " 30", " 35", " 40", " 45", " 50", " 55",
                              " 60", " 65", " 70", " 75", " 80", " 85", " 90", " 95"};
  const char* const starts[] = {"11", "16", "21", "26", "31", "36", "41", "46", "51",
                                "56", "61", "66", "71", "76", "81", "86", "91"};
  for (int k = 0; k < 17; ++k)
    expected.push_back(heightRow(starts[k], ends[k], "    0.00", "  0.300"));
  // Class 20 brings the sum to 10 + 20 + 30 = 60 of 100 g/s. The printed total below is still
  // 100.00, because it includes the stack above the table.
  expected.push_back(heightRow("96", "100", "   30.00", "  0.600"));
  expected.push_back("");
  expected.push_back("TOTAL      100.00");
  const Lines lines = deck.lines();
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);
}

// With a total of zero the fractions must print as 0.000 and not as the result of 0/0.
TEST(SignificantSources, NoEmissionGivesZeroFractions) {
  Deck deck("");
  setSources(deck.run(), {{1, 0, 10}, {1, 0, 50}}, 0);
  ASSERT_FALSE(deck.stops(selectSignificantSources));
  const Lines lines = deck.lines();
  ASSERT_GE(lines.size(), 29u);
  EXPECT_EQ(lines[6], heightRow(" 0", "  5", "    0.00", "  0.000"));
  EXPECT_EQ(lines[25], heightRow("96", "100", "    0.00", "  0.000"));
  EXPECT_EQ(lines[27], "TOTAL        0.00");
}

// Eight sources; source 7 has the highest impact, then 5, 1, 2, ...
std::vector<Src> eightSources() {
  // The full order by impact is 7, 5, 1, 2, 8, 6, 4, 3. Source 3 is the weakest, so it can only
  // get a place among the first four through a user list.
  return {{6e-5f, 1, 10}, {5e-5f, 1, 10}, {1e-5f, 1, 10}, {2e-5f, 1, 10},
          {7e-5f, 1, 10}, {3e-5f, 1, 10}, {9e-5f, 1, 10}, {4e-5f, 1, 10}};
}

TEST(SignificantSources, UserListIsFilledFromTheRanking) {
  // NUSIG 2 with sources 7 and 3; ranks 3 and 4 come from the top of the ranking, 7 and 5.
  // Source 7 holds ranks 1 and 3, and the later one stays.
  Deck deck("  2  7  3\n");
  setSources(deck.run(), eightSources(), 4);
  deck.run().config.IOPT(7) = 1;
  deck.run().config.IOPT(9) = 1;
  ASSERT_FALSE(deck.stops(selectSignificantSources));
  const SourceTable& st = deck.run().sources;
  EXPECT_EQ(st.IMPS(1), 7);
  EXPECT_EQ(st.IMPS(2), 3);
  EXPECT_EQ(st.IMPS(3), 7);
  // The filling starts at the top of the ranking and does not skip sources the user already named.
  // Source 7 therefore takes two of the four places, and source 1, third by impact, gets none.
  EXPECT_EQ(st.IMPS(4), 5);
  EXPECT_EQ(st.src(7).ISRANK, 3);
  EXPECT_EQ(st.src(3).ISRANK, 2);
  EXPECT_EQ(st.src(5).ISRANK, 4);
  EXPECT_EQ(st.src(1).ISRANK, 0);
  const Lines lines = deck.lines();
  const Lines expected = concat({
      {"", kAdditional, "",
       Line().at(4,
                 "USER SPECIFIED   2 (NPT) SIGNIFICANT POINT SOURCES AS LISTED BY POINT SOURCE "
                 "NUMBER:"),
       Line().at(3, "    7    3")},
      significanceReport("   8", " 4", "    7    3    7    5"),
  });
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(Lines(lines.end() - static_cast<long>(expected.size()), lines.end()), expected);
}

TEST(SignificantSources, EmptyUserListTakesTheRanking) {
  // A count of 0 is valid: both places are then filled from the ranking, with 7 and 5.
  Deck deck("  0\n");
  setSources(deck.run(), eightSources(), 2);
  deck.run().config.IOPT(7) = 1;
  deck.run().config.IOPT(9) = 1;
  ASSERT_FALSE(deck.stops(selectSignificantSources));
  EXPECT_EQ(deck.run().sources.IMPS(1), 7);
  EXPECT_EQ(deck.run().sources.IMPS(2), 5);
}

TEST(SignificantSources, BadUserListsStop) {
  struct Case {
    const char* card;
    Lines messages;  // the lines after the list's two lines
  };
  // The entry, four characters wide, and its position go between these two pieces. Each bad entry
  // gets its own line, so the list "0 9" yields two messages before the run stops.
  const std::string outside = "(MPS) THE INPUT SIGNIFICANT SOURCE NUMBER ";
  const std::string tail = " - RUN TERMINATED, USER CHECK INPUT DATA.";
  const Case cases[] = {
      {"  5  1  2  3  4  5\n",
       {"\f***ERROR---USER TRIED TO SPECIFY    5 SIGNIFICANT SOURCES, BUT IS ONLY ALLOWING   4 "
        "TOTAL SIGNIFICANT SOURCES IN THIS RUN.",
        " ***RUN TERMINATED-CHECK INPUT DATA!***"}},
      // A zero last entry: the zero message, then the entry named like any other outside 1..NPT.
      {"  2  1  0\n",
       {"(MPS) THE INPUT SIGNIFICANT SOURCE NUMBER WAS FOUND TO EQUAL ZERO - USER CHECK INPUT "
        "DATA.",
        outside + "   0 IN POSITION  2 OF THE LIST IS OUTSIDE 1 TO NPT (  8)" + tail}},
      {"  2  0  9\n",
       {outside + "   0 IN POSITION  1 OF THE LIST IS OUTSIDE 1 TO NPT (  8)" + tail,
        outside + "   9 IN POSITION  2 OF THE LIST IS OUTSIDE 1 TO NPT (  8)" + tail}},
      {"  3  1 -2  4\n",
       {outside + "  -2 IN POSITION  2 OF THE LIST IS OUTSIDE 1 TO NPT (  8)" + tail}},
      {" -1  1\n",
       {"(MPS) THE NUMBER OF INPUT SIGNIFICANT SOURCES   -1 WAS FOUND TO BE NEGATIVE - RUN "
        "TERMINATED, USER CHECK INPUT DATA."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    // Each case needs a new deck and a new source table, because ranking overwrites the impacts of
    // the chosen sources.
    Deck deck(c.card);
    setSources(deck.run(), eightSources(), 4);
    deck.run().config.IOPT(7) = 1;
    deck.run().config.IOPT(9) = 1;
    ASSERT_TRUE(deck.stops(selectSignificantSources));
    const Lines lines = deck.lines();
    // The ranking table (10 lines), the heading of the order and the list (5 lines), then the
    // messages.
    ASSERT_EQ(lines.size(), 15 + c.messages.size());
    // Ranking table: 6 heading lines and 4 rows, as NSIGP is 4. Together with the 5 lines of the
    // list this puts the first message at index 15.
    EXPECT_EQ(Lines(lines.begin() + 15, lines.end()), c.messages);
  }
}

TEST(SignificantSources, HourlyEmissionsKeepTheCardRates) {
  Deck deck("");
  setSources(deck.run(), {{1e-5f, 12.5f, 10}, {2e-5f, 7, 10}}, 1);
  deck.run().config.IOPT(6) = 1;
  deck.run().config.IOPT(9) = 1;
  ASSERT_FALSE(deck.stops(selectSignificantSources));
  // Source 1 is not significant here, as the single place goes to source 2, yet its card rate is
  // kept too.
  EXPECT_EQ(deck.run().sources.src(1).QCARD, 12.5f);
  EXPECT_EQ(deck.run().sources.src(2).QCARD, 7.0f);
}

TEST(SignificantSources, HourlyEmissionsNeedARateOnEveryCard) {
  // The hour's rate is scaled by the card rate, which must not be 0.
  Deck deck("");
  // Only source 2 has a zero rate, so the message has to name that source and not the first in the
  // table.
  setSources(deck.run(), {{1e-5f, 12.5f, 10}, {2e-5f, 0, 10}}, 1);
  deck.run().config.IOPT(6) = 1;
  deck.run().config.IOPT(9) = 1;
  ASSERT_TRUE(deck.stops(selectSignificantSources));
  const Lines lines = deck.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "POINT SOURCE   2 (STACK 2     ) HAS AN EMISSION RATE OF ZERO ON ITS CARD; THE HOURLY "
            "EMISSIONS ARE SCALED BY THAT RATE.");
  EXPECT_EQ(lines.back(), "RUN TERMINATED----CHECK INPUT DATA");
}

}  // namespace
}  // namespace kv::test
