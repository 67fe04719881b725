#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/RecordLayout.h"

namespace kv {
namespace {

struct Collect : RecordSink {
  std::vector<std::string> records;
  void record(std::string_view t) override { records.emplace_back(t); }
};

std::vector<std::string> out(const RecordLayout& L, std::initializer_list<OutItem> items) {
  Collect c;
  L.write(c, items);
  return c.records;
}

// A deck in memory; unreadable fields and the end of the deck are thrown back to the test.
struct Unreadable {
  int first, last;
  std::string why;
};
struct EndedEarly {};

struct Cards : CardSource {
  std::vector<std::string> cards;
  size_t next = 0;
  explicit Cards(std::vector<std::string> c) : cards(std::move(c)) {}
  bool nextCard(std::string_view& card) override {
    if (next >= cards.size()) return false;
    card = cards[next++];
    return true;
  }
  [[noreturn]] void unreadable(int f, int l, std::string_view why) override {
    throw Unreadable{f, l, std::string(why)};
  }
  [[noreturn]] void endedEarly() override { throw EndedEarly{}; }
};

// ---------------------------------------------------------------- output editing, one field

struct OneField {
  const char* layout;
  float value;
  const char* expected;
};

TEST(RecordLayoutWrite, RealFields) {
  const OneField cases[] = {
      // 0.125 and 0.375 are exact binary ties: they go to the even digit.
      {"(F4.2)", 0.125f, "0.12"},
      {"(F4.2)", 0.375f, "0.38"},
      {"(F4.1)", 0.25f, " 0.2"},
      {"(F4.1)", 0.75f, " 0.8"},
      // 0.05f is 0.0500000007..., just above the tie.
      {"(F5.1)", 0.05f, "  0.1"},
      {"(F4.2)", 0.1f, "0.10"},
      {"(F6.0)", 3.0f, "    3."},
      // 1234.5678f is 1234.5677490234375.
      {"(F8.3)", 1234.5678f, "1234.568"},
      {"(F7.2)", -12.345f, " -12.35"},  // -12.3450002670288...
      // No room for the optional zero: it goes before asterisks do.
      {"(F3.2)", 0.5f, ".50"},
      {"(F4.2)", -0.001f, "-.00"},
      {"(F5.2)", -0.001f, "-0.00"},
      {"(F3.2)", -0.5f, "***"},
      {"(F5.2)", 100.0f, "*****"},
      {"(F6.2)", 100.0f, "100.00"},
      // The scale factor multiplies by 10^k: 2.5E-6 g/m3 is 2.50 ug/m3.
      {"(6P,F9.2)", 2.5e-6f, "     2.50"},
      {"(6P,F9.2)", 12.5f, "*********"},  // 12500000.00 needs 11 columns
      {"(6PF9.2)", 2.5e-6f, "     2.50"},
      {"(2P,F6.1)", 0.125f, "  12.5"},
      // 12.3f is 12.30000019...; a negative scale divides.
      {"(-1P,F6.2)", 12.3f, "  1.23"},
      {"(F5.1)", std::numeric_limits<float>::infinity(), "*****"},
      {"(F5.1)", -std::numeric_limits<float>::infinity(), "*****"},
      {"(F5.1)", std::numeric_limits<float>::quiet_NaN(), "*****"},
      {"(F12.1)", std::numeric_limits<float>::max(), "************"},
  };
  for (const auto& c : cases) {
    const RecordLayout L(c.layout);
    auto r = out(L, {c.value});
    ASSERT_EQ(r.size(), 1u) << c.layout;
    EXPECT_EQ(r[0], c.expected) << c.layout << " of " << c.value;
  }
}

// The F edit against C's printf, which rounds the exact binary value with ties to even: for a
// 32-bit real times 10^k (an exact product in double precision for these k) the printed field
// is printf's text, without the optional leading zero when the field is one column short, or
// asterisks when it does not fit.
std::string referenceF(float v, int w, int d, int k) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*f", d, static_cast<double>(v) * std::pow(10.0, k));
  std::string s = buf;
  if (static_cast<int>(s.size()) > w) {
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  }
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

TEST(RecordLayoutWrite, RealFieldsAgreeWithPrintfOverTheWholeRange) {
  struct Edit {
    const char* layout;
    int w, d, k;
  };
  const Edit edits[] = {{"(F10.3)", 10, 3, 0},    {"(6P,F10.3)", 10, 3, 6}, {"(6P,F9.2)", 9, 2, 6},
                        {"(6P,F13.2)", 13, 2, 6}, {"(F5.1)", 5, 1, 0},      {"(F14.7)", 14, 7, 0},
                        {"(6P,F15.4)", 15, 4, 6}, {"(F4.2)", 4, 2, 0}};
  uint32_t bits = 12345u;
  for (int n = 0; n < 40000; ++n) {
    bits = bits * 1664525u + 1013904223u;  // every sign, exponent and significand
    float v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v) || v == 0.0f) continue;
    for (const Edit& e : edits) {
      const RecordLayout L(e.layout);
      ASSERT_EQ(L.format({v}), referenceF(v, e.w, e.d, e.k)) << e.layout << " of " << v;
    }
  }
  // Ties: binary fractions exactly halfway go to the even digit.
  for (float v : {0.125f, 0.375f, 2.5f, -0.625f, 0.0625f}) {
    EXPECT_EQ(RecordLayout("(F8.2)").format({v}), referenceF(v, 8, 2, 0)) << v;
  }
}

