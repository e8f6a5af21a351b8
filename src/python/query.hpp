// Running a query from Python: the parameters in, the pipeline, the rows out
// as a list of dicts. The rows are converted before the query commits, so a
// value Python refuses rolls the whole query back.
#pragma once

#include <string_view>

#include "executor/pipeline/pipeline.hpp"
#include "python/binding.hpp"
#include "python/convert.hpp"
#include "python/trace_sink.hpp"
#include "python/values_out.hpp"

namespace quarl::py {

// The query text argument (a str) and the params argument (None or a dict)
// as engine input; false with a TypeError set.
bool query_arguments(PyObject* query, PyObject* params, std::string_view* text,
                     ValueMap* parameters);

// Raises the exception of a failed query.
void raise_query_error(const QueryError& e);

// The result rows as a new list of dicts, or null with an exception set.
PyObject* rows_to_py(const QueryState& state, const StatementResult& result);

// Runs `text` on `store`. `before_commit(run)` runs after the rows are
// converted; returning false (with an exception set) rolls the query back.
template <GraphBackend S, class BeforeCommit>
PyObject* run_query(S& store, std::string_view text, ValueMap params, BeforeCommit&& before_commit) {
  LoggingReceiver logging("quarl");
  trace::ReceiverScope scope(logging.get());
  QueryRun<S> run(store, std::move(params));
  auto st = run.run(text);
  if (!st.ok()) {
    raise_query_error(st.error());
    return nullptr;
  }
  PyRef rows = PyRef::steal(rows_to_py(run.state(), run.result()));
  if (!rows || !before_commit(run)) {
    PyObject *et, *ev, *etb;
    PyErr_Fetch(&et, &ev, &etb);
    (void)run.rollback();
    PyErr_Restore(et, ev, etb);
    return nullptr;
  }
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
