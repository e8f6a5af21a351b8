// Entry point of the extension module `_quarl`.
#include "python/alloc_hook.hpp"
#include "python/binding.hpp"
#include "python/classes.hpp"
#include "python/query.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quarl::py {
namespace {

int module_exec(PyObject* module) {
  return guarded<int>(-1, [&]() -> int {
    if (!PyModule_Check(module)) {
      set_cast_error(module, "module");
      return -1;
    }
    if (module_add(module, "__version__", PyUnicode_FromString("0.4.6")) < 0) return -1;
#if defined(__GLIBC__)
    // glibc keeps freed small blocks in "fast bins" unmerged, then merges
    // them all at once inside the next free of a large block: after a query
    // freed tens of millions of values, one free() ran for seconds where no
    // Ctrl-C could stop it. Without fast bins each free merges its own block
    // (measured: no slower on the benchmark queries).
    mallopt(M_MXFAST, 0);
#endif
    if (register_classes(module) < 0) return -1;
    if (add_alloc_hook_functions(module) < 0) return -1;
    PyObject* fn = PyCFunction_NewEx(&module_execute_def, module, nullptr);
    if (fn == nullptr) return -1;
    return module_add(module, "execute", fn);
  });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_quarl",
    "Python module initialization",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace quarl::py

PyMODINIT_FUNC PyInit__quarl() { return PyModuleDef_Init(&quarl::py::module_def); }
