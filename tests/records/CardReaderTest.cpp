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
    kv::printStop(s);  // as main does
    EXPECT_EQ(s.status, 1);
    return testing::internal::GetCapturedStderr();
  }
  testing::internal::GetCapturedStderr();
  ADD_FAILURE() << "the statement did not stop the run";
  return {};
}

// Runs a statement that must stop the run; gives the report line the stop carries.
template <class F>
std::string stopReportLine(F&& statement) {
  testing::internal::CaptureStderr();
  try {
    statement();
  } catch (const RunStop& s) {
    kv::printStop(s);  // as main does
    testing::internal::GetCapturedStderr();
    return s.reportLine;
  }
  testing::internal::GetCapturedStderr();
  ADD_FAILURE() << "the statement did not stop the run";
  return {};
}

TEST(CardReader, CardImagesAreLinesOfAtMost80Columns) {
  // Blanks past column 80 are not text: an editor may pad a line.
  std::string padded(80, 'L');
  padded[79] = 'E';
  std::string cr_at_81(80, 'C');
  Deck deck("FIRST\r\nSECOND\n" + padded + "     \n" + cr_at_81 + "\r\n\nLAST\r");
  CardReader r(deck.f);
  std::vector<std::string> cards;
  std::string_view card;
  while (r.nextCard(card)) cards.emplace_back(card);
  EXPECT_EQ(cards, (std::vector<std::string>{"FIRST", "SECOND", padded, cr_at_81, "", "LAST"}));
  EXPECT_EQ(r.cardNumber(), 6);
}

// What is not a card image stops the run as the line is read, with the card number and the
// column, on standard error and as the report's last line.
TEST(CardReader, LinesThatAreNotCardImagesStopAtTheirColumn) {
  const std::string eighty(80, 'X');
  struct Case {
    std::string deck;
    bool byColumns;  // read with a layout (else free format)
    std::string diagnostic;
    std::string report;
  } cases[] = {
      {"FIRST\n" + eighty + "Y\n", true,
       "unit 5, card 2, column 81: text past column 80 (\"Y\"); a card holds 80 columns, and a "
       "field moved right by an extra blank is read as another value: '" +
           std::string(80, 'X') + "'",
       "CARD 2 HAS TEXT PAST COLUMN 80 (\"Y\" IN COLUMN 81). A CARD HOLDS 80 COLUMNS."},
      {"FIRST\n" + eighty + "   Z\n", false,
       "unit 5, card 2, column 84: text past column 80 (\"Z\"); a card holds 80 columns, and a "
       "field moved right by an extra blank is read as another value: '" +
           std::string(80, 'X') + "'",
       "CARD 2 HAS TEXT PAST COLUMN 80 (\"Z\" IN COLUMN 84). A CARD HOLDS 80 COLUMNS."},
      {"FIRST\nSTACK\t1.0\n", true,
       "unit 5, card 2, column 6: a tab on a card read by columns (the fields after it would not "
       "be in the columns they look to be in; use blanks): 'STACK'",
       "CARD 2 HAS A TAB IN COLUMN 6. ITS FIELDS ARE READ BY COLUMN: USE BLANKS, NOT TABS."},
      {std::string("FIRST\nAB\0CD\n", 11), false,
       "unit 5, card 2, column 3: a control character (code 0) where a card holds text: 'AB'",
       "CARD 2 HOLDS A CONTROL CHARACTER (CODE 0) IN COLUMN 3. A CARD HOLDS TEXT ONLY."},
      {"FIRST\nA\fB\n", true,
       "unit 5, card 2, column 2: a control character (code 12) where a card holds text: 'A'",
       "CARD 2 HOLDS A CONTROL CHARACTER (CODE 12) IN COLUMN 2. A CARD HOLDS TEXT ONLY."},
      // A carriage return ends a card only right before the line end.
      {"FIRST\nA\rB\n", false,
       "unit 5, card 2, column 2: a control character (code 13) where a card holds text: 'A'",
       "CARD 2 HOLDS A CONTROL CHARACTER (CODE 13) IN COLUMN 2. A CARD HOLDS TEXT ONLY."},
      {"FIRST\n" + std::string(5000, ' ') + "\n", false,
       "unit 5, card 2, column 4097: a line of more than 4096 columns: '" + std::string(80, ' ') +
           "'",
       "CARD 2 IS A LINE OF MORE THAN 4096 COLUMNS. A CARD HOLDS 80 COLUMNS."},
  };
  for (const auto& c : cases) {
    Deck deck(c.deck);
    CardReader r(deck.f);
    int32_t n = 0;
    std::array<char, 8> name{};
    static const RecordLayout kFirst("(A4)");
    r.read(kFirst, {InItem::text(name.data(), 4)});
    static const RecordLayout kByColumns("(A4,F8.2)");
    float x = 0;
    auto statement = [&] {
      if (c.byColumns) {
        r.read(kByColumns, {InItem::text(name.data(), 4), x});
      } else {
        r.readList({n});
      }
    };
    EXPECT_EQ(stopMessage(statement), "kestravon: " + c.diagnostic + "\n");
    Deck again(c.deck);
    CardReader r2(again.f);
    r2.read(kFirst, {InItem::text(name.data(), 4)});
    EXPECT_EQ(stopReportLine([&] {
                if (c.byColumns) {
                  r2.read(kByColumns, {InItem::text(name.data(), 4), x});
                } else {
                  r2.readList({n});
                }
              }),
              c.report);
  }
}

