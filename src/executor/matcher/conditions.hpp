// The node and relationship tests of the matcher: labels, types and
// property conditions, checked against stored records (or, for a node the
// caller bound, against its value).
//
// A pattern's property map is evaluated once per matcher call; an entry
// whose expression failed keeps its error, which surfaces only when a
// candidate reaches that entry (its labels passed and every earlier entry
// was equal), exactly as evaluating the entry there would have.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "graph/record.hpp"
#include "graph/rel_types.hpp"
#include "result/error.hpp"
#include "result/property_value.hpp"
#include "result/value.hpp"
#include "support/result.hpp"

namespace quarl {

struct EntryValue {
  Value value;
  std::optional<ExecutorError> error;
};

// The property conditions of one pattern for one call, in order: the
// entries of a map literal, or those of a parameter map.
struct Conditions {
  const std::string* keys = nullptr;  // map literal
  const EntryValue* entries = nullptr;
  const ValueMap* map = nullptr;      // parameter map
  std::size_t count = 0;
  bool has_error = false;
  // An entry known to hold (the one whose index listed the candidates).
  std::size_t skip = ~std::size_t{0};

  bool empty() const { return count == 0; }
  std::string_view key(std::size_t i) const {
    return map ? std::string_view(map->at(i).first) : std::string_view(keys[i]);
  }
  const Value& value(std::size_t i) const { return map ? map->at(i).second : entries[i].value; }
  const ExecutorError* error(std::size_t i) const {
    return map || !entries[i].error ? nullptr : &*entries[i].error;
  }
};

// values_equal(expected, stored value), an absent property reading as Null,
// without converting scalars.
bool equals_stored(const Value& expected, const PropertyValue* actual);

// Whether every condition holds; the first entry in error that is reached
// gives its error.
Result<bool, ExecutorError> conditions_hold(const Conditions& c, const PropertyMap& props);
Result<bool, ExecutorError> conditions_hold(const Conditions& c, const CompactPropertyMap& props);
Result<bool, ExecutorError> conditions_hold(const Conditions& c, const ValueMap& props);

// Every label present (byte for byte); `skip` names a label known to be
// there (the one whose index listed the node), or null.
bool labels_hold(const NodeRecord& n, const std::vector<std::string>& labels,
                 const std::string* skip = nullptr);
bool labels_hold(const NodeValue& n, const std::vector<std::string>& labels);

// Whether a stored type is one of the pattern's (any, when none is written).
// `hit` remembers the text of a matching type and `missed` those of a few
// others: stores share one text per type, so later records compare by
// address.
struct TypeTest {
  const std::vector<std::string>* types = nullptr;
  mutable const char* hit = nullptr;
  mutable std::array<const char*, 4> missed{};
  mutable std::uint8_t next_miss = 0;

  bool operator()(const Symbol& t) const {
    if (types->empty() || t.data() == hit) return true;
    for (const char* m : missed)
      if (m == t.data()) return false;
    for (const std::string& name : *types)
      if (t.view() == name) {
        hit = t.data();
        return true;
      }
    missed[next_miss++ % missed.size()] = t.data();
    return false;
  }
};

// The types a step names, as the store's keys: walks then read those
// types' lists only. A name the store has no key for (no relationship of it
// was ever made) is looked up again at the next resolve; a key, once given,
// stays.
struct StepTypes {
  absl::InlinedVector<std::uint32_t, 2> keys;
  bool every = true;  // no type named: every list
  bool pending = true;
  const std::vector<std::string>* names = nullptr;

  template <class S>
  void resolve(const S& store, const std::vector<std::string>& types) {
    if (!pending && names == &types) return;
    names = &types;
    every = types.empty();
    pending = false;
    keys.clear();
    for (const std::string& t : types) {
      std::uint32_t k = store.relationship_type_key(t);
      if (k == kNoRelType)
        pending = true;
      else
        keys.push_back(k);
    }
  }
  std::span<const std::uint32_t> span() const { return {keys.data(), keys.size()}; }
};

// The stored forms an index may hold a value under that values_equal takes
// for equal (1 and 1.0; 0.0 and -0.0). False when the value is not one the
// indexes can answer for (then the label is scanned).
// At most three forms (0: 0, 0.0 and -0.0), into `forms`, their number in
// `n`.
using ProbeForms = std::array<PropertyValue, 3>;
bool index_probe_forms(const Value& v, ProbeForms& forms, std::size_t& n);

}  // namespace quarl
