/*
 * Builds four Python graph classes from one set of templates, each instantiated with a small
 * description struct that gives the class name, the store type and a few options. A method call on
 * an object passes through argument binding, the receiver check and the borrow, in that order, and
 * then runs a body that converts Python objects to C++ values, works on the store and converts the
 * result back. Type objects are made on first use and shared by the whole process. Only Graph can
 * carry a log, so the building methods ask for permission before they change the store and report
 * what they made afterwards.
 */
#include "python/classes.hpp"

#include "persistence/snapshot_store.hpp"
#include "python/algorithm_methods.hpp"
#include "python/convert.hpp"
#include "python/durable.hpp"
#include "python/interrupts.hpp"
#include "python/query.hpp"

#include <memory>
#include <atomic>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace quarl::py {
namespace {

// ---- per-class descriptions -------------------------------------------------

#define QUARL_LOAD_DOC(cls)                                                  \
  "load(path)\n--\n\n"                                                        \
  "Load a graph from a JSON file previously saved with `save()`.\n\n"         \
  "Args:\n"                                                                  \
  "    path: File path to read from.\n\n"                                     \
  "Returns:\n"                                                               \
  "    A new " cls " instance with the loaded data."

// The one class whose value is larger than its store: `store` picks out the member, so the shared
// templates work on the graph data alone and pass the whole PyGraph on only where the log is
// concerned.
struct GraphClass {
  static constexpr const char* name = "Graph";
  using Value = PyGraph;
  using Store = PropertyGraph;
  static constexpr const char* doc =
      "Graph()\n--\n\n"
      "Python wrapper for PropertyGraph.\n\n"
      "Thread safety: every method that changes the graph takes an exclusive borrow of\n"
      "the object for the whole call, so concurrent Python threads are serialised:\n"
      "a call that would overlap a conflicting one fails at once instead of racing.";
  static constexpr const char* load_doc = QUARL_LOAD_DOC("Graph");
  static constexpr bool kFullDocs = true;
  static constexpr bool kWeightless = false;
  // Makes method_table add the two bulk methods; the other classes inherit false from
  // BareStoreClass.
  static constexpr bool kBulk = true;
  static Value make() { return Value{}; }
  static Store& store(Value& v) { return v.store; }
};

// The other three classes own their store directly and carry short docs.
template <class S>
struct BareStoreClass {
  using Value = S;
  using Store = S;
  static constexpr bool kFullDocs = false;
  static constexpr bool kWeightless = false;
  static constexpr bool kBulk = false;
  // Returns the store by value; new_graph_object later moves it into the Python object, so until
  // then a failure simply destroys it.
  static Value make() { return S::new_store(); }
  static Store& store(Value& v) { return v; }
};

struct NetworKitClass : BareStoreClass<NetworKitBackend> {
  static constexpr const char* name = "NetworKitGraph";
  static constexpr const char* doc =
      "NetworKitGraph()\n--\n\n"
      "Python wrapper for the NetworKit-based backend.\n\n"
      "The store is a NetworKit-style adjacency-list graph; its algorithms work\n"
      "directly on the internal node ids. It keeps no relationship weights: the\n"
      "algorithms read every weight as 1.0.";
  static constexpr const char* load_doc = QUARL_LOAD_DOC("NetworKitGraph");
  // Hides the false inherited from BareStoreClass: a lookup through NetworKitClass finds this
  // member first.
  static constexpr bool kWeightless = true;
};

struct RustworkxClass : BareStoreClass<RustworkxCoreBackend> {
  static constexpr const char* name = "RustworkxGraph";
  static constexpr const char* doc =
      "RustworkxGraph()\n--\n\n"
      "Python wrapper for the RustworkxCore backend.\n\n"
      "The store keeps its graph in a stable directed graph container; its algorithms\n"
      "run through the shared algorithm suite GraphAlgorithms.";
  static constexpr const char* load_doc = QUARL_LOAD_DOC("RustworkxGraph");
};

struct GraphrsClass : BareStoreClass<GraphrsBackend> {
  static constexpr const char* name = "GraphrsGraph";
  static constexpr const char* doc =
      "GraphrsGraph()\n--\n\n"
      "Python wrapper for the Graphrs backend.\n\n"
      "The store keeps its graph in the same stable directed graph container, with a\n"
      "community-detection algorithm set and the full GraphAlgorithms suite.";
  static constexpr const char* load_doc = QUARL_LOAD_DOC("GraphrsGraph");
};

#undef QUARL_LOAD_DOC

// The instance struct of class C. Its value, borrow and algorithm_graph members are built in
// new_graph_object and destroyed in class_dealloc, so a member added to one place needs the other
// as well.
template <class C>
using Obj = GraphObject<typename C::Value>;

// Declared ahead because of a cycle: the methods need the type object for their receiver check,
// and the type object is built from the table of those methods.
template <class C>
PyTypeObject* class_type_object();

// An unchecked cast, valid only after check_receiver has passed, or where the object is known to
// be of this type, as in the dealloc slot and for fresh memory from tp_alloc.
template <class C>
Obj<C>* as_obj(PyObject* self) {
  return reinterpret_cast<Obj<C>*>(self);
}

// Receiver check and borrow, then the body with the object.
template <class C, BorrowKind K, class Body>
PyObject* run_method(PyObject* self, Body&& body) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if (!check_receiver(self, class_type_object<C>(), C::name)) return nullptr;
    // The guard lives until the lambda returns, so the borrow covers the whole body. If the body
    // throws, unwinding releases the borrow before `guarded` turns the exception into a Python
    // one.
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
    // bind_fastcall fills as many slots as spec.count says, so N has to equal that count. C++ has
    // no arrays of length zero, hence one unused slot when N is 0.
    PyObject* bound[N > 0 ? N : 1];
    // Binding precedes the receiver check, so a call that is wrong in both ways reports its
    // arguments. PyVectorcall_NARGS masks off the flag bit that a vectorcall count may carry.
    if (!bind_fastcall(spec, args, PyVectorcall_NARGS(nargsf), kwnames, bound)) return nullptr;
    if (!check_receiver(self, class_type_object<C>(), C::name)) return nullptr;
    BorrowGuard guard(as_obj<C>(self)->borrow, K);
    if (!guard.acquire()) return nullptr;
    return body(*as_obj<C>(self), bound);
  });
}