TEST(RecordLayoutWrite, IntegerFields) {
  struct Case {
    const char* layout;
    int32_t value;
    const char* expected;
  } cases[] = {
      {"(I5)", 42, "   42"},
      {"(I3)", -5, " -5"},
      {"(I2)", -9, "-9"},
      {"(I3)", 1000, "***"},
      {"(I3)", -100, "***"},
      {"(I1)", 0, "0"},
      {"(I11)", INT32_MIN, "-2147483648"},
  };
  for (const auto& c : cases) {
    const RecordLayout L(c.layout);
    EXPECT_EQ(out(L, {c.value}), std::vector<std::string>{c.expected}) << c.layout;
  }
}

TEST(RecordLayoutWrite, CharacterFields) {
  struct Case {
    const char* layout;
    const char* value;
    const char* expected;
  } cases[] = {
      {"(A6)", "ABCD", "  ABCD"},                         // right-justified after blanks
      {"(A2)", "ABCD", "AB"},                             // leftmost characters
      {"(A4)", "ABCD", "ABCD"},   {"(A)", "XYZ", "XYZ"},  // its own length
      {"('O',A1)", "C", "OC"},
  };
  for (const auto& c : cases) {
    const RecordLayout L(c.layout);
    EXPECT_EQ(out(L, {c.value}), std::vector<std::string>{c.expected}) << c.layout;
  }
}

// ---------------------------------------------------------------- walking a layout

struct Walk {
  const char* layout;
  std::vector<int32_t> values;
  std::vector<std::string> expected;
};

