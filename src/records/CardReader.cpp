#include "records/CardReader.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "records/Stop.h"

namespace kv {

namespace {

constexpr size_t kCardColumns = 80;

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

}  // namespace

CardReader::CardReader(std::FILE* in) : in_(in) {
  card_.reserve(2 * kCardColumns);
}

bool CardReader::nextCard(std::string_view& card) {
  card_.clear();
  if (in_ == nullptr) return false;
  bool any = false;
  bool lastCR = false;
  size_t length = 0;
  int c;
  while ((c = std::getc(in_)) != EOF) {
    any = true;
    if (c == '\n') break;
    lastCR = c == '\r';
    ++length;
    if (card_.size() <= kCardColumns) card_.push_back(static_cast<char>(c));
  }
  if (!any) return false;
  // Decks may come with CR LF line ends; the CR is not part of the card.
  if (lastCR && length == card_.size()) card_.pop_back();
  if (card_.size() > kCardColumns) card_.resize(kCardColumns);
  ++cardNumber_;
  card = card_;
  return true;
}

void CardReader::unreadable(int firstColumn, int lastColumn, std::string_view why) {
  std::string field;
  for (int c = firstColumn; c <= lastColumn; ++c) {
    size_t k = static_cast<size_t>(c - 1);
    field.push_back(k < card_.size() ? card_[k] : ' ');
  }
  stopWithDiagnostic("unit 5, card " + std::to_string(cardNumber_) + ": " + std::string(why) +
                     " from columns " + std::to_string(firstColumn) + "-" +
                     std::to_string(lastColumn) + " (\"" + field + "\"): '" + card_ + "'");
}

void CardReader::endedEarly() {
  if (cardNumber_ == 0) {
    stopWithDiagnostic("unit 5: the deck is empty; a read statement needed a card");
  }
  stopWithDiagnostic("unit 5: the deck ended after card " + std::to_string(cardNumber_) +
                     " before a read statement had all its values");
}

void CardReader::read(const RecordLayout& layout, std::initializer_list<InItem> items) {
  if (!layout.read(*this, items)) endedEarly();
}

bool CardReader::readOrEnd(const RecordLayout& layout, std::initializer_list<InItem> items) {
  return layout.read(*this, items);
}

void CardReader::readList(std::initializer_list<InItem> items) {
  // The values the statement takes, in order: item i, element k.
  const InItem* item = items.begin();
  size_t element = 0;
  auto skipEmpty = [&] {
    while (item != items.end() && element >= item->count()) {
      ++item;
      element = 0;
    }
  };
  skipEmpty();
  if (item == items.end()) {
    // Even a statement with no values takes a card.
    std::string_view unused;
    if (!nextCard(unused)) endedEarly();
    return;
  }
  std::string_view card;
  if (!nextCard(card)) endedEarly();
  size_t p = 0;
  // A comma right after a value only separates; any other comma stands for a null value.
  bool afterValue = false;
  char text[kCardColumns + 1];
  for (;;) {
    if (p >= card.size()) {
      if (!nextCard(card)) endedEarly();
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
      ++element;
      skipEmpty();
      if (item == items.end()) return;
      continue;
    }
    // One value: [r*]v or r* (r nulls).
    size_t start = p;
    size_t q = p;
    while (q < card.size() && card[q] >= '0' && card[q] <= '9') ++q;
    long repeat = 1;
    if (q > p && q < card.size() && card[q] == '*') {
      auto r = std::from_chars(card.data() + p, card.data() + q, repeat);
      if (r.ec != std::errc{} || repeat < 1) {
        unreadable(static_cast<int>(p + 1), static_cast<int>(q + 1), "cannot read a repeat count");
      }
      p = q + 1;
    }
    // The value's text: quoted (for character items) or up to the next separator.
    size_t nt = 0;
    bool null = false;
    bool quoted = p < card.size() && card[p] == '\'';
    if (quoted) {
      ++p;
      for (;;) {
        if (p >= card.size()) break;
        if (card[p] == '\'') {
          if (p + 1 < card.size() && card[p + 1] == '\'') {
            text[nt++] = '\'';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        text[nt++] = card[p++];
      }
    } else {
      while (p < card.size() && !isSeparator(card[p])) text[nt++] = card[p++];
      null = nt == 0;  // r* followed by a separator
    }
    std::string_view value(text, nt);
    int first = static_cast<int>(start + 1);
    int last = static_cast<int>(p);
    for (long k = 0; k < repeat; ++k) {
      if (!null) {
        switch (item->kind()) {
          case InItem::Kind::Int:
            if (quoted || !parseListInt(value, *item->intAt(element))) {
              unreadable(first, last, "cannot read an integer");
            }
            break;
          case InItem::Kind::Real:
            if (quoted || !parseListReal(value, *item->realAt(element))) {
              unreadable(first, last, "cannot read a real number");
            }
            break;
          case InItem::Kind::Text: {
            char* dst = item->textAt(element);
            for (size_t j = 0; j < item->width(); ++j) dst[j] = j < nt ? text[j] : ' ';
            break;
          }
        }
      }
      ++element;
      skipEmpty();
      if (item == items.end()) return;  // the rest of the card is not read
    }
    afterValue = true;
  }
}

}  // namespace kv
