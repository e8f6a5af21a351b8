// A store's answers to the planner's questions (planner/statistics.hpp).
//
// The kinds of a label's property values cost a scan of the label, and
// samples of its values and degrees a few reads: all are kept, per store
// state, in a small process-wide table (a store that names its states:
// SlotStore's instance and change count), so that a query asked again on an
// unchanged graph does not scan again.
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
// A yes or no kept of a state (under a key of the asker's), or none.
std::optional<bool> kept_flag(const KindKey& k);
void keep_flag(KindKey k, bool flag);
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
  { s.content_count() } -> std::convertible_to<std::uint64_t>;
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
    return remembered(label, std::string(key), &statistics_detail::kept_kinds, &statistics_detail::keep_kinds,
                      [&](plan::KindCounts& counts) {
                        const Poll poll;
                        for (const NodeRecord* n : s_.nodes_with_label(label)) {
                          // Stopped: the counts say "anything" (a plan made now is not run).
                          if (poll()) {
                            counts.fill(1);
                            return false;
                          }
                          const PropertyValue* v = n->properties.find(key);
                          ++counts[std::size_t(v ? v->kind() : PropertyKind::Null)];
                        }
                        return true;
                      });
  }
  plan::ValueSample value_sample(std::string_view label, std::string_view key) const override {
    return remembered(label, std::string(key), &statistics_detail::kept_sample, &statistics_detail::keep_sample,
                      [&](plan::ValueSample& sample) {
                        std::vector<std::size_t> hashes;
                        hashes.reserve(statistics_detail::kSampled);
                        std::uint64_t sampled = 0;
                        std::vector<double> numbers;
                        s_.for_each_node_with_label(label, [&](const NodeRecord& n) {
                          if (const PropertyValue* v = n.properties.find(key); v && v->kind() != PropertyKind::Null) {
                            hashes.push_back(property_identity_hash(*v));
                            if (v->kind() == PropertyKind::Integer) numbers.push_back(double(v->as_int()));
                            if (v->kind() == PropertyKind::Float) numbers.push_back(v->as_float());
                          }
                          return ++sampled < statistics_detail::kSampled;
                        });
                        sample = statistics_detail::sample_of(sampled, hashes);
                        sample.numbers = std::move(numbers);
                        return true;
                      });
  }
  plan::DegreeSample degree_sample(std::string_view label, const std::vector<std::string>& types, bool outgoing,
                                   bool incoming) const override {
    return remembered(label, statistics_detail::degree_key(types, outgoing, incoming), &statistics_detail::kept_degrees,
                      &statistics_detail::keep_degrees, [&](plan::DegreeSample& d) {
                        std::vector<std::uint32_t> keys;
                        for (const std::string& t : types)
                          if (std::uint32_t k = s_.relationship_type_key(t); k != kNoRelType) keys.push_back(k);
                        auto count = [&](const NodeRecord& n) {
                          if (types.empty()) {
                            if (outgoing) d.relationships += s_.out_degree(n.id);
                            if (incoming) d.relationships += s_.in_degree(n.id);
                          } else if (!keys.empty()) {
                            const std::span<const std::uint32_t> of(keys);
                            if (outgoing) d.relationships += s_.out_degree_of_types(n.id, of);
                            if (incoming) d.relationships += s_.in_degree_of_types(n.id, of);
                          }
                          return ++d.sampled < statistics_detail::kSampled;
                        };
                        if (!label.empty()) {
                          s_.for_each_node_with_label(label, count);
                        } else {
                          for (const NodeRecord& n : s_.all_nodes())
                            if (!count(n)) break;
                        }
                        return true;
                      });
  }

 private:
  // What make(value) finds for (label, key), kept per state where the store
  // names its states (find and keep: the kept table's field); make returns
  // whether the value may be kept.
  template <class T, class Make>
  T remembered(std::string_view label, std::string key, std::optional<T> (*find)(const statistics_detail::KindKey&),
               void (*keep)(statistics_detail::KindKey, const T&), Make&& make) const {
    std::optional<statistics_detail::KindKey> name;
    if constexpr (NamesStates<S>) {
      name = statistics_detail::KindKey{s_.instance(), s_.content_count(), std::string(label), std::move(key)};
      if (auto kept = find(*name)) return *kept;
    }
    T value{};
    if (make(value) && name) keep(std::move(*name), value);
    return value;
  }

  const S& s_;
};

}  // namespace quarl
