// AdjacencyGraph: a compact multigraph over dense node indexes.
//
// One contiguous list of entries per node index (out-lists, and in-lists when
// directed). Removal inside a list is a swap-removal: the last entry takes the
// removed one's place. When edges carry ids, the graph also remembers where
// each edge's two entries sit, so removing an edge by id is constant time
// whatever the degree of its endpoints, and a removal can be reversed exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "support/hash_tables.hpp"

namespace quarl {

// One element of an adjacency list. 24 bytes: two flags ride in the top bits
// of the neighbour index (node indexes stay far below 2^62).
class AdjacencyEntry {
 public:
  static constexpr std::uint64_t kNoEdgeId = ~std::uint64_t{0};

  AdjacencyEntry() = default;
  AdjacencyEntry(std::uint64_t neighbour, std::optional<double> weight,
                 std::optional<std::uint64_t> edge_id, bool mirror = false)
      : bits_(neighbour | (weight ? kHasWeight : 0) | (mirror ? kMirror : 0)),
        edge_id_(edge_id ? *edge_id : kNoEdgeId),
        weight_(weight ? *weight : 0.0) {}

  // The other end: the target in an out-list, the source in an in-list.
  std::uint64_t neighbour() const { return bits_ & kIndexMask; }
  std::optional<double> weight() const {
    return (bits_ & kHasWeight) ? std::optional<double>(weight_) : std::nullopt;
  }
  // Weight as the algorithms read it: 1.0 when absent.
  double weight_or_one() const { return (bits_ & kHasWeight) ? weight_ : 1.0; }
  std::optional<std::uint64_t> edge_id() const {
    return edge_id_ == kNoEdgeId ? std::nullopt : std::optional<std::uint64_t>(edge_id_);
  }
  std::uint64_t raw_edge_id() const { return edge_id_; }
  // In an undirected graph: the second entry of an edge (in the target's list).
  bool mirror() const { return (bits_ & kMirror) != 0; }

 private:
  static constexpr std::uint64_t kHasWeight = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kMirror = std::uint64_t{1} << 62;
  static constexpr std::uint64_t kIndexMask = kMirror - 1;
  std::uint64_t bits_ = 0;
  std::uint64_t edge_id_ = kNoEdgeId;
  double weight_ = 0.0;
};

// One edge as the edge iteration yields it.
struct AdjacencyEdge {
  std::uint64_t source;
  std::uint64_t target;
  std::optional<double> weight;
  std::optional<std::uint64_t> edge_id;
};

// Where an edge's two entries sat before it was taken out (for putting it back).
struct EdgePlace {
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  std::uint32_t out_pos = 0;  // position in the source's out-list
  std::uint32_t in_pos = 0;   // position in the target's in-list (undirected: its out-list)
  std::optional<double> weight;
  std::uint64_t edge_id = 0;
};

class AdjacencyGraph {
 public:
  AdjacencyGraph(bool weighted = false, bool directed = true, bool edges_indexed = true);

  // Nodes.
  std::uint64_t graph_add_node();
  // Removes an index without entries; false for an unknown or deleted index or
  // one that still has entries (removing it would leave dangling entries).
  bool graph_remove_node(std::uint64_t index);
  // Makes the room graph_remove_node needs, for a caller that must not fail
  // after its first change (graph_remove_node then allocates nothing).
  void graph_make_room_to_remove_node();
  bool graph_has_node(std::uint64_t index) const {
    return index < index_bound_ && !deleted_bits_[index];
  }
  bool is_deleted(std::uint64_t index) const { return index < index_bound_ && deleted_bits_[index]; }
  // Brings back a deleted index (the reverse of graph_remove_node).
  bool graph_restore_node(std::uint64_t index);

  // Edges.
  bool graph_add_edge(std::uint64_t u, std::uint64_t v, std::optional<double> weight = std::nullopt);
  // Adds an edge under a given edge id (edges_indexed graphs); the edge id
  // counter is raised past it. The id must not be in use.
  bool graph_add_edge_with_id(std::uint64_t u, std::uint64_t v, std::optional<double> weight,
                              std::uint64_t edge_id);
  bool graph_remove_edge(std::uint64_t u, std::uint64_t v,
                         std::optional<std::uint64_t> edge_id = std::nullopt);
  // Removes the edge with this id (edges_indexed graphs), reporting where it sat.
  std::optional<EdgePlace> graph_take_edge(std::uint64_t u, std::uint64_t v, std::uint64_t edge_id);
  // Puts an edge taken out by graph_take_edge back at its old positions. Exact
  // when the changes since are undone first; otherwise the positions are
  // clamped. The edge id counter is never lowered.
  bool graph_put_edge_back(const EdgePlace& place);

