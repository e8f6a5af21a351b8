// A store's answers to the planner's questions (planner/statistics.hpp).
#pragma once

#include "graph/graph_backend.hpp"
#include "planner/statistics.hpp"

namespace quarl {

template <GraphBackend S>
class StoreStatistics final : public plan::Statistics {
 public:
  explicit StoreStatistics(const S& store) : s_(store) {}

  std::uint64_t node_count() const override { return s_.node_count(); }
  std::uint64_t label_count(std::string_view label) const override { return s_.count_nodes_with_label(label); }
  std::uint64_t relationship_count() const override { return s_.relationship_count(); }
  std::uint64_t type_count(std::string_view type) const override { return s_.relationship_count_of_type(type); }
  bool has_index(std::string_view label, std::string_view key) const override {
    if constexpr (SchemaBackend<S>) return s_.has_property_index(label, key);
    return false;
  }
  plan::KindCounts kind_counts(std::string_view label, std::string_view key) const override {
    plan::KindCounts counts{};
    s_.for_each_node_with_label(label, [&](const NodeRecord& n) {
      const PropertyValue* v = n.properties.find(key);
      ++counts[std::size_t(v ? v->kind() : PropertyKind::Null)];
    });
    return counts;
  }

 private:
  const S& s_;
};

}  // namespace quarl
