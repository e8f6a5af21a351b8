// GraphBackend: the contract every graph store fulfils. The engine is written
// once against it and instantiated per store; there is no run-time dispatch.
//
// Views (const NodeRecord*, const RelationshipRecord*, AdjacentRel, ...) stay
// valid until the store next changes. Creation returns the new id; lookups of
// unknown ids give null / empty / 0, never an error.
//
// What a store offers beyond the common operations is told by its flags:
//   kHasRestore          restore_node / restore_relationship (PropertyGraph)
//   kHasSchema           property indexes and unique constraints (PropertyGraph)
//   kHasAllShortestPaths all_shortest_paths (all but NetworKitBackend)
// and by the sub-concepts below.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/property_index.hpp"
#include "graph/record.hpp"
#include "graph/rel_types.hpp"
#include "result/error.hpp"
#include "support/result.hpp"

namespace quarl {

template <class S>
concept GraphBackend = requires(S s, const S cs, NodeId n, RelId r, std::string key,
                                std::string_view sv, PropertyValue v, PropertyMap m,
                                std::span<const std::string> labels, const LabelSet& ls,
                                RemovedNode rn, RemovedRelationship rr, DetachedNode dn,
                                TakenProperty tp, TakenLabel tl, std::span<const std::uint32_t> keys) {
  { S::kStoreName } -> std::convertible_to<std::string_view>;
  { S::kHasRestore } -> std::convertible_to<bool>;
  { S::kHasSchema } -> std::convertible_to<bool>;
  { S::kHasAllShortestPaths } -> std::convertible_to<bool>;
  { S::new_store() } -> std::same_as<S>;

  // Creation.
  { s.create_node(labels, m) } -> std::same_as<NodeId>;
  { s.load_node(ls, m) } -> std::same_as<NodeId>;
  { s.create_relationship(n, n, sv, m) } -> std::same_as<Result<RelId, ExecutorError>>;

  // Deletion.
  { s.delete_node(n) } -> std::same_as<Result<NodeRecord, ExecutorError>>;
  { s.detach_delete_node(n) } -> std::same_as<Result<NodeRecord, ExecutorError>>;
  { s.delete_relationship(r) } -> std::same_as<Result<RelationshipRecord, ExecutorError>>;

  // Changes.
  { s.set_node_property(n, key, v) } -> std::same_as<Status<ExecutorError>>;
  { s.set_relationship_property(r, key, v) } -> std::same_as<Status<ExecutorError>>;
  { s.remove_node_property(n, sv) } -> std::same_as<Result<std::optional<PropertyValue>, ExecutorError>>;
  { s.remove_relationship_property(r, sv) } -> std::same_as<Result<std::optional<PropertyValue>, ExecutorError>>;
  { s.replace_node_properties(n, m) } -> std::same_as<Result<PropertyMap, ExecutorError>>;
  { s.replace_relationship_properties(r, m) } -> std::same_as<Result<PropertyMap, ExecutorError>>;
  { s.add_label(n, sv) } -> std::same_as<Status<ExecutorError>>;
  { s.remove_label(n, sv) } -> std::same_as<Result<bool, ExecutorError>>;
  { s.get_node_mut(n) } -> std::same_as<NodeMut>;
  { s.get_relationship_mut(r) } -> std::same_as<RelMut>;

  // Undo of a failed query (exact when undone in reverse order).
  { s.delete_node_for_undo(n) } -> std::same_as<Result<RemovedNode, ExecutorError>>;
  { s.detach_delete_node_for_undo(n) } -> std::same_as<Result<DetachedNode, ExecutorError>>;
  { s.delete_relationship_for_undo(r) } -> std::same_as<Result<RemovedRelationship, ExecutorError>>;
  { s.undo_delete_node(rn) } -> std::same_as<Status<ExecutorError>>;
  { s.undo_delete_relationship(rr) } -> std::same_as<Status<ExecutorError>>;
  { s.undo_detach_delete_node(dn) } -> std::same_as<Status<ExecutorError>>;
  { s.take_node_property(n, sv) } -> std::same_as<Result<std::optional<TakenProperty>, ExecutorError>>;
  { s.take_relationship_property(r, sv) } -> std::same_as<Result<std::optional<TakenProperty>, ExecutorError>>;
  { s.put_node_property_back(n, key, tp) } -> std::same_as<Status<ExecutorError>>;
  { s.put_relationship_property_back(r, key, tp) } -> std::same_as<Status<ExecutorError>>;
  { s.take_label(n, sv) } -> std::same_as<Result<std::optional<TakenLabel>, ExecutorError>>;
  { s.put_label_back(n, sv, tl) } -> std::same_as<Status<ExecutorError>>;

  // Lookups.
  { cs.get_node(n) } -> std::same_as<const NodeRecord*>;
  { cs.get_relationship(r) } -> std::same_as<const RelationshipRecord*>;
  { cs.relationship_endpoints(r) } -> std::same_as<std::optional<RelEndpoints>>;
  { cs.outgoing_relationships(n) } -> std::same_as<std::vector<AdjacentRel>>;
  { cs.incoming_relationships(n) } -> std::same_as<std::vector<AdjacentRel>>;
  { cs.node_relationships(n) } -> std::same_as<std::vector<IncidentRel>>;
  { cs.node_degree(n) } -> std::same_as<std::size_t>;
  { cs.out_degree(n) } -> std::same_as<std::size_t>;
  { cs.in_degree(n) } -> std::same_as<std::size_t>;
  { cs.nodes_with_label(sv) } -> std::same_as<std::vector<const NodeRecord*>>;
  { cs.count_nodes_with_label(sv) } -> std::same_as<std::size_t>;
  { cs.node_count() } -> std::same_as<std::size_t>;
  { cs.relationship_count() } -> std::same_as<std::size_t>;
  { cs.next_node_id() } -> std::same_as<NodeId>;
  { cs.next_relationship_id() } -> std::same_as<RelId>;
  s.reserve(std::size_t{1}, std::size_t{1});
  cs.for_each_outgoing(n, [](NodeId, const RelationshipRecord&) {});
  cs.for_each_incoming(n, [](NodeId, const RelationshipRecord&) {});
  cs.for_each_node_with_label(sv, [](const NodeRecord&) {});
  // By relationship type: a type's key (kNoRelType when the store never
  // held one), the lists of some types only in the order of the lists
  // above, degrees per type (or per set of keys, each given once), the
  // number of relationships of a type and of its self-loops.
  { cs.relationship_type_key(sv) } -> std::same_as<std::uint32_t>;
  cs.for_each_outgoing_of_types(n, keys, [](NodeId, const RelationshipRecord&) {});
  cs.for_each_incoming_of_types(n, keys, [](NodeId, const RelationshipRecord&) {});
  cs.for_each_outgoing_of_type(n, sv, [](NodeId, const RelationshipRecord&) {});
  cs.for_each_incoming_of_type(n, sv, [](NodeId, const RelationshipRecord&) {});
  { cs.out_degree_of_type(n, sv) } -> std::same_as<std::size_t>;
  { cs.in_degree_of_type(n, sv) } -> std::same_as<std::size_t>;
  { cs.relationship_count_of_type(sv) } -> std::same_as<std::size_t>;
  { cs.self_loop_count_of_type(sv) } -> std::same_as<std::size_t>;
  { cs.out_degree_of_types(n, keys) } -> std::same_as<std::size_t>;
  { cs.in_degree_of_types(n, keys) } -> std::same_as<std::size_t>;
  // Iteration: ranges of const NodeRecord& and of IncidentRel.
  { *cs.all_nodes().begin() } -> std::same_as<const NodeRecord&>;
  { *cs.all_relationships().begin() } -> std::same_as<IncidentRel>;

  // Paths.
  { cs.shortest_path(n, n) } -> std::same_as<std::optional<RecordPath>>;
};

template <class S>
concept AllShortestPathsBackend = GraphBackend<S> && S::kHasAllShortestPaths &&
    requires(const S cs, NodeId n) {
  { cs.all_shortest_paths(n, n) } -> std::same_as<std::vector<RecordPath>>;
};

template <class S>
concept RestorableBackend = GraphBackend<S> && S::kHasRestore &&
    requires(S s, NodeRecord rec, RelId r, NodeId n, std::string_view sv, PropertyMap m) {
  s.restore_node(rec);
  { s.restore_relationship(r, n, n, sv, m) } -> std::same_as<Result<RelId, ExecutorError>>;
};

template <class S>
concept SchemaBackend = GraphBackend<S> && S::kHasSchema &&
    requires(S s, const S cs, std::string_view sv, std::span<const std::string> labels,
             const PropertyMap& m, const PropertyValue& pv) {
  s.create_property_index(sv, sv);
  s.drop_property_index(sv, sv);
  s.create_unique_constraint(sv, sv);
  s.drop_unique_constraint(sv, sv);
  { cs.check_unique_constraints(labels, m) } -> std::same_as<Status<ExecutorError>>;
  { cs.has_property_index(sv, sv) } -> std::same_as<bool>;
  { cs.indexed_count(sv, sv, pv) } -> std::same_as<std::size_t>;
  // The nodes the index of (label, key) holds under exactly that stored value.
  cs.for_each_indexed_node(sv, sv, pv, [](const NodeRecord&) {});
  // The index itself, for many lookups (null without one).
  { cs.property_index(sv, sv) } -> std::same_as<const PropertyIndex*>;
};

}  // namespace quarl