  // Lists.
  std::span<const AdjacencyEntry> graph_out_entries(std::uint64_t index) const {
    return index < index_bound_ ? std::span<const AdjacencyEntry>(out_[index])
                                : std::span<const AdjacencyEntry>();
  }
  std::span<const AdjacencyEntry> graph_in_entries(std::uint64_t index) const {
    return (directed_ && index < index_bound_) ? std::span<const AdjacencyEntry>(in_[index])
                                               : std::span<const AdjacencyEntry>();
  }
  std::size_t graph_out_degree(std::uint64_t index) const {
    return index < index_bound_ ? out_[index].size() : 0;
  }
  std::size_t graph_in_degree(std::uint64_t index) const {
    return (directed_ && index < index_bound_) ? in_[index].size() : 0;
  }

  // Counts.
  std::size_t graph_node_count() const { return live_node_count_; }
  std::size_t graph_edge_count() const { return directed_ ? entry_count_ : entry_count_ / 2; }
  std::size_t entry_count() const { return entry_count_; }
  std::uint64_t index_bound() const { return index_bound_; }
  std::uint64_t next_edge_id() const { return next_edge_id_; }
  bool weighted() const { return weighted_; }
  bool directed() const { return directed_; }
  bool edges_indexed() const { return edges_indexed_; }

  // Live node indexes in ascending order.
  std::vector<std::uint64_t> graph_node_indexes() const;

  // Iteration over all edges: ascending source index, out-list order.
  class EdgeIterator {
   public:
    explicit EdgeIterator(const AdjacencyGraph& g) : g_(&g) {}
    std::optional<AdjacencyEdge> graph_edges_next();

   private:
    const AdjacencyGraph* g_;
    std::uint64_t node_ = 0;
    std::size_t pos_ = 0;
  };
  EdgeIterator graph_edges() const { return EdgeIterator(*this); }

  // (weight or 1.0, source, target) for every edge in graph_edges order.
  std::vector<std::tuple<double, std::uint64_t, std::uint64_t>> collect_edge_triples() const;
  // Out-degree of each mapped index, keyed by its position number.
  FlatHashMap<std::uint64_t, double> fold_out_degrees(
      const FlatHashMap<std::uint64_t, std::uint64_t>& positions) const;

 private:
  static constexpr std::uint32_t kNoPos = ~std::uint32_t{0};
  struct EdgeLoc {
    std::uint32_t out_pos = kNoPos;
    std::uint32_t in_pos = kNoPos;
  };

  void append_edge(std::uint64_t u, std::uint64_t v, std::optional<double> weight,
                   std::optional<std::uint64_t> id);
  std::vector<AdjacencyEntry>& second_list(std::uint64_t v) { return directed_ ? in_[v] : out_[v]; }
  // Swap-removes list[pos], fixing the recorded place of the entry that moved.
  void swap_remove(std::vector<AdjacencyEntry>& list, std::size_t pos, bool second);
  void note_pos(const AdjacencyEntry& e, bool second, std::uint32_t pos);
  std::optional<std::pair<std::uint64_t, std::size_t>> locate_out(
      std::uint64_t u, std::uint64_t v, std::optional<std::uint64_t> edge_id) const;
  EdgePlace remove_at(std::uint64_t u, std::uint64_t v, std::size_t out_pos);
  std::optional<std::size_t> find_entry(const std::vector<AdjacencyEntry>& list, std::uint64_t nb,
                                        std::uint64_t edge_id, bool want_mirror) const;

  bool weighted_;
  bool directed_;
  bool edges_indexed_;
  std::uint64_t index_bound_ = 0;
  std::uint64_t next_edge_id_ = 0;
  std::size_t live_node_count_ = 0;
  std::size_t entry_count_ = 0;
  std::vector<std::vector<AdjacencyEntry>> out_;
  std::vector<std::vector<AdjacencyEntry>> in_;
  // Deleted indexes: a bit per index for membership, a stack for reuse
  // (most recently freed first). Stack entries whose bit is clear are stale.
  std::vector<bool> deleted_bits_;
  std::vector<std::uint64_t> free_stack_;
  std::size_t deleted_count_ = 0;
  // Positions of each edge's entries, by edge id (edges_indexed only).
  std::vector<EdgeLoc> loc_;
};

}  // namespace quarl
