// Running queries from Python; see query.hpp.
#include "python/query.hpp"

#include "graph/all_stores.hpp"
#include "support/large_buffer.hpp"

namespace quarl::py {

// `parameters` is written only when a dict was given; for None or a null `params` the caller's map
// stays as it was, so it should come in empty. `params` may be null as well as None.
bool query_arguments(PyObject* query, PyObject* params, std::string_view* text,
                     ValueMap* parameters) {
  if (!arg_text(query, "query", text)) return false;
  if (params != nullptr && params != Py_None && !PyDict_Check(params)) {
    set_cast_error(params, "dict");
    rewrite_argument_error("params");
    return false;
  }
  if (params != nullptr && params != Py_None) {
    auto m = py_dict_to_value_map(params);
    if (!m) return false;
    *parameters = std::move(*m);
  }
  return true;
}

// An executor error of kind Internal whose text is exactly "out of memory" goes to
// set_out_of_memory; any other failure becomes a RuntimeError with a fixed prefix. The match is on
// the text, so rewording that message in the engine would change the exception raised here.
void raise_query_error(const QueryError& e) {
  const ExecutorError* x = e.executor_error();
  if (x && x->kind() == ExecutorErrorKind::Internal && x->text() == "out of memory") {
    set_out_of_memory();
    return;
  }
  std::string text = "Query execution error: " + fmt_query_error(e);
  PyErr_SetString(PyExc_RuntimeError, text.c_str());
}

// `ready_` is set on the last line, so each early return leaves ready() false with the Python
// exception pending and perhaps only some of the keys made. convert() indexes `keys_` by column
// and must not be called then.
RowConverter::RowConverter(const QueryState& state, std::span<const NameId> columns)
    : columns_(columns.begin(), columns.end()) {
  keys_.reserve(columns_.size());
  for (NameId n : columns_) {
    const std::string& s = state.names.name(n);
    PyRef k = PyRef::steal(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
    if (!k) return;
    keys_.push_back(std::move(k));
  }
  // Rows holding every column get a copy of a dict that already has the
  // keys in column order (copying it is cheaper than growing a new dict);
  // the values then replace the placeholders in place. A dict of a few
  // columns is as cheap made anew (it never grows), and needs no shape.
  if (columns_.size() > 5) {
    shape_ = PyRef::steal(PyDict_New());
    if (!shape_) return;
    for (const PyRef& k : keys_)
      if (PyDict_SetItem(shape_.get(), k.get(), Py_None) < 0) return;
  }
  ready_ = true;
}

// Slots are looked up once per layout and reused while rows keep coming with the same one. With
// columns a and b and a row lacking b, the slots are {0, -1} and the dict holds a alone.
PyObject* RowConverter::convert(const Row& row) {
  const std::size_t ncols = columns_.size();
  // Layouts are compared by address; an equal layout at another address only costs a new lookup.
  if (row.layout() != full_layout_) {
    full_slots_.assign(ncols, -1);
    bool all = true;
    for (std::size_t c = 0; c < ncols; ++c) {
      full_slots_[c] = row.layout()->slot_of(columns_[c]);
      all = all && full_slots_[c] >= 0;
    }
    // A partial row has just overwritten `full_slots_`, so the remembered layout must go too.
    // Otherwise a later row of the earlier full layout would skip the lookup and read through the
    // wrong slots.
    full_layout_ = all ? row.layout() : nullptr;
    if (!all) {
      // Some column missing from this row: its key is left out.
      PyRef d = PyRef::steal(PyDict_New());
      if (!d) return nullptr;
      for (std::size_t c = 0; c < ncols; ++c) {
        if (full_slots_[c] < 0) continue;
        PyRef o = PyRef::steal(value_to_py(row.at(std::size_t(full_slots_[c]))));
        if (!o || PyDict_SetItem(d.get(), keys_[c].get(), o.get()) < 0) return nullptr;
      }
      return d.release();
    }
  }
  PyRef d = PyRef::steal(shape_ ? PyDict_Copy(shape_.get()) : PyDict_New());
  if (!d) return nullptr;
  for (std::size_t c = 0; c < ncols; ++c) {
    PyRef o = PyRef::steal(value_to_py(row.at(std::size_t(full_slots_[c]))));
    if (!o || PyDict_SetItem(d.get(), keys_[c].get(), o.get()) < 0) return nullptr;
  }
  return d.release();
}

// The list is made at full size with null slots and filled in order, so a return halfway drops a
// partly filled list, which CPython's list deallocation accepts.
PyObject* rows_to_py(const QueryState& state, const StatementResult& result) {
  RowConverter convert(state, result.columns);
  if (!convert.ready()) return nullptr;
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(result.rows.size())));
  if (!list) return nullptr;
  advise_large_buffer(reinterpret_cast<PyListObject*>(list.get())->ob_item,
                      result.rows.size() * sizeof(PyObject*));
  const Poll poll;
  for (std::size_t i = 0; i < result.rows.size(); ++i) {
    if (poll()) {
      bury_if_stopped(list);
      return interrupted_result();
    }
    PyObject* d = convert.convert(result.rows[i]);
    if (d == nullptr) return nullptr;
    // PyList_SET_ITEM takes over the reference to `d` and does not release what the slot held,
    // which is right only because each slot is still null.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), d);
  }
  return list.release();
}

