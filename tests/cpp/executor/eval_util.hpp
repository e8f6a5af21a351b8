// Evaluating one expression text against variables and parameters, for the
// evaluator's tables: the result's debug text, or "ERROR " and the error's
// text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ast/builder.hpp"
#include "executor/evaluator/evaluator.hpp"
#include "graph/all_stores.hpp"

namespace quarl::test {

using Vars = std::vector<std::pair<std::string, Value>>;

// Compact text of a value: null, true, 1, 1.0, 'a', [1, 2], {a: 1}; other
// kinds by their debug text.
inline void show(std::string& out, const Value& v) {
  // Nested lists and maps recurse into the same output string, so no temporary text is built per
  // level.
  switch (v.kind()) {
    case ValueKind::Null:
      out += "null";
      return;
    case ValueKind::Boolean:
      out += v.as_bool() ? "true" : "false";
      return;
    case ValueKind::Integer:
      out += std::to_string(v.as_int());
      return;
    case ValueKind::Float:
      append_float_debug(out, v.as_float());
      return;
    case ValueKind::String:
      // Quotes inside the string are not escaped, so the text is meant for comparing and not for
      // parsing again.
      out += '\'';
      out += v.as_string();
      out += '\'';
      return;
    case ValueKind::List: {
      out += '[';
      bool first = true;
      for (const Value& x : v.as_list()) {
        if (!first) out += ", ";
        first = false;
        show(out, x);
      }
      out += ']';
      return;
    }
    case ValueKind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [k, x] : v.as_map()) {
        if (!first) out += ", ";
        first = false;
        out += std::string_view(k);
        out += ": ";
        show(out, x);
      }
      out += '}';
      return;
    }
    default:
      out += fmt_value_debug(v);
  }
}
inline std::string show(const Value& v) {
  std::string out;
  show(out, v);
  return out;
}

template <class S>
std::string eval_text(const S& store, std::string_view text, const Vars& vars = {},
                      ValueMap params = {}) {
  auto e = parse_expression(text);
  // A parse failure has its own prefix, so a row that expects an evaluation error cannot be met by
  // text that did not parse.
  if (!e.ok()) return "BUILD " + fmt_build_error(e.error());
  // Preparation, the row's interned names and the evaluation context all use this one state; a
  // name id or layout from another state would not belong here.
  QueryState st(std::move(params));
  (void)prepare_expression(st, *e);
  Row row(st.layouts.empty());
  // The whole name is interned as one column, so "m.k" becomes a single variable with a dot in it.
  for (const auto& [n, v] : vars) row.insert(st.layouts, st.names.intern(n), v);
  // Bindings hold pointers to the parameters and the row, so st and row must outlive the
  // evaluation.
  Bindings b{&st.parameters, &row};
  EvalContext<S> cx{store, st};
  auto r = evaluate_expression(cx, *e, b);
  return r.ok() ? show(*r) : "ERROR " + fmt_executor_error(r.error());
}

inline std::string eval_text(std::string_view text, const Vars& vars = {}, ValueMap params = {}) {
  // One empty store, built on first use, serves the calls that need no graph data.
  static const PropertyGraph store = PropertyGraph::new_store();
  return eval_text(store, text, vars, std::move(params));
}

struct Case {
  const char* expr;
  const char* expected;
};

inline void run_cases(const std::vector<Case>& cases, const Vars& vars = {},
                      const ValueMap& params = {}) {
  // eval_text takes its parameters by value, so each case starts from a fresh copy; the expression
  // is streamed to identify a failing row.
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.expr, vars, params), c.expected) << c.expr;
}

inline Value I(std::int64_t i) { return Value::integer(i); }
inline Value F(double d) { return Value::floating(d); }
inline Value Str(const char* s) { return Value::string(s); }
inline Value L(std::vector<Value> v) { return Value::make_list(std::move(v)).value(); }

}  // namespace quarl::test
