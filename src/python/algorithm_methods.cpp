// The algorithm methods: one table row per method (name, parameters, the
// docstring text) and one body per row, written once over the store. The
// shared runner does what every method does around its body: bind the
// arguments, check the receiver, take a shared borrow, convert the
// arguments in parameter order, run the body with Ctrl-C polling installed,
// turn an allocation failure into MemoryError and release the borrow.
#include "python/algorithm_methods.hpp"

#include "graph/backends/algorithms/graph_algorithms.hpp"
#include "python/algorithm_convert.hpp"
#include "python/interrupts.hpp"

#include <array>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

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

// One parameter of a method, with its name as used for keywords and error messages. The default is
// read for Bool, Real and Count; OptReal and Object have "no value" as theirs, and an Id has none.
struct Param {
  const char* name;
  Kind kind;
  double dflt;  // default of an optional Bool (0/1), Real or Count
};

// The converted form of one argument. The parameter's kind decides which field is filled, and the
// method's body must read that same field; the others keep their empty values.
struct Arg {
  std::uint64_t u = 0;
  double d = 0.0;
  bool b = false;
  std::optional<double> od;
  // Borrowed from the caller's arguments; a body that runs Python code while using it must hold a
  // reference of its own.
  PyObject* obj = nullptr;
};
using Args = std::array<Arg, 3>;

// Accepts an int or an object with __index__, which leaves out floats and strings. Returns false
// with the Python exception set and leaves out untouched in that case.
bool convert_unsigned(PyObject* obj, const char* name, std::uint64_t max, std::uint64_t* out) {
  PyRef index = PyRef::steal(PyNumber_Index(obj));
  if (!index) {
    rewrite_argument_error(name);
    return false;
  }
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // The error value is also the largest valid id, 18446744073709551615, so the pending exception
  // is what tells a failure from that id.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    rewrite_argument_error(name);
    return false;
  }
  // Matters for Count, where 4294967296 is refused. For Id the limit is the type's own maximum,
  // and larger numbers have already failed in the conversion above.
  if (v > max) {
    PyErr_SetString(PyExc_OverflowError, "int too big to convert");
    return false;
  }
  *out = v;
  return true;
}

bool convert_real(PyObject* obj, const char* name, double* out) {
  // An exact float is read directly. Other objects go through PyFloat_AsDouble, which may run a
  // __float__ method written in Python.
  double v = PyFloat_CheckExact(obj) ? PyFloat_AS_DOUBLE(obj) : PyFloat_AsDouble(obj);
  // -1.0 is a valid argument as well as the error value, so the exception has to be checked too.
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
    // There is no branch for a missing argument, so an Id parameter must be among the required
    // ones of its row.
    case Kind::Id:
      return convert_unsigned(obj, p.name, std::numeric_limits<std::uint64_t>::max(), &out->u);
    case Kind::Count:
      // Null means the argument was not given. The default is kept as a double, which holds any
      // 32-bit count exactly.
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
      // Takes True and False alone: 1, 0 and None raise an error instead of being read by their
      // truth value.
      if (!PyBool_Check(obj)) {
        set_cast_error(obj, "bool");
        rewrite_argument_error(p.name);
        return false;
      }
      // True is a single object in Python, so comparing pointers is enough.
      out->b = obj == Py_True;
      return true;
    case Kind::Real:
      if (obj == nullptr) {
        out->d = p.dflt;
        return true;
      }
      return convert_real(obj, p.name, &out->d);
    case Kind::OptReal:
      // Leaves the optional empty, so the algorithm can tell no value from a number such as 0.0.
      if (obj == nullptr || obj == Py_None) return true;
      // Creates the value first so that convert_real has a place to write to. On failure the whole
      // call ends, so the 0.0 left in it is not used.
      out->od.emplace();
      return convert_real(obj, p.name, &*out->od);
    case Kind::Object:
      // A missing argument and None both end as null, so the body has one case to test.
      out->obj = obj == Py_None ? nullptr : obj;
      return true;
  }
  // Reached just for a value outside the enumerators.
  return false;
}

// ---- the table ----------------------------------------------------------------------

