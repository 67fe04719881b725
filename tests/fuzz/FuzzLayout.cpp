// Fuzz target: record layouts. The input is a layout text, a line end, then bytes that choose the
// values written through it (integers, reals of any bit pattern, texts, arrays) and the cards read
// through it. A malformed layout must be refused with std::invalid_argument; a layout whose fields
// do not suit the items is a programming error (std::logic_error); anything else escaping, and
// any memory fault, is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "records/RecordLayout.h"

namespace {

// Layout texts of the program are constants that a person wrote; repeat counts in the hundreds of
// millions nested in groups would only measure how long the walker takes to print them.
bool smallEnough(std::string_view text) {
  double product = 1;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] >= '0' && text[i] <= '9') {
      double n = 0;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') n = n * 10 + (text[i++] - '0');
      product *= n + 1;
      if (product > 1e5) return false;
    } else {
      ++i;
    }
  }
  return true;
}

class Collect : public kv::RecordSink {
 public:
  void record(std::string_view text) override {
    // A report line is never longer than the record layer's column limit.
    if (text.size() > 512) __builtin_trap();
    ++records;
  }
  size_t records = 0;
};

struct Stopped {};

// Cards for a fixed-column read: the lines of the rest of the input.
class Cards : public kv::CardSource {
 public:
  explicit Cards(std::string_view text) : text_(text) {}
  bool nextCard(std::string_view& card) override {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    card = text_.substr(pos_, std::min<size_t>(end - pos_, 80));
    pos_ = end + 1;
    return true;
  }
  [[noreturn]] void unreadable(int first, int last, std::string_view) override {
    if (first < 1 || last < first - 1) __builtin_trap();
    throw Stopped{};
  }
  [[noreturn]] void endedEarly() override { throw Stopped{}; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

void writeValues(const kv::RecordLayout& layout, kvfuzz::Bytes& in) {
  // Storage outlives the items that point into it.
  std::vector<int32_t> ints;
  std::vector<float> reals;
  std::vector<std::string> texts;
  ints.reserve(64);
  reals.reserve(64);
  texts.reserve(16);
  std::vector<kv::OutItem> items;
  const size_t n = in.take() % 12;
  for (size_t k = 0; k < n && !in.empty(); ++k) {
    switch (in.take() % 6) {
      case 0:
        items.emplace_back(in.takeInt());
        break;
      case 1:
        items.emplace_back(in.takeFloat());
        break;
      case 2:
        texts.push_back(in.takeText(24));
        items.emplace_back(std::string_view(texts.back()));
        break;
      case 3: {
        const size_t c = in.take() % 9;
        const size_t start = ints.size();
        for (size_t j = 0; j < c && ints.size() < 64; ++j) ints.push_back(in.takeInt());
        items.emplace_back(std::span<const int32_t>(ints.data() + start, ints.size() - start));
        break;
      }
      case 4: {
        const size_t c = in.take() % 9;
        const size_t start = reals.size();
        for (size_t j = 0; j < c && reals.size() < 64; ++j) reals.push_back(in.takeFloat());
        const size_t got = reals.size() - start;
        if (got > 1 && (in.take() & 1)) {
          items.push_back(kv::OutItem::strided(reals.data() + start, got / 2, 2));
        } else {
          items.emplace_back(std::span<const float>(reals.data() + start, got));
        }
        break;
      }
      default: {
        texts.push_back(in.takeText(24));
        const size_t width = 1 + in.take() % 6;
        items.push_back(kv::OutItem::texts(texts.back(), width));
        break;
      }
    }
  }
  Collect sink;
  try {
    layout.write(sink, std::span<const kv::OutItem>(items));
    (void)layout.format({});
  } catch (const std::logic_error&) {
    // Items that do not suit the layout's fields.
  }
}

void readValues(const kv::RecordLayout& layout, kvfuzz::Bytes& in) {
  int32_t i1 = 0;
  float r1 = 0;
  std::array<int32_t, 8> ia{};
  std::array<float, 8> ra{};
  std::array<char, 24> ta{};
  const unsigned pick = in.take();
  Cards cards(in.rest());
  try {
    switch (pick % 5) {
      case 0:
        layout.read(cards, {i1, r1});
        break;
      case 1:
        layout.read(cards, {std::span<float>(ra)});
        break;
      case 2:
        layout.read(cards, {std::span<int32_t>(ia)});
        break;
      case 3:
        layout.read(cards, {kv::InItem::texts(ta.data(), 6, 4)});
        break;
      default:
        layout.read(cards, {kv::InItem::text(ta.data(), 4), i1, std::span<float>(ra).first(3)});
        break;
    }
  } catch (const Stopped&) {
  } catch (const std::logic_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\n');
  const std::string_view text = all.substr(0, cut);
  if (text.size() > 300 || !smallEnough(text)) return -1;
  kvfuzz::Bytes values(cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1));

  float parsed = 0;
  (void)kv::parseRealText(text.substr(0, 64), static_cast<int32_t>(values.peek() % 8), parsed);

  try {
    kv::RecordLayout layout(text);
    if (values.peek() & 0x80) {
      values.take();
      readValues(layout, values);
    } else {
      writeValues(layout, values);
    }
  } catch (const std::invalid_argument&) {
    // A malformed layout, refused.
  }
  return 0;
}
