// An allocator for a store's large tables (slot vectors, id maps, index
// hash tables): it asks the kernel to back large blocks with huge pages.
//
// The matcher and the algorithms read these tables at random (a
// relationship list, an index entry, a node slot per step); over tens of
// megabytes with 4 KiB pages nearly every such read also misses the
// address translation caches. With 2 MiB pages those misses mostly go.
// Small blocks are left alone (see advise_large_buffer).
#pragma once

#include <cstddef>
#include <memory>

#include "support/large_buffer.hpp"

namespace quarl {

template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() noexcept = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    T* p = std::allocator<T>().allocate(n);
    advise_large_buffer(p, n * sizeof(T));
    return p;
  }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }

  template <class U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace quarl
