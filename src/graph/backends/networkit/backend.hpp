// NetworKitBackend: the store behind NetworKitGraph.
//
// The topology lives in an AdjacencyGraph (directed, edge ids on, no
// weights); node ids map to graph indexes and a relationship's id is also the
// edge id of its two adjacency entries. Adjacency lists run oldest first
// until a deletion moves the last entry into the gap. One type's entries are
// found by filtering the list: keeping their positions beside it made every
// swap-removal at a node of mixed types cost a shift of those positions.
// Relationship ids start at 0.
//
// Changeable views hand out the stored record itself (its property map may be
// changed, its labels only through add_label / remove_label), so nothing is
// ever pending and rebuild_indexes has nothing to do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/backends/networkit/graph.hpp"
#include "graph/id_map.hpp"
#include "graph/label_index.hpp"
#include "graph/record.hpp"
#include "graph/rel_types.hpp"
#include "graph/symbol.hpp"
#include "result/error.hpp"
#include "support/reserve_more.hpp"
#include "support/result.hpp"

namespace quarl {

class NetworKitBackend {
 public:
  using Error = ExecutorError;
  static constexpr std::string_view kStoreName = "NetworKitRust";
  static constexpr bool kHasRestore = false;
  static constexpr bool kHasSchema = false;
  static constexpr bool kHasAllShortestPaths = false;

  NetworKitBackend() : graph_(false, true, true) {}
  static NetworKitBackend new_store() { return NetworKitBackend(); }

  // ---- Creation ------------------------------------------------------------------
  NodeId create_node(std::span<const std::string> labels, PropertyMap properties);
  NodeId create_node(std::initializer_list<std::string> labels, PropertyMap properties) {
    return create_node(std::span<const std::string>(labels.begin(), labels.size()),
                       std::move(properties));
  }
  NodeId load_node(const LabelSet& labels, PropertyMap properties);
  Result<RelId, Error> create_relationship(NodeId start, NodeId end, std::string_view rel_type,
                                           PropertyMap properties);

  // ---- Deletion --------------------------------------------------------------------
  Result<NodeRecord, Error> delete_node(NodeId id);
  Result<NodeRecord, Error> detach_delete_node(NodeId id);
  Result<RelationshipRecord, Error> delete_relationship(RelId id);

  // ---- Undo support (see record.hpp) -------------------------------------------------
  Result<RemovedNode, Error> delete_node_for_undo(NodeId id);
  Result<DetachedNode, Error> detach_delete_node_for_undo(NodeId id);
  Result<RemovedRelationship, Error> delete_relationship_for_undo(RelId id);
  Status<Error> undo_delete_node(RemovedNode removed);
  Status<Error> undo_delete_relationship(RemovedRelationship removed);
  Status<Error> undo_detach_delete_node(DetachedNode detached);

  // ---- Property and label changes ----------------------------------------------------
  Status<Error> set_node_property(NodeId id, std::string key, PropertyValue value);
  Status<Error> set_relationship_property(RelId id, std::string key, PropertyValue value);
  Result<std::optional<PropertyValue>, Error> remove_node_property(NodeId id, std::string_view key);
  Result<std::optional<PropertyValue>, Error> remove_relationship_property(RelId id,
                                                                           std::string_view key);
  Result<std::optional<TakenProperty>, Error> take_node_property(NodeId id, std::string_view key);
  Result<std::optional<TakenProperty>, Error> take_relationship_property(RelId id,
                                                                         std::string_view key);
  Status<Error> put_node_property_back(NodeId id, std::string key, TakenProperty taken);
  Status<Error> put_relationship_property_back(RelId id, std::string key, TakenProperty taken);
  Result<PropertyMap, Error> replace_node_properties(NodeId id, PropertyMap properties);
  Result<PropertyMap, Error> replace_relationship_properties(RelId id, PropertyMap properties);
  Status<Error> add_label(NodeId id, std::string_view label);
  Result<bool, Error> remove_label(NodeId id, std::string_view label);
  Result<std::optional<TakenLabel>, Error> take_label(NodeId id, std::string_view label);
  Status<Error> put_label_back(NodeId id, std::string_view label, TakenLabel taken);
  // Nothing is ever pending (see above); kept for callers that expect it.
  void rebuild_indexes() {}

