// A cheap test of the remaining stack of the calling thread. The parser, the
// evaluator and the other recursive walks over query trees check it at each
// level, so a thread with a small stack gets an error instead of a crash.
#pragma once

#include <cstdint>

namespace quarl {

namespace detail {
std::uintptr_t compute_stack_limit();
inline thread_local std::uintptr_t stack_limit = 0;
}  // namespace detail

// True when less than the reserve (a quarter of the stack, 16 to 64 KiB) is
// left below this frame.
inline bool stack_exhausted() {
  std::uintptr_t limit = detail::stack_limit;
  if (limit == 0) limit = detail::stack_limit = detail::compute_stack_limit();
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return here < limit && here > limit - (std::uintptr_t(1) << 30);
}

}  // namespace quarl
