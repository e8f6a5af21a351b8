// The four Python graph classes: object layout, type objects and the method
// entry machinery they share.
#pragma once

#include "graph/all_stores.hpp"
#include "graph/backends/algorithms/graph_algorithms.hpp"
#include "persistence/wal.hpp"
#include "python/binding.hpp"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace quarl::py {

// What a `Graph` object owns: its store and, for graphs opened on a
// directory, the write-ahead log (attached by `Graph.open`).
struct PyGraph {
  PropertyGraph store = PropertyGraph::new_store();
  std::unique_ptr<WriteAheadLog> wal;
};

// Object layout: header, the owned value, the borrow flag, then the
// algorithm graph kept from the store between algorithm calls (unused by
// NetworKitGraph, whose store is its own algorithm graph).
template <class Value>
struct GraphObject {
  PyObject ob_base;
  Value value;
  BorrowFlag borrow;
  AlgorithmGraphCache algorithm_graph;
};

// Registers the four classes on the module in their fixed order.
int register_classes(PyObject* module);

}  // namespace quarl::py
