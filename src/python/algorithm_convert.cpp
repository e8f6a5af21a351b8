// Algorithm results into Python objects (see algorithm_convert.hpp).
#include "python/algorithm_convert.hpp"

#include <string>

#include "graph/backends/networkit/algorithms/limits.hpp"

namespace quarl::py {

namespace {

// Rough cost of one dict entry keyed by an id pair (tuple, two ints, a
// float, the dict slot): results past the machine's memory are refused.
constexpr double kPairEntryBytes = 200.0;

// Called before a large dict is begun, so the refusal comes before memory is spent. 10000 ids
// paired with each other are 1e8 entries, about 20 GB at 200 bytes each. The count is a double so
// that a product of sizes cannot wrap around. False means MemoryError is set.
bool ensure_room(double entries) {
  if (algo::fits_in_memory(entries * kPairEntryBytes)) return true;
  PyErr_NoMemory();
  return false;
}

PyObject* u64(NodeId id) { return PyLong_FromUnsignedLongLong(id); }

// Takes over both references, also on failure, so callers can pass freshly made objects straight
// in. A null key or value counts as failure with its exception already set. The dict takes
// references of its own.
bool set_item(PyObject* dict, PyObject* key, PyObject* value) {
  PyRef k = PyRef::steal(key), v = PyRef::steal(value);
  return k && v && PyDict_SetItem(dict, k.get(), v.get()) == 0;
}

// A loop ended by a poll (the handler's exception pending) or a failure
// (its exception set).
PyObject* stopped_or_failed() {
  // The poll and the failure share one condition in the loops, so the flag has to tell here which
  // of them ended the loop.
  if (interrupt_requested()) return interrupted_result();
  return nullptr;
}

// A tuple of numbers can never be part of a reference cycle, so the cyclic
// collector need not visit it (it would untrack it itself on its next pass
// over it). Results of many such tuples would otherwise set off collections
// that walk every object of the program.
PyObject* untracked(PyObject* number_tuple) {
  // Null passes through, so the result of PyTuple_Pack can be handed over unchecked. Give it
  // nothing but tuples of numbers: one holding a container could be part of a cycle the collector
  // would then miss.
  if (number_tuple != nullptr) PyObject_GC_UnTrack(number_tuple);
  return number_tuple;
}

// PyTuple_Pack takes its own references, while x and y drop theirs at the end of the scope.
PyObject* id_pair(NodeId a, NodeId b) {
  PyRef x = PyRef::steal(u64(a));
  PyRef y = PyRef::steal(u64(b));
  if (!x || !y) return nullptr;
  return untracked(PyTuple_Pack(2, x.get(), y.get()));
}

}  // namespace

// Polls before each entry. If an id came twice, the later score would replace the earlier one.
PyObject* id_float_map_to_py(const IdScores& scores) {
  if (interrupted()) return interrupted_result();
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [id, x] : scores)
    if (interrupted() || !set_item(dict.get(), u64(id), PyFloat_FromDouble(x))) return stopped_or_failed();
  // Hands the reference to the caller; on the earlier returns the PyRef drops the half-filled
  // dict.
  return dict.release();
}

PyObject* id_list_to_py(const IdPath& ids) {
  if (interrupted()) return interrupted_result();
  // The slots start out null, and deleting a partly filled list copes with that, so an early
  // return from the loop needs no clean-up of its own.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (interrupted()) return interrupted_result();
    PyObject* v = u64(ids[i]);
    if (v == nullptr) return nullptr;
    // Steals the reference to v, so v must not be released here as well.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), v);
  }
  return list.release();
}

PyObject* cost_path_to_py(double cost, const IdPath& ids) {
  if (interrupted()) return interrupted_result();
  PyRef c = PyRef::steal(PyFloat_FromDouble(cost));
  // The list may be null because of a stop or a failure; the test below passes that on with the
  // exception already set.
  PyRef p = PyRef::steal(id_list_to_py(ids));
  if (!c || !p) return nullptr;
  return PyTuple_Pack(2, c.get(), p.get());
}

PyObject* distance_table_to_py(const IdDistanceTable& t) {
  if (interrupted()) return interrupted_result();
  const std::size_t n = t.ids.size();
  // Checked on n times n, the number of cells, before the first entry is made.
  if (!ensure_room(static_cast<double>(n) * static_cast<double>(n))) return nullptr;
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    // Polled once per row with the row's length, which keeps the inner loop free of polls.
    if (interrupted(n)) return interrupted_result();
    // The cells lie row by row: with n = 3 the distance from ids[1] to ids[2] is cells[1 * 3 + 2],
    // that is cells[5]. Each pair gets an entry, an id with itself included.
    for (std::size_t j = 0; j < n; ++j)
      if (!set_item(dict.get(), id_pair(t.ids[i], t.ids[j]), PyFloat_FromDouble(t.cells[i * n + j])))
        return nullptr;
  }
  return dict.release();
}

