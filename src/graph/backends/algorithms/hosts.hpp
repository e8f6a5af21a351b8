// Where an algorithm call gets its graph and its id translation.
//
// TableHost: the AlgorithmGraph of a table store (PropertyGraph,
// RustworkxCoreBackend, GraphrsBackend): the one the caller's cache keeps,
// or, without a cache, one built for this call; either way with what the
// algorithm reads. The host holds a reference to it for the whole call.
//
// NetworKitHost: the store's own adjacency graph and its id tables.
//
// Both answer view(), id_of(index) (nothing for an index without a node id)
// and the indexes of the ids asked for when the host was made.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

#include "graph/all_stores.hpp"
#include "graph/backends/algorithms/algorithm_graph.hpp"
#include "graph/backends/networkit/algorithms/view.hpp"

namespace quarl {

class TableHost {
 public:
  template <class Store>
  TableHost(const AlgorithmInput<Store>& in, algo::FlatNeeds needs,
            std::initializer_list<NodeId> wanted)
      : graph_(in.cache ? in.cache->get(in.store, needs) : AlgorithmGraph::build(in.store, needs)),
        view_(graph_->view(needs)) {
    std::size_t k = 0;
    for (NodeId w : wanted) wanted_[k++] = graph_->index_of(w);
  }

  const algo::FlatGraph& view() const { return view_; }
  std::optional<NodeId> id_of(std::uint64_t index) const { return graph_->id_of(index); }
  std::optional<std::uint64_t> wanted(std::size_t k) const { return wanted_[k]; }

 private:
  std::shared_ptr<const AlgorithmGraph> graph_;
  algo::FlatGraph view_;
  std::array<std::optional<std::uint64_t>, 2> wanted_;
};

class NetworKitHost {
 public:
  NetworKitHost(const AlgorithmInput<NetworKitBackend>& in, algo::FlatNeeds,
                std::initializer_list<NodeId> wanted)
      : s_(in.store), view_(in.store.graph()) {
    std::size_t k = 0;
    for (NodeId w : wanted) wanted_[k++] = s_.node_index_of(w);
  }
  const algo::AdjacencyView& view() const { return view_; }
  std::optional<NodeId> id_of(std::uint64_t index) const { return s_.node_id_of(index); }
  std::optional<std::uint64_t> wanted(std::size_t k) const { return wanted_[k]; }

 private:
  const NetworKitBackend& s_;
  algo::AdjacencyView view_;
  std::array<std::optional<std::uint64_t>, 2> wanted_;
};

template <class Store>
struct HostOf {
  using type = TableHost;
};
template <>
struct HostOf<NetworKitBackend> {
  using type = NetworKitHost;
};

// Whether the store holds a node with this id (checked before any build).
template <class Store>
bool has_node(const AlgorithmInput<Store>& in, NodeId id) {
  return in.store.get_node(id) != nullptr;
}

}  // namespace quarl
