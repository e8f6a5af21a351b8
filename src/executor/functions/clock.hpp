// The statement clock: one reading of the system clock per query statement
// and thread. The first temporal function that needs "now" reads the clock
// and keeps the reading; every later read in the statement gets the same
// instant. The statement runner empties the cell before each query
// statement (index and constraint commands do not).
//
// The cell is thread-local, so it needs no lock and statements on different
// threads never share an instant.
#pragma once

#include <optional>

#include "result/civil.hpp"

namespace quarl {

// The statement instant as a UTC date-time; reads the system clock
// (CLOCK_REALTIME, seconds split by floor division) when the cell is empty.
CivilDateTime statement_clock();

// Empties the calling thread's cell.
void reset_statement_clock();

// The calling thread's cell as it stands, and putting it back: a query run
// from inside another (by a signal handler) resets the cell for itself.
std::optional<CivilDateTime> saved_statement_clock();
void restore_statement_clock(std::optional<CivilDateTime> saved);

// Test hook (C++ only): while an instant is pinned, statement_clock() on the
// calling thread returns it, whatever the cell holds; nullopt unpins.
void pin_statement_clock(std::optional<CivilDateTime> instant);

// The UTC date-time of a system-clock reading (seconds since the epoch, may
// be negative; nanoseconds 0..999,999,999). Clamped to the ordinary range.
CivilDateTime utc_from_clock_reading(int64_t seconds, uint32_t nanos);

}  // namespace quarl
