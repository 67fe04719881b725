// Fuzz target: the card reader on arbitrary decks. The first bytes choose a sequence of the read
// statements the model makes (its fixed-column layouts and its free-format lists); the rest is the
// deck on a stream, as standard input would be. Every read ends in values or in the stop of the
// record layer (RunStop); each statement takes at least one card, so the loop ends with the deck.
#include <stdio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "FuzzInput.h"
#include "records/CardReader.h"
#include "records/Stop.h"
#include "support/PrivateDevice.h"

namespace {

void statement(kv::CardReader& card, unsigned pick) {
  std::array<char, 240> text{};
  std::array<int32_t, 27> ints{};
  std::array<float, 360> reals{};
  int32_t i1 = 0, i2 = 0, i3 = 0;
  float r1 = 0, r2 = 0, r3 = 0;
  switch (pick % 12) {
    case 0: {
      static const kv::RecordLayout L("(20A4/20A4/20A4)");
      card.read(L, {kv::InItem::texts(text.data(), 60, 4)});
      break;
    }
    case 1: {
      static const kv::RecordLayout L("(3A4,8F8.2,F4.0)");
      card.read(L, {kv::InItem::texts(text.data(), 3, 4), std::span<float>(reals).first(9)});
      break;
    }
    case 2: {
      static const kv::RecordLayout L("(26I3)");
      card.read(L, {i1, std::span<int32_t>(ints).first(25)});
      break;
    }
    case 3: {
      static const kv::RecordLayout L("(A4)");
      (void)card.readOrEnd(L, {kv::InItem::text(text.data(), 4)});
      break;
    }
    case 4: {
      static const kv::RecordLayout L("(2A4,2F10.3,2F10.0)");
      card.read(L, {kv::InItem::texts(text.data(), 2, 4), std::span<float>(reals).first(4)});
      break;
    }
    case 5: {
      static const kv::RecordLayout L("(F10.0/(16F5.0))");
      card.read(L, {r1, std::span<float>(reals).first(1 + pick % 200)});
      break;
    }
    case 6: {
      static const kv::RecordLayout L("(I3,(16F5.0))");
      card.read(L, {i1, std::span<float>(reals).first(1 + pick % 36)});
      break;
    }
    case 7:
      card.readList({i1, i2, i3, ints[0], ints[1], ints[2], ints[3], ints[4], r1, r2, r3});
      break;
    case 8:
      card.readList({std::span<int32_t>(ints)});
      break;
    case 9:
      card.readList({r1, std::span<float>(reals).first(12), r2});
      break;
    case 10:
      card.readList({i1, r1, i2, i3, std::span<float>(reals).first(4)});
      break;
    default:
      card.readList({std::span<float>(reals).first(12), r1, r2});
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return -1;
  kvfuzz::Bytes in(std::string_view(reinterpret_cast<const char*>(data), size));
  std::array<unsigned, 4> schedule{};
  for (auto& s : schedule) s = in.take();
  std::string_view deck = in.rest();
  // fmemopen refuses a zero size; an empty deck is a file with no bytes.
  std::FILE* f = deck.empty() ? kvtest::openNullStream("r")
                              : fmemopen(const_cast<char*>(deck.data()), deck.size(), "r");
  if (f == nullptr) return 0;
  kv::CardReader card(f);
  try {
    for (size_t k = 0; k < 100000; ++k) {
      const int before = card.cardNumber();
      const unsigned pick = schedule[k % schedule.size()] + static_cast<unsigned>(k / 4);
      statement(card, pick);
      // A statement that took no card would let a deck loop for ever; only readOrEnd at the end
      // of the deck takes none.
      if (card.cardNumber() == before && pick % 12 != 3) __builtin_trap();
      if (card.cardNumber() == before) break;
    }
  } catch (const kv::RunStop& s) {
    if (s.status != 1) __builtin_trap();
  }
  std::fclose(f);
  return 0;
}