// ---- slots ------------------------------------------------------------------

// A new object of `type` (the class or, via __new__, the type asked for)
// owning `value`; on allocation failure the value is dropped.
template <class C>
PyObject* new_graph_object(PyTypeObject* type, typename C::Value value) {
  // tp_alloc returns zeroed memory with the reference count set and a reference taken on the heap
  // type, but it runs no C++ constructor. The three members are therefore constructed in place
  // below.
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  auto* obj = as_obj<C>(self);
  new (&obj->value) typename C::Value(std::move(value));
  new (&obj->borrow) BorrowFlag(0);
  new (&obj->algorithm_graph) AlgorithmGraphCache();
  return self;
}

template <class C>
PyObject* class_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // A spec without parameters: whatever argument is passed to the constructor fails the binding
  // with a TypeError.
  static const ParamSpec spec{"__new__", C::name, nullptr, 0, 0};
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    // Nothing is written here, as the spec has no parameters; the array only gives bind_tuple a
    // valid pointer.
    PyObject* none[1];
    if (!bind_tuple(spec, args, kwargs, none)) return nullptr;
    return new_graph_object<C>(type, C::make());
  });
}

template <class C>
void class_dealloc(PyObject* self) {
  // Read before the memory is freed, since the type is needed again for the last step.
  PyTypeObject* type = Py_TYPE(self);
  auto* obj = as_obj<C>(self);
  // The counterpart of the placement news in new_graph_object: freeing the memory runs no
  // destructors, so without these calls whatever the members own would leak.
  std::destroy_at(&obj->value);
  std::destroy_at(&obj->borrow);
  std::destroy_at(&obj->algorithm_graph);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  // Each instance of a heap type owns a reference to its type, taken by tp_alloc. It is given back
  // last, once no object memory points to the type any more.
  Py_DECREF(type);
}