// Releases the dicts that finish() did not hand to a list: those of a failed run or a failed
// conversion. After a hand-over `dicts_` is empty, so nothing is released twice.
ResultRowSink::~ResultRowSink() {
  bury_if_stopped(dicts_);
  for (PyObject* d : dicts_) Py_DECREF(d);
  discard_error();
}

// True means the row is dealt with, false that it has to reach finish() through `result.rows`. No
// refusal is remembered here, so the row order depends on the caller offering no further row after
// a false.
bool ResultRowSink::take(const Row& row) {
  // The query fails anyway: the rest is dropped (after a stop, the
  // handler's exception is pending and no Python object is made).
  if (failed_ || interrupt_requested()) return true;
  // Only values whose conversion runs no Python code are converted while
  // the query runs; a row holding anything else waits for the end, with
  // every row after it.
  for (const Value& v : row.values()) {
    const ValueKind k = v.kind();
    if (k != ValueKind::Null && k != ValueKind::Boolean && k != ValueKind::Integer &&
        k != ValueKind::Float && k != ValueKind::String)
      return false;
  }
  // The converter is built from the first row taken. A later row with another layout still gives
  // these columns: a missing one is left out, an extra one ignored.
  if (!convert_) {
    auto names = row.layout()->names();
    convert_.emplace(state_, names);
    if (!convert_->ready()) {
      failed_ = true;
      // Fetching clears Python's error indicator, so the query goes on with no exception pending;
      // `error_` now owns the three references.
      PyErr_Fetch(&error_[0], &error_[1], &error_[2]);
      return true;
    }
  }
  PyRef d = PyRef::steal(convert_->convert(row));
  if (!d) {
    failed_ = true;
    PyErr_Fetch(&error_[0], &error_[1], &error_[2]);
    return true;
  }
  // Pushed before the release, so that if push_back throws, `d` still owns the dict and frees it.
  dicts_.push_back(d.get());
  d.release();
  return true;
}

void ResultRowSink::discard_error() {
  Py_XDECREF(error_[0]);
  Py_XDECREF(error_[1]);
  Py_XDECREF(error_[2]);
  error_[0] = error_[1] = error_[2] = nullptr;
}

PyObject* ResultRowSink::finish(const StatementResult& result) {
  if (failed_) {
    // PyErr_Restore takes the references over, so the pointers are nulled without a decref; the
    // destructor would otherwise release them again.
    PyErr_Restore(error_[0], error_[1], error_[2]);
    error_[0] = error_[1] = error_[2] = nullptr;
    return nullptr;
  }
  if (dicts_.empty()) return rows_to_py(state_, result);
  // With 3 rows taken and 2 stored, n is 5: slots 0 to 2 come from `dicts_`, and i = 3 and 4 read
  // `result.rows[0]` and `[1]`.
  const std::size_t n = dicts_.size() + result.rows.size();
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  if (!list) return nullptr;
  // The rows taken keep their place; their columns are the result's.
  for (std::size_t i = 0; i < dicts_.size(); ++i)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), dicts_[i]);
  // The list owns the dicts from here. The count is saved and `dicts_` emptied before any further
  // return, or the destructor would release them a second time.
  const std::size_t taken = dicts_.size();
  dicts_.clear();
  if (taken < n) {
    RowConverter convert(state_, result.columns);
    if (!convert.ready()) return nullptr;
    const Poll poll;
    for (std::size_t i = taken; i < n; ++i) {
      if (poll()) {
        bury_if_stopped(list);
        return interrupted_result();
      }
      PyObject* d = convert.convert(result.rows[i - taken]);
      if (d == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), d);
    }
  }
  return list.release();
}

namespace {

constexpr const char* kModuleExecuteParams[] = {"query", "params"};

PyObject* module_execute(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static const ParamSpec spec{"execute", nullptr, kModuleExecuteParams, 2, 1};
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyObject* a[2];
    if (!bind_fastcall(spec, args, PyVectorcall_NARGS(nargsf), kwnames, a)) return nullptr;
    std::string_view text;
    ValueMap params;
    PythonInterrupts interrupts;
    if (!query_arguments(a[0], a[1], &text, &params)) return nullptr;
    // The graph lives only for this call, so whatever the query writes is gone once the rows are
    // returned.
    PropertyGraph store = PropertyGraph::new_store();
    return run_query(store, text, std::move(params));
  });
}

}  // namespace

PyMethodDef module_execute_def = {
    "execute", as_cfunction(module_execute), METH_FASTCALL | METH_KEYWORDS,
    "execute(query, params=None)\n--\n\n"
    "Execute an openCypher query on a new graph (convenience function)\n\n"
    "Args:\n"
    "    query: openCypher query string\n"
    "    params: Optional dictionary of query parameters\n\n"
    "Returns:\n"
    "    List of result rows (dictionaries)\n\n"
    "Example:\n"
    "    >>> from quarl import Graph, execute\n"
    "    >>> result = execute(\"RETURN 1 AS num\")\n"
    "    >>> print(result)\n"
    "    [{'num': 1}]"};

}  // namespace quarl::py
