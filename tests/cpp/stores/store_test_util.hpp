// Helpers for the store tests: the table of where the stores differ,
// and a dump of everything a user can observe of a store.
#pragma once

#include <string>
#include <vector>

#include "graph/all_stores.hpp"

namespace quarl::test {

// Where the stores differ from one another.
template <class S>
struct StoreTraits;

// These values also serve the two stores below through inheritance, so changing one here changes
// what is expected of them too, unless they redeclare it.
template <>
struct StoreTraits<PropertyGraph> {
  static constexpr const char* kName = "PropertyGraph";
  static constexpr bool kRestore = true, kSchema = true, kAllShortest = true;
  static constexpr RelId kFirstRelId = 1;
  static constexpr bool kNewestFirst = true;
  static constexpr ExecutorErrorKind kRefusalKind = ExecutorErrorKind::ConstraintViolation;
  // The full text that fmt_executor_error gives, including the prefix that goes with kRefusalKind.
  // The braces stand for the node id and are replaced by fill.
  static constexpr const char* kRefusal =
      "Constraint violation: Cannot delete node {} because it still has relationships. Use DETACH "
      "DELETE to remove relationships.";
};
// Redeclared constants hide the inherited ones. The first id, the newest-first order, the refusal
// and kAllShortest still come from PropertyGraph.
template <>
struct StoreTraits<RustworkxCoreBackend> : StoreTraits<PropertyGraph> {
  static constexpr const char* kName = "RustworkxCore";
  static constexpr bool kRestore = false, kSchema = false;
};
// Differs from its base in the name alone; the absence of restore and schema is inherited from
// RustworkxCore.
template <>
struct StoreTraits<GraphrsBackend> : StoreTraits<RustworkxCoreBackend> {
  static constexpr const char* kName = "Graphrs";
};
// Has no base, so each constant must be given here; one left out would stop the tests that use it
// from compiling.
template <>
struct StoreTraits<NetworKitBackend> {
  static constexpr const char* kName = "NetworKitRust";
  static constexpr bool kRestore = false, kSchema = false, kAllShortest = false;
  // Relationship ids start at 0 here, so 0 is a real id and cannot stand for "none".
  static constexpr RelId kFirstRelId = 0;
  static constexpr bool kNewestFirst = false;
  static constexpr ExecutorErrorKind kRefusalKind = ExecutorErrorKind::Delete;
  static constexpr const char* kRefusal =
      "Delete error: Cannot delete node {} because it still has relationships. Use DETACH DELETE.";
};

// Replaces the first pair of braces, so id 3 gives "Cannot delete node 3 because". The template
// must contain one: otherwise find returns npos and replace throws std::out_of_range.
inline std::string fill(const char* tmpl, std::uint64_t id) {
  std::string s(tmpl);
  auto p = s.find("{}");
  return s.replace(p, 2, std::to_string(id));
}

inline PropertyMap props(std::initializer_list<std::pair<std::string, std::int64_t>> kv) {
  PropertyMap m;
  for (const auto& [k, v] : kv) m.insert_or_assign(k, PropertyValue::integer(v));
  return m;
}

// Follows the map's own order, so two maps with equal contents in a different order give different
// text. Each entry ends in a comma: {a:Integer(1),b:Integer(2),} and {} when empty.
inline std::string dump_props(const PropertyMap& m) {
  std::string out = "{";
  for (const auto& [k, v] : m) out += k + ":" + fmt_property_value_debug(v) + ",";
  return out + "}";
}

inline std::string dump_labels(const LabelSet& ls) {
  std::string out = "[";
  for (const Symbol& l : ls) out += l.str() + ",";
  return out + "]";
}

// Everything observable, in the orders the store gives.
template <class S>
std::string dump_store(const S& g, const std::vector<std::string>& labels = {}) {
  std::string out;
  // The counters stay alone on the first line because the undo tests cut the dump at its first
  // newline to leave them out.
  out += "counts " + std::to_string(g.node_count()) + "/" + std::to_string(g.relationship_count()) +
         " next " + std::to_string(g.next_node_id()) + "/" + std::to_string(g.next_relationship_id()) +
         "\n";
  for (const NodeRecord& n : g.all_nodes()) {
    out += "node " + std::to_string(n.id) + dump_labels(n.labels) + dump_props(n.properties) + " out:";
    // Both directions are written from each node's side, so a link missing at one end shows up.
    // Here 5>2 means relationship 5 leads to node 2, and 5<2 that it comes from node 2.
    for (const AdjacentRel& a : g.outgoing_relationships(n.id))
      out += std::to_string(a.rel->id) + ">" + std::to_string(a.other) + ",";
    out += " in:";
    for (const AdjacentRel& a : g.incoming_relationships(n.id))
      out += std::to_string(a.rel->id) + "<" + std::to_string(a.other) + ",";
    out += "\n";
  }
  for (IncidentRel r : g.all_relationships())
    out += "rel " + std::to_string(r.rel->id) + " " + std::to_string(r.start) + "-" +
           r.rel->rel_type.str() + "->" + std::to_string(r.end) + dump_props(r.rel->properties) + "\n";
  // The label index is dumped for the names passed in and no others; with the default empty list,
  // index differences go unnoticed.
  for (const std::string& l : labels) {
    out += "label " + l + ":";
    for (const NodeRecord* n : g.nodes_with_label(l)) out += std::to_string(n->id) + ",";
    out += "\n";
  }
  return out;
}

template <class S>
std::vector<RelId> out_ids(const S& g, NodeId n) {
  std::vector<RelId> ids;
  for (const AdjacentRel& a : g.outgoing_relationships(n)) ids.push_back(a.rel->id);
  return ids;
}

template <class S>
std::vector<RelId> in_ids(const S& g, NodeId n) {
  std::vector<RelId> ids;
  for (const AdjacentRel& a : g.incoming_relationships(n)) ids.push_back(a.rel->id);
  return ids;
}

// A path lists its nodes from start to end, one more than its relationships.
inline std::vector<NodeId> path_node_ids(const RecordPath& p) {
  std::vector<NodeId> ids;
  for (const NodeRecord& n : p.nodes) ids.push_back(n.id);
  return ids;
}

inline std::vector<RelId> path_rel_ids(const RecordPath& p) {
  std::vector<RelId> ids;
  for (const RelationshipRecord& r : p.relationships) ids.push_back(r.id);
  return ids;
}

}  // namespace quarl::test