TEST(RecordLayoutWrite, WalkingTheLayout) {
  const Walk cases[] = {
      {"('IT''S')", {}, {"IT'S"}},
      {"(I2,3X,I2)", {1, 2}, {" 1    2"}},
      // T may move left; later fields overwrite.
      {"(T10,'ABC',T2,'XY')", {}, {" XY      ABC"}},
      {"(T5,'ABCD',T6,'Z')", {}, {"    AZCD"}},
      {"(T3,I2,T1,I1)", {45, 7}, {"7 45"}},
      {"('A'/'B')", {}, {"A", "B"}},
      {"(I2/)", {5}, {" 5", ""}},
      {"(3I2)", {1, 2, 3}, {" 1 2 3"}},
      {"(2(I1,2(I1)))", {1, 2, 3, 4, 5, 6}, {"123456"}},
      // Reversion to the start when there is no group.
      {"(I3,I3)", {1, 2, 3, 4, 5}, {"  1  2", "  3  4", "  5"}},
      // Reversion to the last outermost group, with its repeat count.
      {"(1X,'HDR',(2X,3I2))", {1, 2, 3, 4, 5, 6, 7}, {" HDR   1 2 3", "   4 5 6", "   7"}},
      {"('X',2(I2),'Y')", {1, 2, 3, 4, 5}, {"X 1 2Y", " 3 4Y", " 5"}},
      {"((I1),'A',(I1,'B'))", {1, 2, 3}, {"1A2B", "3B"}},
      // Text after the last field is still written; then the statement ends at the next field.
      {"('A=',I2,' B',I2,'C')", {5}, {"A= 5 B"}},
      {"('0ZMIN IS',1X,'NEG',I5)", {}, {"0ZMIN IS NEG"}},
      {"('1',21X,'       KESTRAVON (DATED 92290)'/'1')",
       {},
       {"1                            KESTRAVON (DATED 92290)", "1"}},
      {"(I2,'-',2X)", {3}, {" 3-"}},  // skipped columns at the end are not part of the record
      {"()", {}, {""}},
      {"(2/)", {}, {"", "", ""}},
      {"( I2 , 1X , I2 )", {1, 2}, {" 1  2"}},
  };
  for (const auto& c : cases) {
    const RecordLayout L(c.layout);
    Collect sink;
    std::vector<OutItem> items;
    for (int32_t v : c.values) items.emplace_back(v);
    L.write(sink, std::span<const OutItem>(items));
    EXPECT_EQ(sink.records, c.expected) << c.layout;
  }
}

TEST(RecordLayoutWrite, ScaleFactorPersistsAcrossReversionAndStartsAtZero) {
  // 2P stays in force for the reverted group: 0.125 prints as 12.5.
  const RecordLayout L("(2P,F6.1,(F6.1))");
  EXPECT_EQ(out(L, {0.5f, 0.25f, 0.125f}), (std::vector<std::string>{"  50.0  25.0", "  12.5"}));
  // Scale 0 again at the start of each statement, and 1P only from where it stands.
  const RecordLayout M("(F5.1,1P,F5.1)");
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(out(M, {1.5f, 1.5f}), std::vector<std::string>{"  1.5 15.0"});
  }
  // Reverting to the start without a group keeps the scale set earlier in the statement.
  const RecordLayout N("(F5.1,1P)");
  EXPECT_EQ(out(N, {1.5f, 1.5f}), (std::vector<std::string>{"  1.5", " 15.0"}));
}

TEST(RecordLayoutWrite, ArraysStridedRowsAndNames) {
  const std::array<float, 6> table{1, 2, 3, 4, 5, 6};
  const RecordLayout L("(3F4.1)");
  EXPECT_EQ(out(L, {OutItem::strided(table.data(), 3, 2)}),
            std::vector<std::string>{" 1.0 3.0 5.0"});
  const std::array<int32_t, 3> ints{7, 8, 9};
  const std::array<int32_t, 0> none{};
  const RecordLayout M("(I1,'|',3I2)");
  EXPECT_EQ(out(M, {int32_t{1}, std::span<const int32_t>(none), std::span<const int32_t>(ints)}),
            std::vector<std::string>{"1| 7 8 9"});
  const RecordLayout N("(1X,3A4,'|')");
  EXPECT_EQ(out(N, {OutItem::texts("SOURCE NAME ", 4)}),
            std::vector<std::string>{" SOURCE NAME |"});
}

TEST(RecordLayoutWrite, LongRecordsAreClippedNotOverrun) {
  const RecordLayout L("(T130,'ABCDE')");
  EXPECT_EQ(out(L, {}), std::vector<std::string>{std::string(129, ' ') + "ABCDE"});
  const RecordLayout M("(T600,'X',I5,A)");
  auto r = out(M, {int32_t{3}, "TEXT"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_LE(r[0].size(), 1000u);
  const RecordLayout N("(100A4)");
  std::string many(400, 'Z');
  auto s = out(N, {OutItem::texts(many, 4)});
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0], many);
  const RecordLayout P("(200A4)");
  std::string more(800, 'Y');
  auto t = out(P, {OutItem::texts(more, 4)});
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0], more.substr(0, t[0].size()));
}

