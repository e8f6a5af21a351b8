// Test helpers: call a built-in through the registry and render its result
// compactly, so cases read as (arguments -> text).
//
// Rendering: null, true, false, 7 (Integer), 7.0 (Float, the debug float
// rule), 'text' (String), [a, b] (List), other kinds by their debug text;
// an error renders as its full message ("Type error: ...").
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "executor/functions/registry.hpp"
#include "result/value.hpp"

namespace quarl::test {

inline Value N() { return Value(); }
inline Value B(bool b) { return Value::boolean(b); }
inline Value I(std::int64_t i) { return Value::integer(i); }
inline Value F(double d) { return Value::floating(d); }
inline Value S(std::string_view s) { return Value::string(s); }
inline Value L(std::vector<Value> items) { return Value::make_list(std::move(items)).value(); }
inline Value M(std::initializer_list<std::pair<std::string, Value>> entries) {
  ValueMap m;
  for (const auto& [k, v] : entries) m.insert_or_assign(k, v);
  return Value::make_map(std::move(m)).value();
}

// The Integer bounds, for the overflow rows.
inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

inline void render(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null:
      out += "null";
      break;
    case ValueKind::Boolean:
      out += v.as_bool() ? "true" : "false";
      break;
    case ValueKind::Integer:
      out += std::to_string(v.as_int());
      break;
    case ValueKind::Float:
      out += fmt_float_debug(v.as_float());
      break;
    case ValueKind::String:
      out += '\'';
      out += v.as_string();
      out += '\'';
      break;
    case ValueKind::List: {
      out += '[';
      bool first = true;
      for (const Value& e : v.as_list()) {
        if (!first) out += ", ";
        first = false;
        render(out, e);
      }
      out += ']';
      break;
    }
    default:
      out += fmt_value_debug(v);
  }
}

inline std::string render(const Value& v) {
  std::string out;
  render(out, v);
  return out;
}

// Calls the built-in registered under `key` with copies of `args`.
inline std::string call(std::string_view key, std::vector<Value> args) {
  const FunctionEntry* e = builtin_functions().find(key);
  if (!e) return "<no function " + std::string(key) + ">";
  auto r = invoke_builtin(e->fn, args);
  return r.ok() ? render(r.value()) : fmt_executor_error(r.error());
}

struct Row {
  std::vector<Value> args;
  std::string expected;
};

// Every row of the table, reported with its position on failure.
inline void check_rows(std::string_view key, const std::vector<Row>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(call(key, rows[i].args), rows[i].expected) << key << " row " << i;
}

}  // namespace quarl::test
