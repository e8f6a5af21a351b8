// Running a query from Python: the parameters in, the pipeline, the rows out
// as a list of dicts. The rows are converted before the query commits, so a
// value Python refuses rolls the whole query back; plain rows are converted
// while the query makes them (ResultRowSink), the others afterwards.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <absl/container/inlined_vector.h>

#include "executor/pipeline/pipeline.hpp"
#include "python/binding.hpp"
#include "python/convert.hpp"
#include "python/interrupts.hpp"
#include "python/trace_sink.hpp"
#include "python/values_out.hpp"

namespace quarl::py {

// The query text argument (a str) and the params argument (None or a dict)
// as engine input; false with a TypeError set.
bool query_arguments(PyObject* query, PyObject* params, std::string_view* text,
                     ValueMap* parameters);

// Raises the exception of a failed query.
void raise_query_error(const QueryError& e);

// Result rows into dicts, the keys made once.
class RowConverter {
 public:
  RowConverter(const QueryState& state, std::span<const NameId> columns);
  // False (with an exception set) when the keys could not be made.
  bool ready() const { return ready_; }
  // A new dict of the row's columns, or null with an exception set.
  PyObject* convert(const Row& row);

 private:
  // (Small vectors: a result of a few columns allocates nothing for them.)
  absl::InlinedVector<NameId, 8> columns_;
  absl::InlinedVector<PyRef, 8> keys_;
  PyRef shape_;
  bool ready_ = false;
  const Layout* full_layout_ = nullptr;  // the last row's layout, when it held every column
  absl::InlinedVector<int, 8> full_slots_;
};

// The result rows as a new list of dicts, or null with an exception set.
PyObject* rows_to_py(const QueryState& state, const StatementResult& result);

// Converts the result rows while the query runs (no stored row, no second
// pass over them). A conversion failure is kept until the end: a later query
// error still comes first, as when the rows are converted afterwards.
// Only values whose conversion runs no Python code are taken, and Python's
// cyclic collector is held off meanwhile (no finaliser runs either).
class ResultRowSink final : public RowSink {
 public:
  explicit ResultRowSink(const QueryState& state) : state_(state) {}
  ~ResultRowSink();
  bool take(const Row& row) override;
  // After a successful run: every row as a new list (the ones taken first),
  // or null with an exception set.
  PyObject* finish(const StatementResult& result);
  // After a failed run: forgets a kept conversion failure.
  void discard_error();

 private:
  const QueryState& state_;
  std::optional<RowConverter> convert_;
  OwnedRefs dicts_;
  bool failed_ = false;
  PyObject* error_[3] = {nullptr, nullptr, nullptr};
};

// Runs `text` on `store`. `before_commit(run)` runs after the rows are
// converted; returning false (with an exception set) rolls the query back.
// The caller polls for signals (PythonInterrupts) while the query runs and
// its rows are converted; a stop rolls it back, the handler's exception
// pending. The last poll comes right before `before_commit`: from there on
// the query stands, and a signal waits for Python, which raises it once
// the call has returned.
template <GraphBackend S, class BeforeCommit>
PyObject* run_query(S& store, std::string_view text, ValueMap params, BeforeCommit&& before_commit) {
  LoggingReceiver logging("quarl");
  trace::ReceiverScope scope(logging.get());
  QueryRun<S> run(store, std::move(params));
  // Undoes the query, keeping the pending exception.
  auto roll_back = [&run]() -> PyObject* {
    PyObject *et, *ev, *etb;
    PyErr_Fetch(&et, &ev, &etb);
    (void)run.rollback();
    PyErr_Restore(et, ev, etb);
    return nullptr;
  };
  PyRef rows;
#if PY_VERSION_HEX >= 0x030A0000
  {
    ResultRowSink sink(run.state());
    // The collector would walk the growing result lists again and again;
    // it is put back however the run ends (std::bad_alloc may escape it).
    struct CollectorPaused {
      int was_on = PyGC_Disable();
      ~CollectorPaused() {
        if (was_on) PyGC_Enable();
      }
    };
    Status<QueryError> st = Unit{};
    {
      CollectorPaused paused;
      st = run.run(text, &sink);
    }
    if (!st.ok()) {
      sink.discard_error();
      if (interrupt_requested()) return interrupted_result();
      raise_query_error(st.error());
      return nullptr;
    }
    try {
      rows = PyRef::steal(sink.finish(run.result()));
    } catch (const std::bad_alloc&) {
      rows = PyRef();
      set_out_of_memory();
    }
  }
#else
  auto st = run.run(text);
  if (!st.ok()) {
    if (interrupt_requested()) return interrupted_result();
    raise_query_error(st.error());
    return nullptr;
  }
  try {
    rows = PyRef::steal(rows_to_py(run.state(), run.result()));
  } catch (const std::bad_alloc&) {
    set_out_of_memory();
  }
#endif
  if (!rows) return roll_back();
  if (check_interrupt_now()) {
    bury_if_stopped(rows);
    interrupted_result();
    return roll_back();
  }
  // The last poll is behind us: from here on the query stands.
  InterruptScope settled(nullptr);
  bool keep = false;
  try {
    keep = before_commit(run);
  } catch (const std::bad_alloc&) {
    set_out_of_memory();
  }
  if (!keep) return roll_back();
  run.commit();
  return rows.release();
}

template <GraphBackend S>
PyObject* run_query(S& store, std::string_view text, ValueMap params) {
  return run_query(store, text, std::move(params), [](const QueryRun<S>&) { return true; });
}

// The module function execute(query, params=None).
extern PyMethodDef module_execute_def;

}  // namespace quarl::py
