// The algorithm methods: one table row per method (name, parameters, the
// docstring text) and one body per row, written once over the store. The
// shared runner does what every method does around its body: bind the
// arguments, check the receiver, take a shared borrow, convert the
// arguments in parameter order, run the body with Ctrl-C polling installed,
// turn an allocation failure into MemoryError and release the borrow.
#include "python/algorithm_methods.hpp"

#include "graph/backends/algorithms/graph_algorithms.hpp"
#include "graph/backends/networkit/algorithms/interrupt.hpp"
#include "python/algorithm_convert.hpp"

#include <array>
#include <limits>
#include <new>
#include <optional>
#include <string>

namespace quarl::py {
namespace {

// ---- parameters -------------------------------------------------------------------

enum class Kind : std::uint8_t {
  Id,       // an int (or __index__) in the unsigned 64-bit range
  Count,    // the same, at most 4294967295
  Bool,     // a bool, nothing else
  Real,     // anything float() accepts
  OptReal,  // None (no value) or as Real
  Object,   // any object; None means none
};

struct Param {
  const char* name;
  Kind kind;
  double dflt;  // default of an optional Bool (0/1), Real or Count
};

struct Arg {
  std::uint64_t u = 0;
  double d = 0.0;
  bool b = false;
  std::optional<double> od;
  PyObject* obj = nullptr;
};
using Args = std::array<Arg, 3>;

bool convert_unsigned(PyObject* obj, const char* name, std::uint64_t max, std::uint64_t* out) {
  PyRef index = PyRef::steal(PyNumber_Index(obj));
  if (!index) {
    rewrite_argument_error(name);
    return false;
  }
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    rewrite_argument_error(name);
    return false;
  }
  if (v > max) {
    PyErr_SetString(PyExc_OverflowError, "int too big to convert");
    return false;
  }
  *out = v;
  return true;
}

bool convert_real(PyObject* obj, const char* name, double* out) {
  double v = PyFloat_CheckExact(obj) ? PyFloat_AS_DOUBLE(obj) : PyFloat_AsDouble(obj);
  if (v == -1.0 && PyErr_Occurred()) {
    rewrite_argument_error(name);
    return false;
  }
  *out = v;
  return true;
}

// Converts one argument (or takes the default when it was not given).
bool convert_arg(const Param& p, PyObject* obj, Arg* out) {
  switch (p.kind) {
    case Kind::Id:
      return convert_unsigned(obj, p.name, std::numeric_limits<std::uint64_t>::max(), &out->u);
    case Kind::Count:
      if (obj == nullptr) {
        out->u = static_cast<std::uint64_t>(p.dflt);
        return true;
      }
      return convert_unsigned(obj, p.name, std::numeric_limits<std::uint32_t>::max(), &out->u);
    case Kind::Bool:
      if (obj == nullptr) {
        out->b = p.dflt != 0.0;
        return true;
      }
      if (!PyBool_Check(obj)) {
        set_cast_error(obj, "bool");
        rewrite_argument_error(p.name);
        return false;
      }
      out->b = obj == Py_True;
      return true;
    case Kind::Real:
      if (obj == nullptr) {
        out->d = p.dflt;
        return true;
      }
      return convert_real(obj, p.name, &out->d);
    case Kind::OptReal:
      if (obj == nullptr || obj == Py_None) return true;
      out->od.emplace();
      return convert_real(obj, p.name, &*out->od);
    case Kind::Object:
      out->obj = obj == Py_None ? nullptr : obj;
      return true;
  }
  return false;
}

// ---- the table ----------------------------------------------------------------------

struct Row {
  const char* name;
  const char* signature;  // the text signature line
  std::array<Param, 3> params;
  std::size_t count;
  std::size_t required;
  const char* doc;  // Graph's text after the "--" line and the empty line
};

constexpr Param kSource{"source", Kind::Id, 0};
constexpr Param kTarget{"target", Kind::Id, 0};
constexpr Param kNormalized{"normalized", Kind::Bool, 1};
constexpr Param kNone{nullptr, Kind::Object, 0};

const Row kRows[] = {
    {"degree_centrality", "degree_centrality($self)", {kNone, kNone, kNone}, 0, 0,
     "Degree centrality for every node.\n\n"
     "Returns: dict mapping node_id \u2192 score (float)"},
    {"betweenness_centrality", "betweenness_centrality($self, normalized=True)",
     {kNormalized, kNone, kNone}, 1, 0,
     "Betweenness centrality (Brandes 2001).\n\n"
     "Args:\n"
     "    normalized: Divide by (n-1)(n-2) to normalise to [0, 1].  Default True.\n\n"
     "Returns: dict mapping node_id \u2192 score (float)"},
    {"closeness_centrality", "closeness_centrality($self, normalized=True)",
     {kNormalized, kNone, kNone}, 1, 0,
     "Closeness centrality (average inverse distance).\n\n"
     "Args:\n"
     "    normalized: Apply normalization.  Default True.\n\n"
     "Returns: dict mapping node_id \u2192 score (float)"},
    {"pagerank", "pagerank($self, damping=0.85, max_iter=100)",
     {Param{"damping", Kind::Real, 0.85}, Param{"max_iter", Kind::Count, 100}, kNone}, 2, 0,
     "PageRank importance score.\n\n"
     "Args:\n"
     "    damping:  Damping factor (default 0.85).\n"
     "    max_iter: Maximum iterations (default 100).\n\n"
     "Returns: dict mapping node_id \u2192 score (float)"},
    {"bfs_path", "bfs_path($self, source, target)", {kSource, kTarget, kNone}, 2, 2,
     "Breadth-first shortest path (unweighted).\n\n"
     "Returns: list of node_ids from source to target, or None if unreachable."},
    {"dijkstra_path", "dijkstra_path($self, source, target)", {kSource, kTarget, kNone}, 2, 2,
     "Dijkstra weighted shortest path.\n\n"
     "Returns: (cost: float, path: list[int]) or None if unreachable."},
    {"astar_path", "astar_path($self, source, target, heuristic=None)",
     {kSource, kTarget, Param{"heuristic", Kind::Object, 0}}, 3, 2,
     "A* shortest path with optional Python heuristic callable.\n\n"
     "Args:\n"
     "    source:    Source node id.\n"
     "    target:    Target node id.\n"
     "    heuristic: Optional callable(node_id: int) -> float estimating\n"
     "               remaining distance.  Defaults to zero (same as Dijkstra).\n\n"
     "Returns: (cost: float, path: list[int]) or None if unreachable."},
    {"bellman_ford_distances", "bellman_ford_distances($self, source)", {kSource, kNone, kNone}, 1,
     1,
     "Bellman-Ford single-source distances (handles negative weights).\n\n"
     "Returns: dict mapping node_id \u2192 distance, or None if negative cycle detected."},
    {"floyd_warshall_distances", "floyd_warshall_distances($self)", {kNone, kNone, kNone}, 0, 0,
     "Floyd-Warshall all-pairs shortest distances.\n\n"
     "Returns: dict mapping (src_id, tgt_id) \u2192 distance (float).\n"
     "Note: O(n\u00b3) \u2014 use on small graphs only."},
    {"all_pairs_distances", "all_pairs_distances($self)", {kNone, kNone, kNone}, 0, 0,
     "All-pairs shortest distances via Dijkstra from each node.\n\n"
     "Returns: dict mapping src_id \u2192 {tgt_id \u2192 distance}."},
};
static_assert(std::size(kRows) == kAlgorithmMethodCount);

// ---- bodies ---------------------------------------------------------------------------

// The A* estimate: the user's callable with the node id. An exception from
// the call or from the float conversion stops the search and propagates.
std::optional<double> python_heuristic(void* ctx, NodeId id) {
  PyRef arg = PyRef::steal(PyLong_FromUnsignedLongLong(id));
  if (!arg) return std::nullopt;
  PyRef r = PyRef::steal(PyObject_CallOneArg(static_cast<PyObject*>(ctx), arg.get()));
  if (!r) return std::nullopt;
  double v = PyFloat_CheckExact(r.get()) ? PyFloat_AS_DOUBLE(r.get()) : PyFloat_AsDouble(r.get());
  if (v == -1.0 && PyErr_Occurred()) return std::nullopt;
  return v;
}

template <class Store>
using Body = PyObject* (*)(const Store&, const Args&);

template <class Store>
struct Bodies {
  using S = GraphAlgorithms<Store>;
  static PyObject* cost_path(const std::optional<CostPath>& r) {
    return optional_to_py(r, [](const CostPath& p) { return cost_path_to_py(p.cost, p.path); });
  }
  static constexpr Body<Store> table[] = {
      [](const Store& s, const Args&) { return id_float_map_to_py(S::degree_centrality(s)); },
      [](const Store& s, const Args& a) {
        return id_float_map_to_py(S::betweenness_centrality(s, a[0].b));
      },
      [](const Store& s, const Args& a) {
        return id_float_map_to_py(S::closeness_centrality(s, a[0].b));
      },
      [](const Store& s, const Args& a) {
        return id_float_map_to_py(S::pagerank(s, a[0].d, static_cast<std::uint32_t>(a[1].u)));
      },
      [](const Store& s, const Args& a) {
        return optional_to_py(S::bfs_path(s, a[0].u, a[1].u), id_list_to_py);
      },
      [](const Store& s, const Args& a) { return cost_path(S::dijkstra_path(s, a[0].u, a[1].u)); },
      [](const Store& s, const Args& a) -> PyObject* {
        if (a[2].obj == nullptr) return cost_path(S::astar_path(s, a[0].u, a[1].u, nullptr));
        // Held for the whole search, whatever the callable does meanwhile.
        PyRef callable = PyRef::borrow(a[2].obj);
        IdHeuristic h{&python_heuristic, callable.get()};
        auto r = S::astar_path(s, a[0].u, a[1].u, &h);
        if (PyErr_Occurred()) return nullptr;
        return cost_path(r);
      },
      [](const Store& s, const Args& a) {
        return optional_to_py(S::bellman_ford_distances(s, a[0].u), id_float_map_to_py);
      },
      [](const Store& s, const Args&) -> PyObject* {
        auto t = S::floyd_warshall_distances(s);
        if (!t) return PyErr_NoMemory();
        return distance_table_to_py(*t);
      },
      [](const Store& s, const Args&) { return all_pairs_to_py(S::all_pairs_distances(s)); },
  };
  static_assert(std::size(table) == kAlgorithmMethodCount);
};

bool python_interrupt() { return PyErr_CheckSignals() != 0; }

struct Docs {
  std::string full, brief;
};

const std::array<Docs, kAlgorithmMethodCount>& docs() {
  static const std::array<Docs, kAlgorithmMethodCount> d = [] {
    std::array<Docs, kAlgorithmMethodCount> out;
    for (std::size_t i = 0; i < kAlgorithmMethodCount; ++i) {
      out[i].brief = std::string(kRows[i].signature) + "\n--\n\n";
      out[i].full = out[i].brief + kRows[i].doc;
    }
    return out;
  }();
  return d;
}

}  // namespace

