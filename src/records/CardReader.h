#pragma once
// The card reader: the deck of 80-column card images on standard input (unit 5). Keeps the card
// number for diagnostics; unreadable input stops the run with a diagnostic on standard error that
// names the unit, the card number, the card's text and the columns of the field.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "records/RecordLayout.h"

namespace kv {

class CardReader : public CardSource {
 public:
  explicit CardReader(std::FILE* in = stdin);

  // Fixed-column read with a layout; stops (diagnostic) when the deck ends before the statement
  // is satisfied.
  void read(const RecordLayout& layout, std::initializer_list<InItem> items);
  // The same, but returns false when the deck has already ended before the first card.
  bool readOrEnd(const RecordLayout& layout, std::initializer_list<InItem> items);
  // Free-format (list-directed) read: blanks and commas separate values, null values and a slash
  // leave items unchanged, r*v repeats, the statement continues on following cards, and the rest
  // of the last card is ignored.
  void readList(std::initializer_list<InItem> items);

  int cardNumber() const { return cardNumber_; }  // cards read so far

  // CardSource
  bool nextCard(std::string_view& card) override;
  [[noreturn]] void unreadable(int firstColumn, int lastColumn, std::string_view why) override;
  [[noreturn]] void endedEarly() override;

 private:
  std::FILE* in_;
  int cardNumber_ = 0;
  std::string card_;  // the current card image
};

}  // namespace kv
