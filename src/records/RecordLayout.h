#pragma once
// Record layouts: the field-descriptor notation of every card read and every line printed,
// e.g. "(3A4,8F8.2,F4.0)". A layout is parsed once into a list of edit steps (keep it in a
// function-local `static const RecordLayout` beside the statement that uses it); the same walker
// serves output, fixed-column input and formatting into memory.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// One value, or an array of values taken in element order, handed to an output statement.
class OutItem {
 public:
  enum class Kind : uint8_t { Int, Real, Text, IntArray, RealArray, TextArray };

  OutItem(int32_t v) : kind_(Kind::Int), count_(1), i_(v) {}
  OutItem(float v) : kind_(Kind::Real), count_(1), f_(v) {}
  OutItem(std::string_view text) : kind_(Kind::Text), count_(1), text_(text) {}
  OutItem(const char* text) : OutItem(std::string_view(text)) {}
  OutItem(std::span<const int32_t> v) : kind_(Kind::IntArray), count_(v.size()), ip_(v.data()) {}
  OutItem(std::span<const float> v) : kind_(Kind::RealArray), count_(v.size()), fp_(v.data()) {}
  // `count` reals starting at `first`, `stride` elements apart (a row of a column-major table).
  static OutItem strided(const float* first, size_t count, ptrdiff_t stride);
  // Consecutive character values of `width` characters each: a name of three 4-character words
  // is texts(name, 4) and matches "3A4".
  static OutItem texts(std::string_view all, size_t width);

  Kind kind() const { return kind_; }
  size_t count() const { return count_; }  // number of values it supplies
  int32_t intAt(size_t k) const { return kind_ == Kind::Int ? i_ : ip_[k]; }
  float realAt(size_t k) const { return kind_ == Kind::Real ? f_ : fp_[k * stride_]; }
  std::string_view textAt(size_t k) const {
    return kind_ == Kind::Text ? text_ : text_.substr(k * width_, width_);
  }

 private:
  OutItem() = default;
  Kind kind_ = Kind::Int;
  size_t count_ = 0;
  ptrdiff_t stride_ = 1;
  size_t width_ = 0;
  int32_t i_ = 0;
  float f_ = 0;
  const int32_t* ip_ = nullptr;
  const float* fp_ = nullptr;
  std::string_view text_;
};

// One variable, or an array of variables, filled by an input statement.
class InItem {
 public:
  enum class Kind : uint8_t { Int, Real, Text };

  InItem(int32_t& v) : kind_(Kind::Int), count_(1), ip_(&v) {}
  InItem(float& v) : kind_(Kind::Real), count_(1), fp_(&v) {}
  InItem(std::span<int32_t> v) : kind_(Kind::Int), count_(v.size()), ip_(v.data()) {}
  InItem(std::span<float> v) : kind_(Kind::Real), count_(v.size()), fp_(v.data()) {}
  // `count` character variables of `width` characters each, stored one after another from `dst`.
  static InItem texts(char* dst, size_t count, size_t width);
  static InItem text(char* dst, size_t width) { return texts(dst, 1, width); }

  Kind kind() const { return kind_; }
  size_t count() const { return count_; }
  size_t width() const { return width_; }
  int32_t* intAt(size_t k) const { return ip_ + k; }
  float* realAt(size_t k) const { return fp_ + k; }
  char* textAt(size_t k) const { return cp_ + k * width_; }

 private:
  InItem() = default;
  Kind kind_ = Kind::Int;
  size_t count_ = 0;
  size_t width_ = 0;
  int32_t* ip_ = nullptr;
  float* fp_ = nullptr;
  char* cp_ = nullptr;
};

// Receives each output record of a statement; the record's first character is column 1.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void record(std::string_view text) = 0;
};

// Supplies the cards of a fixed-column input statement.
class CardSource {
 public:
  virtual ~CardSource() = default;
  // The next card image (at most 80 characters, no line end); false at the end of the deck.
  virtual bool nextCard(std::string_view& card) = 0;
  // Called when a field cannot be read: names the card, the field's columns and the reason; stops.
  [[noreturn]] virtual void unreadable(int firstColumn, int lastColumn, std::string_view why) = 0;
  // Called when the deck ends before the statement is satisfied; stops.
  [[noreturn]] virtual void endedEarly() = 0;
  // Called for a numeric field whose digits are separated by blanks ("7     1.05"), never one
  // number someone wrote but the values of a card out of their columns: stops, as unreadable
  // does, unless the source keeps the field for its reader to refuse once it has looked at the
  // card (the field then reads with its blanks removed).
  virtual void shiftedField(int firstColumn, int lastColumn) {
    unreadable(firstColumn, lastColumn, kShiftedFieldReason);
  }
  static constexpr std::string_view kShiftedFieldReason =
      "cannot read a number whose digits are separated by blanks (the card looks shifted: a "
      "value out of its columns)";
};

class RecordLayout {
 public:
  // Parses the layout text once; a malformed layout is a programming error (std::invalid_argument).
  explicit RecordLayout(std::string_view text);
  ~RecordLayout();
  RecordLayout(const RecordLayout&) = delete;
  RecordLayout& operator=(const RecordLayout&) = delete;

  // Output: edits the items into one or more records, handing each to the sink.
  void write(RecordSink& sink, std::initializer_list<OutItem> items) const;
  void write(RecordSink& sink, std::span<const OutItem> items) const;
  // Formatting into memory: the first record the statement produces.
  std::string format(std::initializer_list<OutItem> items) const;

  // Fixed-column input: reads the items from as many cards as the layout needs (a `/` or a
  // reversion takes the next card). Returns false only when the deck has ended before the first
  // card; the deck ending later calls src.endedEarly().
  bool read(CardSource& src, std::initializer_list<InItem> items) const;

  std::string_view text() const { return text_; }

  // Where each value of the first record stands (up to its first `/` or group): the kind of its
  // edit ('A', 'I' or 'F'), its first column (1 is the first), its width and its decimals. For a
  // card layout these are the columns of the card's fields, for reading and for writing a card.
  struct Field {
    char kind;
    int32_t first, width, decimals;
  };
  std::vector<Field> firstRecordFields() const;

  struct Step;  // an edit step of the parsed layout

 private:
  std::string text_;
  std::vector<Step> steps_;
  size_t reversion_ = 0;            // step index at which processing resumes when items remain
  bool reversionHasField_ = false;  // values can be taken after a reversion
};

// Reads a real from the text of a numeric field with its blanks removed, as an Fw.d field does
// (the last d digits are the fraction when there is no point); false when it is not a number or
// not a finite 32-bit real. Also serves the free-format reader.
bool parseRealText(std::string_view text, int32_t d, float& value);

}  // namespace kv
