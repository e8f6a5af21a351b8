#include "python/classes.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace quarl::py {
namespace {

// ---- per-class descriptions -------------------------------------------------

struct GraphClass {
  static constexpr const char* name = "Graph";
  using Value = PyGraph;
  static constexpr const char* doc =
      "Graph()\n--\n\n"
      "Python wrapper for PropertyGraph.\n\n"
      "Thread safety: every method that changes the graph takes an exclusive borrow of\n"
      "the object for the whole call, so concurrent Python threads are serialised:\n"
      "a call that would overlap a conflicting one fails at once instead of racing.";
  static Value make() { return Value{}; }
  static size_t nodes(const Value& v) { return v.store.node_count(); }
  static size_t edges(const Value& v) { return v.store.edge_count(); }
};

struct NetworKitClass {
  static constexpr const char* name = "NetworKitGraph";
  using Value = EmptyStore;
  static constexpr const char* doc =
      "NetworKitGraph()\n--\n\n"
      "Python wrapper for the NetworKit-based backend.\n\n"
      "The store is a NetworKit-style adjacency-list graph; its algorithms work\n"
      "directly on the internal node ids.";
  static Value make() { return Value{}; }
  static size_t nodes(const Value& v) { return v.node_count(); }
  static size_t edges(const Value& v) { return v.edge_count(); }
};

struct RustworkxClass {
  static constexpr const char* name = "RustworkxGraph";
  using Value = EmptyStore;
  static constexpr const char* doc =
      "RustworkxGraph()\n--\n\n"
      "Python wrapper for the RustworkxCore backend.\n\n"
      "The store keeps its graph in a stable directed graph container; its algorithms\n"
      "run through the shared algorithm suite GraphAlgorithms.";
  static Value make() { return Value{}; }
  static size_t nodes(const Value& v) { return v.node_count(); }
  static size_t edges(const Value& v) { return v.edge_count(); }
};

struct GraphrsClass {
  static constexpr const char* name = "GraphrsGraph";
  using Value = EmptyStore;
  static constexpr const char* doc =
      "GraphrsGraph()\n--\n\n"
      "Python wrapper for the Graphrs backend.\n\n"
      "The store keeps its graph in the same stable directed graph container, with a\n"
      "community-detection algorithm set and the full GraphAlgorithms suite.";
  static Value make() { return Value{}; }
  static size_t nodes(const Value& v) { return v.node_count(); }
  static size_t edges(const Value& v) { return v.edge_count(); }
};

template <class C>
using Obj = GraphObject<typename C::Value>;

template <class C>
PyTypeObject* class_type_object();

template <class C>
Obj<C>* as_obj(PyObject* self) {
  return reinterpret_cast<Obj<C>*>(self);
}

// Receiver check and borrow, then the body with the object.
template <class C, BorrowKind K, class Body>
PyObject* run_method(PyObject* self, Body&& body) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if (!check_receiver(self, class_type_object<C>(), C::name)) return nullptr;
    BorrowGuard guard(as_obj<C>(self)->borrow, K);
    if (!guard.acquire()) return nullptr;
    return body(*as_obj<C>(self));
  });
}

// Argument binding first, then as run_method; the body receives the bound
// (borrowed) argument objects.
template <class C, BorrowKind K, size_t N, class Body>
PyObject* run_method_args(const ParamSpec& spec, PyObject* self, PyObject* const* args,
                          Py_ssize_t nargsf, PyObject* kwnames, Body&& body) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyObject* bound[N > 0 ? N : 1];
    if (!bind_fastcall(spec, args, PyVectorcall_NARGS(nargsf), kwnames, bound)) return nullptr;
    if (!check_receiver(self, class_type_object<C>(), C::name)) return nullptr;
    BorrowGuard guard(as_obj<C>(self)->borrow, K);
    if (!guard.acquire()) return nullptr;
    return body(*as_obj<C>(self), bound);
  });
}

// ---- slots ------------------------------------------------------------------

template <class C>
PyObject* class_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const ParamSpec spec{"__new__", C::name, nullptr, 0, 0};
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyObject* none[1];
    if (!bind_tuple(spec, args, kwargs, none)) return nullptr;
    typename C::Value value = C::make();
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;  // `value` is dropped here
    auto* obj = as_obj<C>(self);
    new (&obj->value) typename C::Value(std::move(value));
    new (&obj->borrow) BorrowFlag(0);
    return self;
  });
}

template <class C>
void class_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* obj = as_obj<C>(self);
  std::destroy_at(&obj->value);
  std::destroy_at(&obj->borrow);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(type);
}