template <class C>
PyObject* class_repr(PyObject* self) {
  // Gives text such as "Graph(nodes=3, relationships=2)". It needs a shared borrow, so repr()
  // raises RuntimeError while an exclusive call on the object is under way.
  return run_method<C, BorrowKind::Shared>(self, [](Obj<C>& obj) -> PyObject* {
    const auto& store = C::store(obj.value);
    std::string text = std::string(C::name) + "(nodes=" + std::to_string(store.node_count()) +
                       ", relationships=" + std::to_string(store.relationship_count()) + ")";
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

// ---- methods shared by the four classes ---------------------------------------

constexpr const char* kExecuteParams[] = {"query", "params"};

template <class C>
PyObject* method_metrics(PyObject* self, PyObject*) {
  return run_method<C, BorrowKind::Shared>(self, [](Obj<C>&) { return PyDict_New(); });
}

// Private, for benchmarks: the relationships the last query statement run
// in this process listed (any graph object, any thread).
template <class C>
PyObject* method_walked_relationships(PyObject* self, PyObject*) {
  return run_method<C, BorrowKind::Shared>(self, [](Obj<C>&) {
    // Relaxed order is enough because the number is read by itself; no other memory access here
    // depends on it.
    return PyLong_FromUnsignedLongLong(last_walked_relationships.load(std::memory_order_relaxed));
  });
}

// Private, for tests and benchmarks: the plan of a query as text, made
// without running it. `params` is taken as execute takes it.
template <class C>
PyObject* method_plan(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  // One of the two parameters is required, so a[1] is nullptr when `params` is left out, and
  // query_arguments has to cope with that.
  static const ParamSpec spec{"_plan", C::name, kExecuteParams, 2, 1};
  return run_method_args<C, BorrowKind::Shared, 2>(
      spec, self, args, nargsf, kwnames, [](Obj<C>& obj, PyObject** a) -> PyObject* {
        std::string_view text;
        ValueMap params;
        if (!query_arguments(a[0], a[1], &text, &params)) return nullptr;
        auto planned = explain_query(C::store(obj.value), text, params);
        if (!planned.ok()) {
          raise_query_error(planned.error());
          return nullptr;
        }
        return PyUnicode_FromStringAndSize(planned->data(), Py_ssize_t(planned->size()));
      });
}

// The underscore belongs to the keyword: on_execute(_callback=f) binds, while
// on_execute(callback=f) is a TypeError.
constexpr const char* kOnExecuteParams[] = {"_callback"};

template <class C>
PyObject* method_on_execute(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                            PyObject* kwnames) {
  static const ParamSpec spec{"on_execute", C::name, kOnExecuteParams, 1, 1};
  // The callback is accepted for compatibility and never called.
  return run_method_args<C, BorrowKind::Exclusive, 1>(
      spec, self, args, nargsf, kwnames, [](Obj<C>&, PyObject**) { Py_RETURN_NONE; });
}

// ---- queries ----------------------------------------------------------------------

template <class C>
PyObject* method_execute(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                         PyObject* kwnames) {
  // The borrow is exclusive even for a query that only reads, because it is taken before the text
  // is looked at. Two overlapping execute calls on one object therefore conflict whatever their
  // queries do.
  static const ParamSpec spec{"execute", C::name, kExecuteParams, 2, 1};
  return run_method_args<C, BorrowKind::Exclusive, 2>(
      spec, self, args, nargsf, kwnames, [](Obj<C>& obj, PyObject** a) -> PyObject* {
        std::string_view text;
        ValueMap params;
        // Declared ahead of the conversion, so that its lifetime spans both reading the parameters
        // and running the query.
        PythonInterrupts interrupts;
        if (!query_arguments(a[0], a[1], &text, &params)) return nullptr;
        // This has to be `if constexpr`: the branch not taken is dropped for each class, so
        // execute_on_graph need not accept the plain stores. Graph passes its whole value instead
        // of just the store.
        if constexpr (std::is_same_v<C, GraphClass>) {
          return execute_on_graph(obj.value, text, std::move(params));
        } else {
          return run_query(C::store(obj.value), text, std::move(params));
        }
      });
}

// ---- durable graphs (Graph only) -----------------------------------------------------

// Direct building on a Graph with a log: refused while the log is
// read-only, and what a call created is logged before it returns.
template <class C>
bool may_build(Obj<C>& obj) {
  // On false the callers return nullptr at once, so building_allowed must have left an exception
  // pending. For the other classes this line disappears and the answer is true.
  if constexpr (std::is_same_v<C, GraphClass>) return building_allowed(obj.value);
  return true;
}

template <class C>
bool built(Obj<C>& obj, std::span<const NodeId> nodes, std::span<const RelId> rels) {
  // Takes the new ids of both kinds; callers pass {} for the kind they did not make. As with
  // may_build, false makes the caller return nullptr and so requires a pending exception.
  if constexpr (std::is_same_v<C, GraphClass>) return log_building(obj.value, nodes, rels);
  return true;
}

constexpr const char* kOpenParams[] = {"dir"};

template <class C>
PyObject* method_open(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static const ParamSpec spec{"open", C::name, kOpenParams, 1, 1};
  // A static method: there is no receiver to check and no object to borrow yet, so this goes
  // through `guarded` directly instead of run_method_args.
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyObject* a[1];
    if (!bind_fastcall(spec, args, PyVectorcall_NARGS(nargsf), kwnames, a)) return nullptr;
    std::string_view dir;
    if (!arg_text(a[0], "dir", &dir)) return nullptr;
    // Filled before any Python object exists: if opening fails, the partly filled value is
    // destroyed here and no Python code ever sees it. The fixed type PyGraph also means that this
    // template fits Graph alone.
    PyGraph value;
    if (!open_graph_directory(dir, value)) return nullptr;
    return new_graph_object<C>(class_type_object<C>(), std::move(value));
  });
}

template <class C>
PyObject* method_checkpoint(PyObject* self, PyObject*) {
  // Exclusive, unlike save: the snapshot is written and the log truncated in one call, and a
  // change made between the two could end up in neither.
  return run_method<C, BorrowKind::Exclusive>(self, [](Obj<C>& obj) { return checkpoint_graph(obj.value); });
}

// ---- argument conversions of the building methods -----------------------------

// The items of a sequence argument that is not a str, ready for
// PySequence_Fast_GET_ITEM. With `own_copy` they are copied into a tuple of
// our own, for callers that run conversion hooks while they read the items (a
// hook may change a list argument under us); otherwise a list is used as is.
PyRef sequence_items(PyObject* obj, const char* arg, bool own_copy) {
  // A str is itself a sequence, so without this test the labels argument "AB" would be taken as
  // the two labels "A" and "B".
  if (PyUnicode_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, "a 'str' cannot be extracted into a sequence");
    rewrite_argument_error(arg);
    return PyRef();
  }
  // PySequence_Fast and PySequence_Tuple accept any iterable; this test turns away dicts, sets and
  // generators before they get that far.
  if (!PySequence_Check(obj)) {
    set_cast_error(obj, "Sequence");
    rewrite_argument_error(arg);
    return PyRef();
  }
  // The copy also holds a reference to every item, so a hook that empties the caller's list cannot
  // free an item still being read. An exact tuple comes back as the same object, which is enough
  // because tuples do not change.
  PyRef seq = PyRef::steal(own_copy ? PySequence_Tuple(obj) : PySequence_Fast(obj, ""));
  if (!seq) rewrite_argument_error(arg);
  return seq;
}

// Labels: a sequence (not a str) of str. Reading them runs no Python code.
std::optional<std::vector<std::string>> convert_labels(PyObject* obj, const char* arg) {
  // Order and duplicates are kept, and an empty sequence gives an empty vector. The error names
  // `arg`, so a bad label in a bulk call is reported under "nodes".
  PyRef seq = sequence_items(obj, arg, false);
  if (!seq) return std::nullopt;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  std::vector<std::string> labels;
  labels.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    std::string_view text;
    if (!arg_text(PySequence_Fast_GET_ITEM(seq.get(), i), arg, &text)) return std::nullopt;
    labels.emplace_back(text);
  }
  return labels;
}

// Checks that a properties argument is a dict (or None where allowed).
bool check_properties_kind(PyObject* obj, const char* arg, bool none_allowed) {
  // A nullptr stands for an argument that was not given and is accepted in every case. None passes
  // only with `none_allowed`: create_node(["A"], None) works, while the bulk item (["A"], None) is
  // refused.
  if (obj == nullptr || (none_allowed && obj == Py_None) || PyDict_Check(obj)) return true;
  set_cast_error(obj, "dict");
  rewrite_argument_error(arg);
  return false;
}

// Expects an argument that check_properties_kind has let through. A missing argument and None both
// give an empty map.
std::optional<PropertyMap> convert_properties(PyObject* obj) {
  if (obj == nullptr || obj == Py_None) return PropertyMap{};
  return py_dict_to_properties(obj);
}