  // ---- Lookups -------------------------------------------------------------------------
  const NodeRecord* get_node(NodeId id) const {
    std::uint32_t i = node_index_.find(id);
    return i == kNoSlot ? nullptr : &nodes_[i];
  }
  const RelationshipRecord* get_relationship(RelId id) const {
    std::uint32_t r = rel_ids_.find(id);
    return r == kNoSlot ? nullptr : &rels_[r].rec;
  }
  NodeMut get_node_mut(NodeId id) {
    std::uint32_t i = node_index_.find(id);
    return i == kNoSlot ? NodeMut() : NodeMut(&nodes_[i]);
  }
  RelMut get_relationship_mut(RelId id) {
    std::uint32_t r = rel_ids_.find(id);
    return r == kNoSlot ? RelMut() : RelMut(&rels_[r].rec);
  }
  std::optional<RelEndpoints> relationship_endpoints(RelId id) const {
    std::uint32_t r = rel_ids_.find(id);
    if (r == kNoSlot) return std::nullopt;
    return RelEndpoints{rels_[r].start, rels_[r].end};
  }

  template <class F>
  void for_each_outgoing(NodeId id, F&& f) const {
    std::uint32_t i = node_index_.find(id);
    if (i == kNoSlot) return;
    for (const AdjacencyEntry& e : graph_.graph_out_entries(i))
      if (!visit(f, e)) return;
  }
  template <class F>
  void for_each_incoming(NodeId id, F&& f) const {
    std::uint32_t i = node_index_.find(id);
    if (i == kNoSlot) return;
    for (const AdjacencyEntry& e : graph_.graph_in_entries(i))
      if (!visit(f, e)) return;
  }
  // ---- By relationship type (see rel_types.hpp) ------------------------------
  std::uint32_t relationship_type_key(std::string_view type) const { return types_.find(type); }
  // The relationships of some types only, in the order of the lists above.
  template <class F>
  void for_each_outgoing_of_types(NodeId id, std::span<const std::uint32_t> keys, F&& f) const {
    walk_types(id, keys, 0, f);
  }
  template <class F>
  void for_each_incoming_of_types(NodeId id, std::span<const std::uint32_t> keys, F&& f) const {
    walk_types(id, keys, 1, f);
  }
  template <class F>
  void for_each_outgoing_of_type(NodeId id, std::string_view type, F&& f) const {
    std::uint32_t key = types_.find(type);
    if (key != kNoRelType) walk_types(id, std::span<const std::uint32_t>(&key, 1), 0, f);
  }
  template <class F>
  void for_each_incoming_of_type(NodeId id, std::string_view type, F&& f) const {
    std::uint32_t key = types_.find(type);
    if (key != kNoRelType) walk_types(id, std::span<const std::uint32_t>(&key, 1), 1, f);
  }
  std::size_t out_degree_of_type(NodeId id, std::string_view type) const {
    std::size_t n = 0;
    for_each_outgoing_of_type(id, type, [&n](auto&&, auto&&) { ++n; });
    return n;
  }
  std::size_t in_degree_of_type(NodeId id, std::string_view type) const {
    std::size_t n = 0;
    for_each_incoming_of_type(id, type, [&n](auto&&, auto&&) { ++n; });
    return n;
  }
  std::size_t relationship_count_of_type(std::string_view type) const { return types_.count(type); }
  std::size_t self_loop_count_of_type(std::string_view type) const { return types_.loops(type); }
  // Degrees counting the relationships of some types only (keys, each
  // given once): the list filtered.
  std::size_t out_degree_of_types(NodeId id, std::span<const std::uint32_t> keys) const {
    std::size_t n = 0;
    auto count = [&n](auto&&, auto&&) { ++n; };
    walk_types(id, keys, 0, count);
    return n;
  }
  std::size_t in_degree_of_types(NodeId id, std::span<const std::uint32_t> keys) const {
    std::size_t n = 0;
    auto count = [&n](auto&&, auto&&) { ++n; };
    walk_types(id, keys, 1, count);
    return n;
  }

