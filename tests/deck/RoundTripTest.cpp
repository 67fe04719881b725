// Describing a deck and writing it again gives the same deck byte for byte, for every deck of
// tests/decks/ and examples/ that the model runs; the bundled examples are written from their
// run.toml; and no deck, however bad, makes the describer do anything but describe or refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deck/DeckFixtures.h"
#include "kestravon-deck/DeckReader.h"
#include "kestravon-deck/Describe.h"

namespace {

using namespace kvdecktest;

const fs::path kSource = fs::path(KV_SOURCE_DIR);

// The decks of tests/decks/ that are there to fail, and where and why they do.
struct MeantToFail {
  const char* deck;
  bool described;       // the deck is described; its description refuses to write it
  const char* message;  // part of the message
};
const MeantToFail kMeantToFail[] = {
    {"input-no-receptors.deck", false, "NO RECEPTORS HAVE BEEN CHOSEN"},
    {"input-no-sources.deck", false, "EQUAL OR LESS THAN ZERO"},
    {"input-wrong-elevation.deck", false, "azimuth 2 where azimuth 1 is expected"},
    // Meteorology on cards, and the deck ends before them: an input-phase test deck only.
    {"input-25-sources.deck", false, "the deck ended after card 38"},
    {"met-cards-badhour.deck", true, "the hour is 25"},
};

std::vector<std::string> decks() {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(kSource / "tests/decks")) {
    if (e.path().extension() == ".deck") v.push_back(fs::relative(e.path(), kSource).string());
  }
  for (const auto& e : fs::directory_iterator(kSource / "examples")) {
    if (fs::exists(e.path() / "deck.txt")) {
      v.push_back(fs::relative(e.path() / "deck.txt", kSource).string());
    }
  }
  std::sort(v.begin(), v.end());
  return v;
}

struct Outcome {
  bool described = false, written = false;
  std::string deck, message;
};

Outcome roundTrip(const std::string& text, const std::string& name) {
  Outcome o;
  std::string toml;
  try {
    toml = kvdeck::describeCards(kvdeck::readDeck(text, name), name);
    o.described = true;
    const kvdeck::TomlFile f(toml, name + ".toml");
    o.deck = kvdeck::joinLines(kvdeck::deckLines(kvdeck::readDescription(f).cards));
    o.written = true;
  } catch (const kvtool::ToolError& e) {
    o.message = e.what();
  }
  return o;
}

class RoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, DescribedAndWrittenAgainIsTheSameDeck) {
  const std::string text = kvtest::readFile(kSource / GetParam());
  const Outcome o = roundTrip(text, GetParam());
  const std::string base = fs::path(GetParam()).filename().string();
  for (const MeantToFail& f : kMeantToFail) {
    if (base != f.deck) continue;
    EXPECT_EQ(o.described, f.described) << o.message;
    EXPECT_FALSE(o.written);
    EXPECT_NE(o.message.find(f.message), std::string::npos) << o.message;
    return;
  }
  ASSERT_TRUE(o.written) << o.message;
  EXPECT_EQ(o.deck, text);
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string s = info.param;
  for (char& c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(Decks, RoundTrip, ::testing::ValuesIn(decks()), testName);

// The 25-source deck with the day of met cards it lacks: a slash, ".07", a user list, a ring of
// whole numbers, receptor heights with three decimals and ENDREC all come back as they were.
TEST(RoundTripOf, TwentyFiveSourcesWithItsMetCards) {
  std::string text = kvtest::readFile(kSource / "tests/decks/input-25-sources.deck");
  for (int h = 1; h <= 24; ++h) text += "85 1 " + std::to_string(h) + " 4 3.0 290.0 270.0 800.0\n";
  const kvdeck::DeckCards d = kvdeck::readDeck(text, "deck");
  const std::string toml = kvdeck::describeCards(d, "deck");
  EXPECT_NE(toml.find("parameters = \"10 .07 .07 .10 .15 .35 .55 /\""), std::string::npos);
  EXPECT_NE(toml.find("wind_exponents = [0.07, 0.07, 0.10, 0.15, 0.35, 0.55]"), std::string::npos);
  EXPECT_NE(toml.find("significant_list = [3, 25]"), std::string::npos);
  EXPECT_NE(toml.find("radii = [5, 0, 0, 0, 0]"), std::string::npos);
  EXPECT_NE(toml.find("height_m = 1.500"), std::string::npos);
  EXPECT_NE(toml.find("end_of_receptors = \"ENDREC\""), std::string::npos);
  EXPECT_EQ(toml.find("terrain_factors"), std::string::npos);
  const Outcome o = roundTrip(text, "deck");
  ASSERT_TRUE(o.written) << o.message;
  EXPECT_EQ(o.deck, text);
}

// Decks the model takes that a description must write again: no significant sources (NSIGP at or
// below 0), and a value too wide for its field's standard layout, which is refused with the
// field's columns before anything is written rather than on the way out.
TEST(RoundTripOf, DecksAtTheEdgesOfWhatTheModelTakes) {
  const std::string flat = kvtest::readFile(kSource / "examples/flat-week/deck.txt");
  std::string deck = flat;
  deck.replace(deck.find("88 1 1 7 24 3 4 0"), 17, "88 1 1 7 24 3 -2 0");
  const Outcome none = roundTrip(deck, "deck");
  ASSERT_TRUE(none.written) << none.message;
  EXPECT_EQ(none.deck, deck);

  deck = flat;
  deck.replace(deck.find("  150.00   20.00"), 8, "  1.5E10");
  const Outcome wide = roundTrip(deck, "deck");
  EXPECT_TRUE(wide.described);
  EXPECT_FALSE(wide.written);
  EXPECT_NE(wide.message.find("the SO2 emission rate 15000000000 does not fit the 8 columns 29-36"),
            std::string::npos)
      << wide.message;
}

// Every bad and hostile deck is described or refused with a message; one that is described and
// written again comes back unchanged.
TEST(RoundTripOf, BadAndHostileDecksAreDescribedOrRefused) {
  int described = 0, refused = 0;
  for (const char* folder : {"tests/decks/bad", "tests/decks/hostile"}) {
    for (const auto& e : fs::directory_iterator(kSource / folder)) {
      if (e.path().extension() != ".deck") continue;
      const std::string text = kvtest::readFile(e.path());
      const Outcome o = roundTrip(text, e.path().filename().string());
      if (o.written) {
        EXPECT_EQ(o.deck, text) << e.path();
      } else {
        EXPECT_FALSE(o.message.empty()) << e.path();
      }
      (o.described ? described : refused) += 1;
    }
  }
  EXPECT_GT(described, 0);
  EXPECT_GT(refused, 0);
}

// Each example's run.toml writes the deck beside it.
TEST(Examples, RunTomlWritesTheCommittedDeck) {
  const fs::path dir = kvtest::scratchDir("deck-examples");
  int examples = 0;
  {
    const InFolder in(dir);
    for (const auto& e : fs::directory_iterator(kSource / "examples")) {
      if (!fs::exists(e.path() / "deck.txt")) continue;
      ++examples;
      ASSERT_TRUE(fs::exists(e.path() / "run.toml")) << e.path();
      const auto f = kvdeck::TomlFile::load((e.path() / "run.toml").string());
      const auto cards = kvdeck::readDescription(f).cards;
      EXPECT_EQ(kvdeck::joinLines(kvdeck::deckLines(cards)),
                kvtest::readFile(e.path() / "deck.txt"))
          << e.path();
    }
  }
  fs::remove_all(dir);
  EXPECT_GE(examples, 5);
}

// The programs as a user runs them: --describe, then the description back into the deck.
TEST(RoundTripOf, TheProgramDescribesAndWrites) {
  const fs::path dir = kvtest::scratchDir("deck-program-round-trip");
  const std::string deck = (kSource / "examples/complex-terrain/deck.txt").string();
  const auto d = kvtest::runProgram("kestravon-deck", {"--describe", deck}, "", dir);
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.err, "");
  kvtest::writeFile(dir / "run.toml", d.out);
  const auto w = kvtest::runProgram("kestravon-deck", {"run.toml"}, "", dir);
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(w.out, kvtest::readFile(deck));
  const auto s =
      kvtest::runProgram("kestravon-deck", {"--describe", "-"}, kvtest::readFile(deck), dir);
  EXPECT_EQ(s.status, 0);
  EXPECT_NE(s.out.find("[rings]"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