TEST(RecordLayoutWrite, FormatGivesTheFirstRecord) {
  const RecordLayout L("(F5.0)");
  EXPECT_EQ(L.format({270.0f}), " 270.");
  const RecordLayout M("(I2)");
  EXPECT_EQ(M.format({int32_t{1}, int32_t{2}}), " 1");
}

TEST(RecordLayoutWrite, TypeMismatchIsAProgrammingError) {
  const RecordLayout I("(I5)");
  const RecordLayout F("(F5.1)");
  const RecordLayout A("(A4)");
  const RecordLayout T("('HEADING')");
  EXPECT_THROW(out(I, {1.5f}), std::logic_error);
  EXPECT_THROW(out(F, {int32_t{1}}), std::logic_error);
  EXPECT_THROW(out(A, {int32_t{1}}), std::logic_error);
  EXPECT_THROW(out(T, {int32_t{1}}), std::logic_error);  // no field for the value
  try {
    out(I, {1.5f});
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("(I5)"), std::string::npos) << e.what();
  }
}

TEST(RecordLayoutParse, MalformedLayoutsAreRefused) {
  for (const char* bad : {"I5", "(I)", "(F5)", "(F5.)", "('abc)", "(I5", "(I5))", "(Q5)", "(T0)",
                          "(0I5)", "(3-P)", "(A0)"}) {
    EXPECT_THROW(RecordLayout{bad}, std::invalid_argument) << bad;
  }
}

// ---------------------------------------------------------------- fixed-column input

TEST(RecordLayoutRead, ReversionTakesFollowingCards) {
  // One value from the first card, then 16 per card: 16 and 7 from the next two.
  std::string card2, card3;
  for (int v = 2; v <= 17; ++v)
    card2 += std::string(4 - std::to_string(v).size(), ' ') + std::to_string(v) + ".";
  for (int v = 18; v <= 24; ++v) card3 += "   " + std::to_string(v);
  Cards deck({"       1.0", card2, card3, "unused"});
  std::array<float, 24> x{};
  const RecordLayout L("(F10.0/(16F5.0))");
  ASSERT_TRUE(L.read(deck, {std::span<float>(x)}));
  EXPECT_EQ(deck.next, 3u);
  for (int k = 0; k < 24; ++k) EXPECT_EQ(x[k], float(k + 1)) << k;
}

TEST(RecordLayoutRead, TwentySixPerCard) {
  std::string card1, card2 = " 27 28-29 30";
  for (int v = 1; v <= 26; ++v) card1 += (v < 10 ? "  " : " ") + std::to_string(v);
  Cards deck({card1, card2});
  std::array<int32_t, 30> n{};
  const RecordLayout L("(26I3)");
  ASSERT_TRUE(L.read(deck, {std::span<int32_t>(n)}));
  for (int k = 0; k < 26; ++k) EXPECT_EQ(n[k], k + 1);
  EXPECT_EQ(n[26], 27);
  EXPECT_EQ(n[27], 28);
  EXPECT_EQ(n[28], -29);
  EXPECT_EQ(n[29], 30);
}

