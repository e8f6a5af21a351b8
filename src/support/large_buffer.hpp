// Large buffers filled right after they are made (a query's result rows, a
// converted parameter list): asks the kernel to back them with huge pages,
// so that touching tens of megabytes of fresh memory costs one fault per
// 2 MiB instead of one per 4 KiB. The zeroing is the same; the fault
// handling, which dominates on some machines, mostly goes. Only the whole
// huge pages inside the buffer are advised; small buffers and systems
// without the advice are left alone.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quarl {

inline void advise_large_buffer(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  if (bytes < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  if (first < last) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Reserves room for n elements in a vector about to be filled, advising
// the storage when it is large.
template <class Vector>
void reserve_large(Vector& v, std::size_t n) {
  v.reserve(n);
  advise_large_buffer(v.data(), v.capacity() * sizeof(typename Vector::value_type));
}

}  // namespace quarl
