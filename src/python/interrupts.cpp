// Signal handlers during engine work; see interrupts.hpp.
#include "python/interrupts.hpp"

#include "executor/functions/clock.hpp"

namespace quarl::py {

bool python_signal_check() {
  // (A query run by a handler puts the trace receiver and span back itself,
  // by its scopes; the statement clock it resets is put back here.)
  const std::optional<CivilDateTime> clock = saved_statement_clock();
  const int raised = PyErr_CheckSignals();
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

namespace {

// The attribute that marks a borrow error as this module's own (its text
// alone could come from anywhere).
PyObject* borrow_marker() {
  static PyObject* name = PyUnicode_InternFromString("_quarl_borrow_error");
  return name;
}

void drop(SavedError& s) {
  Py_XDECREF(s.type);
  Py_XDECREF(s.value);
  Py_XDECREF(s.tb);
  s = SavedError{};
}

// The exception instance of a fetched triple, its traceback attached.
void normalize(SavedError& s) {
  PyErr_NormalizeException(&s.type, &s.value, &s.tb);
  if (s.value && s.tb) PyException_SetTraceback(s.value, s.tb);
}

}  // namespace

bool must_pass_through() {
  if (!PyErr_Occurred()) return false;
  if (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError)) return true;
  if (!PyErr_ExceptionMatches(PyExc_RuntimeError) || borrow_marker() == nullptr) return false;
  SavedError e = SavedError::fetch();
  normalize(e);
  const bool marked = e.value != nullptr && PyObject_HasAttr(e.value, borrow_marker());
  PyErr_Restore(e.type, e.value, e.tb);
  return marked;
}

void raise_borrow_error(const char* text) {
  PyRef msg = PyRef::steal(PyUnicode_FromString(text));
  PyRef exc = msg ? PyRef::steal(PyObject_CallOneArg(PyExc_RuntimeError, msg.get())) : PyRef();
  if (!exc) return;
  if (borrow_marker() == nullptr || PyObject_SetAttr(exc.get(), borrow_marker(), Py_True) < 0) PyErr_Clear();
  PyErr_SetObject(PyExc_RuntimeError, exc.get());
}

void settle_side_call(SavedError saved) {
  if (!PyErr_Occurred() || PyErr_ExceptionMatches(PyExc_Exception)) {
    PyErr_Clear();
    PyErr_Restore(saved.type, saved.value, saved.tb);
    return;
  }
  SavedError now = SavedError::fetch();
  normalize(now);
  if (saved.type) {
    normalize(saved);
    if (now.value && saved.value && now.value != saved.value) {
      PyException_SetContext(now.value, saved.value);  // steals the reference
      saved.value = nullptr;
    }
    drop(saved);
  }
  PyErr_Restore(now.type, now.value, now.tb);
  request_interrupt();
}

}  // namespace quarl::py