  std::vector<AdjacentRel> outgoing_relationships(NodeId id) const;
  std::vector<AdjacentRel> incoming_relationships(NodeId id) const;
  std::vector<IncidentRel> node_relationships(NodeId id) const;
  std::size_t node_degree(NodeId id) const {
    std::uint32_t i = node_index_.find(id);
    return i == kNoSlot ? 0 : graph_.graph_out_degree(i) + graph_.graph_in_degree(i);
  }
  std::size_t out_degree(NodeId id) const {
    std::uint32_t i = node_index_.find(id);
    return i == kNoSlot ? 0 : graph_.graph_out_degree(i);
  }
  std::size_t in_degree(NodeId id) const {
    std::uint32_t i = node_index_.find(id);
    return i == kNoSlot ? 0 : graph_.graph_in_degree(i);
  }
  std::vector<const NodeRecord*> nodes_with_label(std::string_view label) const;
  std::size_t count_nodes_with_label(std::string_view label) const {
    const auto* m = labels_.members(label);
    return m ? m->size() : 0;
  }
  template <class F>
  void for_each_node_with_label(std::string_view label, F&& f) const {
    if (const auto* m = labels_.members(label))
      for (std::uint32_t i : *m) {
        if constexpr (std::is_same_v<decltype(f(nodes_[i])), bool>) {
          if (!f(nodes_[i])) return;
        } else {
          f(nodes_[i]);
        }
      }
  }

  // ---- Iteration (graph index order; relationships in slot order) ---------------------

  // A walk as one object: next item, a size hint, skipping and taking the
  // n-th item. Positions without a record are passed over and never counted.
  template <class It>
  class Cursor {
   public:
    using Item = decltype(*std::declval<It>());
    // Records come back as pointers (null at the end), small views as optionals.
    using Next = std::conditional_t<std::is_reference_v<Item>, std::remove_reference_t<Item>*,
                                    std::optional<Item>>;
    Cursor(It it, It end) : it_(it), end_(end) {}
    Next next() {
      if (it_ == end_) return Next{};
      It cur = it_;
      ++it_;
      if constexpr (std::is_reference_v<Item>) {
        return &*cur;
      } else {
        return Next(*cur);
      }
    }
    // Lower bound 0; upper bound the positions not yet walked.
    std::pair<std::size_t, std::size_t> size_hint() const {
      return {0, static_cast<std::size_t>(end_.position() - it_.position())};
    }
    // Skips up to n items; answers how many could not be skipped.
    std::size_t skip(std::size_t n) {
      while (n > 0 && it_ != end_) {
        ++it_;
        --n;
      }
      return n;
    }
    // Skips n items, then takes the next.
    Next nth(std::size_t n) {
      if (skip(n) != 0) return Next{};
      return next();
    }

   private:
    It it_, end_;
  };
  class NodeRange {
   public:
    class iterator {
     public:
      using value_type = NodeRecord;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const NetworKitBackend* s, std::uint64_t i) : s_(s), i_(i) { skip(); }
      const NodeRecord& operator*() const { return s_->nodes_[i_]; }
      const NodeRecord* operator->() const { return &s_->nodes_[i_]; }
      iterator& operator++() {
        ++i_;
        skip();
        return *this;
      }
      iterator operator++(int) {
        iterator t = *this;
        ++*this;
        return t;
      }
      bool operator==(const iterator& o) const { return i_ == o.i_; }
      std::uint64_t position() const { return i_; }

     private:
      void skip() {
        while (i_ < s_->nodes_.size() && !s_->graph_.graph_has_node(i_)) ++i_;
      }
      const NetworKitBackend* s_ = nullptr;
      std::uint64_t i_ = 0;
    };
    explicit NodeRange(const NetworKitBackend* s) : s_(s) {}
    iterator begin() const { return iterator(s_, 0); }
    iterator end() const { return iterator(s_, s_->nodes_.size()); }
    Cursor<iterator> cursor() const { return Cursor<iterator>(begin(), end()); }

   private:
    const NetworKitBackend* s_;
  };
  class RelRange {
   public:
    class iterator {
     public:
      using value_type = IncidentRel;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const NetworKitBackend* s, std::size_t i) : s_(s), i_(i) { skip(); }
      IncidentRel operator*() const {
        const RelSlot& r = s_->rels_[i_];
        return {r.start, r.end, &r.rec};
      }
      iterator& operator++() {
        ++i_;
        skip();
        return *this;
      }
      iterator operator++(int) {
        iterator t = *this;
        ++*this;
        return t;
      }
      bool operator==(const iterator& o) const { return i_ == o.i_; }
      std::uint64_t position() const { return i_; }

     private:
      void skip() {
        while (i_ < s_->rels_.size() && !s_->rels_[i_].live) ++i_;
      }
      const NetworKitBackend* s_ = nullptr;
      std::size_t i_ = 0;
    };
    explicit RelRange(const NetworKitBackend* s) : s_(s) {}
    iterator begin() const { return iterator(s_, 0); }
    iterator end() const { return iterator(s_, s_->rels_.size()); }
    Cursor<iterator> cursor() const { return Cursor<iterator>(begin(), end()); }