struct ResultRow {
  // Used three times: as the Python method name, in argument errors, and as the beginning of the
  // signature by convention of the rows.
  const char* name;
  const char* signature;  // the text signature line
  std::array<Param, 3> params;
  // How many entries of params are real; the rest are fillers that are neither bound nor
  // converted.
  std::size_t count;
  // The first so many parameters must be given. astar_path has 3 parameters of which 2 are
  // required, so heuristic may be left out.
  std::size_t required;
  const char* doc;  // Graph's text after the "--" line and the empty line
  // Decides whether the docstring for a store without weights carries the note about them.
  bool weighted = false;  // reads relationship weights
};

constexpr Param kSource{"source", Kind::Id, 0};
constexpr Param kTarget{"target", Kind::Id, 0};
// The default 1 means True, as convert_arg reads a Bool default by comparing it with 0.
constexpr Param kNormalized{"normalized", Kind::Bool, 1};
constexpr Param kSink{"sink", Kind::Id, 0};
// Fills the unused places of a row's parameter array.
constexpr Param kNone{nullptr, Kind::Object, 0};
constexpr std::array<Param, 3> kNoParams{kNone, kNone, kNone};

// A row's position is its identity: the same index picks the body in Bodies::table, and nothing
// else ties the two together. Insert, move or remove a row in both places at once. The defaults
// appear twice, in the signature text and in Param, and have to agree.
const ResultRow kRows[] = {
    {"degree_centrality", "degree_centrality($self)", kNoParams, 0, 0,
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
     "Returns: (cost: float, path: list[int]) or None if unreachable.",
     true},
    {"astar_path", "astar_path($self, source, target, heuristic=None)",
     {kSource, kTarget, Param{"heuristic", Kind::Object, 0}}, 3, 2,
     "A* shortest path with optional Python heuristic callable.\n\n"
     "Args:\n"
     "    source:    Source node id.\n"
     "    target:    Target node id.\n"
     "    heuristic: Optional callable(node_id: int) -> float estimating\n"
     "               remaining distance.  Defaults to zero (same as Dijkstra).\n\n"
     "Returns: (cost: float, path: list[int]) or None if unreachable.",
     true},
    {"bellman_ford_distances", "bellman_ford_distances($self, source)", {kSource, kNone, kNone}, 1,
     1,
     "Bellman-Ford single-source distances (handles negative weights).\n\n"
     "Returns: dict mapping node_id \u2192 distance, or None if negative cycle detected.",
     true},
    {"floyd_warshall_distances", "floyd_warshall_distances($self)", {kNone, kNone, kNone}, 0, 0,
     "Floyd-Warshall all-pairs shortest distances.\n\n"
     "Returns: dict mapping (src_id, tgt_id) \u2192 distance (float).\n"
     "Note: O(n\u00b3) \u2014 use on small graphs only.",
     true},
    {"all_pairs_distances", "all_pairs_distances($self)", {kNone, kNone, kNone}, 0, 0,
     "All-pairs shortest distances via Dijkstra from each node.\n\n"
     "Returns: dict mapping src_id \u2192 {tgt_id \u2192 distance}.",
     true},
    {"minimum_spanning_tree", "minimum_spanning_tree($self)", kNoParams, 0, 0,
     "Minimum spanning tree (Kruskal).\n\n"
     "Returns: list of (src_id, tgt_id, weight) triples.",
     true},
    {"maximum_spanning_tree", "maximum_spanning_tree($self)", kNoParams, 0, 0,
     "Maximum spanning tree (Kruskal, inverted weights).\n\n"
     "Returns: list of (src_id, tgt_id, weight) triples.",
     true},
    {"topological_sort", "topological_sort($self)", kNoParams, 0, 0,
     "Topological sort of a DAG.\n\n"
     "Returns: ordered list of node_ids, or raises RuntimeError listing cycle nodes."},
    {"is_dag", "is_dag($self)", kNoParams, 0, 0, "Return True if the graph has no directed cycles."},
    {"find_cycles", "find_cycles($self)", kNoParams, 0, 0,
     "Find all directed cycles.\n\n"
     "Returns: list of lists, each inner list is a cycle of node_ids."},
    {"dag_longest_path", "dag_longest_path($self)", kNoParams, 0, 0,
     "Longest path in a DAG (unweighted \u2014 counts edges).\n\n"
     "Returns: (length: int, path: list[int]) or None if graph has cycles."},
    {"dag_longest_path_weighted", "dag_longest_path_weighted($self)", kNoParams, 0, 0,
     "Longest path in a DAG using edge weights.\n\n"
     "Returns: (cost: float, path: list[int]) or None if graph has cycles.",
     true},
    {"transitive_closure", "transitive_closure($self)", kNoParams, 0, 0,
     "Transitive closure \u2014 all (src, tgt) pairs where tgt is reachable from src.\n\n"
     "Returns: list of (src_id, tgt_id) tuples.\n"
     "Note: O(n\u00b2 + nm) \u2014 use on small graphs only."},
    {"max_flow", "max_flow($self, source, sink)", {kSource, kSink, kNone}, 2, 2,
     "Edmonds-Karp maximum flow.\n\n"
     "Returns: (max_flow: float, edge_flows: dict[(src, tgt) \u2192 flow])\n"
     "         or None if source/sink not in graph.",
     true},
    {"min_cut_capacity", "min_cut_capacity($self, source, sink)", {kSource, kSink, kNone}, 2, 2,
     "Minimum cut capacity between source and sink.\n\n"
     "Returns: float, or None if source/sink not in graph.",
     true},
    {"node_coloring", "node_coloring($self)", kNoParams, 0, 0,
     "Greedy vertex coloring.\n\n"
     "Returns: dict mapping node_id \u2192 color (int, 0-indexed)."},
    {"edge_coloring", "edge_coloring($self)", kNoParams, 0, 0,
     "Greedy edge coloring.\n\n"
     "Returns: dict mapping (src_id, tgt_id) \u2192 color (int, 0-indexed)."},
    {"chromatic_number", "chromatic_number($self)", kNoParams, 0, 0,
     "Approximate chromatic number (minimum colors needed to color all nodes).\n\n"
     "Returns: int"},
    {"max_weight_matching", "max_weight_matching($self)", kNoParams, 0, 0,
     "Maximum weight matching (greedy).\n\n"
     "Returns: list of matched (node_id, node_id) pairs.",
     true},
    {"max_cardinality_matching", "max_cardinality_matching($self)", kNoParams, 0, 0,
     "Maximum cardinality matching (most edges possible).\n\n"
     "Returns: list of matched (node_id, node_id) pairs."},
    {"louvain_communities", "louvain_communities($self, resolution=None)",
     {Param{"resolution", Kind::OptReal, 0}, kNone, kNone}, 1, 0,
     "Louvain community detection.\n\n"
     "Args:\n"
     "    resolution: Resolution parameter (default None \u2192 1.0).\n"
     "                Higher values produce more, smaller communities.\n\n"
     "Returns: dict with keys:\n"
     "    \"node_to_community\": {node_id: community_id}\n"
     "    \"communities\":       [[node_ids], ...]\n"
     "    \"modularity\":        float  (quality score, higher is better)",
     true},
    {"label_propagation_communities", "label_propagation_communities($self)", kNoParams, 0, 0,
     "Label propagation community detection.\n\n"
     "Returns: same dict structure as louvain_communities().",
     true},
    {"girvan_newman_communities", "girvan_newman_communities($self, k)",
     {Param{"k", Kind::Count, 0}, kNone, kNone}, 1, 1,
     "Girvan-Newman community detection (edge betweenness removal).\n\n"
     "Args:\n"
     "    k: Number of communities to produce.\n\n"
     "Returns: same dict structure as louvain_communities().",
     true},
    {"connected_components", "connected_components($self)", kNoParams, 0, 0,
     "Find weakly connected components (treats directed edges as undirected).\n\n"
     "Returns: list of lists, each inner list is a component's node_ids."},
    {"strongly_connected_components", "strongly_connected_components($self)", kNoParams, 0, 0,
     "Find strongly connected components (Tarjan's algorithm).\n\n"
     "Returns: list of lists, each inner list is an SCC's node_ids."},
};
// Catches a wrong number of rows, but not two rows in the wrong order.
static_assert(std::size(kRows) == kAlgorithmMethodCount);

