// Signal handlers during engine work; see interrupts.hpp.
#include "python/interrupts.hpp"

#include "executor/functions/clock.hpp"
#include "support/trace.hpp"

namespace quarl::py {

bool python_signal_check() {
  const std::optional<CivilDateTime> clock = saved_statement_clock();
  const trace::TraceState trace = trace::current_trace_state();
  const int raised = PyErr_CheckSignals();
  trace::restore_trace_state(trace);
  restore_statement_clock(clock);
  return raised != 0;
}

bool sigint_check() {
  // Takes the pending Ctrl-C without running its handler (so nothing is
  // raised here), then sets it pending again for Python to handle.
  if (!PyOS_InterruptOccurred()) return false;
  PyErr_SetInterrupt();
  return true;
}

PyObject* interrupted_result() {
  if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
  return nullptr;
}

}  // namespace quarl::py
