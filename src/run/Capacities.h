#pragma once
// Fixed capacities of a run and the 1-based tables that the model's formulas index.
#include <array>
#include <cassert>
#include <cstdint>
#include <span>

namespace kv {

constexpr int kMaxSources = 250;
constexpr int kMaxSignificant = 25;
constexpr int kMaxReceptors = 180;
constexpr int kOptions = 27;
constexpr int kHoursPerDay = 24;
constexpr int kAveragingTimes = 5;
constexpr int kMaxValleyDirections = 360;
constexpr int kContrColumns = kMaxSignificant + 1;  // column 26 holds the significant-source sum

// A table indexed from 1, as the model's formulas index it: T(1) is the first element.
template <class T, int N>
struct Table1 {
  std::array<T, N> a{};
  T& operator()(int i) {
    assert(i >= 1 && i <= N);
    return a[static_cast<size_t>(i - 1)];
  }
  const T& operator()(int i) const {
    assert(i >= 1 && i <= N);
    return a[static_cast<size_t>(i - 1)];
  }
  T* data() { return a.data(); }
  const T* data() const { return a.data(); }
  // The first n elements, T(1) to T(n).
  std::span<T> first(int n) { return std::span<T>(a.data(), static_cast<size_t>(n)); }
  std::span<const T> first(int n) const {
    return std::span<const T>(a.data(), static_cast<size_t>(n));
  }
  void fill(const T& v) { a.fill(v); }
};

// A two-subscript table indexed from 1, first subscript varying fastest in memory.
template <class T, int N1, int N2>
struct Table2 {
  std::array<T, static_cast<size_t>(N1) * N2> a{};
  T& operator()(int i, int j) {
    assert(i >= 1 && i <= N1 && j >= 1 && j <= N2);
    return a[static_cast<size_t>((i - 1) + (j - 1) * N1)];
  }
  const T& operator()(int i, int j) const {
    assert(i >= 1 && i <= N1 && j >= 1 && j <= N2);
    return a[static_cast<size_t>((i - 1) + (j - 1) * N1)];
  }
  T* data() { return a.data(); }
  const T* data() const { return a.data(); }
  static constexpr int stride() { return N1; }  // distance between T(i, j) and T(i, j + 1)
  void fill(const T& v) { a.fill(v); }
};

// A three-subscript table indexed from 1, first subscript varying fastest in memory.
template <class T, int N1, int N2, int N3>
struct Table3 {
  std::array<T, static_cast<size_t>(N1) * N2 * N3> a{};
  T& operator()(int i, int j, int k) {
    assert(i >= 1 && i <= N1 && j >= 1 && j <= N2 && k >= 1 && k <= N3);
    return a[static_cast<size_t>((i - 1) + N1 * ((j - 1) + N2 * (k - 1)))];
  }
  const T& operator()(int i, int j, int k) const {
    assert(i >= 1 && i <= N1 && j >= 1 && j <= N2 && k >= 1 && k <= N3);
    return a[static_cast<size_t>((i - 1) + N1 * ((j - 1) + N2 * (k - 1)))];
  }
  T* data() { return a.data(); }
  const T* data() const { return a.data(); }
  static constexpr size_t size() { return static_cast<size_t>(N1) * N2 * N3; }
  void fill(const T& v) { a.fill(v); }
};

}  // namespace kv