// A node or relationship id: an int or an object with __index__, 0..2^64-1.
std::optional<std::uint64_t> convert_id(PyObject* obj, const char* arg) {
  // Goes through __index__, so True is taken as 1, while the float 1.0 is a TypeError instead of
  // being rounded.
  PyRef index = PyRef::steal(PyNumber_Index(obj));
  if (!index) {
    rewrite_argument_error(arg);
    return std::nullopt;
  }
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // The failure value equals 2^64-1, which is also a legal id, so only a pending exception tells
  // them apart. A negative or too large int raises OverflowError, which rewrite_argument_error
  // leaves as it is.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    rewrite_argument_error(arg);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(v);
}

// A bulk item: a tuple of exactly `n` elements.
bool check_item_tuple(PyObject* item, Py_ssize_t n, const char* arg) {
  // Tuple subclasses pass, but a list does not, even one of the right length. Callers may use the
  // unchecked PyTuple_GET_ITEM on the item only after this function has returned true.
  if (!PyTuple_Check(item)) {
    set_cast_error(item, "tuple");
    rewrite_argument_error(arg);
    return false;
  }
  if (PyTuple_GET_SIZE(item) != n) {
    // Not followed by rewrite_argument_error, which only changes a TypeError and would leave this
    // ValueError alone.
    PyErr_Format(PyExc_ValueError, "expected tuple of length %zd, but got tuple of length %zd", n,
                 PyTuple_GET_SIZE(item));
    return false;
  }
  return true;
}

PyObject* id_list(const std::vector<std::uint64_t>& ids) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < ids.size(); ++i) {
    PyObject* v = PyLong_FromUnsignedLongLong(ids[i]);
    // The early return drops the partly filled list through its PyRef; slots not yet filled are
    // null, which list deallocation accepts.
    if (v == nullptr) return nullptr;
    // Steals the reference to `v`, so there is nothing to release here.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), v);
  }
  return list.release();
}

// Returns nullptr so that callers can write it as their return statement. The single and bulk
// calls share it and so report the same failure in the same words.
PyObject* relationship_error(const ExecutorError& e) {
  std::string text = "Failed to create relationship: " + fmt_executor_error(e);
  PyErr_SetString(PyExc_RuntimeError, text.c_str());
  return nullptr;
}

// ---- direct building ------------------------------------------------------------

template <class C>
PyObject* method_node_count(PyObject* self, PyObject*) {
  return run_method<C, BorrowKind::Shared>(self, [](Obj<C>& obj) {
    return PyLong_FromSize_t(C::store(obj.value).node_count());
  });
}

template <class C>
PyObject* method_edge_count(PyObject* self, PyObject*) {
  return run_method<C, BorrowKind::Shared>(self, [](Obj<C>& obj) {
    return PyLong_FromSize_t(C::store(obj.value).relationship_count());
  });
}

constexpr const char* kCreateNodeParams[] = {"labels", "properties"};

template <class C>
PyObject* method_create_node(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                             PyObject* kwnames) {
  static const ParamSpec spec{"create_node", C::name, kCreateNodeParams, 2, 1};
  return run_method_args<C, BorrowKind::Exclusive, 2>(
      spec, self, args, nargsf, kwnames, [](Obj<C>& obj, PyObject** a) -> PyObject* {
        PythonInterrupts interrupts;
        // Everything that can fail on the arguments comes before the store is touched, so a bad
        // label or property leaves the graph unchanged.
        auto labels = convert_labels(a[0], "labels");
        if (!labels) return nullptr;
        if (!check_properties_kind(a[1], "properties", true)) return nullptr;
        auto props = convert_properties(a[1]);
        if (!props) return nullptr;
        // Asked after the conversions, so bad arguments are reported ahead of a read-only log, and
        // before create_node, so a refusal leaves nothing to undo.
        if (!may_build<C>(obj)) return nullptr;
        NodeId id = C::store(obj.value).create_node(*labels, std::move(*props));
        // The id is viewed as a span of length one, which lets single and bulk calls share the
        // same logging path.
        if (!built<C>(obj, std::span<const NodeId>(&id, 1), {})) return nullptr;
        return PyLong_FromUnsignedLongLong(id);
      });
}

constexpr const char* kCreateRelParams[] = {"from_node", "to_node", "rel_type", "properties"};

template <class C>
PyObject* method_create_relationship(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                     PyObject* kwnames) {
  static const ParamSpec spec{"create_relationship", C::name, kCreateRelParams, 4, 3};
  return run_method_args<C, BorrowKind::Exclusive, 4>(
      spec, self, args, nargsf, kwnames, [](Obj<C>& obj, PyObject** a) -> PyObject* {
        PythonInterrupts interrupts;
        // Arguments are converted in parameter order, so the first bad one is reported. An
        // __index__ hook runs Python code while the exclusive borrow is held; if it calls a method
        // of this same graph, that call gets the RuntimeError of a borrow conflict.
        auto from = convert_id(a[0], "from_node");
        if (!from) return nullptr;
        auto to = convert_id(a[1], "to_node");
        if (!to) return nullptr;
        std::string_view rel_type;
        if (!arg_text(a[2], "rel_type", &rel_type)) return nullptr;
        if (!check_properties_kind(a[3], "properties", true)) return nullptr;
        auto props = convert_properties(a[3]);
        if (!props) return nullptr;
        if (!may_build<C>(obj)) return nullptr;
        auto r = C::store(obj.value).create_relationship(*from, *to, rel_type, std::move(*props));
        // A failed creation returns before `built`, so the log is told only of relationships that
        // exist.
        if (!r.ok()) return relationship_error(r.error());
        RelId id = *r;
        if (!built<C>(obj, {}, std::span<const RelId>(&id, 1))) return nullptr;
        return PyLong_FromUnsignedLongLong(id);
      });
}

