#include "records/RecordLayout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace kv {

struct RecordLayout::Step {
  enum class Op : uint8_t { Text, A, I, F, P, X, T, Slash, GroupStart, GroupEnd };
  Op op = Op::Text;
  int32_t w = 0;       // A (-1: the value's own width), I, F: field width; P: k; X: n; T: column
  int32_t d = 0;       // F: digits after the point
  int32_t repeat = 0;  // GroupStart: repeat count
  size_t match = 0;    // GroupStart: index of its GroupEnd; GroupEnd: index of its GroupStart
  std::string text;    // Text
};

namespace {

using Step = RecordLayout::Step;
using Op = Step::Op;

// Deep enough for any layout a person writes; deeper nesting is refused when parsing.
constexpr size_t kMaxDepth = 32;
// Report lines are at most 133 columns; anything written beyond this is dropped.
constexpr size_t kColumns = 512;
constexpr int32_t kMaxWidth = 255;

[[noreturn]] void badLayout(std::string_view text, std::string_view why) {
  throw std::invalid_argument("record layout " + std::string(text) + ": " + std::string(why));
}

[[noreturn]] void mismatch(std::string_view text, std::string_view why) {
  throw std::logic_error("record layout " + std::string(text) + ": " + std::string(why));
}

class Parser {
 public:
  Parser(std::string_view text, std::vector<Step>& steps) : s_(text), steps_(steps) {}

  size_t parse() {
    skipBlanks();
    if (!eat('(')) fail("must begin with '('");
    list(0);
    if (!eat(')')) fail("missing ')'");
    skipBlanks();
    if (p_ != s_.size()) fail("text after the closing ')'");
    return reversion_;
  }

 private:
  std::string_view s_;
  std::vector<Step>& steps_;
  size_t p_ = 0;
  size_t reversion_ = 0;

  [[noreturn]] void fail(std::string_view why) {
    badLayout(s_, std::string(why) + " at position " + std::to_string(p_ + 1));
  }
  void skipBlanks() {
    while (p_ < s_.size() && s_[p_] == ' ') ++p_;
  }
  bool eat(char c) {
    skipBlanks();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  char peek() {
    skipBlanks();
    return p_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[p_])))
                          : '\0';
  }
  bool digitAhead() {
    skipBlanks();
    return p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9';
  }
  int32_t number() {
    if (!digitAhead()) fail("number expected");
    int32_t v = 0;
    while (digitAhead()) {
      v = v * 10 + (s_[p_++] - '0');
      if (v > 100000) fail("number too large");
    }
    return v;
  }
  void push(Op op, int32_t w = 0, int32_t d = 0) {
    Step st;
    st.op = op;
    st.w = w;
    st.d = d;
    steps_.push_back(std::move(st));
  }

  // Items up to the ')' that closes the list; separators are optional so that "6PF9.2" reads.
  void list(size_t depth) {
    for (;;) {
      char c = peek();
      if (c == ')' || c == '\0') return;
      if (c == ',') {
        ++p_;
        continue;
      }
      item(depth);
    }
  }

  void item(size_t depth) {
    char c = peek();
    if (c == '\'') {
      ++p_;
      std::string t;
      for (;;) {
        if (p_ >= s_.size()) fail("unterminated text");
        if (s_[p_] == '\'') {
          if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
            t.push_back('\'');
            p_ += 2;
            continue;
          }
          ++p_;
          break;
        }
        t.push_back(s_[p_++]);
      }
      push(Op::Text);
      steps_.back().text = std::move(t);
      return;
    }
    bool negative = false;
    if (c == '-' || c == '+') {
      negative = c == '-';
      ++p_;
      if (!digitAhead()) fail("number expected after sign");
    }
    int32_t r = -1;
    if (digitAhead()) r = number();
    c = peek();
    if (negative || (r >= 0 && c == 'P')) {
      if (c != 'P') fail("a signed number must be a scale factor (kP)");
      ++p_;
      push(Op::P, negative ? -r : r);
      return;
    }
    if (r == 0) fail("repeat count 0");
    int32_t count = r < 0 ? 1 : r;
    switch (c) {
      case '(': {
        ++p_;
        if (depth + 1 >= kMaxDepth) fail("groups nested too deeply");
        size_t start = steps_.size();
        push(Op::GroupStart);
        steps_[start].repeat = count;
        if (depth == 0) reversion_ = start;
        list(depth + 1);
        if (!eat(')')) fail("missing ')' of a group");
        push(Op::GroupEnd);
        steps_.back().match = start;
        steps_[start].match = steps_.size() - 1;
        return;
      }
      case '/':
        ++p_;
        for (int32_t k = 0; k < count; ++k) push(Op::Slash);
        return;
      case 'X':
        ++p_;
        push(Op::X, count);
        return;
      case 'T': {
        if (r >= 0) fail("T takes no repeat count");
        ++p_;
        int32_t n = number();
        if (n < 1) fail("T needs a column of 1 or more");
        push(Op::T, n);
        return;
      }
      case 'A': {
        ++p_;
        int32_t w = digitAhead() ? number() : -1;
        if (w == 0 || w > kMaxWidth) fail("bad A width");
        for (int32_t k = 0; k < count; ++k) push(Op::A, w);
        return;
      }
      case 'I': {
        ++p_;
        int32_t w = number();
        if (w < 1 || w > kMaxWidth) fail("bad I width");
        for (int32_t k = 0; k < count; ++k) push(Op::I, w);
        return;
      }
      case 'F': {
        ++p_;
        int32_t w = number();
        if (!eat('.')) fail("F needs w.d");
        int32_t d = number();
        if (w < 1 || w > kMaxWidth || d > w) fail("bad F width");
        for (int32_t k = 0; k < count; ++k) push(Op::F, w, d);
        return;
      }
      default:
        fail("unknown descriptor");
    }
  }
};

