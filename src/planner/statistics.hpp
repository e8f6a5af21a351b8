// What the planner knows of a store: the counts it estimates rows from.
//
// The planner is written once for every store and never sees one: each
// store answers these questions through an adapter (executor/stores), and
// plans are made from the answers alone. Counts are exact at the moment
// they are asked; the answers that cost a scan (the kinds of a label's
// property values) are made when first asked and kept until the store
// changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result/property_value.hpp"

namespace quarl::plan {

// How many nodes of a label hold each kind of stored value under one key,
// the absent ones counted as Null. Indexed by PropertyKind.
using KindCounts = std::array<std::uint64_t, kPropertyKindCount>;

// What a few nodes of a label hold under one key: the first `sampled`
// nodes of the label, `present` of them holding a value (not Null),
// `distinct` different values among those, `once` of which only one of them
// holds; their numbers, for the share a comparison keeps.
struct ValueSample {
  std::uint64_t sampled = 0, present = 0, distinct = 0, once = 0;
  std::vector<double> numbers;  // the Integers and Floats among them
};

// The relationships of some types (every type when none is named) that
// the first `sampled` nodes of a label (of the store when no label is
// named) have in one direction or both: `relationships` in all.
struct DegreeSample {
  std::uint64_t sampled = 0, relationships = 0;
};

// Whether every value counted is a String or absent (Null).
inline bool strings_only(const KindCounts& counts) {
  for (std::size_t k = 0; k < counts.size(); ++k)
    if (counts[k] != 0 && PropertyKind(k) != PropertyKind::String && PropertyKind(k) != PropertyKind::Null)
      return false;
  return true;
}

// About how many different values `all` nodes hold when a sample of them
// shows `v`, estimated from how many the sample shows once (a sample of
// only different values: every node a value of its own). 1 at least.
inline double estimated_values(const ValueSample& v, double all) {
  if (v.sampled == 0 || v.present == 0) return 1.0;
  all = all < 1.0 ? 1.0 : all;
  const double n = double(v.present), held = n > all * n / double(v.sampled) ? n : all * n / double(v.sampled);
  const double once = double(v.once);
  const double values = n * double(v.distinct) / (n - once + once * n / held);
  return values < 1.0 ? 1.0 : values > held ? held : values;
}

// Whether every value counted is a number or absent (Null).
inline bool numbers_only(const KindCounts& counts) {
  for (std::size_t k = 0; k < counts.size(); ++k)
    if (counts[k] != 0 && PropertyKind(k) != PropertyKind::Integer && PropertyKind(k) != PropertyKind::Float &&
        PropertyKind(k) != PropertyKind::Null)
      return false;
  return true;
}

class Statistics {
 public:
  virtual ~Statistics() = default;

  virtual std::uint64_t node_count() const = 0;
  virtual std::uint64_t label_count(std::string_view label) const = 0;
  virtual std::uint64_t relationship_count() const = 0;
  // Relationships of one type (each counted once, whichever way it is walked).
  virtual std::uint64_t type_count(std::string_view type) const = 0;
  virtual bool has_index(std::string_view label, std::string_view key) const = 0;
  // Nodes of `label` whose `key` holds each kind of value.
  virtual KindCounts kind_counts(std::string_view label, std::string_view key) const = 0;
  // A sample of the values of `key` among nodes of `label` (see ValueSample).
  virtual ValueSample value_sample(std::string_view label, std::string_view key) const = 0;
  // See DegreeSample: out of the nodes (`outgoing`), into them, or both.
  virtual DegreeSample degree_sample(std::string_view label, const std::vector<std::string>& types, bool outgoing,
                                     bool incoming) const = 0;
};

}  // namespace quarl::plan