// A bulk call stopped by a signal: what it made is removed again (newest
// first, so each freed slot is where it was taken from), the handler's
// exception pending.
template <class Store>
PyObject* built_nothing(Store& store, std::span<const NodeId> nodes, std::span<const RelId> rels) {
  // Callers come here before `built`, so what is taken back was never logged.
  report_stopped_building(nodes.size(), rels.size());
  // The index is tested and then lowered, so three relationships are removed as 2, 1, 0; a test
  // for i >= 0 would never end with an unsigned type. Relationships go before nodes, so that no
  // node is deleted while a relationship made by the same call still uses it.
  for (std::size_t i = rels.size(); i-- > 0;) (void)store.delete_relationship(rels[i]);
  for (std::size_t i = nodes.size(); i-- > 0;) (void)store.delete_node(nodes[i]);
  return interrupted_result();
}

constexpr const char* kBulkNodesParams[] = {"nodes"};

// All items are converted and checked before anything is created, so a
// failing item leaves the graph unchanged.
template <class C>
PyObject* method_bulk_create_nodes(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                   PyObject* kwnames) {
  static const ParamSpec spec{"bulk_create_nodes", C::name, kBulkNodesParams, 1, 1};
  return run_method_args<C, BorrowKind::Exclusive, 1>(
      spec, self, args, nargsf, kwnames, [](Obj<C>& obj, PyObject** a) -> PyObject* {
        PythonInterrupts interrupts;
        // A copy of our own, because converting properties further down can run Python code that
        // changes the caller's list.
        PyRef seq = sequence_items(a[0], "nodes", true);
        if (!seq) return nullptr;
        // The tuple macro is valid only because own_copy was asked for. For an empty sequence n is
        // 0, no loop runs and id_list receives an empty vector.
        const Py_ssize_t n = PyTuple_GET_SIZE(seq.get());
        std::vector<std::vector<std::string>> labels;
        labels.reserve(static_cast<size_t>(n));
        // The first of two passes: it checks the shape of every item and converts the labels. A
        // malformed last item is therefore reported ahead of a bad property value in the first
        // one.
        for (Py_ssize_t i = 0; i < n; ++i) {
          if (interrupted()) return interrupted_result();
          PyObject* item = PyTuple_GET_ITEM(seq.get(), i);
          if (!check_item_tuple(item, 2, "nodes")) return nullptr;
          auto l = convert_labels(PyTuple_GET_ITEM(item, 0), "nodes");
          if (!l) return nullptr;
          if (!check_properties_kind(PyTuple_GET_ITEM(item, 1), "nodes", false)) return nullptr;
          labels.push_back(std::move(*l));
        }
        std::vector<PropertyMap> props;
        props.reserve(static_cast<size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
          if (interrupted()) return interrupted_result();
          // The unchecked macros rely on the first pass: `seq` is our own tuple and its items are
          // tuples, so neither their length nor their elements can have changed since.
          auto p = py_dict_to_properties(PyTuple_GET_ITEM(PyTuple_GET_ITEM(seq.get(), i), 1));
          if (!p) return nullptr;
          props.push_back(std::move(*p));
        }
        if (!may_build<C>(obj)) return nullptr;
        auto& store = C::store(obj.value);
        std::vector<std::uint64_t> ids;
        // Room for every id is taken before the first node is made, so push_back cannot run out of
        // memory and lose the id of a node already in the store.
        ids.reserve(static_cast<size_t>(n));
        // Room made at once: the loop then never stops to move the store's
        // records, and a stop asked for meanwhile is seen without delay.
        store.reserve(static_cast<size_t>(n), 0);
        // Labels and properties are matched by index; each property map is moved out, so `props`
        // holds nothing useful after this loop.
        for (Py_ssize_t i = 0; i < n && !interrupted(); ++i) {
          ids.push_back(store.create_node(labels[i], std::move(props[i])));
        }
        // The loop ends both when it is done and when it is interrupted, and this check separates
        // the two. An interrupt found only after the last item still takes the whole batch back,
        // so the caller gets either all ids or an exception and no new nodes.
        if (check_interrupt_now()) return built_nothing(store, ids, {});
        if (!built<C>(obj, ids, {})) return nullptr;
        return id_list(ids);
      });
}

constexpr const char* kBulkRelsParams[] = {"relationships"};