bool isField(Op op) {
  return op == Op::A || op == Op::I || op == Op::F;
}

}  // namespace

std::vector<RecordLayout::Field> RecordLayout::firstRecordFields() const {
  std::vector<Field> fields;
  int32_t column = 1;
  for (const Step& st : steps_) {
    if (st.op == Op::Slash || st.op == Op::GroupStart || st.op == Op::GroupEnd) break;
    if (st.op == Op::X) column += st.w;
    if (st.op == Op::T) column = st.w;
    if (st.op == Op::Text) column += static_cast<int32_t>(st.text.size());
    if (!isField(st.op)) continue;
    const char kind = st.op == Op::A ? 'A' : st.op == Op::I ? 'I' : 'F';
    fields.push_back({kind, column, st.w, st.op == Op::F ? st.d : 0});
    column += st.w;
  }
  return fields;
}

namespace {

// Walks the steps of a layout for one statement: repeat counts, reversion and the scale factor
// are handled here, the editing by the handler (output, input).
template <class Handler>
void walk(const std::vector<Step>& steps, size_t reversion, bool reversionHasField,
          std::string_view text, Handler& h) {
  struct Loop {
    size_t start;
    int32_t left;
  };
  std::array<Loop, kMaxDepth> stack;  // only the entries below depth are ever read
  size_t depth = 0;
  int32_t scale = 0;
  size_t pc = 0;
  for (;;) {
    if (pc == steps.size()) {
      if (!h.more()) return;
      if (!reversionHasField) mismatch(text, "values remain but the layout has no field for them");
      h.newRecord();
      pc = reversion;
      depth = 0;
      continue;
    }
    const Step& st = steps[pc];
    switch (st.op) {
      case Op::A:
      case Op::I:
      case Op::F:
        if (!h.more()) return;
        h.field(st, scale);
        break;
      case Op::Text:
        h.text(st.text);
        break;
      case Op::P:
        scale = st.w;
        break;
      case Op::X:
        h.skip(static_cast<size_t>(st.w));
        break;
      case Op::T:
        h.tab(static_cast<size_t>(st.w));
        break;
      case Op::Slash:
        h.newRecord();
        break;
      case Op::GroupStart:
        stack[depth++] = Loop{pc, st.repeat};
        break;
      case Op::GroupEnd:
        if (depth > 0 && --stack[depth - 1].left > 0) {
          pc = stack[depth - 1].start;
        } else if (depth > 0) {
          --depth;
        }
        break;
    }
    ++pc;
  }
}

void fill(char* out, size_t w, char c) {
  std::memset(out, c, w);
}

// Right-justifies s in the w columns at out; asterisks when it does not fit.
void putRight(char* out, size_t w, const char* s, size_t n) {
  if (n > w) {
    fill(out, w, '*');
    return;
  }
  fill(out, w - n, ' ');
  std::memcpy(out + (w - n), s, n);
}

void editInt(char* out, size_t w, int32_t v) {
  char tmp[16];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  putRight(out, w, tmp, static_cast<size_t>(r.ptr - tmp));
}

// Lays out a fixed-point field of intShown integer digits and frac decimals: blanks, the sign,
// the optional single 0 before the point (dropped when the field is a column short), and returns
// where the integer digits go; fills the field with asterisks and returns nullptr when it does
// not fit.
char* placeFixed(char* out, size_t w, bool negative, size_t intShown, size_t frac) {
  size_t len = (negative ? 1 : 0) + intShown + 1 + frac;
  bool zero = false;
  if (intShown == 0 && len + 1 <= w) {
    zero = true;
    ++len;
  }
  if (len > w) {
    fill(out, w, '*');
    return nullptr;
  }
  char* o = out;
  fill(o, w - len, ' ');
  o += w - len;
  if (negative) *o++ = '-';
  if (zero) *o++ = '0';
  return o;
}

// The common case without to_chars: a 32-bit real has a 24-bit significand and 10^p = 2^p 5^p
// with 5^p below 2^28 for p up to 12, so the product in double precision is exact, and rounding
// it to an integer in the default rounding mode rounds ties to even. Returns false when the
// value or the precision is outside that range.
bool editRealExact(char* out, size_t w, double x, bool negative, int32_t d, int32_t p) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3,  1e4,  1e5, 1e6,
                                      1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  if (p < 0 || p > 12 || d > 18) return false;
  const double y = x * kPow10[p];
  if (!(y < 9.0e15)) return false;  // every integer below 2^53 is exact
  uint64_t n = static_cast<uint64_t>(std::nearbyint(y));
  char digits[24];
  size_t nd = 0;
  do {
    digits[nd++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  // digits holds the rounded value least significant first; its last d digits are the fraction.
  const size_t frac = static_cast<size_t>(d);
  while (nd < frac) digits[nd++] = '0';
  char* o = placeFixed(out, w, negative, nd - frac, frac);
  if (o == nullptr) return true;
  for (size_t i = nd; i > frac; --i) *o++ = digits[i - 1];
  *o++ = '.';
  for (size_t i = frac; i > 0; --i) *o++ = digits[i - 1];
  return true;
}

// Fw.d with scale factor k: the exact binary value times 10^k rounded to d decimals, ties to
// even. Outside the range of the exact product, rounding the value itself to d+k decimals and
// moving the point k places right gives exactly that without multiplying (which would round).
void editReal(char* out, size_t w, float v, int32_t d, int32_t k) {
  double x = static_cast<double>(v);
  if (!std::isfinite(x)) {
    fill(out, w, '*');
    return;
  }
  bool negative = x < 0;
  x = std::fabs(x);
  if (editRealExact(out, w, x, negative, d, d + k)) return;
  int32_t precision = d + k;
  int32_t shift = k;
  if (precision < 0) {
    // A scale that moves the point past every wanted digit; rare enough to accept the multiply.
    x *= std::pow(10.0, k);
    precision = d;
    shift = 0;
  }
  char tmp[1024];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::fixed, precision);
  if (r.ec != std::errc{}) {
    fill(out, w, '*');
    return;
  }
  // Digits without the point, and where the point goes after the shift.
  char digits[1100];
  size_t nd = 0;
  ptrdiff_t intLen = -1;
  for (const char* q = tmp; q < r.ptr; ++q) {
    if (*q == '.') {
      intLen = static_cast<ptrdiff_t>(nd);
    } else {
      digits[nd++] = *q;
    }
  }
  if (intLen < 0) intLen = static_cast<ptrdiff_t>(nd);
  ptrdiff_t point = intLen + shift;
  size_t lead = point < 0 ? static_cast<size_t>(-point) : 0;
  if (point < 0) point = 0;
  // With the leading zeros the shift needs, the integer digits are digits[0 .. point - lead).
  size_t intDigits = static_cast<size_t>(point);
  size_t firstSignificant = 0;
  // Leading zeros of the integer part are dropped; the optional single 0 is decided below.
  while (firstSignificant < intDigits && firstSignificant >= lead &&
         digits[firstSignificant - lead] == '0') {
    ++firstSignificant;
  }
  if (firstSignificant < lead) firstSignificant = intDigits;  // all leading zeros
  const size_t frac = static_cast<size_t>(d);
  char* o = placeFixed(out, w, negative, intDigits - firstSignificant, frac);
  if (o == nullptr) return;
  auto digitAt = [&](size_t i) { return i < lead ? '0' : digits[i - lead]; };
  for (size_t i = firstSignificant; i < intDigits; ++i) *o++ = digitAt(i);
  *o++ = '.';
  for (size_t i = 0; i < frac; ++i) *o++ = digitAt(intDigits + i);
}

// Builds output records in a fixed buffer; nothing is allocated per record or field. Columns
// beyond the buffer are dropped.
class Writer {
 public:
  Writer(RecordSink& sink, std::span<const OutItem> items, std::string_view layout)
      : sink_(sink), items_(items), layout_(layout) {}