// ---- bodies ---------------------------------------------------------------------------

// The A* estimate: the user's callable with the node id. An exception from
// the call or from the float conversion stops the search and propagates.
std::optional<double> python_heuristic(void* ctx, NodeId id) {
  // The id becomes a new Python int for each call. An empty result always leaves an exception
  // pending, which the body of astar_path looks for after the search.
  PyRef arg = PyRef::steal(PyLong_FromUnsignedLongLong(id));
  if (!arg) return std::nullopt;
  PyRef r = PyRef::steal(PyObject_CallOneArg(static_cast<PyObject*>(ctx), arg.get()));
  if (!r) return std::nullopt;
  double v = PyFloat_CheckExact(r.get()) ? PyFloat_AS_DOUBLE(r.get()) : PyFloat_AsDouble(r.get());
  // An estimate of -1.0 is valid, so only a pending exception marks a failed conversion.
  if (v == -1.0 && PyErr_Occurred()) return std::nullopt;
  return v;
}

// A plain function pointer, which the lambdas in the table can turn into because they capture
// nothing. Bodies get what they need through the input and the arguments.
template <class Store>
using Body = PyObject* (*)(const AlgorithmInput<Store>&, const Args&);

// The bodies for one store type, in the order of kRows. Each calls the algorithm and hands its
// result to a converter; argument checks, borrowing and signals are left to call_algorithm.
template <class Store>
struct Bodies {
  using S = GraphAlgorithms<Store>;
  using In = AlgorithmInput<Store>;
  // Shared by the methods that answer with a cost and a path: None without a result, else (cost,
  // [id, ...]).
  static PyObject* cost_path(const std::optional<CostPath>& r) {
    return optional_to_py(r, [](const CostPath& p) { return cost_path_to_py(p.cost, p.path); });
  }
  static constexpr Body<Store> table[] = {
      [](const In& s, const Args&) { return id_float_map_to_py(S::degree_centrality(s)); },
      [](const In& s, const Args& a) {
        // Argument 0 is normalized, a Bool in its row, hence the field b. A parameter whose kind
        // changes in kRows needs another field here.
        return id_float_map_to_py(S::betweenness_centrality(s, a[0].b));
      },
      [](const In& s, const Args& a) {
        return id_float_map_to_py(S::closeness_centrality(s, a[0].b));
      },
      [](const In& s, const Args& a) {
        // The cast loses nothing, since max_iter is a Count and was held to 32 bits when
        // converted.
        return id_float_map_to_py(S::pagerank(s, a[0].d, static_cast<std::uint32_t>(a[1].u)));
      },
      [](const In& s, const Args& a) {
        // An empty result, for a target that cannot be reached, becomes None.
        return optional_to_py(S::bfs_path(s, a[0].u, a[1].u), id_list_to_py);
      },
      [](const In& s, const Args& a) { return cost_path(S::dijkstra_path(s, a[0].u, a[1].u)); },
      [](const In& s, const Args& a) -> PyObject* {
        // Without a callable the search gets a null heuristic and makes no calls into Python.
        if (a[2].obj == nullptr) return cost_path(S::astar_path(s, a[0].u, a[1].u, nullptr));
        // Held for the whole search, whatever the callable does meanwhile.
        PyRef callable = PyRef::borrow(a[2].obj);
        // Holds a raw pointer to the callable, so h must not outlive the reference taken above it.
        IdHeuristic h{&python_heuristic, callable.get()};
        auto r = S::astar_path(s, a[0].u, a[1].u, &h);
        // Must come before the conversion: a search ended by the callable's exception could
        // otherwise have its empty result turned into None while that exception is still pending.
        if (PyErr_Occurred()) return nullptr;
        return cost_path(r);
      },
      [](const In& s, const Args& a) {
        // Here the empty result means a negative cycle and gives None, not an exception.
        return optional_to_py(S::bellman_ford_distances(s, a[0].u), id_float_map_to_py);
      },
      [](const In& s, const Args&) -> PyObject* {
        auto t = S::floyd_warshall_distances(s);
        // Unlike the other optional results, an empty one means the table was too large, so it
        // raises MemoryError instead of returning None.
        if (!t) return PyErr_NoMemory();
        return distance_table_to_py(*t);
      },
      [](const In& s, const Args&) {
        // The result carries a too_large flag, which bounded_to_py turns into MemoryError before
        // the converter sees the value.
        return bounded_to_py(S::all_pairs_distances(s), all_pairs_to_py);
      },
      [](const In& s, const Args&) { return weighted_edges_to_py(S::minimum_spanning_tree(s)); },
      [](const In& s, const Args&) { return weighted_edges_to_py(S::maximum_spanning_tree(s)); },
      [](const In& s, const Args&) { return topological_order_to_py(S::topological_sort(s)); },
      [](const In& s, const Args&) { return PyBool_FromLong(S::is_dag(s)); },
      [](const In& s, const Args&) { return bounded_to_py(S::find_cycles(s), id_lists_to_py); },
      [](const In& s, const Args&) {
        // Does not use cost_path because the length counts edges and has to be a Python int, not a
        // float.
        return optional_to_py(S::dag_longest_path(s), [](const auto& r) -> PyObject* {
          PyRef len = PyRef::steal(PyLong_FromUnsignedLongLong(r.first));
          PyRef path = PyRef::steal(id_list_to_py(r.second));
          // PyTuple_Pack must not be given a null item; a failed part returns null with its
          // exception already set.
          return len && path ? PyTuple_Pack(2, len.get(), path.get()) : nullptr;
        });
      },
      [](const In& s, const Args&) { return cost_path(S::dag_longest_path_weighted(s)); },
      [](const In& s, const Args&) {
        // The number of pairs can grow with the square of the nodes, so this result is bounded as
        // well.
        return bounded_to_py(S::transitive_closure(s), id_pairs_to_py);
      },
      [](const In& s, const Args& a) {
        // None when the algorithm has no flow to give, otherwise the total and the dict of edge
        // flows.
        return optional_to_py(S::max_flow(s, a[0].u, a[1].u), flow_to_py);
      },
      [](const In& s, const Args& a) {
        // PyFloat_FromDouble fits as the converter just as it is: it takes the double and returns
        // a new reference.
        return optional_to_py(S::min_cut_capacity(s, a[0].u, a[1].u), PyFloat_FromDouble);
      },
      [](const In& s, const Args&) { return id_int_map_to_py(S::node_coloring(s)); },
      [](const In& s, const Args&) { return edge_colours_to_py(S::edge_coloring(s)); },
      [](const In& s, const Args&) { return PyLong_FromUnsignedLongLong(S::chromatic_number(s)); },
      [](const In& s, const Args&) { return id_pairs_to_py(S::max_weight_matching(s)); },
      [](const In& s, const Args&) { return id_pairs_to_py(S::max_cardinality_matching(s)); },
      [](const In& s, const Args& a) {
        // Passes the optional on unopened, so the choice of a default resolution stays with the
        // algorithm.
        return community_result_to_py(S::louvain_communities(s, a[0].od));
      },
      [](const In& s, const Args&) {
        return community_result_to_py(S::label_propagation_communities(s));
      },
      [](const In& s, const Args& a) {
        // k is a Count without a usable default; its row marks it as required, so the value always
        // comes from the caller.
        return community_result_to_py(S::girvan_newman_communities(s, a[0].u));
      },
      [](const In& s, const Args&) { return id_lists_to_py(S::connected_components(s)); },
      [](const In& s, const Args&) { return id_lists_to_py(S::strongly_connected_components(s)); },
  };
  // Checks the length alone, for each store type the template is used with; the order has to be
  // kept by hand.
  static_assert(std::size(table) == kAlgorithmMethodCount);
};