template <class C>
PyObject* method_bulk_create_relationships(PyObject* self, PyObject* const* args,
                                           Py_ssize_t nargsf, PyObject* kwnames) {
  static const ParamSpec spec{"bulk_create_relationships", C::name, kBulkRelsParams, 1, 1};
  return run_method_args<C, BorrowKind::Exclusive, 1>(
      spec, self, args, nargsf, kwnames, [](Obj<C>& obj, PyObject** a) -> PyObject* {
        // One converted item. The type name is an owned copy, and `props` stays empty until the
        // second pass fills it.
        struct Item {
          std::uint64_t from, to;
          std::string rel_type;
          PropertyMap props;
        };
        PythonInterrupts interrupts;
        // Copied here because __index__ hooks run in the first pass already and could change the
        // caller's list.
        PyRef seq = sequence_items(a[0], "relationships", true);
        if (!seq) return nullptr;
        const Py_ssize_t n = PyTuple_GET_SIZE(seq.get());
        std::vector<Item> items;
        items.reserve(static_cast<size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
          if (interrupted()) return interrupted_result();
          PyObject* item = PyTuple_GET_ITEM(seq.get(), i);
          if (!check_item_tuple(item, 4, "relationships")) return nullptr;
          auto from = convert_id(PyTuple_GET_ITEM(item, 0), "relationships");
          if (!from) return nullptr;
          auto to = convert_id(PyTuple_GET_ITEM(item, 1), "relationships");
          if (!to) return nullptr;
          std::string_view rel_type;
          if (!arg_text(PyTuple_GET_ITEM(item, 2), "relationships", &rel_type)) return nullptr;
          if (!check_properties_kind(PyTuple_GET_ITEM(item, 3), "relationships", false))
            return nullptr;
          items.push_back(Item{*from, *to, std::string(rel_type), {}});
        }
        auto& store = C::store(obj.value);
        // The second pass converts the properties of each item and then looks up its two end
        // nodes. With nodes 1 and 2 in the graph, the items (1, 2, ...) and (1, 9, ...) fail on
        // node 9 before any relationship is made. A hook run for a later item cannot delete a node
        // already looked up, since the exclusive borrow refuses that call.
        for (Py_ssize_t i = 0; i < n; ++i) {
          if (interrupted()) return interrupted_result();
          PyObject* item = PyTuple_GET_ITEM(seq.get(), i);
          auto p = py_dict_to_properties(PyTuple_GET_ITEM(item, 3));
          if (!p) return nullptr;
          items[i].props = std::move(*p);
          if (store.get_node(items[i].from) == nullptr)
            return relationship_error(ExecutorError::NodeNotFound(items[i].from));
          if (store.get_node(items[i].to) == nullptr)
            return relationship_error(ExecutorError::NodeNotFound(items[i].to));
        }
        // The lookups above only read the store, so permission is not needed until here, just
        // before the first change.
        if (!may_build<C>(obj)) return nullptr;
        std::vector<std::uint64_t> ids;
        ids.reserve(items.size());
        store.reserve(0, items.size());  // as for the nodes
        for (Item& it : items) {
          // Leaves the loop instead of returning, so that control reaches the check below and the
          // relationships made so far are removed.
          if (interrupted()) break;
          auto r = store.create_relationship(it.from, it.to, it.rel_type, std::move(it.props));
          if (!r.ok()) {
            // What the earlier items made stays, and so is logged.
            if (!built<C>(obj, {}, ids)) return nullptr;
            // Set after the logging, so that if logging fails, its own exception is the one the
            // caller sees.
            return relationship_error(r.error());
          }
          ids.push_back(*r);
        }
        // As for the nodes: an interrupt undoes the batch before anything is logged, unlike a
        // store error in the loop, which keeps the earlier items.
        if (check_interrupt_now()) return built_nothing(store, {}, ids);
        if (!built<C>(obj, {}, ids)) return nullptr;
        return id_list(ids);
      });
}


// ---- save and load ----------------------------------------------------------------

constexpr const char* kPathParams[] = {"path"};

constexpr const char kSaveDoc[] =
    "save($self, path)\n--\n\n"
    "Save the graph to a JSON file using the GraphDump format.\n\n"
    "Args:\n"
    "    path: File path to write to (created or overwritten).";

template <class C>
PyObject* method_save(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                      PyObject* kwnames) {
  // A shared borrow: a save may overlap other reading calls such as node_count, but conflicts with
  // execute and with the building methods.
  static const ParamSpec spec{"save", C::name, kPathParams, 1, 1};
  return run_method_args<C, BorrowKind::Shared, 1>(
      spec, self, args, nargsf, kwnames, [](Obj<C>& obj, PyObject** a) -> PyObject* {
        std::string_view path;
        if (!arg_text(a[0], "path", &path)) return nullptr;
        PythonInterrupts interrupts;
        auto r = save_graph_file(C::store(obj.value), std::string(path));
        if (!r.ok()) {
          // Asked first on failure, so that a save ended by a signal raises the handler's
          // exception instead of a RuntimeError. A save that succeeded returns None without this
          // check, because its file is already written.
          if (interrupt_requested()) return interrupted_result();
          PyErr_SetString(PyExc_RuntimeError, r.error().c_str());
          return nullptr;
        }
        Py_RETURN_NONE;
      });
}

template <class C>
PyObject* method_load(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static const ParamSpec spec{"load", C::name, kPathParams, 1, 1};
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyObject* a[1];
    if (!bind_fastcall(spec, args, PyVectorcall_NARGS(nargsf), kwnames, a)) return nullptr;
    std::string_view path;
    if (!arg_text(a[0], "path", &path)) return nullptr;
    // The graph is loaded into a local value and wrapped only at the end, so a failed load drops
    // it and leaves no half-loaded Python object.
    typename C::Value value = C::make();
    PythonInterrupts interrupts;
    auto r = load_graph_file(C::store(value), std::string(path));
    // Checked even when loading succeeded, unlike in save: the value is not yet visible to anyone,
    // so it can still be thrown away.
    if (interrupt_requested()) return interrupted_result();
    if (!r.ok()) {
      PyErr_SetString(PyExc_RuntimeError, r.error().c_str());
      return nullptr;
    }
    return new_graph_object<C>(class_type_object<C>(), std::move(value));
  });
}

// ---- docstrings ------------------------------------------------------------------

struct MethodDocs {
  // Only the methods whose text differs between Graph and the other classes are listed; texts used
  // by all classes stand in method_table itself.
  const char* execute;
  const char* node_count;
  const char* edge_count;
  const char* create_node;
  const char* create_relationship;
};