const AlgorithmMethodInfo& algorithm_method_info(std::size_t row) {
  static const std::array<AlgorithmMethodInfo, kAlgorithmMethodCount> info = [] {
    std::array<AlgorithmMethodInfo, kAlgorithmMethodCount> out;
    for (std::size_t i = 0; i < kAlgorithmMethodCount; ++i)
      out[i] = {kRows[i].name, kRows[i].count == 0 ? METH_NOARGS : METH_FASTCALL | METH_KEYWORDS,
                docs()[i].full.c_str(), docs()[i].brief.c_str()};
    return out;
  }();
  return info[row];
}

template <class Store>
PyObject* call_algorithm(std::size_t row, AlgorithmClass cls, AlgorithmAccess<Store> access,
                         PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                         PyObject* kwnames) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    const Row& r = kRows[row];
    PyObject* bound[3] = {nullptr, nullptr, nullptr};
    if (r.count > 0) {
      const char* names[3] = {r.params[0].name, r.params[1].name, r.params[2].name};
      const ParamSpec spec{r.name, cls.name, names, r.count, r.required};
      if (!bind_fastcall(spec, args, PyVectorcall_NARGS(nargsf), kwnames, bound)) return nullptr;
    }
    if (!check_receiver(self, cls.type, cls.name)) return nullptr;
    AlgorithmTarget<Store> target = access(self);
    BorrowGuard guard(*target.borrow, BorrowKind::Shared);
    if (!guard.acquire()) return nullptr;
    Args a;
    for (std::size_t i = 0; i < r.count; ++i)
      if (!convert_arg(r.params[i], bound[i], &a[i])) return nullptr;
    algo::InterruptScope scope(&python_interrupt);
    PyObject* result = nullptr;
    try {
      result = Bodies<Store>::table[row](*target.store, a);
    } catch (const std::bad_alloc&) {
      return PyErr_NoMemory();
    }
    if (algo::interrupt_requested()) {
      Py_XDECREF(result);
      if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
      return nullptr;
    }
    return result;
  });
}

template PyObject* call_algorithm<PropertyGraph>(std::size_t, AlgorithmClass,
                                                 AlgorithmAccess<PropertyGraph>, PyObject*,
                                                 PyObject* const*, Py_ssize_t, PyObject*);
template PyObject* call_algorithm<NetworKitBackend>(std::size_t, AlgorithmClass,
                                                    AlgorithmAccess<NetworKitBackend>, PyObject*,
                                                    PyObject* const*, Py_ssize_t, PyObject*);
template PyObject* call_algorithm<RustworkxCoreBackend>(std::size_t, AlgorithmClass,
                                                        AlgorithmAccess<RustworkxCoreBackend>,
                                                        PyObject*, PyObject* const*, Py_ssize_t,
                                                        PyObject*);
template PyObject* call_algorithm<GraphrsBackend>(std::size_t, AlgorithmClass,
                                                  AlgorithmAccess<GraphrsBackend>, PyObject*,
                                                  PyObject* const*, Py_ssize_t, PyObject*);

}  // namespace quarl::py
