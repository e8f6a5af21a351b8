// Polling for a request to stop a long algorithm (Ctrl-C in Python).
//
// The engine knows nothing of Python: the caller installs a check function
// for the duration of one call (InterruptScope), and the algorithms' long
// loops call interrupted() with the work done since the last call. Every
// kPeriod units the check is asked; once it says stop, interrupted() stays
// true until the scope ends, and the algorithms return early with whatever
// they have (the caller discards it and reports the interruption).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarl::algo {

using InterruptCheck = bool (*)();

struct InterruptState {
  InterruptCheck check = nullptr;
  std::int64_t budget = 0;
  bool stopped = false;
};

inline thread_local InterruptState g_interrupt;

inline constexpr std::int64_t kInterruptPeriod = std::int64_t{1} << 18;

// True once a stop was asked for during the current scope.
inline bool interrupted(std::size_t work = 1) {
  InterruptState& s = g_interrupt;
  s.budget -= static_cast<std::int64_t>(work);
  if (s.budget >= 0) return s.stopped;
  s.budget = kInterruptPeriod;
  if (!s.stopped && s.check != nullptr && s.check()) s.stopped = true;
  return s.stopped;
}

inline bool interrupt_requested() { return g_interrupt.stopped; }

class InterruptScope {
 public:
  explicit InterruptScope(InterruptCheck check) : saved_(g_interrupt) {
    g_interrupt = InterruptState{check, kInterruptPeriod, false};
  }
  ~InterruptScope() { g_interrupt = saved_; }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  InterruptState saved_;
};

}  // namespace quarl::algo