// The strings fill the MethodDocs fields by position, and adjacent literals join, so only the
// commas separate one method from the next. The line before "--" is what the interpreter turns
// into __text_signature__; `$self` marks the receiver, which a bound method does not show.
constexpr MethodDocs kFullDocs = {
    "execute($self, query, params=None)\n--\n\n"
    "Execute an openCypher query\n\n"
    "Args:\n"
    "    query: openCypher query string\n"
    "    params: Optional dictionary of query parameters\n\n"
    "Returns:\n"
    "    List of result rows (dictionaries)\n\n"
    "Example:\n"
    "    >>> g = Graph()\n"
    "    >>> _ = g.execute(\"CREATE (:Person {name: 'Alice'})\")\n"
    "    >>> rows = g.execute(\"MATCH (n:Person) RETURN n.name AS name\")\n"
    "    >>> print(rows[0][\"name\"])\n"
    "    Alice",
    "node_count($self)\n--\n\nGet the number of nodes in the graph",
    "edge_count($self)\n--\n\nGet the number of relationships in the graph",
    "create_node($self, labels, properties=None)\n--\n\n"
    "Create a single node directly (bypass Cypher parser)\n\n"
    "Args:\n"
    "    labels: List of label strings (e.g., [\"Person\", \"Employee\"])\n"
    "    properties: Optional dictionary of property name \u2192 value\n\n"
    "Returns:\n"
    "    Node ID (integer)\n\n"
    "Example:\n"
    "    >>> g = Graph()\n"
    "    >>> node_id = g.create_node([\"Person\"], {\"name\": \"Alice\", \"age\": 30})\n"
    "    >>> print(node_id)\n"
    "    1",
    "create_relationship($self, from_node, to_node, rel_type, properties=None)\n--\n\n"
    "Create a single relationship directly (bypass Cypher parser)\n\n"
    "Args:\n"
    "    from_node: Source node ID\n"
    "    to_node: Target node ID\n"
    "    rel_type: Relationship type string\n"
    "    properties: Optional dictionary of property name \u2192 value\n\n"
    "Returns:\n"
    "    Edge ID (integer)\n\n"
    "Example:\n"
    "    >>> edge_id = g.create_relationship(1, 2, \"KNOWS\", {\"since\": 2020})\n"
    "    >>> print(edge_id)\n"
    "    1",
};

// Signatures without any text, which still lets inspect and help() show the parameters. The order
// must follow MethodDocs here too.
constexpr MethodDocs kShortDocs = {
    "execute($self, query, params=None)\n--\n\n",
    "node_count($self)\n--\n\n",
    "edge_count($self)\n--\n\n",
    "create_node($self, labels, properties=None)\n--\n\n",
    "create_relationship($self, from_node, to_node, rel_type, properties=None)\n--\n\n",
};

constexpr const char kOpenDoc[] =
    "open(dir)\n--\n\n"
    "Open (or create) a persistent graph backed by WAL + Parquet snapshots.\n\n"
    "If `dir` already contains a `snapshot.json` file it will be loaded first,\n"
    "then any entries in `wal.ndjson` are replayed on top.\n\n"
    "Args:\n"
    "    dir: Directory path for persistence files (WAL + snapshot).\n\n"
    "Returns:\n"
    "    A Graph instance restored from disk (or empty if no prior state).";

constexpr const char kCheckpointDoc[] =
    "checkpoint($self)\n--\n\n"
    "Write a Parquet/JSON snapshot and truncate the WAL.\n\n"
    "After this call the WAL will be empty and the snapshot will represent\n"
    "the full current state of the graph.\n\n"
    "Only available when the graph was opened with `Graph.open()`.\n\n"
    "Returns:\n"
    "    Number of nodes and edges in the snapshot.";

constexpr const char kBulkNodesDoc[] =
    "bulk_create_nodes($self, nodes)\n--\n\n"
    "Bulk create multiple nodes (optimized batch operation)\n\n"
    "Args:\n"
    "    nodes: List of (labels, properties) tuples\n\n"
    "Returns:\n"
    "    List of node IDs\n\n"
    "Example:\n"
    "    >>> g = Graph()\n"
    "    >>> ids = g.bulk_create_nodes([\n"
    "    ...     ([\"Person\"], {\"name\": \"Alice\", \"age\": 30}),\n"
    "    ...     ([\"Person\"], {\"name\": \"Bob\", \"age\": 25}),\n"
    "    ...     ([\"Person\"], {\"name\": \"Charlie\", \"age\": 35}),\n"
    "    ... ])\n"
    "    >>> print(ids)\n"
    "    [1, 2, 3]";

constexpr const char kBulkRelsDoc[] =
    "bulk_create_relationships($self, relationships)\n--\n\n"
    "Bulk create multiple relationships (optimized batch operation)\n\n"
    "Args:\n"
    "    relationships: List of (from_node, to_node, rel_type, properties) tuples\n\n"
    "Returns:\n"
    "    List of edge IDs\n\n"
    "Example:\n"
    "    >>> ids = g.bulk_create_relationships([\n"
    "    ...     (1, 2, \"KNOWS\", {\"since\": 2020}),\n"
    "    ...     (2, 3, \"WORKS_WITH\", {\"department\": \"Engineering\"}),\n"
    "    ... ])\n"
    "    >>> print(ids)\n"
    "    [1, 2]";