  bool more() {
    while (i_ < items_.size() && k_ >= items_[i_].count()) {
      ++i_;
      k_ = 0;
    }
    return i_ < items_.size();
  }

  void field(const Step& st, int32_t scale) {
    const OutItem& it = items_[i_];
    size_t k = k_++;
    using K = OutItem::Kind;
    K kind = it.kind();
    size_t w = st.w < 0 ? 0 : static_cast<size_t>(st.w);
    // Numbers are edited in place: the buffer has a field's width of room beyond its last
    // column, and whatever lands there is never written.
    switch (st.op) {
      case Op::I:
        if (kind != K::Int && kind != K::IntArray) wrong("an I field needs an integer value");
        reach();
        editInt(buf_ + pos_, w, it.intAt(k));
        advance(w);
        break;
      case Op::F:
        if (kind != K::Real && kind != K::RealArray) wrong("an F field needs a real value");
        reach();
        editReal(buf_ + pos_, w, it.realAt(k), st.d, scale);
        advance(w);
        break;
      default: {
        if (kind != K::Text && kind != K::TextArray) wrong("an A field needs a character value");
        std::string_view t = it.textAt(k);
        if (st.w < 0 || w == t.size()) {
          put(t.data(), t.size());
        } else if (w > t.size()) {
          putBlanks(w - t.size());
          put(t.data(), t.size());
        } else {
          put(t.data(), w);
        }
        break;
      }
    }
  }

