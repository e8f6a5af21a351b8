// Signal handlers during engine work; see interrupts.hpp.
#include "python/interrupts.hpp"

#include <algorithm>
#include <memory>

#include "executor/functions/clock.hpp"
#include "python/trace_sink.hpp"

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

void free_buried_quietly() {
  InterruptScope quiet(&sigint_check);
  free_buried();
}

namespace {

// A list freed from its end, a slice at a time (its items may be null: a
// list filled part way).
class BuriedList final : public Buried {
 public:
  explicit BuriedList(PyObject* list) : list_(list) {}
  ~BuriedList() override { Py_XDECREF(list_); }
  bool free_some(std::size_t units) override {
    const Py_ssize_t n = PyList_GET_SIZE(list_);
    const Py_ssize_t k = std::min<Py_ssize_t>(n, Py_ssize_t(units));
    if (k < n) {
      if (PyList_SetSlice(list_, n - k, n, nullptr) == 0) return false;
      PyErr_Clear();  // no room for the slice's bookkeeping: the rest goes at once
    }
    Py_CLEAR(list_);
    return true;
  }

 private:
  PyObject* list_;
};

class BuriedRefs final : public Buried {
 public:
  explicit BuriedRefs(OwnedRefs&& refs) : refs_(std::move(refs)) {}
  ~BuriedRefs() override {
    for (PyObject* o : refs_) Py_DECREF(o);
  }
  bool free_some(std::size_t units) override {
    while (units-- > 0 && !refs_.empty()) {
      Py_DECREF(refs_.back());
      refs_.pop_back();
    }
    return refs_.empty();
  }

 private:
  OwnedRefs refs_;
};

}  // namespace

void bury_if_stopped(PyRef& list) noexcept {
  if (!list || !PyList_CheckExact(list.get()) || PyList_GET_SIZE(list.get()) < Py_ssize_t(kBuryAtLeast) ||
      !interrupt_requested())
    return;
  try {
    bury(std::make_unique<BuriedList>(list.get()));
    list.release();
  } catch (const std::bad_alloc&) {
  }
}

void bury_if_stopped(OwnedRefs& refs) noexcept {
  if (refs.size() < kBuryAtLeast || !interrupt_requested()) return;
  try {
    bury(std::make_unique<BuriedRefs>(std::move(refs)));
  } catch (const std::bad_alloc&) {
    return;
  }
  refs.clear();
}

void report_stopped_building(std::size_t nodes, std::size_t relationships) {
  LoggingReceiver logging("quarl");
  trace::ReceiverScope scope(logging.get());
  if (trace::enabled(trace::Level::Debug))
    trace::event("quarl", trace::Level::Debug, "bulk call stopped; removing what it made",
                 {{"nodes", std::uint64_t(nodes)}, {"relationships", std::uint64_t(relationships)}});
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
