// Stack bounds of the calling thread; see stack_guard.hpp.
#include "support/stack_guard.hpp"

#include <pthread.h>

namespace quarl {

std::uintptr_t detail::compute_stack_limit() {
  pthread_attr_t attr;
  void* addr = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 1;  // unknown: never trips
  pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  std::size_t reserve = size / 4;
  if (reserve < 16 * 1024) reserve = 16 * 1024;
  if (reserve > 64 * 1024) reserve = 64 * 1024;
  if (!addr || size <= reserve) return 1;
  return reinterpret_cast<std::uintptr_t>(addr) + reserve;
}

}  // namespace quarl
