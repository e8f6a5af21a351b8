// Ctrl-C, and any other Python signal handler, during engine work.
//
// Python runs signal handlers on the main thread only, between bytecodes; a
// method of this module runs no bytecode while the engine works, so the
// engine's loops poll for them (support/interrupt.hpp) through the checks
// here. A handler that raises stops the work with its exception pending,
// and the method ends like any failure (a query rolled back, nothing
// logged); a handler that returns lets the work go on.
//
// Python code that the module runs for its own purposes (logging, a
// conversion hook, the A* heuristic) may meet a signal too: an exception
// that is not an Exception (KeyboardInterrupt, SystemExit) is never
// swallowed there, but kept pending, and stops the work as above.
#pragma once

#include <absl/container/inlined_vector.h>

#include "python/pyref.hpp"
#include "support/graveyard.hpp"
#include "support/interrupt.hpp"

namespace quarl::py {

// Conversions to and from Python poll once per kConvertPollStride elements
// of a container: most are small, and polling each element of each would
// cost as much as converting it.
inline constexpr std::size_t kConvertPollStride = 64;

// The poll of a method called from Python: runs the pending handlers. A
// handler may itself run a query (on another graph): the statement clock of
// the work it interrupted is put back afterwards (the trace receiver and
// span the nested query's own scopes put back).
bool python_signal_check();

// free_buried() polling with sigint_check.
void free_buried_quietly();

// Polls with python_signal_check for the life of the scope. What an
// earlier stopped call left (support/graveyard.hpp) is freed first: a
// Ctrl-C then stops the freeing and, raised at the work's first poll, the
// call (no handler runs while freeing, so the call's first steps never
// meet a pending exception).
class PythonInterrupts {
 public:
  PythonInterrupts() : scope_(&python_signal_check) {
    if (!graveyard_empty()) free_buried_quietly();
  }

 private:
  InterruptScope scope_;
};

// The poll of the automatic checkpoint, which must not fail the query
// that triggered it: a Ctrl-C stops the checkpoint and is handed back to
// Python, which raises it once `execute` has returned. Other signals wait
// for Python likewise.
bool sigint_check();

// While a stop is under way, hands a large list (of result dicts, say) to
// the graveyard instead of freeing it here (`list` is then null); it is
// freed later a slice at a time.
void bury_if_stopped(PyRef& list) noexcept;
// Owned references kept in a row (a result's dicts as they are made).
using OwnedRefs = absl::InlinedVector<PyObject*, 4>;
// The same for them (`refs` emptied when they are buried).
void bury_if_stopped(OwnedRefs& refs) noexcept;

// A building call stopped by a signal is about to remove what it made: the
// DEBUG event "bulk call stopped; removing what it made" (logger "quarl",
// fields `nodes` and `relationships`).
void report_stopped_building(std::size_t nodes, std::size_t relationships);

// Ends work that stopped at a poll: leaves the handler's exception pending
// (a KeyboardInterrupt when, unusually, none is) and returns null.
PyObject* interrupted_result();

// Whether the exception pending after a trial conversion must reach the
// caller unchanged instead of being discarded: anything that is not an
// Exception (KeyboardInterrupt, SystemExit), a MemoryError, or a borrow
// error this module raised.
bool must_pass_through();

// Raises RuntimeError `text` marked as this module's borrow error.
void raise_borrow_error(const char* text);

// Python code run for the module's own purposes has returned: its ordinary
// errors are dropped and the exception fetched before it ran (`saved`, may
// be empty) is pending again; an exception that is not an Exception is kept
// pending instead, chained after `saved`, and stops the engine's work.
struct SavedError {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* tb = nullptr;
  static SavedError fetch() {
    SavedError s;
    PyErr_Fetch(&s.type, &s.value, &s.tb);
    return s;
  }
};
void settle_side_call(SavedError saved);

}  // namespace quarl::py