// The docstrings of one method: with the full text, with the signature alone, and with the note on
// weights where the method reads them.
struct Docs {
  std::string full, brief, unweighted;
};

constexpr const char kUnweightedNote[] =
    "Reads every relationship's weight as 1.0: the NetworKitGraph store keeps no weights.";

// Built on the first call and kept until the program ends, which algorithm_method_info relies on:
// it hands out pointers into these strings.
const std::array<Docs, kAlgorithmMethodCount>& docs() {
  static const std::array<Docs, kAlgorithmMethodCount> d = [] {
    std::array<Docs, kAlgorithmMethodCount> out;
    for (std::size_t i = 0; i < kAlgorithmMethodCount; ++i) {
      // The line "--" followed by an empty line is how CPython recognises a signature at the start
      // of a docstring. It cuts that part off and offers it as __text_signature__, so
      // "is_dag($self)" has to be followed by exactly these characters.
      out[i].brief = std::string(kRows[i].signature) + "\n--\n\n";
      out[i].full = out[i].brief + kRows[i].doc;
      // A method that reads no weights gets the brief text, as the note would not apply to it.
      out[i].unweighted = kRows[i].weighted ? out[i].brief + kUnweightedNote : out[i].brief;
    }
    return out;
  }();
  return d;
}

}  // namespace

