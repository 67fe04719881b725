#pragma once
// The card reader: the deck of 80-column card images on standard input (unit 5). Keeps the card
// number for diagnostics; unreadable input stops the run with a diagnostic on standard error that
// names the unit, the card number, the card's text and the columns of the field, and a line of
// the same on the report.
//
// A card is a line of text: a line with text past column 80, or with a control character (a NUL,
// a form feed, a carriage return that does not end the line), is refused as it is read, so that
// a binary file or a device on standard input stops at its first byte. A tab is a separator
// between free-format values but is refused on a card read by columns, where it would move
// every field after it.
#include <array>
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
  // readOrEnd for a reader that looks at its card before a shifted field (CardSource::
  // shiftedField) stops the run: the first such field is kept, and refuseShiftedField stops on it,
  // before the next card is read.
  bool readOrEndKeepingShift(const RecordLayout& layout, std::initializer_list<InItem> items);
  bool hasShiftedField() const { return shifted_.first > 0; }
  void refuseShiftedField();
  // Free-format (list-directed) read: blanks and commas separate values, null values and a slash
  // leave items unchanged, r*v repeats, the statement continues on following cards, and the rest
  // of the last card is ignored.
  void readList(std::initializer_list<InItem> items);
  // A free-format statement of a card that holds all its values (the control card, the
  // parameter card). It may go on to the next card, but when that card is not its continuation
  // (it holds more values than the statement still wants, or one it cannot read) or the deck
  // ends, the first card was a value short, and the stop names that card, `name` ("control
  // card"), rather than the next card read in its place.
  void readListOnOneCard(std::string_view name, std::initializer_list<InItem> items);

  int cardNumber() const { return cardNumber_; }       // cards read so far
  std::string_view cardText() const { return card_; }  // the current card image

  // The last free-format statement: the card it began on and the last card it took.
  int listFirstCard() const { return listFirstCard_; }
  int listLastCard() const { return listLastCard_; }
  // Where value k (from 0, in the order of the statement's items and elements) of the last
  // free-format statement was read: card and columns, or card 0 for a value the statement left
  // unchanged (a null value, a slash). Kept for the first kListPlaces values.
  struct ValuePlace {
    int card = 0;
    int first = 0;
    int last = 0;
  };
  static constexpr size_t kListPlaces = 32;
  ValuePlace listPlace(size_t k) const { return k < kListPlaces ? places_[k] : ValuePlace{}; }

  // CardSource
  bool nextCard(std::string_view& card) override;
  [[noreturn]] void unreadable(int firstColumn, int lastColumn, std::string_view why) override;
  [[noreturn]] void endedEarly() override;
  void shiftedField(int firstColumn, int lastColumn) override;

 private:
  std::FILE* in_;
  int cardNumber_ = 0;
  std::string card_;        // the current card image
  bool byColumns_ = false;  // a fixed-column statement is being read
  bool keepShift_ = false;  // readOrEndKeepingShift is reading
  struct Columns {
    int first = 0, last = 0;
  } shifted_;  // the shifted field it kept
  int listFirstCard_ = 0;
  std::string_view oneCardName_;  // the card whose statement must end on it (readListOnOneCard)
  std::string listFirstText_;     // its first card
  int listLastCard_ = 0;
  std::array<ValuePlace, kListPlaces> places_{};
  [[noreturn]] void refuseLine(int column, std::string_view diagnostic, std::string_view report);
  [[noreturn]] void refuseControl(size_t column, int c);
  [[noreturn]] void refuseTab(size_t column);
  [[noreturn]] void refusePastColumn80(size_t column, int c);
  [[noreturn]] void refuseLongLine();
  // The card of readListOnOneCard was a value short: `reason` says why the next card is not its
  // continuation (empty: the deck ended).
  [[noreturn]] void refuseShortCard(std::initializer_list<InItem> items, std::string_view reason);
};

}  // namespace kv
