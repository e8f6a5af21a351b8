// Ctrl-C, and any other Python signal handler, during engine work.
//
// Python runs signal handlers on the main thread only, between bytecodes; a
// method of this module runs no bytecode while the engine works, so the
// engine's loops poll for them (support/interrupt.hpp) through the checks
// here. A handler that raises stops the work with its exception pending,
// and the method ends like any failure (a query rolled back, nothing
// logged); a handler that returns lets the work go on.
#pragma once

#include "python/pyref.hpp"
#include "support/interrupt.hpp"

namespace quarl::py {

// The poll of a method called from Python: runs the pending handlers. A
// handler may itself run a query (on another graph): the statement clock
// and trace state of the work it interrupted are put back afterwards.
bool python_signal_check();

// Polls with python_signal_check for the life of the scope.
class PythonInterrupts {
 public:
  PythonInterrupts() : scope_(&python_signal_check) {}

 private:
  InterruptScope scope_;
};

// The poll of the automatic checkpoint, which must not fail the query
// that triggered it: a Ctrl-C stops the checkpoint and is handed back to
// Python, which raises it once `execute` has returned. Other signals wait
// for Python likewise.
bool sigint_check();

// Ends work that stopped at a poll: leaves the handler's exception pending
// (a KeyboardInterrupt when, unusually, none is) and returns null.
PyObject* interrupted_result();

}  // namespace quarl::py