  void text(std::string_view t) { put(t.data(), t.size()); }
  void skip(size_t n) { pos_ = std::min(pos_ + n, kColumns); }
  void tab(size_t column) { pos_ = std::min(column - 1, kColumns); }

  void newRecord() {
    sink_.record(std::string_view(buf_, len_));
    fill(buf_, len_, ' ');
    len_ = 0;
    pos_ = 0;
  }

 private:
  RecordSink& sink_;
  std::span<const OutItem> items_;
  std::string_view layout_;
  size_t i_ = 0;
  size_t k_ = 0;
  size_t pos_ = 0;  // next column, 0-based
  size_t len_ = 0;  // rightmost column written
  char buf_[kColumns + kMaxWidth];

  // Columns are blanked only as far as a record reaches: [0, blank_) holds blanks or what the
  // record wrote, and a write past blank_ first blanks the columns it skipped.
  size_t blank_ = 0;
  void reach() {
    if (pos_ > blank_) {
      fill(buf_ + blank_, pos_ - blank_, ' ');
      blank_ = pos_;
    }
  }
  void advance(size_t w) {
    pos_ = std::min(pos_ + w, kColumns);
    len_ = std::max(len_, pos_);
    blank_ = std::max(blank_, pos_);
  }
  [[noreturn]] void wrong(std::string_view why) {
    mismatch(layout_, std::string(why) + " (value " + std::to_string(i_ + 1) + ")");
  }
  void put(const char* s, size_t n) {
    size_t room = kColumns - pos_;
    size_t m = std::min(n, room);
    if (m == 0) return;
    reach();
    std::memcpy(buf_ + pos_, s, m);
    advance(m);
  }
  void putBlanks(size_t n) {
    size_t m = std::min(n, kColumns - pos_);
    if (m == 0) return;
    reach();
    fill(buf_ + pos_, m, ' ');
    advance(m);
  }
};

// Reads fields from the columns of the current card; blanks beyond the card's end.
class Reader {
 public:
  Reader(CardSource& src, std::span<const InItem> items, std::string_view layout)
      : src_(src), items_(items), layout_(layout) {}

  bool start() { return src_.nextCard(card_); }

  bool more() {
    while (i_ < items_.size() && k_ >= items_[i_].count()) {
      ++i_;
      k_ = 0;
    }
    return i_ < items_.size();
  }

