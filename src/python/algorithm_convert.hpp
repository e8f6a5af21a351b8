// Algorithm results into Python objects: dicts keyed by node id, lists of
// ids, cost tuples. Each converter returns a new reference, or nullptr with
// the Python exception set (allocation failure, or MemoryError when a result
// would be too large to build).
#pragma once

#include "graph/backends/algorithms/graph_algorithms.hpp"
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

// None for an empty optional, else the converter's result.
template <class T, class F>
PyObject* optional_to_py(const std::optional<T>& v, F&& convert) {
  if (!v) Py_RETURN_NONE;
  return convert(*v);
}

}  // namespace quarl::py