PyObject* all_pairs_to_py(const std::vector<std::pair<NodeId, IdScores>>& all) {
  if (interrupted()) return interrupted_result();
  double entries = 0.0;
  // Adds up the rows actually present, so a sparse result is not charged for n times n entries.
  for (const auto& [id, row] : all) entries += static_cast<double>(row.size());
  if (!ensure_room(entries)) return nullptr;
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  // There is no poll here because id_float_map_to_py polls for itself; its null makes set_item
  // fail and ends the loop with the exception pending.
  for (const auto& [id, row] : all)
    if (!set_item(dict.get(), u64(id), id_float_map_to_py(row))) return nullptr;
  return dict.release();
}

PyObject* weighted_edges_to_py(const std::vector<IdTreeEdge>& edges) {
  if (interrupted()) return interrupted_result();
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(edges.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (interrupted()) return interrupted_result();
    PyRef a = PyRef::steal(u64(edges[i].source)), b = PyRef::steal(u64(edges[i].target));
    PyRef w = PyRef::steal(PyFloat_FromDouble(edges[i].weight));
    if (!a || !b || !w) return nullptr;
    // The list slot takes over the only reference to the tuple, while a, b and w keep theirs just
    // until the end of this round.
    PyObject* t = untracked(PyTuple_Pack(3, a.get(), b.get(), w.get()));
    if (t == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), t);
  }
  return list.release();
}

PyObject* id_pairs_to_py(const IdPairs& pairs) {
  if (interrupted()) return interrupted_result();
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (interrupted()) return interrupted_result();
    // A null pair has its exception set by the failed allocation, and returning drops the list
    // along with the pairs already in it.
    PyObject* t = id_pair(pairs[i].first, pairs[i].second);
    if (t == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), t);
  }
  return list.release();
}

PyObject* id_lists_to_py(const IdGroups& groups) {
  if (interrupted()) return interrupted_result();
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(groups.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // The inner converter polls on entry, so even a long run of empty groups can be stopped.
    PyObject* inner = id_list_to_py(groups[i]);
    if (inner == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), inner);
  }
  return list.release();
}

// Builds the dict of edge flows first and the total after it, then packs both into a tuple with
// references of its own.
PyObject* flow_to_py(const IdFlow& flow) {
  if (interrupted()) return interrupted_result();
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [a, b, f] : flow.flows)
    if (interrupted() || !set_item(dict.get(), id_pair(a, b), PyFloat_FromDouble(f))) return stopped_or_failed();
  PyRef value = PyRef::steal(PyFloat_FromDouble(flow.value));
  if (!value) return nullptr;
  return PyTuple_Pack(2, value.get(), dict.get());
}

PyObject* id_int_map_to_py(const std::vector<std::pair<NodeId, std::uint64_t>>& map) {
  if (interrupted()) return interrupted_result();
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  // The values are made as unsigned 64-bit Python ints, so the whole range of x is kept.
  for (const auto& [id, x] : map)
    if (interrupted() || !set_item(dict.get(), u64(id), PyLong_FromUnsignedLongLong(x))) return stopped_or_failed();
  return dict.release();
}

PyObject* edge_colours_to_py(const std::vector<IdEdgeColour>& colours) {
  if (interrupted()) return interrupted_result();
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  // The key is source then target, so edges (1, 2) and (2, 1) have separate entries.
  for (const IdEdgeColour& c : colours)
    if (interrupted() || !set_item(dict.get(), id_pair(c.source, c.target), PyLong_FromUnsignedLongLong(c.colour)))
      return stopped_or_failed();
  return dict.release();
}

PyObject* community_result_to_py(const IdCommunities& r) {
  if (interrupted()) return interrupted_result();
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  // Takes over the value's reference and stores it under name; a null value fails without touching
  // the dict, so nested converters can be passed in directly.
  auto put = [&](const char* name, PyObject* value) {
    PyRef v = PyRef::steal(value);
    return v && PyDict_SetItemString(dict.get(), name, v.get()) == 0;
  };
  // The chain stops at the first failure, so no later converter runs with an exception pending.
  if (!put("node_to_community", id_int_map_to_py(r.node_to_community)) ||
      !put("communities", id_lists_to_py(r.communities)) ||
      !put("modularity", PyFloat_FromDouble(r.modularity)) ||
      !put("num_communities", PyLong_FromSize_t(r.communities.size())))
    return nullptr;
  return dict.release();
}

// The nodes have two meanings: the order itself when acyclic is set, otherwise the nodes caught in
// cycles. Nodes 3 and 7 then give "Graph has cycles involving nodes: [3, 7]".
PyObject* topological_order_to_py(const IdOrder& order) {
  if (interrupted()) return interrupted_result();
  if (order.acyclic) return id_list_to_py(order.nodes);
  std::string text = "Graph has cycles involving nodes: [";
  for (std::size_t i = 0; i < order.nodes.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(order.nodes[i]);
  }
  text += "]";
  // Python makes its own string from the text, so the local one may go out of scope.
  PyErr_SetString(PyExc_RuntimeError, text.c_str());
  return nullptr;
}

}  // namespace quarl::py