// Gives the name, call flags and docstrings for one row. The row is not checked and must be below
// kAlgorithmMethodCount. The reference and the pointers in it stay valid, as both tables are
// static.
const AlgorithmMethodInfo& algorithm_method_info(std::size_t row) {
  static const std::array<AlgorithmMethodInfo, kAlgorithmMethodCount> info = [] {
    std::array<AlgorithmMethodInfo, kAlgorithmMethodCount> out;
    // Methods without parameters use METH_NOARGS, so Python itself refuses arguments to them; the
    // others take the fastcall form with keywords that call_algorithm unpacks.
    for (std::size_t i = 0; i < kAlgorithmMethodCount; ++i)
      out[i] = {kRows[i].name, kRows[i].count == 0 ? METH_NOARGS : METH_FASTCALL | METH_KEYWORDS,
                docs()[i].full.c_str(), docs()[i].brief.c_str(), docs()[i].unweighted.c_str()};
    return out;
  }();
  return info[row];
}

// Runs one method from start to finish. The steps depend on their order: bind the arguments, check
// self, take the borrow, convert, run, then look for a stop. A null result always goes with a
// Python exception.
template <class Store>
PyObject* call_algorithm(std::size_t row, AlgorithmClass cls, AlgorithmAccess<Store> access,
                         PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                         PyObject* kwnames) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    const ResultRow& r = kRows[row];
    // An optional parameter that was not given stays null here, which convert_arg reads as a
    // request for the default.
    PyObject* bound[3] = {nullptr, nullptr, nullptr};
    // Without parameters args and kwnames are not looked at, which fits the METH_NOARGS form.
    if (r.count > 0) {
      const char* names[3] = {r.params[0].name, r.params[1].name, r.params[2].name};
      const ParamSpec spec{r.name, cls.name, names, r.count, r.required};
      // The count may carry a flag bit of the vectorcall protocol, which PyVectorcall_NARGS
      // removes.
      if (!bind_fastcall(spec, args, PyVectorcall_NARGS(nargsf), kwnames, bound)) return nullptr;
    }
    // Has to come before access, which takes the store out of self and relies on its type.
    if (!check_receiver(self, cls.type, cls.name)) return nullptr;
    AlgorithmTarget<Store> target = access(self);
    BorrowGuard guard(*target.borrow, BorrowKind::Shared);
    // Taken before the conversion, because __index__ and __float__ can run Python code that would
    // otherwise be free to change the graph in between. The guard gives the borrow back on every
    // way out, and a refused borrow is reported before a bad argument.
    if (!guard.acquire()) return nullptr;
    Args a;
    for (std::size_t i = 0; i < r.count; ++i)
      if (!convert_arg(r.params[i], bound[i], &a[i])) return nullptr;
    // Lives from here to the end of the call, so polling covers the algorithm and the conversion
    // of its result.
    PythonInterrupts interrupts;
    PyObject* result = nullptr;
    try {
      // NetworKitGraph's store is its own algorithm graph: nothing to keep.
      AlgorithmGraphCache* cache = std::is_same_v<Store, NetworKitBackend> ? nullptr : target.cache;
      // The input is a temporary that lasts until the body returns, so bodies must not keep
      // references to it in what they return.
      result = Bodies<Store>::table[row](AlgorithmInput<Store>(*target.store, cache), a);
    } catch (const std::bad_alloc&) {
      // If memory ran out after a stop was asked for, the handler's exception is the one to
      // report, not MemoryError.
      if (interrupt_requested()) return interrupted_result();
      return PyErr_NoMemory();
    }
    // A stopped algorithm returns what it had; the converters then make
    // nothing of it (see algorithm_convert.hpp), and whatever a body made
    // without converting is dropped here.
    if (interrupt_requested()) {
      // Accepts null, which is what the converters return after a stop. Bodies such as is_dag make
      // an object without polling, and returning it with an exception pending would break Python's
      // calling rules.
      Py_XDECREF(result);
      return interrupted_result();
    }
    // May be null when the body failed; the exception is then set and passes on to the caller.
    return result;
  });
}

// The template's definition is in this source file, so other sources can link just to the
// instantiations listed here. Another store type needs its own entry.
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
