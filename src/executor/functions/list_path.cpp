// List and path functions: size, length, head, last, tail, reverse, range,
// nodes, relationships, and the extract placeholder.
//
// Lists are shared payloads: tail and reverse take the elements over when
// the argument is their only owner instead of copying them. range counts
// its elements exactly before it allocates and refuses more than
// kMaxRangeElements, so no call can ask for unbounded memory.
#include <algorithm>
#include <optional>

#include "executor/functions/arguments.hpp"
#include "executor/functions/scalar.hpp"
#include "executor/functions/unicode.hpp"

namespace quarl {

using args::count_error;
using args::kind_error;

BuiltinResult builtin_size(std::span<Value> a) {
  if (a.size() != 1) return count_error("size() requires exactly 1 argument");
  const Value& x = a[0];
  switch (x.kind()) {
    case ValueKind::Null:
      return Value();
    case ValueKind::List:
      return Value::integer(std::int64_t(x.as_list().size()));
    case ValueKind::String:
      return Value::integer(std::int64_t(utf8_length(x.as_string())));
    default:
      return kind_error("size() requires a list or string, got ", x);
  }
}

BuiltinResult builtin_length(std::span<Value> a) {
  if (a.size() != 1) return count_error("length() requires exactly 1 argument");
  const Value& x = a[0];
  switch (x.kind()) {
    case ValueKind::Null:
      return Value();
    case ValueKind::Path:
      return Value::integer(std::int64_t(x.as_path().relationships.size()));
    case ValueKind::String:
      return Value::integer(std::int64_t(utf8_length(x.as_string())));
    case ValueKind::List:
      return Value::integer(std::int64_t(x.as_list().size()));
    default:
      return kind_error("length() requires a path, string, or list, got ", x);
  }
}

namespace {

// Count, Null, then a List: the result that ends the call early, or none
// when the argument is a List.
std::optional<BuiltinResult> unless_list(std::span<Value> a, const char* count_text,
                                         const char* kind_text) {
  if (a.size() != 1) return count_error(count_text);
  if (a[0].is_null()) return Value();
  if (!a[0].is(ValueKind::List)) return kind_error(kind_text, a[0]);
  return std::nullopt;
}

}  // namespace

BuiltinResult builtin_head(std::span<Value> a) {
  if (auto r = unless_list(a, "head() requires exactly 1 argument", "head() requires a list, got "))
    return std::move(*r);
  const auto& items = a[0].as_list();
  return items.empty() ? Value() : items.front();
}

BuiltinResult builtin_last(std::span<Value> a) {
  if (auto r = unless_list(a, "last() requires exactly 1 argument", "last() requires a list, got "))
    return std::move(*r);
  const auto& items = a[0].as_list();
  return items.empty() ? Value() : items.back();
}

BuiltinResult builtin_tail(std::span<Value> a) {
  if (auto r = unless_list(a, "tail() requires exactly 1 argument", "tail() requires a list, got "))
    return std::move(*r);
  if (a[0].as_list().size() <= 1) return Value::empty_list();
  std::vector<Value> items = std::move(a[0]).take_list();
  items.erase(items.begin());
  return Value::list_unchecked(std::move(items));  // no deeper than the argument
}

BuiltinResult builtin_reverse(std::span<Value> a) {
  if (a.empty()) return count_error("reverse() requires exactly 1 argument");
  const Value& x = a[0];
  if (x.is(ValueKind::String)) return reverse_string(a);
  if (!x.is_null() && !x.is(ValueKind::List))
    return kind_error("reverse() requires a string or list, got ", x);
  if (a.size() != 1) return count_error("reverse() requires exactly 1 argument");
  if (x.is_null()) return Value();
  std::vector<Value> items = std::move(a[0]).take_list();
  std::reverse(items.begin(), items.end());
  return Value::list_unchecked(std::move(items));
}

BuiltinResult builtin_range(std::span<Value> a) {
  if (a.size() != 2 && a.size() != 3) return count_error("range() requires 2 or 3 arguments");
  for (const Value& v : a) {  // start, end, step in order: the first Null or wrong kind decides
    if (v.is_null()) return Value();
    if (!v.is(ValueKind::Integer)) return kind_error("range() requires integers, got ", v);
  }
  const __int128 start = a[0].as_int(), end = a[1].as_int();
  const __int128 step = a.size() == 3 ? a[2].as_int() : 1;
  if (step == 0) return count_error("range() step cannot be 0");
  // Exact count: every value lies between start and end, so none leaves
  // the 64-bit range.
  __int128 count = 0;
  if (step > 0 && end >= start) count = (end - start) / step + 1;
  if (step < 0 && start >= end) count = (start - end) / -step + 1;
  if (count > kMaxRangeElements)
    return count_error("range() result exceeds 10000000 elements");
  std::vector<Value> items;
  items.reserve(std::size_t(count));
  const Poll poll;
  for (__int128 i = 0; i < count; ++i) {
    QUARL_POLL(poll());
    items.push_back(Value::integer(std::int64_t(start + i * step)));
  }
  return Value::scalar_list(std::move(items));
}

BuiltinResult builtin_nodes(std::span<Value> a) {
  if (a.size() != 1) return count_error("nodes() requires exactly 1 argument");
  const Value& x = a[0];
  if (x.is_null()) return Value();
  if (!x.is(ValueKind::Path)) return kind_error("nodes() requires a path, got ", x);
  std::vector<Value> items;
  items.reserve(x.as_path().nodes.size());
  for (const NodeValue& n : x.as_path().nodes) items.push_back(Value::node(n));
  return Value::make_list(std::move(items));
}

BuiltinResult builtin_relationships(std::span<Value> a) {
  if (a.size() != 1) return count_error("relationships() requires exactly 1 argument");
  const Value& x = a[0];
  if (x.is_null()) return Value();
  if (!x.is(ValueKind::Path)) return kind_error("relationships() requires a path, got ", x);
  std::vector<Value> items;
  items.reserve(x.as_path().relationships.size());
  for (const RelationshipValue& r : x.as_path().relationships) items.push_back(Value::relationship(r));
  return Value::make_list(std::move(items));
}

BuiltinResult builtin_extract(std::span<Value>) {
  return count_error("extract() is implemented via list comprehension syntax: [x IN list | expression]");
}

}  // namespace quarl
