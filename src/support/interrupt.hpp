// Polling for a request to stop (Ctrl-C in Python) from every loop whose
// length depends on the data: query clauses, matching, projections, value
// building, persistence and the algorithms.
//
// The engine knows nothing of Python: whoever calls into it installs a
// check function for the duration of one call (InterruptScope), and the
// loops call interrupted() with the work done since their last call. The
// check is asked once every kInterruptPeriod units, so a loop pays one
// countdown per unit. Once the check says stop, interrupted() stays true
// until the scope ends: every loop then ends at its next poll, returning
// interrupted_error() where it can, or ending early where it cannot (its
// caller, ultimately the statement runner, sees interrupt_requested()).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

namespace quarl {

using InterruptCheck = bool (*)();

// Units between two checks. A unit is one row, element, candidate or
// relationship walked: a few nanoseconds to a microsecond, so a check comes
// well within a millisecond or so, and costs next to nothing per unit.
inline constexpr std::int64_t kInterruptPeriod = std::int64_t{1} << 12;

// `budget` is the units left before the next check; once stopped it stays
// far below zero, so that a poll needs one comparison to say "go on".
struct InterruptState {
  InterruptCheck check = nullptr;
  std::int64_t budget = kInterruptPeriod;
  std::int64_t period = kInterruptPeriod;
  bool stopped = false;
};

inline constexpr std::int64_t kStoppedBudget = INT64_MIN / 2;

namespace detail {
inline thread_local InterruptState interrupt;

// The countdown ran out: asks the check (unless stopped already).
[[gnu::cold]] [[gnu::noinline]] inline bool poll_slow(InterruptState& s) {
  if (!s.stopped) {
    s.budget = s.period;
    if (s.check == nullptr || !s.check()) return false;
    s.stopped = true;
  }
  s.budget = kStoppedBudget;
  return true;
}
}  // namespace detail

// Counts `work` units on `s` and asks its check when they run out; true
// once a stop was asked for.
inline bool poll_interrupt(InterruptState& s, std::size_t work) {
  s.budget -= static_cast<std::int64_t>(work);
  if (s.budget > 0) [[likely]]
    return false;
  return detail::poll_slow(s);
}

// True once a stop was asked for during the current scope; counts `work`
// units towards the next check.
inline bool interrupted(std::size_t work = 1) { return poll_interrupt(detail::interrupt, work); }

// The calling thread's state. Out of line on purpose: the compiler would
// otherwise look the thread-local up again at every use.
InterruptState* current_interrupt_state();

// The same for a loop that polls at every step of a few nanoseconds: the
// thread-local is looked up once, when the Poll is made (in a module the
// loader opened at run time each look-up is a call).
class Poll {
 public:
  Poll() : s_(current_interrupt_state()) {}
  // For a member that start() sets before any poll.
  explicit Poll(std::nullptr_t) : s_(nullptr) {}
  bool operator()(std::size_t work = 1) const { return poll_interrupt(*s_, work); }
  // interrupt_requested() of the same state.
  bool requested() const { return s_->stopped; }

 private:
  InterruptState* s_;
};

// Whether a stop was asked for, without counting or checking.
inline bool interrupt_requested() { return detail::interrupt.stopped; }

// Asks the check now, whatever the countdown says (the last poll of a call,
// right before what can no longer be undone).
inline bool check_interrupt_now() {
  InterruptState& s = detail::interrupt;
  s.budget = 0;
  return detail::poll_slow(s);
}

// Records a stop that was noticed elsewhere (a signal handler's exception
// met outside the check); the loops end at their next poll. Only where a
// check is installed: elsewhere nothing would ever clear it.
inline void request_interrupt() {
  InterruptState& s = detail::interrupt;
  if (s.check == nullptr) return;
  s.stopped = true;
  s.budget = kStoppedBudget;
}

// Installs `check` (null: never stop) for the calling thread for a scope;
// the state it replaces comes back when the scope ends, so calls made from
// inside a check (a signal handler running another query) nest. Tests ask
// for a shorter `period` (1: the check at every poll).
class InterruptScope {
 public:
  explicit InterruptScope(InterruptCheck check, std::int64_t period = kInterruptPeriod)
      : saved_(detail::interrupt) {
    detail::interrupt = InterruptState{check, period, period, false};
  }
  ~InterruptScope() { detail::interrupt = saved_; }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  InterruptState saved_;
};

}  // namespace quarl