template <class C>
PyMethodDef* method_table() {
  // C::kFullDocs is the flag of the class, while the plain kFullDocs is the table of texts that it
  // selects.
  constexpr const MethodDocs& docs = C::kFullDocs ? kFullDocs : kShortDocs;
  constexpr int kArgs = METH_FASTCALL | METH_KEYWORDS;
  // The type object keeps pointers into this array instead of copying it, so the vector must live
  // as long as the type and must not grow once its data has been handed out. Each class has its
  // own, filled on the first call.
  static std::vector<PyMethodDef> methods = [&] {
    std::vector<PyMethodDef> m;
    // Being `if constexpr`, this keeps method_open and method_checkpoint from being instantiated
    // for the plain stores, where they would not fit.
    if constexpr (std::is_same_v<C, GraphClass>) {
      m.push_back({"open", as_cfunction(method_open<C>), kArgs | METH_STATIC, kOpenDoc});
      m.push_back({"checkpoint", as_cfunction(method_checkpoint<C>), METH_NOARGS, kCheckpointDoc});
    }
    m.insert(m.end(), {
        {"execute", as_cfunction(method_execute<C>), kArgs, docs.execute},
        {"metrics", as_cfunction(method_metrics<C>), METH_NOARGS, "metrics($self)\n--\n\n"},
        {"_walked_relationships", as_cfunction(method_walked_relationships<C>), METH_NOARGS, nullptr},
        {"_plan", as_cfunction(method_plan<C>), kArgs, nullptr},
        {"on_execute", as_cfunction(method_on_execute<C>), kArgs,
         "on_execute($self, _callback)\n--\n\n"},
        {"node_count", as_cfunction(method_node_count<C>), METH_NOARGS, docs.node_count},
        {"edge_count", as_cfunction(method_edge_count<C>), METH_NOARGS, docs.edge_count},
        {"create_node", as_cfunction(method_create_node<C>), kArgs, docs.create_node},
        {"create_relationship", as_cfunction(method_create_relationship<C>), kArgs,
         docs.create_relationship},
    });
    // A plain `if` in contrast to the one above: the bulk templates are compiled for every class,
    // so each store type must offer reserve, get_node and the delete functions even when kBulk is
    // false.
    if (C::kBulk) {
      m.push_back({"bulk_create_nodes", as_cfunction(method_bulk_create_nodes<C>), kArgs,
                   kBulkNodesDoc});
      m.push_back({"bulk_create_relationships", as_cfunction(method_bulk_create_relationships<C>),
                   kArgs, kBulkRelsDoc});
    }
    // Hands over the function that yields this class's type object as a template argument, which
    // avoids calling it while the type is still being built.
    add_algorithm_methods<C, class_type_object<C>>(m);
    m.push_back({"save", as_cfunction(method_save<C>), kArgs, kSaveDoc});
    m.push_back({"load", as_cfunction(method_load<C>), kArgs | METH_STATIC, C::load_doc});
    // The interpreter reads the table up to the first null name, so this entry must stay last.
    m.push_back({nullptr, nullptr, 0, nullptr});
    return m;
  }();
  return methods.data();
}

// ---- type objects -------------------------------------------------------------

// The classes keep their bare names, for which the interpreter warns that
// no module is named; the module is set right after creation instead.
PyObject* create_type_quietly(PyType_Spec* spec) {
  // Does in C what `with warnings.catch_warnings(): simplefilter("ignore", DeprecationWarning)`
  // does in Python, around the creation of the type. Each step runs only if the one before gave an
  // object, so a single test of `entered` covers all three.
  PyRef warnings = PyRef::steal(PyImport_ImportModule("warnings"));
  PyRef ctx = warnings ? PyRef::steal(PyObject_CallMethod(warnings.get(), "catch_warnings", nullptr))
                       : PyRef();
  PyRef entered = ctx ? PyRef::steal(PyObject_CallMethod(ctx.get(), "__enter__", nullptr)) : PyRef();
  // Nothing has to be undone at this point: __exit__ is owed only once __enter__ has succeeded.
  if (!entered) return nullptr;
  // From here on there must be no return before __exit__, or the ignore filter would stay in force
  // for the program. A failure is therefore carried along as a null `type`.
  PyRef filtered = PyRef::steal(PyObject_CallMethod(warnings.get(), "simplefilter", "sO", "ignore",
                                                    PyExc_DeprecationWarning));
  PyObject* type = filtered ? PyType_FromSpec(spec) : nullptr;
  PyObject *et, *ev, *etb;
  // An exception from the filter or from the type creation is set aside, because Python code must
  // not be called with one pending. If all went well the three pointers are null.
  PyErr_Fetch(&et, &ev, &etb);
  PyRef exited = PyRef::steal(
      PyObject_CallMethod(ctx.get(), "__exit__", "OOO", Py_None, Py_None, Py_None));
  // The exception raised by __exit__ is now pending and takes the place of the saved one, whose
  // references have to be released by hand. The type is given up as well, so the caller sees a
  // plain failure.
  if (!exited) {
    Py_XDECREF(type);
    Py_XDECREF(et);
    Py_XDECREF(ev);
    Py_XDECREF(etb);
    return nullptr;
  }
  // Takes over the three references; with null pointers it leaves no exception set.
  PyErr_Restore(et, ev, etb);
  return type;
}

template <class C>
PyTypeObject* class_type_object() {
  static std::once_flag once;
  static PyTypeObject* type = nullptr;
  // Set once the type is made: every method call reads it, and call_once
  // costs more than a load.
  static std::atomic<PyTypeObject*> made{nullptr};
  // Acquire pairs with the release store below: a thread that sees the pointer also sees the
  // finished type, its __module__ included.
  if (PyTypeObject* t = made.load(std::memory_order_acquire)) return t;
  // Runs one time in the process even if it fails, since the lambda then returns normally. After a
  // failure `type` stays nullptr for good, and later calls return it without setting an exception
  // again.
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
        // A type without its module name counts as a failure; clearing the pointer also keeps it
        // from being published below.
        Py_CLEAR(type);
      }
    }
    // Must come last: once the pointer is stored, other threads use the type without going through
    // call_once.
    if (type != nullptr) made.store(type, std::memory_order_release);
  });
  return type;
}

template <class C>
int register_class(PyObject* module) {
  PyTypeObject* type = class_type_object<C>();
  if (type == nullptr) {
    // Covers a repeated call after a failed build, where the pointer is null but the exception was
    // already reported to the first caller.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "failed to build a class");
    return -1;
  }
  // module_add steals a reference, while the static pointer in class_type_object needs one of its
  // own to keep the type alive if the module drops it.
  Py_INCREF(type);
  return module_add(module, C::name, reinterpret_cast<PyObject*>(type));
}

}  // namespace

// Stops at the first failure with the exception pending; classes added before it stay in the
// module, so the caller should treat -1 as a failed import. The order of the calls is also the
// order of the names in __all__, as module_add appends.
int register_classes(PyObject* module) {
  if (register_class<GraphClass>(module) < 0) return -1;
  if (register_class<NetworKitClass>(module) < 0) return -1;
  if (register_class<RustworkxClass>(module) < 0) return -1;
  if (register_class<GraphrsClass>(module) < 0) return -1;
  return 0;
}

}  // namespace quarl::py
