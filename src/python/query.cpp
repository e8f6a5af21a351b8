// Running queries from Python; see query.hpp.
#include "python/query.hpp"

#include "graph/all_stores.hpp"
#include "support/large_buffer.hpp"

namespace quarl::py {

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

void raise_query_error(const QueryError& e) {
  const ExecutorError* x = e.executor_error();
  if (x && x->kind() == ExecutorErrorKind::Internal && x->text() == "out of memory") {
    PyErr_NoMemory();
    return;
  }
  std::string text = "Query execution error: " + fmt_query_error(e);
  PyErr_SetString(PyExc_RuntimeError, text.c_str());
}

PyObject* rows_to_py(const QueryState& state, const StatementResult& result) {
  const std::size_t ncols = result.columns.size();
  std::vector<PyRef> keys;
  keys.reserve(ncols);
  for (NameId n : result.columns) {
    const std::string& s = state.names.name(n);
    PyRef k = PyRef::steal(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
    if (!k) return nullptr;
    keys.push_back(std::move(k));
  }
  // Rows holding every column get a copy of a dict that already has the
  // keys in column order (copying it is cheaper than growing a new dict);
  // the values then replace the placeholders in place. A dict of a few
  // columns is as cheap made anew (it never grows), and needs no shape.
  const bool few_columns = ncols <= 5;
  PyRef shape;
  if (!few_columns) {
    shape = PyRef::steal(PyDict_New());
    if (!shape) return nullptr;
    for (const PyRef& k : keys)
      if (PyDict_SetItem(shape.get(), k.get(), Py_None) < 0) return nullptr;
  }
  const Layout* full_layout = nullptr;
  std::vector<int> full_slots;
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(result.rows.size())));
  if (!list) return nullptr;
  advise_large_buffer(reinterpret_cast<PyListObject*>(list.get())->ob_item,
                      result.rows.size() * sizeof(PyObject*));
  for (std::size_t i = 0; i < result.rows.size(); ++i) {
    const Row& row = result.rows[i];
    if (row.layout() != full_layout) {
      full_slots.assign(ncols, -1);
      bool all = true;
      for (std::size_t c = 0; c < ncols; ++c) {
        full_slots[c] = row.layout()->slot_of(result.columns[c]);
        all = all && full_slots[c] >= 0;
      }
      full_layout = all ? row.layout() : nullptr;
      if (!all) {
        // Some column missing from this row: its key is left out.
        PyRef d = PyRef::steal(PyDict_New());
        if (!d) return nullptr;
        for (std::size_t c = 0; c < ncols; ++c) {
          if (full_slots[c] < 0) continue;
          PyRef o = PyRef::steal(value_to_py(row.at(std::size_t(full_slots[c]))));
          if (!o || PyDict_SetItem(d.get(), keys[c].get(), o.get()) < 0) return nullptr;
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), d.release());
        continue;
      }
    }
    PyRef d = PyRef::steal(few_columns ? PyDict_New() : PyDict_Copy(shape.get()));
    if (!d) return nullptr;
    for (std::size_t c = 0; c < ncols; ++c) {
      PyRef o = PyRef::steal(value_to_py(row.at(std::size_t(full_slots[c]))));
      if (!o || PyDict_SetItem(d.get(), keys[c].get(), o.get()) < 0) return nullptr;
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), d.release());
  }
  return list.release();
}

namespace {

constexpr const char* kExecuteParams[] = {"query", "params"};

PyObject* module_execute(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static const ParamSpec spec{"execute", nullptr, kExecuteParams, 2, 1};
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyObject* a[2];
    if (!bind_fastcall(spec, args, PyVectorcall_NARGS(nargsf), kwnames, a)) return nullptr;
    std::string_view text;
    ValueMap params;
    if (!query_arguments(a[0], a[1], &text, &params)) return nullptr;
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