// A device that gives bytes without end, such as /dev/zero, stops at its first byte.
TEST(CardReader, ADeviceOfZerosStopsAtOnce) {
  std::FILE* zeros = std::fopen("/dev/zero", "rb");
  ASSERT_NE(zeros, nullptr);
  CardReader r(zeros);
  int32_t n = 0;
  EXPECT_EQ(stopMessage([&] { r.readList({n}); }),
            "kestravon: unit 5, card 1, column 1: a control character (code 0) where a card holds "
            "text: ''\n");
  std::fclose(zeros);
}

// A tab separates free-format values as a blank does.
TEST(CardReader, ATabSeparatesFreeFormatValues) {
  Deck deck("1\t2\t\t3\n");
  CardReader r(deck.f);
  std::array<int32_t, 3> v{};
  r.readList({std::span<int32_t>(v)});
  EXPECT_EQ(v, (std::array<int32_t, 3>{1, 2, 3}));
}

// A free-format statement tells where it began and ended and where each value stood, for the
// messages of the cards that check their values.
TEST(CardReader, AListStatementKeepsTheCardsAndColumnsOfItsValues) {
  Deck deck("HEAD\n 12,,  345\n2*7 /\n");
  CardReader r(deck.f);
  std::array<char, 4> head{};
  static const RecordLayout kHead("(A4)");
  r.read(kHead, {InItem::text(head.data(), 4)});
  std::array<int32_t, 6> v{};
  r.readList({std::span<int32_t>(v)});
  EXPECT_EQ(v, (std::array<int32_t, 6>{12, 0, 345, 7, 7, 0}));
  EXPECT_EQ(r.listFirstCard(), 2);
  EXPECT_EQ(r.listLastCard(), 3);
  struct Expected {
    int card, first, last;
  } places[] = {{2, 2, 3}, {0, 0, 0}, {2, 8, 10}, {3, 1, 3}, {3, 1, 3}, {0, 0, 0}};
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(r.listPlace(k).card, places[k].card) << k;
    EXPECT_EQ(r.listPlace(k).first, places[k].first) << k;
    EXPECT_EQ(r.listPlace(k).last, places[k].last) << k;
  }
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
  Deck again("X12\n");
  CardReader r2(again.f);
  EXPECT_EQ(stopReportLine([&] { r2.read(M, {n}); }),
            "CARD 1, COLUMNS 1-3 (\"X12\"): CANNOT READ AN INTEGER.");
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

// A statement of a card that holds all its values may go on to a card that ends it; a next card
// that is not its continuation, or the end of the deck, makes the first card a value short.
TEST(CardReader, AStatementOfOneCardIsBlamedOnThatCardWhenItRunsShort) {
  struct Case {
    const char* deck;
    const char* report;  // empty: the statement is read
    const char* reason;  // in the diagnostic
  } cases[] = {
      {"1 2\n3 4 5\n",
       "THE TEST CARD (CARD 1) HOLDS 2 OF ITS 3 VALUES; CARD 2, READ FOR THE REST, IS NOT ITS "
       "CONTINUATION.",
       "it holds more values after those taken"},
      {"1 2\nX\n",
       "THE TEST CARD (CARD 1) HOLDS 2 OF ITS 3 VALUES; CARD 2, READ FOR THE REST, IS NOT ITS "
       "CONTINUATION.",
       "columns 1-1: cannot read an integer"},
      {"1 2\n", "THE TEST CARD (CARD 1) HOLDS 2 OF ITS 3 VALUES; THE DECK ENDS AFTER IT.", ""},
      {"1 2\n3  REMARK\n", "", ""},
      {"1\n2 3 /\n", "", ""},
      {"1 2 3\n", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deck);
    Deck deck(c.deck);
    CardReader r(deck.f);
    std::array<int32_t, 3> v{};
    auto statement = [&] { r.readListOnOneCard("test card", {std::span<int32_t>(v)}); };
    if (std::string(c.report).empty()) {
      statement();
      EXPECT_EQ(v[0], 1);
      continue;
    }
    EXPECT_EQ(stopReportLine(statement), c.report);
    Deck again(c.deck);
    CardReader r2(again.f);
    const std::string err =
        stopMessage([&] { r2.readListOnOneCard("test card", {std::span<int32_t>(v)}); });
    EXPECT_NE(err.find("unit 5, card 1 (test card): it holds 2 of its 3 values"), std::string::npos)
        << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_NE(err.find("'1 2'"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace kv
