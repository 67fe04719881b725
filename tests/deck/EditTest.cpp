// The changes a study makes to a run's deck (kestravon-deck --edit): the year and the days of a
// whole year, the met file's identifiers, the files kept, the sources' values, and the decks and
// overrides it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck/DeckFixtures.h"
#include "kestravon-deck/DeckReader.h"
#include "kestravon-deck/Edit.h"

namespace {

using namespace kvdecktest;

// Two stacks, one receptor, a week of 24-hour periods, hourly and period files; a remark after
// the control card's values.
const std::string kDeck =
    "TITLE ONE\nTITLE TWO\nTITLE THREE\n"
    "88 1 1 7 24 3 4 0 1.0 1.0 0.0   ONE WEEK\n"
    "0 0 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0 0 0 0 0 1 1 0 0 0 0\n"
    "10.0 0.10 0.15 0.20 0.25 0.30 0.30 0.5 0.5 0.5 0.5 0.5 0.5 10.0\n"
    "POWER UNIT 1    0.00    0.00  150.00   20.00  120.00  420.00    5.00   20.00   0\n"
    "BOILER HOUSE   -0.50    0.30   12.00    4.00   30.00  350.00    1.50    8.00   0\n"
    "ENDP\n"
    "14732 88 14735 88\n"
    "1.0 3.0 0.0 0.0 0.0 0.0 0.0\n"
    "SCHOOL       1.200    -0.800       0.0       0.0\n"
    "ENDR\n";

class DeckEdit : public DeckTest {
 protected:
  // The deck's cards after `edits`.
  std::vector<std::string> edited(const std::string& edits, const std::string& deck = kDeck) {
    kvdeck::DeckCards d = kvdeck::readDeck(deck, "deck.txt");
    kvdeck::editDeck(d, kvdeck::TomlFile(edits, path("edits.toml")));
    return kvdeck::deckLines(d);
  }
  std::string fault(const std::string& edits, const std::string& deck = kDeck) {
    try {
      edited(edits, deck);
    } catch (const kvtool::ToolError& e) {
      return e.what();
    }
    return "";
  }
  // A met file whose header carries the stations and years given (one day of weather after it).
  std::string metFile(int s1, int y1, int s2, int y2) {
    std::string table;
    for (int h = 1; h <= 24; ++h) table += "88 1 " + std::to_string(h) + " 4 3.0 280.0 270 800\n";
    file("met.table", table);
    const auto r =
        kvtest::runProgram("kestravon-met",
                           {"--surface", std::to_string(s1), std::to_string(y1), "--mixing",
                            std::to_string(s2), std::to_string(y2), "met.table", "met.bin"},
                           "", dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    return path("met.bin");
  }
};

TEST_F(DeckEdit, YearIdentifiersAndKeptFilesChangeOnlyTheirCards) {
  const std::string met = metFile(1, 90, 2, 90);
  const auto cards =
      edited("year = 1990\nmet = \"" + met + "\"\noutputs = [\"hourly\", \"partial\"]\n");
  EXPECT_EQ(cards[3], "90 1 1 7 24 3 4 0 1.0 1.0 0.0   ONE WEEK");
  EXPECT_EQ(cards[4], "0 0 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0 0 0 0 1 1 0 0 0 0 0");
  EXPECT_EQ(cards[9], "1 90 2 90");
  const auto original = kvdeck::splitLines(kDeck);
  ASSERT_EQ(cards.size(), original.size());
  for (size_t i = 0; i < cards.size(); ++i) {
    if (i != 3 && i != 4 && i != 9) {
      EXPECT_EQ(cards[i], original[i]) << "card " << i + 1;
    }
  }
}

TEST_F(DeckEdit, SourceValuesInTheirColumns) {
  const auto cards = edited(
      "emission_factor = 1.5\n"
      "[[source]]\nsource = \"BOILER HOUSE\"\nheight_m = 45.0\n"
      "[[source]]\nsource = 1\nvelocity_ms = 22.125\nrate_factor = 2.0\n"
      "[[source]]\nsource = 2\ntemperature_k = 1234.5678\n");
  // 150 x 1.5 x 2 = 450; 12 x 1.5 = 18; 1234.5678 gets the two decimals of the F8.2 field that
  // leave a blank before it.
  EXPECT_EQ(cards[6],
            "POWER UNIT 1    0.00    0.00  450.00   20.00  120.00  420.00    5.00  22.125   0");
  EXPECT_EQ(cards[7],
            "BOILER HOUSE   -0.50    0.30   18.00    4.00   45.00 1234.57    1.50    8.00   0");
}

TEST_F(DeckEdit, StatementsWithRepeatsOrASlashAreWrittenOut) {
  std::string deck = kDeck;
  deck.replace(deck.find("0 0 0 0 0 0 0 1 0 0 1"), 53, "7*0 1 2*0 1\n2*0 1 7*0 1 1 4*0");
  auto cards = edited("outputs = [\"hourly\", \"period\", \"cards\"]\n", deck);
  EXPECT_EQ(cards[4], "0 0 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0 0 0 0 0 1 1 1 0 0 0");
  EXPECT_EQ(cards[5], "10.0 0.10 0.15 0.20 0.25 0.30 0.30 0.5 0.5 0.5 0.5 0.5 0.5 10.0");
  // A slash leaves the rest as the model starts it; the met file gives all four.
  deck = kDeck;
  deck.replace(deck.find("14732 88 14735 88"), 17, "14732 88 /");
  const std::string met = metFile(14732, 90, 14735, 90);
  EXPECT_EQ(edited("met = \"" + met + "\"\n", deck)[9], "14732 90 14735 90");
}

// A run of its whole year gets the days of the study's year: 366 in a leap year.
TEST_F(DeckEdit, AWholeYearGetsTheDaysOfTheNewYear) {
  struct Case {
    const char* control;
    int year;
    const char* want;  // the control card after the edit
  };
  const Case cases[] = {
      {"89 1 1 365 24 3 4 0 1.0 1.0 0.0", 1988, "88 1 1 366 24 3 4 0 1.0 1.0 0.0"},
      {"88 1 1 366 24 3 4 0 1.0 1.0 0.0", 1989, "89 1 1 365 24 3 4 0 1.0 1.0 0.0"},
      {"89 1 1 2920 3 3 4 0 1.0 1.0 0.0", 2000, "0 1 1 2928 3 3 4 0 1.0 1.0 0.0"},
      {"89 1 1 8760 1 3 4 0 1.0 1.0 0.0", 1900, "0 1 1 8760 1 3 4 0 1.0 1.0 0.0"},
      // Not the whole year: the periods stay.
      {"89 1 1 7 24 3 4 0 1.0 1.0 0.0", 1988, "88 1 1 7 24 3 4 0 1.0 1.0 0.0"},
      {"89 2 1 365 24 3 4 0 1.0 1.0 0.0", 1988, "88 2 1 365 24 3 4 0 1.0 1.0 0.0"},
  };
  for (const Case& c : cases) {
    std::string deck = kDeck;
    deck.replace(deck.find("88 1 1 7 24"), 40, c.control);
    EXPECT_EQ(edited("year = " + std::to_string(c.year) + "\n", deck)[3], c.want) << c.control;
  }
  // A run that does not fit in the new year.
  std::string deck = kDeck;
  deck.replace(deck.find("88 1 1 7 24"), 40, "88 362 1 5 24 3 4 0 1.0 1.0 0.0");
  EXPECT_NE(fault("year = 1989\n", deck).find("go past the end of 1989 (365 days)"),
            std::string::npos);
}

TEST_F(DeckEdit, DecksAStudyCannotVaryAreRefused) {
  const std::pair<int, const char*> refused[] = {{5, "meteorology on cards"},
                                                 {27, "valley screening"},
                                                 {20, "a segmented run"},
                                                 {6, "hourly emissions"}};
  for (const auto& [o, why] : refused) {
    // Such decks need cards this one lacks: the option is set on the cards as read.
    kvdeck::DeckCards d = kvdeck::readDeck(kDeck, "deck.txt");
    d.options.values[static_cast<size_t>(o - 1)].value = 1;
    try {
      kvdeck::editDeck(d, kvdeck::TomlFile("year = 1990\n", path("edits.toml")));
      ADD_FAILURE() << "option " << o << " is not refused";
    } catch (const kvtool::ToolError& e) {
      EXPECT_NE(std::string(e.what()).find("option " + std::to_string(o) + " is set (" + why),
                std::string::npos)
          << e.what();
    }
  }
}

TEST_F(DeckEdit, FaultsNameTheKey) {
  const std::string met89 = metFile(14732, 89, 14735, 89);
  const std::pair<std::string, std::string> cases[] = {
      {"[[source]]\nsource = \"KILN\"\nheight_m = 1.0\n", "no source named 'KILN'"},
      {"[[source]]\nsource = 3\nheight_m = 1.0\n", "source 3: the deck has 2 sources"},
      {"[[source]]\nsource = 1\nso2_gs = 123456789.0\n",
       "[[source]] 1 so2_gs: 123456789.000000 does not fit in the 8 columns"},
      {"[[source]]\nsource = 1\n", "nothing to change"},
      {"[[source]]\nsource = 1\nheigth_m = 1.0\n", "unknown key"},
      {"year = 1990\nmet = \"" + met89 + "\"\n", "carries the years 89 and 89, not 90"},
      {"outputs = [\"hourly\", \"maps\"]\n", "outputs: each is one of partial, hourly, period"},
      {"yaer = 1990\n", "unknown key yaer"},
  };
  for (const auto& [edits, message] : cases) {
    EXPECT_NE(fault(edits).find(message), std::string::npos) << edits << "\n" << fault(edits);
  }
}

TEST(DaysOfYear, TheCalendarsLeapYears) {
  EXPECT_EQ(kvdeck::daysOfYear(1988), 366);
  EXPECT_EQ(kvdeck::daysOfYear(1989), 365);
  EXPECT_EQ(kvdeck::daysOfYear(1900), 365);
  EXPECT_EQ(kvdeck::daysOfYear(2000), 366);
}

}  // namespace
