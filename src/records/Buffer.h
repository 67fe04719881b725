#pragma once
// A vector whose elements are left as the memory holds them when it grows (for numbers: not
// written at all), for the large working tables sized once for the worst case of a run, of which
// an hour uses a small part: pages never written are never touched, so they cost neither the
// writing nor the page faults, at the start or when the run ends.
#include <memory>
#include <vector>

namespace kv {

template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  explicit UninitializedAllocator(const UninitializedAllocator<U>&) {}
  // Growing the vector default-initialises: a number is not written.
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), p,
                                                        std::forward<Args>(args)...);
  }
};

template <class T>
using Buffer = std::vector<T, UninitializedAllocator<T>>;

}  // namespace kv
