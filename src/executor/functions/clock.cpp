// The thread-local statement clock.
#include "executor/functions/clock.hpp"

#include <time.h>

namespace quarl {

namespace {

// A read takes the pinned cell first, then the statement cell, which the first unpinned read fills
// and which then stays fixed until it is reset or restored. Saving, restoring and resetting touch
// only the statement cell, so a pin outlives them.
thread_local std::optional<CivilDateTime> t_statement_instant;
thread_local std::optional<CivilDateTime> t_pinned_instant;

}  // namespace

CivilDateTime utc_from_clock_reading(int64_t seconds, uint32_t nanos) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t sod = seconds % kSecondsPerDay;
  // Division truncates toward zero, so readings before 1970 need the floor: -1 second gives day 0
  // and remainder -1, corrected to day -1 and 86,399, which is 1969-12-31 23:59:59.
  if (sod < 0) {
    sod += kSecondsPerDay;
    --days;
  }
  if (auto d = civil_from_days(days))
    return CivilDateTime{*d, TimeOfDay{static_cast<uint32_t>(sod), nanos}};
  // A clock beyond the calendar's ends reads as the nearest end.
  if (days < 0) return CivilDateTime{CivilDate{static_cast<int32_t>(kMinOrdinaryYear), 1, 1}, {}};
  return CivilDateTime{CivilDate{static_cast<int32_t>(kMaxOrdinaryYear), 12, 31},
                       TimeOfDay{kSecondsPerDay - 1, kNanosPerSecond - 1}};
}

CivilDateTime statement_clock() {
  if (t_pinned_instant) return *t_pinned_instant;
  if (!t_statement_instant) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    t_statement_instant =
        utc_from_clock_reading(static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec));
  }
  return *t_statement_instant;
}

void reset_statement_clock() { t_statement_instant.reset(); }

std::optional<CivilDateTime> saved_statement_clock() { return t_statement_instant; }

void restore_statement_clock(std::optional<CivilDateTime> saved) { t_statement_instant = saved; }

void pin_statement_clock(std::optional<CivilDateTime> instant) { t_pinned_instant = instant; }

}  // namespace quarl
