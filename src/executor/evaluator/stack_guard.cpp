// Stack bounds of the calling thread; see stack_guard.hpp.
#include "executor/evaluator/stack_guard.hpp"

#include <pthread.h>

namespace quarl {

// Puts the limit 64 KiB above the lowest address of the calling thread's stack, so that much
// remains below it; 1 stands for unknown or too small bounds, because real stack addresses lie
// above it.
std::uintptr_t detail::compute_stack_limit() {
  constexpr std::uintptr_t kReserve = 64 * 1024;
  pthread_attr_t attr;
  void* addr = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 1;  // unknown: never trips
  pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  if (!addr || size <= kReserve) return 1;
  return reinterpret_cast<std::uintptr_t>(addr) + kReserve;
}

ExecutorError stack_exhausted_error() {
  return ExecutorError::Internal("expression nested too deeply for this thread's stack");
}

}  // namespace quarl
