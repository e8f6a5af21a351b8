// A store's answers to the planner's questions (planner/statistics.hpp).
//
// The kinds of a label's property values cost a scan of the label, and a
// sample of its values a few reads: both are kept, per store state, in a small process-wide table (a store that names
// its states: SlotStore's instance and change count), so that a query asked
// again on an unchanged graph does not scan again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph_backend.hpp"
#include "planner/statistics.hpp"
#include "support/interrupt.hpp"

namespace quarl {

namespace statistics_detail {

struct KindKey {
  std::uint64_t instance = 0;
  std::uint64_t changes = 0;
  std::string label, key;
};

// The kept counts of a state, or none.
std::optional<plan::KindCounts> kept_kinds(const KindKey& k);
void keep_kinds(KindKey k, const plan::KindCounts& counts);
std::optional<plan::ValueSample> kept_sample(const KindKey& k);
void keep_sample(KindKey k, const plan::ValueSample& sample);
std::optional<plan::DegreeSample> kept_degrees(const KindKey& k);
void keep_degrees(KindKey k, const plan::DegreeSample& degrees);
// The key a degree sample is kept under, beside the label.
std::string degree_key(const std::vector<std::string>& types, bool outgoing, bool incoming);

// Nodes a value sample reads (the first ones of the label: cheap to reach,
// and the same on every run).
inline constexpr std::uint64_t kSampled = 64;
// The sample of `sampled` nodes holding the values of these hashes (equal
// hashes counted as one value).
plan::ValueSample sample_of(std::uint64_t sampled, std::vector<std::size_t>& hashes);

}  // namespace statistics_detail

template <class S>
concept NamesStates = requires(const S& s) {
  { s.instance() } -> std::convertible_to<std::uint64_t>;
  { s.change_count() } -> std::convertible_to<std::uint64_t>;
};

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
    std::optional<statistics_detail::KindKey> name;
    if constexpr (NamesStates<S>) {
      name = statistics_detail::KindKey{s_.instance(), s_.change_count(), std::string(label), std::string(key)};
      if (auto kept = statistics_detail::kept_kinds(*name)) return *kept;
    }
    plan::KindCounts counts{};
    const Poll poll;
    for (const NodeRecord* n : s_.nodes_with_label(label)) {
      // Stopped: the counts say "anything" (a plan made now is not run).
      if (poll()) {
        counts.fill(1);
        return counts;
      }
      const PropertyValue* v = n->properties.find(key);
      ++counts[std::size_t(v ? v->kind() : PropertyKind::Null)];
    }
    if (name) statistics_detail::keep_kinds(std::move(*name), counts);
    return counts;
  }
  plan::ValueSample value_sample(std::string_view label, std::string_view key) const override {
    std::optional<statistics_detail::KindKey> name;
    if constexpr (NamesStates<S>) {
      name = statistics_detail::KindKey{s_.instance(), s_.change_count(), std::string(label), std::string(key)};
      if (auto kept = statistics_detail::kept_sample(*name)) return *kept;
    }
    std::vector<std::size_t> hashes;
    hashes.reserve(statistics_detail::kSampled);
    std::uint64_t sampled = 0;
    s_.for_each_node_with_label(label, [&](const NodeRecord& n) {
      if (const PropertyValue* v = n.properties.find(key); v && v->kind() != PropertyKind::Null)
        hashes.push_back(property_identity_hash(*v));
      return ++sampled < statistics_detail::kSampled;
    });
    const plan::ValueSample sample = statistics_detail::sample_of(sampled, hashes);
    if (name) statistics_detail::keep_sample(std::move(*name), sample);
    return sample;
  }
  plan::DegreeSample degree_sample(std::string_view label, const std::vector<std::string>& types, bool outgoing,
                                   bool incoming) const override {
    std::optional<statistics_detail::KindKey> name;
    if constexpr (NamesStates<S>) {
      name = statistics_detail::KindKey{s_.instance(), s_.change_count(), std::string(label),
                                        statistics_detail::degree_key(types, outgoing, incoming)};
      if (auto kept = statistics_detail::kept_degrees(*name)) return *kept;
    }
    std::vector<std::uint32_t> keys;
    for (const std::string& t : types)
      if (std::uint32_t k = s_.relationship_type_key(t); k != kNoRelType) keys.push_back(k);
    plan::DegreeSample d;
    auto count = [&](const NodeRecord& n) {
      if (types.empty()) {
        if (outgoing) d.relationships += s_.out_degree(n.id);
        if (incoming) d.relationships += s_.in_degree(n.id);
      } else if (!keys.empty()) {
        if (outgoing) d.relationships += s_.out_degree_of_types(n.id, std::span<const std::uint32_t>(keys));
        if (incoming) d.relationships += s_.in_degree_of_types(n.id, std::span<const std::uint32_t>(keys));
      }
      return ++d.sampled < statistics_detail::kSampled;
    };
    if (!label.empty()) {
      s_.for_each_node_with_label(label, count);
    } else {
      for (const NodeRecord& n : s_.all_nodes())
        if (!count(n)) break;
    }
    if (name) statistics_detail::keep_degrees(std::move(*name), d);
    return d;
  }

 private:
  const S& s_;
};

}  // namespace quarl
