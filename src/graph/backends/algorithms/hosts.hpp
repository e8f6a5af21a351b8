// Where an algorithm call gets its graph and its id translation.
//
// TableHost: the graph built for one call from a table store
// (PropertyGraph, RustworkxCoreBackend, GraphrsBackend). Node slots are walked
// in ascending order, each live node taking the next index; relationship
// slots likewise, each live relationship becoming one edge, so out- and
// in-lists run in relationship-slot order. The build is two passes: one over
// the relationships collecting (source, target, weight), one counting sort
// per direction. The "weight" property is read once per relationship, and
// only when the algorithm reads weights.
//
// NetworKitHost: the store's own adjacency graph and its id tables.
//
// Both answer view(), id_of(index) (nothing for an index without a node id)
// and the indexes of the ids asked for when the host was made.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "graph/all_stores.hpp"
#include "graph/backends/networkit/algorithms/view.hpp"

namespace quarl {

// The edge weight a relationship's properties give: an Integer or Float
// "weight" (exact key), 1.0 otherwise.
inline double relationship_weight(const CompactPropertyMap& props) {
  const PropertyValue* w = props.find("weight");
  if (w == nullptr) return 1.0;
  if (w->is(PropertyKind::Integer)) return static_cast<double>(w->as_int());
  if (w->is(PropertyKind::Float)) return w->as_float();
  return 1.0;
}

class TableHost {
 public:
  template <class Store>
  TableHost(const Store& s, algo::FlatNeeds needs, std::initializer_list<NodeId> wanted) {
    const auto& nodes = s.node_slots();
    const auto& rels = s.relationship_slots();
    std::vector<std::uint32_t> slot_to_index(nodes.size(), kNoSlot);
    node_ids_.reserve(s.node_count());
    for (std::size_t slot = 0; slot < nodes.size(); ++slot) {
      if (!nodes[slot].live()) continue;
      const NodeId id = nodes[slot].rec.id;
      const std::uint64_t index = node_ids_.size();
      slot_to_index[slot] = static_cast<std::uint32_t>(index);
      std::size_t k = 0;
      for (NodeId w : wanted) {
        if (w == id) wanted_[k] = index;
        ++k;
      }
      node_ids_.push_back(id);
    }
    std::vector<algo::FlatGraph::Edge> edges;
    edges.reserve(s.relationship_count());
    for (const auto& r : rels) {
      if (!r.live()) continue;
      edges.push_back({slot_to_index[r.start], slot_to_index[r.end],
                       needs.weights ? relationship_weight(r.rec.properties) : 1.0});
    }
    graph_ = algo::FlatGraph::from_edges(static_cast<std::uint32_t>(node_ids_.size()), edges, needs);
  }

  const algo::FlatGraph& view() const { return graph_; }
  std::optional<NodeId> id_of(std::uint64_t index) const {
    return index < node_ids_.size() ? std::optional<NodeId>(node_ids_[index]) : std::nullopt;
  }
  std::optional<std::uint64_t> wanted(std::size_t k) const { return wanted_[k]; }

 private:
  algo::FlatGraph graph_;
  std::vector<NodeId> node_ids_;
  std::array<std::optional<std::uint64_t>, 2> wanted_;
};

class NetworKitHost {
 public:
  NetworKitHost(const NetworKitBackend& s, algo::FlatNeeds, std::initializer_list<NodeId> wanted)
      : s_(s), view_(s.graph()) {
    std::size_t k = 0;
    for (NodeId w : wanted) wanted_[k++] = s.node_index_of(w);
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
bool has_node(const Store& s, NodeId id) {
  return s.get_node(id) != nullptr;
}

}  // namespace quarl
