// Node and relationship tests; see conditions.hpp.
#include "executor/matcher/conditions.hpp"

#include <cmath>

namespace quarl {

// Decides whether a node or relationship meets a pattern's labels and property conditions. Each
// conditions_hold overload passes its own property lookup to the shared loop in hold, and stored
// properties are compared through equals_stored, which converts a stored value only for kinds
// outside the scalar cases. index_probe_forms goes the other way: from an expected value it lists
// the stored forms equals_stored would accept. A change to numeric equality in one therefore has
// to be matched in the other.
bool equals_stored(const Value& expected, const PropertyValue* actual) {
  if (!actual) return expected.is_null();
  switch (expected.kind()) {
    case ValueKind::Null:
      return actual->is_null();
    case ValueKind::Boolean:
      return actual->is(PropertyKind::Bool) && actual->as_bool() == expected.as_bool();
    case ValueKind::Integer:
      if (actual->is(PropertyKind::Integer)) return actual->as_int() == expected.as_int();
      // Compared as doubles, so rounding counts as equal: 9007199254740993 matches a stored
      // 9007199254740992.0.
      if (actual->is(PropertyKind::Float)) return double(expected.as_int()) == actual->as_float();
      return false;
    case ValueKind::Float:
      if (actual->is(PropertyKind::Float)) return actual->as_float() == expected.as_float();
      if (actual->is(PropertyKind::Integer)) return double(actual->as_int()) == expected.as_float();
      return false;
    case ValueKind::String:
      return actual->is(PropertyKind::String) && actual->as_string() == expected.as_string();
    case ValueKind::Node:
    case ValueKind::Relationship:
    case ValueKind::Path:
      return false;  // never stored
    default:
      // A stored scalar cannot equal the remaining kinds, so it is turned away before the copy
      // below is made.
      if (actual->is(PropertyKind::Null) || actual->is(PropertyKind::Bool) ||
          actual->is(PropertyKind::Integer) || actual->is(PropertyKind::Float) ||
          actual->is(PropertyKind::String))
        return false;
      return values_equal(expected, property_value_to_value_copy(*actual));
  }
}

namespace {

// `find(key, value)` says whether one condition holds. The loop stops at the first that does not,
// so an error in a later entry is not reported; no conditions at all gives true.
template <class Find>
Result<bool, ExecutorError> hold(const Conditions& c, Find find) {
  for (std::size_t i = 0; i < c.count; ++i) {
    if (const ExecutorError* e = c.error(i)) return err(*e);
    if (!find(c.key(i), c.value(i))) return false;
  }
  return true;
}

}  // namespace

Result<bool, ExecutorError> conditions_hold(const Conditions& c, const PropertyMap& props) {
  return hold(c, [&](std::string_view k, const Value& v) { return equals_stored(v, props.find(k)); });
}

Result<bool, ExecutorError> conditions_hold(const Conditions& c, const CompactPropertyMap& props) {
  return hold(c, [&](std::string_view k, const Value& v) { return equals_stored(v, props.find(k)); });
}

Result<bool, ExecutorError> conditions_hold(const Conditions& c, const ValueMap& props) {
  return hold(c, [&](std::string_view k, const Value& v) {
    const Value* a = props.find(k);
    return a ? values_equal(v, *a) : v.is_null();
  });
}

bool labels_hold(const NodeRecord& n, const std::vector<std::string>& labels, const std::string* skip) {
  for (const std::string& l : labels) {
    // Compared by address, not text: `skip` must point at an element of `labels` itself, and an
    // equal string held elsewhere skips nothing.
    if (&l == skip) continue;
    if (!n.labels.contains(l)) return false;
  }
  return true;
}

bool labels_hold(const NodeValue& n, const std::vector<std::string>& labels) {
  for (const std::string& l : labels) {
    bool found = false;
    for (const std::string& have : n.labels)
      if (have == l) {
        found = true;
        break;
      }
    if (!found) return false;
  }
  return true;
}

bool index_probe_forms(const Value& v, std::vector<PropertyValue>& forms) {
  // The caller's list may be reused, so old forms go first; a false return leaves it empty.
  forms.clear();
  switch (v.kind()) {
    case ValueKind::String:
      forms.push_back(PropertyValue::string(v.as_string()));
      return true;
    case ValueKind::Boolean:
      forms.push_back(PropertyValue::boolean(v.as_bool()));
      return true;
    case ValueKind::Integer: {
      // A stored float equals the integer exactly when it is the integer's
      // nearest double.
      std::int64_t i = v.as_int();
      forms.push_back(PropertyValue::integer(i));
      forms.push_back(PropertyValue::floating(double(i)));
      if (i == 0) forms.push_back(PropertyValue::floating(-0.0));
      return true;
    }
    case ValueKind::Float: {
      double d = v.as_float();
      if (std::isnan(d)) return true;  // equal to nothing: no candidate at all
      // Beyond 2^53 many integers round to the same double: scan instead.
      if (!(std::fabs(d) < 9007199254740992.0)) return false;
      forms.push_back(PropertyValue::floating(d));
      if (d == 0) forms.push_back(PropertyValue::floating(std::signbit(d) ? 0.0 : -0.0));
      // 2.0 also probes for integer 2, while 2.5 has only its float form.
      if (std::trunc(d) == d) forms.push_back(PropertyValue::integer(std::int64_t(d)));
      return true;
    }
    default:
      // Null ends up here too; it also matches an absent property in equals_stored.
      return false;
  }
}

}  // namespace quarl