TEST(RecordLayoutRead, RealFields) {
  struct Case {
    const char* layout;
    const char* field;
    float expected;
  } cases[] = {
      {"(F8.2)", "     250", 2.5f},    // the last two digits are the fraction
      {"(F8.2)", "    250.", 250.0f},  // an explicit point wins
      {"(F8.2)", "  -2.5  ", -2.5f},   // blanks around the number are ignored
      {"(F8.2)", "- 2.5E 1", -25.0f},  // and between a sign or exponent letter and digits
      {"(F8.2)", "        ", 0.0f},
      {"(F8.2)", "", 0.0f},  // the card is shorter than the field
      {"(F8.2)", "   1.5E2", 150.0f},
      {"(F8.2)", "    15D1", 1.5f},  // 0.15 times 10
      {"(F8.0)", "    15D1", 150.0f},
      {"(F8.2)", "   1.5+2", 150.0f},  // a sign alone starts the exponent
      {"(F8.2)", "  1.5e-2", 0.015f},
      {"(F8.2)", "   -1.25", -1.25f},
      {"(F8.2)", "      -3", -0.03f},
      {"(F8.2)", "  +12.5 ", 12.5f},
      {"(F10.0)", "     12345", 12345.0f},
      {"(F8.2)", "   1E-50", 0.0f},  // underflows to zero
      {"(2X,F3.1)", "xx25", 2.5f},
  };
  for (const auto& c : cases) {
    Cards deck({c.field});
    float v = -99;
    const RecordLayout L(c.layout);
    ASSERT_TRUE(L.read(deck, {v})) << c.field;
    EXPECT_EQ(v, c.expected) << c.layout << " '" << c.field << "'";
  }
}

TEST(RecordLayoutRead, IntegerFields) {
  struct Case {
    const char* layout;
    const char* field;
    int32_t expected;
  } cases[] = {
      {"(I5)", "  -12", -12},
      {"(I5)", " - 12", -12},
      {"(I5)", "     ", 0},
      {"(I5)", "", 0},
      {"(I5)", "+0042", 42},
      {"(I11)", "-2147483648", INT32_MIN},
      {"(I10)", "2147483647", INT32_MAX},
  };
  for (const auto& c : cases) {
    Cards deck({c.field});
    int32_t v = -99;
    const RecordLayout L(c.layout);
    ASSERT_TRUE(L.read(deck, {v}));
    EXPECT_EQ(v, c.expected) << c.layout << " '" << c.field << "'";
  }
}

TEST(RecordLayoutRead, UnreadableFieldsNameTheirColumns) {
  struct Case {
    const char* layout;
    const char* card;
    int first, last;
  } cases[] = {
      {"(I3,I3)", "  1  X", 4, 6},
      {"(I3)", "1.5", 1, 3},
      {"(I10)", "2147483648", 1, 10},
      {"(I11)", "-2147483649", 1, 11},
      {"(F8.2)", "    12A ", 1, 8},
      {"(5X,F5.1)", "     1.5E ", 6, 10},
      {"(F8.2)", "   1.E39", 1, 8},
      {"(F8.0)", "    1E39", 1, 8},
      {"(F8.2)", "   1..5 ", 1, 8},
      {"(F8.2)", "   E5   ", 1, 8},
      // Digits with blanks between them: the values of a shifted card, never one number.
      {"(F8.2)", "  2 5 0 ", 1, 8},
      {"(I5)", " 1 2 ", 1, 5},
      {"(F10.3)", "7     1.05", 1, 10},
      {"(2X,F8.2)", "    1.5  0", 3, 10},
  };
  for (const auto& c : cases) {
    Cards deck({c.card});
    int32_t i = 0;
    float f = 0;
    const RecordLayout L(c.layout);
    try {
      if (std::string(c.layout).find('F') != std::string::npos) {
        L.read(deck, {f});
      } else {
        L.read(deck, {i, i});
      }
      ADD_FAILURE() << c.layout << " '" << c.card << "' was read";
    } catch (const Unreadable& u) {
      EXPECT_EQ(u.first, c.first) << c.card;
      EXPECT_EQ(u.last, c.last) << c.card;
    }
  }
}