   private:
    const NetworKitBackend* s_;
  };
  NodeRange all_nodes() const { return NodeRange(this); }
  RelRange all_relationships() const { return RelRange(this); }

  // Room for more nodes and relationships (bulk loads).
  void reserve(std::size_t more_nodes, std::size_t more_relationships) {
    reserve_more(nodes_, more_nodes);
    reserve_more(rels_, more_relationships);
  }

  std::size_t node_count() const { return graph_.graph_node_count(); }
  std::size_t relationship_count() const { return graph_.graph_edge_count(); }
  NodeId next_node_id() const { return next_node_id_; }
  RelId next_relationship_id() const { return next_rel_id_; }

  // ---- Paths -------------------------------------------------------------------------
  // Breadth-first along out-lists in list order; among equally short paths
  // the one whose nodes are discovered first.
  std::optional<RecordPath> shortest_path(NodeId start, NodeId goal) const;

  // ---- Id translation for the algorithm methods ----------------------------------------
  const AdjacencyGraph& graph() const { return graph_; }
  std::optional<std::uint64_t> node_index_of(NodeId id) const {
    std::uint32_t i = node_index_.find(id);
    return i == kNoSlot ? std::nullopt : std::optional<std::uint64_t>(i);
  }
  std::optional<NodeId> node_id_of(std::uint64_t index) const {
    if (!graph_.graph_has_node(index) || index >= nodes_.size()) return std::nullopt;
    return nodes_[index].id;
  }
  // Rewrites each inner list of graph indexes into node ids in place,
  // dropping indexes without a node; inner lists keep their order.
  void index_groups_to_ids(std::vector<std::vector<std::uint64_t>>& groups) const;
  std::optional<std::pair<NodeId, NodeId>> index_pair_to_ids(
      std::pair<std::uint64_t, std::uint64_t> edge) const;

 private:
  struct RelSlot {
    RelationshipRecord rec;
    NodeId start = 0;
    NodeId end = 0;
    std::uint32_t type = kNoRelType;  // key in types_
    bool live = false;
  };

  // Entries of the given types of a node's out-list (d 0) or in-list (d 1),
  // in list order.
  template <class F>
  void walk_types(NodeId id, std::span<const std::uint32_t> keys, int d, F& f) const {
    std::uint32_t i = node_index_.find(id);
    if (i == kNoSlot || keys.empty()) return;
    std::span<const AdjacencyEntry> list = d == 0 ? graph_.graph_out_entries(i) : graph_.graph_in_entries(i);
    for (const AdjacencyEntry& x : list) {
      const std::uint32_t r = rel_ids_.find(x.raw_edge_id());
      if (r == kNoSlot || std::find(keys.begin(), keys.end(), rels_[r].type) == keys.end()) continue;
      if (!visit(f, x)) return;
    }
  }

  template <class F>
  bool visit(F& f, const AdjacencyEntry& e) const {
    std::uint32_t r = rel_ids_.find(e.raw_edge_id());
    if (r == kNoSlot) return true;
    NodeId other = nodes_[e.neighbour()].id;
    if constexpr (std::is_same_v<decltype(f(other, rels_[r].rec)), bool>)
      return f(other, rels_[r].rec);
    else {
      f(other, rels_[r].rec);
      return true;
    }
  }

  std::uint32_t alloc_rel_slot(std::uint64_t wanted);
  NodeId take_node_id();
  RelId take_rel_id();
  NodeId insert_node(NodeRecord rec);
  NodeRecord remove_node_at(std::uint32_t index, StorePlace* place);
  RemovedRelationship remove_rel(std::uint32_t r, bool record_place);
  std::vector<RelId> collect_incident(std::uint32_t index) const;
  void intern_labels(LabelSet& labels);

  AdjacencyGraph graph_;
  std::vector<NodeRecord> nodes_;  // by graph index; vacant indexes hold an empty record
  std::vector<RelSlot> rels_;
  std::vector<std::uint32_t> free_rels_;  // stack; entries whose slot is live are stale
  IdMap node_index_;                      // node id -> graph index
  IdMap rel_ids_;                         // relationship id -> slot
  LabelIndex labels_;                     // label -> graph indexes
  SymbolTable symbols_;
  RelTypeTable types_;
  NodeId next_node_id_ = 1;
  RelId next_rel_id_ = 0;
};

}  // namespace quarl