  void field(const Step& st, int32_t /*scale*/) {
    const InItem& it = items_[i_];
    size_t k = k_++;
    using K = InItem::Kind;
    switch (st.op) {
      case Op::I:
        if (it.kind() != K::Int) wrong("an I field needs an integer variable");
        *it.intAt(k) = readInt(static_cast<size_t>(st.w));
        break;
      case Op::F:
        if (it.kind() != K::Real) wrong("an F field needs a real variable");
        *it.realAt(k) = readReal(static_cast<size_t>(st.w), st.d);
        break;
      default:
        if (it.kind() != K::Text) wrong("an A field needs a character variable");
        readText(st.w < 0 ? it.width() : static_cast<size_t>(st.w), it.textAt(k), it.width());
        break;
    }
  }
  // Literal text in an input layout stands for columns of the card that are passed over.
  void text(std::string_view t) { pos_ += t.size(); }
  void skip(size_t n) { pos_ += n; }
  void tab(size_t column) { pos_ = column - 1; }
  void newRecord() {
    if (!src_.nextCard(card_)) {
      src_.endedEarly();
      throw std::logic_error("card source returned from endedEarly()");
    }
    pos_ = 0;
  }

 private:
  CardSource& src_;
  std::span<const InItem> items_;
  std::string_view layout_;
  std::string_view card_;
  size_t i_ = 0;
  size_t k_ = 0;
  size_t pos_ = 0;

  [[noreturn]] void wrong(std::string_view why) {
    mismatch(layout_, std::string(why) + " (variable " + std::to_string(i_ + 1) + ")");
  }
  char at(size_t col) const { return col < card_.size() ? card_[col] : ' '; }
  int first() const { return static_cast<int>(pos_ + 1); }

  // The field's characters with blanks removed, into buf; returns the count. Digits with blanks
  // between them ("7     1.05") are never one number someone wrote: the values of the card are
  // out of their columns, and read together they would make another number.
  size_t squeeze(size_t w, char* buf) {
    size_t n = 0;
    bool afterDigit = false, gap = false;
    for (size_t c = pos_; c < pos_ + w; ++c) {
      char ch = at(c);
      if (ch == ' ' || ch == '\t') {
        gap = afterDigit;
        continue;
      }
      const bool digit = ch >= '0' && ch <= '9';
      if (digit && gap) src_.shiftedField(first(), static_cast<int>(pos_ + w));
      afterDigit = digit;
      gap = false;
      buf[n++] = ch;
    }
    return n;
  }

  [[noreturn]] void bad(size_t w, std::string_view why) {
    src_.unreadable(first(), static_cast<int>(pos_ + w), why);
    // A source that returns from unreadable() breaks its contract.
    throw std::logic_error("card source returned from unreadable()");
  }

  int32_t readInt(size_t w) {
    char buf[kMaxWidth + 1];
    size_t n = squeeze(w, buf);
    size_t q = 0;
    bool negative = false;
    if (q < n && (buf[q] == '+' || buf[q] == '-')) negative = buf[q++] == '-';
    int64_t v = 0;
    for (; q < n; ++q) {
      if (buf[q] < '0' || buf[q] > '9') bad(w, "cannot read an integer");
      v = v * 10 + (buf[q] - '0');
      if (v > int64_t{1} << 31) bad(w, "integer out of range");
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) bad(w, "integer out of range");
    pos_ += w;
    return static_cast<int32_t>(v);
  }

  float readReal(size_t w, int32_t d) {
    char buf[kMaxWidth + 1];
    size_t n = squeeze(w, buf);
    float v = 0;
    if (!parseFortranReal(std::string_view(buf, n), d, v)) bad(w, "cannot read a real number");
    pos_ += w;
    return v;
  }

  void readText(size_t w, char* dst, size_t width) {
    if (w >= width) {
      for (size_t j = 0; j < width; ++j) dst[j] = at(pos_ + (w - width) + j);
    } else {
      for (size_t j = 0; j < width; ++j) dst[j] = j < w ? at(pos_ + j) : ' ';
    }
    pos_ += w;
  }