template <class C>
PyObject* class_repr(PyObject* self) {
  return run_method<C, BorrowKind::Shared>(self, [](Obj<C>& obj) -> PyObject* {
    std::string text = std::string(C::name) + "(nodes=" + std::to_string(C::nodes(obj.value)) +
                       ", relationships=" + std::to_string(C::edges(obj.value)) + ")";
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

// ---- methods shared by the four classes ---------------------------------------

template <class C>
PyObject* method_metrics(PyObject* self, PyObject*) {
  return run_method<C, BorrowKind::Shared>(self, [](Obj<C>&) { return PyDict_New(); });
}

constexpr const char* kOnExecuteParams[] = {"_callback"};

template <class C>
PyObject* method_on_execute(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                            PyObject* kwnames) {
  static const ParamSpec spec{"on_execute", C::name, kOnExecuteParams, 1, 1};
  // The callback is accepted for compatibility and never called.
  return run_method_args<C, BorrowKind::Exclusive, 1>(
      spec, self, args, nargsf, kwnames, [](Obj<C>&, PyObject**) { Py_RETURN_NONE; });
}

template <class C>
PyMethodDef* method_table() {
  static PyMethodDef methods[] = {
      {"metrics", as_cfunction(method_metrics<C>), METH_NOARGS,
       "metrics($self)\n--\n\n"},
      {"on_execute", as_cfunction(method_on_execute<C>),
       METH_FASTCALL | METH_KEYWORDS, "on_execute($self, _callback)\n--\n\n"},
      {nullptr, nullptr, 0, nullptr},
  };
  return methods;
}

// ---- type objects -------------------------------------------------------------

// The classes keep their bare names, for which the interpreter warns that
// no module is named; the module is set right after creation instead.
PyObject* create_type_quietly(PyType_Spec* spec) {
  PyRef warnings = PyRef::steal(PyImport_ImportModule("warnings"));
  PyRef ctx = warnings ? PyRef::steal(PyObject_CallMethod(warnings.get(), "catch_warnings", nullptr))
                       : PyRef();
  PyRef entered = ctx ? PyRef::steal(PyObject_CallMethod(ctx.get(), "__enter__", nullptr)) : PyRef();
  if (!entered) return nullptr;
  PyRef filtered = PyRef::steal(PyObject_CallMethod(warnings.get(), "simplefilter", "sO", "ignore",
                                                    PyExc_DeprecationWarning));
  PyObject* type = filtered ? PyType_FromSpec(spec) : nullptr;
  PyObject *et, *ev, *etb;
  PyErr_Fetch(&et, &ev, &etb);
  PyRef exited = PyRef::steal(
      PyObject_CallMethod(ctx.get(), "__exit__", "OOO", Py_None, Py_None, Py_None));
  if (!exited) {
    Py_XDECREF(type);
    Py_XDECREF(et);
    Py_XDECREF(ev);
    Py_XDECREF(etb);
    return nullptr;
  }
  PyErr_Restore(et, ev, etb);
  return type;
}

template <class C>
PyTypeObject* class_type_object() {
  static std::once_flag once;
  static PyTypeObject* type = nullptr;
  std::call_once(once, [] {
    static PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(class_new<C>)},
        {Py_tp_repr, reinterpret_cast<void*>(class_repr<C>)},
        {Py_tp_dealloc, reinterpret_cast<void*>(class_dealloc<C>)},
        {Py_tp_methods, method_table<C>()},
        {Py_tp_doc, const_cast<char*>(C::doc)},
        {0, nullptr},
    };
    // No Py_TPFLAGS_BASETYPE: the classes cannot be subclassed.
    static PyType_Spec spec = {C::name, static_cast<int>(sizeof(Obj<C>)), 0, Py_TPFLAGS_DEFAULT,
                               slots};
    type = reinterpret_cast<PyTypeObject*>(create_type_quietly(&spec));
    // The type name stays bare; say where the class lives for introspection.
    if (type != nullptr) {
      PyRef mod = PyRef::steal(PyUnicode_FromString("quarl"));
      if (!mod || PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "__module__",
                                         mod.get()) < 0) {
        Py_CLEAR(type);
      }
    }
  });
  return type;
}

template <class C>
int register_class(PyObject* module) {
  PyTypeObject* type = class_type_object<C>();
  if (type == nullptr) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "failed to build a class");
    return -1;
  }
  Py_INCREF(type);
  return module_add(module, C::name, reinterpret_cast<PyObject*>(type));
}

}  // namespace

int register_classes(PyObject* module) {
  if (register_class<GraphClass>(module) < 0) return -1;
  if (register_class<NetworKitClass>(module) < 0) return -1;
  if (register_class<RustworkxClass>(module) < 0) return -1;
  if (register_class<GraphrsClass>(module) < 0) return -1;
  return 0;
}

}  // namespace quarl::py
