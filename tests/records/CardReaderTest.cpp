#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "records/CardReader.h"
#include "records/Stop.h"

namespace kv {
namespace {

// A deck on a temporary stream, as standard input would hold it.
struct Deck {
  std::FILE* f;
  explicit Deck(const std::string& text) : f(std::tmpfile()) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
  }
  ~Deck() { std::fclose(f); }
};

// Runs a statement that must stop the run; gives the diagnostic written on standard error.
template <class F>
std::string stopMessage(F&& statement) {
  testing::internal::CaptureStderr();
  try {
    statement();
  } catch (const RunStop& s) {
    EXPECT_EQ(s.status, 1);
    return testing::internal::GetCapturedStderr();
  }
  testing::internal::GetCapturedStderr();
  ADD_FAILURE() << "the statement did not stop the run";
  return {};
}

TEST(CardReader, CardImagesAreLinesOfAtMost80Columns) {
  std::string long_line(85, 'L');
  long_line[79] = 'E';
  std::string cr_at_81(80, 'C');
  Deck deck("FIRST\r\nSECOND\n" + long_line + "\n" + cr_at_81 + "\r\n\nLAST");
  CardReader r(deck.f);
  std::vector<std::string> cards;
  std::string_view card;
  while (r.nextCard(card)) cards.emplace_back(card);
  EXPECT_EQ(cards, (std::vector<std::string>{"FIRST", "SECOND", long_line.substr(0, 80), cr_at_81,
                                             "", "LAST"}));
  EXPECT_EQ(r.cardNumber(), 6);
}

TEST(CardReader, FixedColumnReadAndItsDiagnostic) {
  Deck deck("   12\nX12 REST OF CARD\n");
  CardReader r(deck.f);
  int32_t n = 0;
  static const RecordLayout L("(I5)");
  r.read(L, {n});
  EXPECT_EQ(n, 12);
  static const RecordLayout M("(I3)");
  std::string msg = stopMessage([&] { r.read(M, {n}); });
  EXPECT_EQ(msg,
            "kestravon: unit 5, card 2: cannot read an integer from columns 1-3 (\"X12\"): "
            "'X12 REST OF CARD'\n");
}

TEST(CardReader, EndOfDeck) {
  Deck deck("  1\n");
  CardReader r(deck.f);
  int32_t a = 0, b = 0;
  static const RecordLayout L("(I3/I3)");
  std::string msg = stopMessage([&] { r.read(L, {a, b}); });
  EXPECT_NE(msg.find("unit 5"), std::string::npos) << msg;
  EXPECT_NE(msg.find("card 1"), std::string::npos) << msg;
  static const RecordLayout M("(I3)");
  EXPECT_FALSE(r.readOrEnd(M, {a}));
  EXPECT_NE(stopMessage([&] { r.read(M, {a}); }).find("deck ended"), std::string::npos);
  EXPECT_NE(stopMessage([&] { r.readList({a}); }).find("deck ended"), std::string::npos);
}

struct ListCase {
  const char* deck;
  std::array<int32_t, 5> expected;
  int cards;  // cards the statement takes
};

TEST(CardReader, ListDirectedIntegers) {
  const ListCase cases[] = {
      {"5,3,,2/\n", {5, 3, 9, 2, 9}, 1},  // a null keeps 9, the slash keeps the rest
      {"1 2  3,4 , 5\n", {1, 2, 3, 4, 5}, 1},
      {"1\n2 3\n\n4,5\n", {1, 2, 3, 4, 5}, 4},  // continues over cards
      {",2/\n", {9, 2, 9, 9, 9}, 1},            // a leading comma is a null
      {"3*7 2*\n", {7, 7, 7, 9, 9}, 1},         // r*v and r* (nulls)
      {"2*5,3*-1\n", {5, 5, -1, -1, -1}, 1},
      {"1,\n,3 4 5\n", {1, 9, 3, 4, 5}, 2},  // comma, end of card, comma: one null
      {"1 2 3 4 5 6 7\n99\n", {1, 2, 3, 4, 5}, 1},
      {"/\n", {9, 9, 9, 9, 9}, 1},
      {"1 2,, ,5\n", {1, 2, 9, 9, 5}, 1},
  };
  for (const auto& c : cases) {
    Deck deck(c.deck);
    CardReader r(deck.f);
    std::array<int32_t, 5> v{9, 9, 9, 9, 9};
    r.readList({std::span<int32_t>(v.data(), 2), std::span<int32_t>(v.data() + 2, 3)});
    EXPECT_EQ(v, c.expected) << c.deck;
    EXPECT_EQ(r.cardNumber(), c.cards) << c.deck;
  }
}

TEST(CardReader, ListDirectedStatementIgnoresTheRestOfItsCard) {
  Deck deck("1 2 3\n4\n");
  CardReader r(deck.f);
  int32_t a = 0, b = 0;
  r.readList({a});
  r.readList({b});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 4);
}

TEST(CardReader, ListDirectedRealsAndTexts) {
  Deck deck("1.5, 2E3 -4 1.25D-1 7 'AB''C' XY\n");
  CardReader r(deck.f);
  std::array<float, 5> x{};
  char t1[4], t2[4];
  r.readList({std::span<float>(x), InItem::text(t1, 4), InItem::text(t2, 4)});
  // 1.25D-1 is 0.125; integer text is accepted by a real item.
  EXPECT_EQ(x, (std::array<float, 5>{1.5f, 2000.0f, -4.0f, 0.125f, 7.0f}));
  EXPECT_EQ(std::string(t1, 4), "AB'C");
  EXPECT_EQ(std::string(t2, 4), "XY  ");
}

TEST(CardReader, ListDirectedUnreadableValues) {
  struct Case {
    const char* deck;
    bool integer;
    const char* expected;
  } cases[] = {
      {"1 2.5\n", true,
       "kestravon: unit 5, card 1: cannot read an integer from columns 3-5 (\"2.5\"): '1 2.5'\n"},
      {"ABC\n", false,
       "kestravon: unit 5, card 1: cannot read a real number from columns 1-3 (\"ABC\"): "
       "'ABC'\n"},
      {"3*X\n", true,
       "kestravon: unit 5, card 1: cannot read an integer from columns 1-3 (\"3*X\"): '3*X'\n"},
      {"99999999999\n", true,
       "kestravon: unit 5, card 1: cannot read an integer from columns 1-11 (\"99999999999\"): "
       "'99999999999'\n"},
  };
  for (const auto& c : cases) {
    Deck deck(c.deck);
    CardReader r(deck.f);
    int32_t n[2] = {0, 0};
    float x[2] = {0, 0};
    std::string msg = stopMessage([&] {
      if (c.integer) {
        r.readList({std::span<int32_t>(n)});
      } else {
        r.readList({std::span<float>(x)});
      }
    });
    EXPECT_EQ(msg, c.expected);
  }
}

}  // namespace
}  // namespace kv