TEST(RecordLayoutRead, CharacterFields) {
  Cards deck({"ABCDEFGHIJ", "AB"});
  char two[2], four[4], own[4], shortCard[4];
  const RecordLayout L("(A4,A2,A)");
  // A4 into 2 characters takes the rightmost; A2 into 4 left-justifies and pads.
  ASSERT_TRUE(L.read(deck, {InItem::text(two, 2), InItem::text(four, 4), InItem::text(own, 4)}));
  EXPECT_EQ(std::string(two, 2), "CD");
  EXPECT_EQ(std::string(four, 4), "EF  ");
  EXPECT_EQ(std::string(own, 4), "GHIJ");
  const RecordLayout M("(A4)");
  ASSERT_TRUE(M.read(deck, {InItem::text(shortCard, 4)}));
  EXPECT_EQ(std::string(shortCard, 4), "AB  ");
  char names[12];
  Cards names_deck({"STACK NO. 12"});
  const RecordLayout N("(3A4)");
  ASSERT_TRUE(N.read(names_deck, {InItem::texts(names, 3, 4)}));
  EXPECT_EQ(std::string(names, 12), "STACK NO. 12");
}

TEST(RecordLayoutRead, PositionsSlashesAndShortCards) {
  Cards deck({"1234567", "   12", " 8", "  9"});
  int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
  const RecordLayout L("(T5,I2,T1,I2)");
  ASSERT_TRUE(L.read(deck, {a, b}));
  EXPECT_EQ(a, 56);
  EXPECT_EQ(b, 12);
  const RecordLayout M("(I5,I5/I2)");  // the short card reads blanks, that is zero
  ASSERT_TRUE(M.read(deck, {c, d, e}));
  EXPECT_EQ(c, 12);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(e, 8);
  EXPECT_EQ(deck.next, 3u);
}

TEST(RecordLayoutRead, EndOfDeck) {
  int32_t a = 0, b = 0;
  const RecordLayout L("(I2/I2)");
  Cards empty({});
  EXPECT_FALSE(L.read(empty, {a, b}));
  Cards one({" 1"});
  EXPECT_THROW(L.read(one, {a, b}), EndedEarly);
  EXPECT_EQ(a, 1);
}

TEST(RecordLayoutRead, TypeMismatchIsAProgrammingError) {
  Cards deck({"  12"});
  float f = 0;
  const RecordLayout L("(I4)");
  EXPECT_THROW(L.read(deck, {f}), std::logic_error);
}

// The columns of each value of a layout's first record, worked out by hand: fields side by
// side, blanks skipped (X), tabs (T) and texts taking columns, nothing after a slash.
TEST(RecordLayoutFields, TheColumnsOfTheFirstRecord) {
  using F = RecordLayout::Field;
  struct Case {
    const char* layout;
    std::vector<F> fields;
  };
  const Case cases[] = {
      {"(2A4,2F10.3,2F10.0)",
       {{'A', 1, 4, 0},
        {'A', 5, 4, 0},
        {'F', 9, 10, 3},
        {'F', 19, 10, 3},
        {'F', 29, 10, 0},
        {'F', 39, 10, 0}}},
      {"(I2,8X,2F10.0)", {{'I', 1, 2, 0}, {'F', 11, 10, 0}, {'F', 21, 10, 0}}},
      {"(1X,T7,I2,T16,'NAME',T70,I1)", {{'I', 7, 2, 0}, {'I', 70, 1, 0}}},
      {"('AB',F4.1/I3)", {{'F', 3, 4, 1}}},
      {"(F10.0/(16F5.0))", {{'F', 1, 10, 0}}},
  };
  for (const Case& c : cases) {
    const auto got = RecordLayout(c.layout).firstRecordFields();
    ASSERT_EQ(got.size(), c.fields.size()) << c.layout;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].kind, c.fields[k].kind) << c.layout << " field " << k;
      EXPECT_EQ(got[k].first, c.fields[k].first) << c.layout << " field " << k;
      EXPECT_EQ(got[k].width, c.fields[k].width) << c.layout << " field " << k;
      EXPECT_EQ(got[k].decimals, c.fields[k].decimals) << c.layout << " field " << k;
    }
  }
}

}  // namespace
}  // namespace kv
