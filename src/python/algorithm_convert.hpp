// Algorithm results into Python objects: dicts keyed by node id, lists of
// ids, cost tuples. Each converter returns a new reference, or nullptr with
// the Python exception set (allocation failure, or MemoryError when a result
// would be too large to build). They poll for signals as they go, and once
// a stop was asked for (the algorithm then returned early, with a partial
// result) each returns null at once, the handler's exception pending.
#pragma once

#include "graph/backends/algorithms/graph_algorithms.hpp"
#include "python/interrupts.hpp"
#include "python/pyref.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace quarl::py {

// {id: float}
PyObject* id_float_map_to_py(const IdScores& scores);
// [id, ...]
PyObject* id_list_to_py(const IdPath& ids);
// (cost, [id, ...])
PyObject* cost_path_to_py(double cost, const IdPath& ids);
// {(source id, target id): distance}
PyObject* distance_table_to_py(const IdDistanceTable& table);
// {source id: {target id: distance}}
PyObject* all_pairs_to_py(const std::vector<std::pair<NodeId, IdScores>>& all);

// [(source id, target id, weight), ...]
PyObject* weighted_edges_to_py(const std::vector<IdTreeEdge>& edges);
// [(id, id), ...]
PyObject* id_pairs_to_py(const IdPairs& pairs);
// [[id, ...], ...]
PyObject* id_lists_to_py(const IdGroups& groups);
// (value, {(source id, target id): flow})
PyObject* flow_to_py(const IdFlow& flow);
// {id: int}
PyObject* id_int_map_to_py(const std::vector<std::pair<NodeId, std::uint64_t>>& map);
// {(source id, target id): int}
PyObject* edge_colours_to_py(const std::vector<IdEdgeColour>& colours);
// {"node_to_community": ..., "communities": ..., "modularity": ..., "num_communities": ...}
PyObject* community_result_to_py(const IdCommunities& r);
// The list, or RuntimeError "Graph has cycles involving nodes: [...]".
PyObject* topological_order_to_py(const IdOrder& order);
// The converted value, or MemoryError when it was too large to make.
template <class T, class F>
PyObject* bounded_to_py(const Bounded<T>& v, F&& convert) {
  if (interrupt_requested()) return interrupted_result();
  if (v.too_large) return PyErr_NoMemory();
  return convert(v.value);
}

// None for an empty optional, else the converter's result.
template <class T, class F>
PyObject* optional_to_py(const std::optional<T>& v, F&& convert) {
  if (interrupt_requested()) return interrupted_result();
  if (!v) Py_RETURN_NONE;
  return convert(*v);
}

}  // namespace quarl::py
