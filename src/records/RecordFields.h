#pragma once
// The field transfers of the record codecs. A record of fixed shape lists its fields once, in
// file order, in a static `visit(record, field)`; its encoder, its decoder and its length all walk
// that one list, so that the order and the length cannot disagree.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "records/RecordFile.h"

namespace kv::field {

// Appends each field to a record being built.
struct Put {
  RecordBuffer& rec;
  void operator()(int32_t v) const { rec.put(v); }
  void operator()(float v) const { rec.put(v); }
  template <size_t N>
  void operator()(const std::array<int32_t, N>& v) const {
    rec.put(std::span<const int32_t>(v));
  }
  template <size_t N>
  void operator()(const std::array<float, N>& v) const {
    rec.put(std::span<const float>(v));
  }
  template <size_t N>
  void operator()(const std::array<char, N>& v) const {
    rec.putText(std::string_view(v.data(), N));
  }
};

// Takes each field from a record read, in order.
struct Get {
  RecordBuffer& rec;
  void operator()(int32_t& v) const { v = rec.getInt(); }
  void operator()(float& v) const { v = rec.getReal(); }
  template <size_t N>
  void operator()(std::array<int32_t, N>& v) const {
    rec.get(std::span<int32_t>(v));
  }
  template <size_t N>
  void operator()(std::array<float, N>& v) const {
    rec.get(std::span<float>(v));
  }
  template <size_t N>
  void operator()(std::array<char, N>& v) const {
    rec.getText(v.data(), N);
  }
};

// Bytes of each field on the file: 4 per integer or real, 1 per character.
template <class T>
constexpr size_t bytesOf = 4;
template <size_t N>
constexpr size_t bytesOf<std::array<int32_t, N>> = 4 * N;
template <size_t N>
constexpr size_t bytesOf<std::array<float, N>> = 4 * N;
template <size_t N>
constexpr size_t bytesOf<std::array<char, N>> = N;

struct Count {
  size_t bytes = 0;
  template <class T>
  constexpr void operator()(const T&) {
    bytes += bytesOf<T>;
  }
};

// The length of a record of type R, from its field list.
template <class R>
constexpr size_t recordBytes() {
  const R r{};
  Count c;
  R::visit(r, c);
  return c.bytes;
}

template <class R>
void put(RecordBuffer& rec, const R& r) {
  rec.clear();
  R::visit(r, Put{rec});
}

template <class R>
void get(RecordBuffer& rec, R& r) {
  R::visit(r, Get{rec});
}

}  // namespace kv::field
