#include "records/CardReader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "records/Stop.h"

namespace kv {

namespace {

constexpr size_t kCardColumns = 80;
// Blanks past column 80 are let pass (an editor may pad lines); a line longer than this is not a
// card image.
constexpr size_t kLongestLine = 4096;

// A byte that has no place in a card image: the C0 controls and DEL. The tab is taken apart.
bool isControl(int c) {
  return (c < 0x20 && c != '\t') || c == 0x7F;
}

// The text of a card as a diagnostic can show it: a control character as \xNN, a tab as \t.
std::string printable(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t') {
      out += "\\t";
    } else if (isControl(c)) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/';
}

bool parseListInt(std::string_view s, int32_t& v) {
  size_t q = 0;
  bool negative = false;
  if (q < s.size() && (s[q] == '+' || s[q] == '-')) negative = s[q++] == '-';
  if (q == s.size()) return false;
  int64_t x = 0;
  for (; q < s.size(); ++q) {
    if (s[q] < '0' || s[q] > '9') return false;
    x = x * 10 + (s[q] - '0');
    if (x > int64_t{1} << 31) return false;
  }
  if (negative) x = -x;
  if (x > std::numeric_limits<int32_t>::max()) return false;
  v = static_cast<int32_t>(x);
  return true;
}

bool parseListReal(std::string_view s, float& v) {
  bool digit = false;
  for (char c : s) digit = digit || (c >= '0' && c <= '9');
  // A real value needs at least one digit; the field reader would take "." or "-" as zero.
  return digit && parseRealText(s, 0, v);
}

// Whether the card holds another value from column p + 1 on.
bool moreValuesFollow(std::string_view card, size_t p) {
  while (p < card.size() && (card[p] == ' ' || card[p] == '\t')) ++p;
  return p < card.size() &&
         std::string_view("0123456789+-.,").find(card[p]) != std::string_view::npos;
}

// The repeat count "r*" of a value at column p + 1, or 1 where there is none; p moves past the
// star. False, with the columns of the count in `first` and `last`, when it cannot be read.
bool scanRepeat(std::string_view card, size_t& p, long& repeat, int& first, int& last) {
  size_t q = p;
  while (q < card.size() && card[q] >= '0' && card[q] <= '9') ++q;
  repeat = 1;
  if (q == p || q >= card.size() || card[q] != '*') return true;
  const auto r = std::from_chars(card.data() + p, card.data() + q, repeat);
  first = static_cast<int>(p + 1);
  last = static_cast<int>(q + 1);
  p = q + 1;
  return r.ec == std::errc{} && repeat >= 1;
}

// One value's text of a list-directed card from column p + 1: quoted (for character items) or up
// to the next separator; p moves past it. An empty text after "r*" is r null values.
struct ListValue {
  size_t length = 0;
  bool quoted = false;
  bool null = false;
};

ListValue scanListValue(std::string_view card, size_t& p, char* text) {
  ListValue v;
  v.quoted = p < card.size() && card[p] == '\'';
  if (!v.quoted) {
    while (p < card.size() && !isSeparator(card[p])) text[v.length++] = card[p++];
    v.null = v.length == 0;
    return v;
  }
  ++p;
  while (p < card.size()) {
    if (card[p] != '\'') {
      text[v.length++] = card[p++];
      continue;
    }
    // A doubled quote stands for one; a single one ends the text.
    if (p + 1 < card.size() && card[p + 1] == '\'') {
      text[v.length++] = '\'';
      p += 2;
      continue;
    }
    ++p;
    break;
  }
  return v;
}

// Puts a value's text into element `element` of `item`; returns why it cannot be read, or null.
const char* storeListValue(const InItem& item, size_t element, std::string_view text, bool quoted) {
  switch (item.kind()) {
    case InItem::Kind::Int:
      if (quoted || !parseListInt(text, *item.intAt(element))) return "cannot read an integer";
      return nullptr;
    case InItem::Kind::Real:
      if (quoted || !parseListReal(text, *item.realAt(element))) return "cannot read a real number";
      return nullptr;
    case InItem::Kind::Text: {
      char* dst = item.textAt(element);
      for (size_t j = 0; j < item.width(); ++j) dst[j] = j < text.size() ? text[j] : ' ';
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

CardReader::CardReader(std::FILE* in) : in_(in) {
  card_.reserve(2 * kCardColumns);
  listFirstText_.reserve(2 * kCardColumns);
}

bool CardReader::nextCard(std::string_view& card) {
  card_.clear();
  stopIfSignalled();
  if (in_ == nullptr) return false;
  bool any = false;
  size_t column = 0;  // columns of the line read so far
  int c;
  while ((c = std::getc(in_)) != EOF) {
    any = true;
    if (c == '\n') break;
    ++column;
    if (c == '\r') {
      // Decks may come with CR LF line ends; the CR is not part of the card.
      const int next = std::getc(in_);
      if (next == '\n' || next == EOF) break;
      refuseControl(column, c);
    }
    if (isControl(c)) refuseControl(column, c);
    if (c == '\t' && byColumns_) refuseTab(column);
    if (column > kCardColumns) {
      if (c != ' ' && c != '\t') refusePastColumn80(column, c);
      if (column > kLongestLine) refuseLongLine();
      continue;
    }
    card_.push_back(static_cast<char>(c));
  }
  // A read that a stop signal interrupted ends the deck early: the signal is the reason.
  if (c == EOF && std::ferror(in_) != 0) stopIfSignalled();
  if (!any) return false;
  ++cardNumber_;
  card = card_;
  return true;
}

void CardReader::refuseLine(int column, std::string_view diagnostic, std::string_view report) {
  // The card being read is the next one; its text so far is in card_.
  ++cardNumber_;
  const std::string n = std::to_string(cardNumber_);
  stopWithDiagnostic("unit 5, card " + n + ", column " + std::to_string(column) + ": " +
                         std::string(diagnostic) + ": '" + printable(card_) + "'",
                     "CARD " + n + " " + std::string(report));
}

void CardReader::refuseControl(size_t column, int c) {
  const std::string code = std::to_string(c);
  refuseLine(static_cast<int>(column),
             "a control character (code " + code + ") where a card holds text",
             "HOLDS A CONTROL CHARACTER (CODE " + code + ") IN COLUMN " + std::to_string(column) +
                 ". A CARD HOLDS TEXT ONLY.");
}

void CardReader::refuseTab(size_t column) {
  refuseLine(static_cast<int>(column),
             "a tab on a card read by columns (the fields after it would not be in the columns "
             "they look to be in; use blanks)",
             "HAS A TAB IN COLUMN " + std::to_string(column) +
                 ". ITS FIELDS ARE READ BY COLUMN: USE BLANKS, NOT TABS.");
}

void CardReader::refusePastColumn80(size_t column, int c) {
  const std::string text = printable(std::string(1, static_cast<char>(c)));
  refuseLine(static_cast<int>(column),
             "text past column 80 (\"" + text +
                 "\"); a card holds 80 columns, and a field moved "
                 "right by an extra blank is read as another value",
             "HAS TEXT PAST COLUMN 80 (\"" + text + "\" IN COLUMN " + std::to_string(column) +
                 "). A CARD HOLDS 80 COLUMNS.");
}

void CardReader::refuseLongLine() {
  refuseLine(static_cast<int>(kLongestLine + 1),
             "a line of more than " + std::to_string(kLongestLine) + " columns",
             "IS A LINE OF MORE THAN " + std::to_string(kLongestLine) +
                 " COLUMNS. A CARD HOLDS 80 COLUMNS.");
}

void CardReader::unreadable(int firstColumn, int lastColumn, std::string_view why) {
  std::string field;
  for (int c = firstColumn; c <= lastColumn; ++c) {
    size_t k = static_cast<size_t>(c - 1);
    field.push_back(k < card_.size() ? card_[k] : ' ');
  }
  const std::string n = std::to_string(cardNumber_);
  const std::string columns = std::to_string(firstColumn) + "-" + std::to_string(lastColumn);
  stopWithDiagnostic(
      "unit 5, card " + n + ": " + std::string(why) + " from columns " + columns + " (\"" + field +
          "\"): '" + printable(card_) + "'",
      "CARD " + n + ", COLUMNS " + columns + " (\"" + field + "\"): " + upper(why) + ".");
}

void CardReader::endedEarly() {
  if (cardNumber_ == 0) {
    stopWithDiagnostic("unit 5: the deck is empty; a read statement needed a card",
                       "THE CARD DECK IS EMPTY.");
  }
  const std::string n = std::to_string(cardNumber_);
  stopWithDiagnostic(
      "unit 5: the deck ended after card " + n + " before a read statement had all its values",
      "THE CARD DECK ENDED AFTER CARD " + n + ", BEFORE A READ STATEMENT HAD ALL ITS VALUES.");
}

void CardReader::read(const RecordLayout& layout, std::initializer_list<InItem> items) {
  if (!readOrEnd(layout, items)) endedEarly();
}

bool CardReader::readOrEnd(const RecordLayout& layout, std::initializer_list<InItem> items) {
  byColumns_ = true;
  const bool read = layout.read(*this, items);
  byColumns_ = false;
  return read;
}

bool CardReader::readOrEndKeepingShift(const RecordLayout& layout,
                                       std::initializer_list<InItem> items) {
  struct Keeping {
    bool& on;
    ~Keeping() { on = false; }
  } keeping{keepShift_};
  keepShift_ = true;
  shifted_ = {};
  return readOrEnd(layout, items);
}

void CardReader::shiftedField(int firstColumn, int lastColumn) {
  if (!keepShift_) unreadable(firstColumn, lastColumn, kShiftedFieldReason);
  if (!hasShiftedField()) shifted_ = {firstColumn, lastColumn};
}

void CardReader::refuseShiftedField() {
  if (!hasShiftedField()) return;
  const Columns c = shifted_;
  shifted_ = {};
  unreadable(c.first, c.last, kShiftedFieldReason);
}

void CardReader::readListOnOneCard(std::string_view name, std::initializer_list<InItem> items) {
  // The statement stops at the end of its card when it still wants values (readList).
  struct OneCard {
    std::string_view& name;
    ~OneCard() { name = {}; }
  } oneCard{oneCardName_};
  oneCardName_ = name;
  readList(items);
}

void CardReader::refuseShortCard(std::initializer_list<InItem> items, std::string_view reason) {
  size_t values = 0, onCard = 0;
  for (const InItem& item : items) values += item.count();
  for (size_t k = 0; k < std::min(values, kListPlaces); ++k) {
    if (places_[k].card == listFirstCard_) ++onCard;
  }
  const std::string first = std::to_string(listFirstCard_);
  const std::string next = std::to_string(listFirstCard_ + 1);
  const std::string counts = std::to_string(onCard) + " of its " + std::to_string(values);
  const bool ended = reason.empty();
  stopWithDiagnostic(
      "unit 5, card " + first + " (" + std::string(oneCardName_) + "): it holds " + counts +
          " values, and " +
          (ended ? "the deck ends after it"
                 : "card " + next +
                       ", read for the rest, is not its "
                       "continuation (" +
                       std::string(reason) + ")") +
          ": a value is missing (a slash ends a card that leaves the rest unchanged): '" +
          printable(listFirstText_) + "'",
      "THE " + upper(oneCardName_) + " (CARD " + first + ") HOLDS " + upper(counts) + " VALUES; " +
          (ended ? std::string("THE DECK ENDS AFTER IT.")
                 : "CARD " + next + ", READ FOR THE REST, IS NOT ITS CONTINUATION."));
}

void CardReader::readList(std::initializer_list<InItem> items) {
  // The values the statement takes, in order: item i, element k; `value` counts them all.
  const InItem* item = items.begin();
  size_t element = 0;
  size_t value = 0;
  places_.fill(ValuePlace{});
  auto skipEmpty = [&] {
    while (item != items.end() && element >= item->count()) {
      ++item;
      element = 0;
    }
  };
  auto nextValue = [&] {
    ++element;
    ++value;
    skipEmpty();
  };
  skipEmpty();
  std::string_view card;
  if (!nextCard(card)) endedEarly();
  listFirstCard_ = listLastCard_ = cardNumber_;
  if (!oneCardName_.empty()) listFirstText_ = card_;
  // Even a statement with no values takes a card.
  if (item == items.end()) return;
  size_t p = 0;
  // A statement that must end on its card, and went on to the next (readListOnOneCard): the next
  // card is its continuation only if the statement ends with that card's values. A value that
  // cannot be read there, or more values after the statement's last, make it the next
  // statement's card, read in place of a value missing from the first.
  const bool oneCard = !oneCardName_.empty();
  auto continued = [&] { return oneCard && listLastCard_ != listFirstCard_; };
  auto bad = [&](int first, int last, const char* why) {
    if (continued()) {
      refuseShortCard(items,
                      "columns " + std::to_string(first) + "-" + std::to_string(last) + ": " + why);
    }
    unreadable(first, last, why);
  };
  auto finish = [&] {
    if (continued() && moreValuesFollow(card, p)) {
      refuseShortCard(items, "it holds more values after those taken");
    }
  };
  // A comma right after a value only separates; any other comma stands for a null value.
  bool afterValue = false;
  char text[kCardColumns + 1];
  for (;;) {
    if (p >= card.size()) {
      if (!nextCard(card)) {
        if (oneCard) refuseShortCard(items, {});
        endedEarly();
      }
      listLastCard_ = cardNumber_;
      p = 0;
      continue;
    }
    char c = card[p];
    if (c == ' ' || c == '\t') {
      ++p;
      continue;
    }
    if (c == '/') return;
    if (c == ',') {
      ++p;
      if (afterValue) {
        afterValue = false;
        continue;
      }
      nextValue();
      if (item == items.end()) return finish();
      continue;
    }
    // One value: [r*]v or r* (r nulls).
    size_t start = p;
    long repeat = 1;
    int countFirst = 0, countLast = 0;
    if (!scanRepeat(card, p, repeat, countFirst, countLast)) {
      bad(countFirst, countLast, "cannot read a repeat count");
    }
    const ListValue v = scanListValue(card, p, text);
    const std::string_view valueText(text, v.length);
    int first = static_cast<int>(start + 1);
    int last = static_cast<int>(p);
    for (long k = 0; k < repeat; ++k) {
      if (!v.null) {
        if (const char* why = storeListValue(*item, element, valueText, v.quoted)) {
          bad(first, last, why);
        }
        if (value < kListPlaces) places_[value] = ValuePlace{cardNumber_, first, last};
      }
      nextValue();
      if (item == items.end()) return finish();  // the rest of the card is not read
    }
    afterValue = true;
  }
}

}  // namespace kv