 public:
  // Digits with an optional point and exponent (E or D and a signed integer, or a sign alone);
  // without a point the last d digits are the fraction. Empty text is zero.
  static bool parseFortranReal(std::string_view s, int32_t d, float& out) {
    size_t q = 0, n = s.size();
    bool negative = false;
    if (q < n && (s[q] == '+' || s[q] == '-')) negative = s[q++] == '-';
    char mant[kMaxWidth + 16];
    size_t nm = 0;
    bool point = false;
    int64_t fracDigits = 0;
    for (; q < n; ++q) {
      char c = s[q];
      if (c >= '0' && c <= '9') {
        mant[nm++] = c;
        if (point) ++fracDigits;
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    int64_t exponent = 0;
    if (q < n) {
      char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[q])));
      if (c == 'E' || c == 'D')
        ++q;
      else if (c != '+' && c != '-')
        return false;
      bool expNegative = false;
      if (q < n && (s[q] == '+' || s[q] == '-')) expNegative = s[q++] == '-';
      if (q == n) return false;
      for (; q < n; ++q) {
        if (s[q] < '0' || s[q] > '9') return false;
        exponent = std::min<int64_t>(exponent * 10 + (s[q] - '0'), 100000);
      }
      if (expNegative) exponent = -exponent;
      if (nm == 0) return false;
    }
    if (nm == 0) {
      // Blanks, a lone sign or a lone point read as zero.
      out = negative ? -0.0f : 0.0f;
      return true;
    }
    if (!point) fracDigits = d;
    exponent -= fracDigits;
    char text[kMaxWidth + 40];
    size_t t = 0;
    if (negative) text[t++] = '-';
    std::memcpy(text + t, mant, nm);
    t += nm;
    text[t++] = 'e';
    auto r = std::to_chars(text + t, text + sizeof text, exponent);
    t = static_cast<size_t>(r.ptr - text);
    float f = 0;
    auto res = std::from_chars(text, text + t, f);
    if (res.ec == std::errc::result_out_of_range) {
      // Tell underflow (reads as zero or a tiny value) from overflow (unreadable).
      double x = 0;
      std::from_chars(text, text + t, x);
      if (!std::isfinite(x) || std::fabs(x) > std::numeric_limits<float>::max()) return false;
      f = static_cast<float>(x);
    } else if (res.ec != std::errc{}) {
      return false;
    }
    if (!std::isfinite(f)) return false;
    out = f;
    return true;
  }
};

class FirstRecord : public RecordSink {
 public:
  std::string text;
  bool have = false;
  void record(std::string_view t) override {
    if (!have) text.assign(t);
    have = true;
  }
};

}  // namespace

OutItem OutItem::strided(const float* first, size_t count, ptrdiff_t stride) {
  OutItem it;
  it.kind_ = Kind::RealArray;
  it.count_ = count;
  it.fp_ = first;
  it.stride_ = stride;
  return it;
}

OutItem OutItem::texts(std::string_view all, size_t width) {
  if (width == 0) throw std::logic_error("OutItem::texts: width 0");
  OutItem it;
  it.kind_ = Kind::TextArray;
  it.count_ = all.size() / width;
  it.width_ = width;
  it.text_ = all;
  return it;
}

InItem InItem::texts(char* dst, size_t count, size_t width) {
  InItem it;
  it.kind_ = Kind::Text;
  it.count_ = count;
  it.width_ = width;
  it.cp_ = dst;
  return it;
}

RecordLayout::RecordLayout(std::string_view text) : text_(text) {
  reversion_ = Parser(text_, steps_).parse();
  for (size_t k = reversion_; k < steps_.size(); ++k) {
    if (isField(steps_[k].op)) reversionHasField_ = true;
  }
}

RecordLayout::~RecordLayout() = default;

void RecordLayout::write(RecordSink& sink, std::initializer_list<OutItem> items) const {
  write(sink, std::span<const OutItem>(items.begin(), items.size()));
}

void RecordLayout::write(RecordSink& sink, std::span<const OutItem> items) const {
  Writer w(sink, items, text_);
  walk(steps_, reversion_, reversionHasField_, text_, w);
  w.newRecord();
}

std::string RecordLayout::format(std::initializer_list<OutItem> items) const {
  FirstRecord first;
  write(first, items);
  return first.text;
}

bool RecordLayout::read(CardSource& src, std::initializer_list<InItem> items) const {
  Reader r(src, std::span<const InItem>(items.begin(), items.size()), text_);
  if (!r.start()) return false;
  walk(steps_, reversion_, reversionHasField_, text_, r);
  return true;
}

bool parseRealText(std::string_view text, int32_t d, float& value) {
  return Reader::parseFortranReal(text, d, value);
}

}  // namespace kv
