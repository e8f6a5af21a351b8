// Running MATCH clauses against a store built in the test, for the matcher's
// tables: the clauses of a query text run in order from one empty row (or
// given rows), each row printed as "a=(A) r=[R1] b=(B)" with nodes and
// relationships shown by their `name` property, or "ERROR " and the error.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ast/builder.hpp"
#include "executor/clauses/match.hpp"
#include "executor/matcher/matcher.hpp"
#include "graph/all_stores.hpp"

namespace quarl::test {

using Vars = std::vector<std::pair<std::string, Value>>;

// The store classes the typed tables run over.
using Stores = ::testing::Types<PropertyGraph, NetworKitBackend, RustworkxCoreBackend, GraphrsBackend>;

inline std::string entity_name(const ValueMap& props, std::uint64_t id) {
  if (const Value* n = props.find("name"); n && n->is(ValueKind::String)) return std::string(n->as_string());
  return "#" + std::to_string(id);
}

inline void show(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null:
      out += "null";
      return;
    case ValueKind::Integer:
      out += std::to_string(v.as_int());
      return;
    case ValueKind::Float:
      append_float_debug(out, v.as_float());
      return;
    case ValueKind::String:
      out += '\'';
      out += v.as_string();
      out += '\'';
      return;
    case ValueKind::Node:
      out += "(" + entity_name(v.as_node().properties, v.as_node().id) + ")";
      return;
    case ValueKind::Relationship:
      out += "[" + entity_name(v.as_relationship().properties, v.as_relationship().id) + "]";
      return;
    case ValueKind::List: {
      out += '[';
      bool first = true;
      for (const Value& x : v.as_list()) {
        if (!first) out += ' ';
        first = false;
        show(out, x);
      }
      out += ']';
      return;
    }
    case ValueKind::Path: {
      const PathValue& p = v.as_path();
      out += '<';
      for (std::size_t i = 0; i < p.nodes.size(); ++i) {
        if (i) out += ' ';
        out += "(" + entity_name(p.nodes[i].properties, p.nodes[i].id) + ")";
        if (i < p.relationships.size())
          out += " [" + entity_name(p.relationships[i].properties, p.relationships[i].id) + "]";
      }
      if (p.nodes.size() <= p.relationships.size())
        for (std::size_t i = p.nodes.size(); i < p.relationships.size(); ++i)
          out += " [" + entity_name(p.relationships[i].properties, p.relationships[i].id) + "]";
      out += '>';
      return;
    }
    default:
      out += fmt_value_debug(v);
  }
}

inline std::string show_row(const NameTable& names, const Row& r, bool hidden) {
  std::string out;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (!hidden && names.is_hidden(r.name_at(i))) continue;
    if (!out.empty()) out += ' ';
    out += names.name(r.name_at(i));
    out += '=';
    show(out, r.at(i));
  }
  return out;
}

struct RunOptions {
  ValueMap params;
  std::vector<Vars> input;  // rows the first clause starts from (default: one empty row)
  bool hidden = false;      // show hidden columns too
};

// Runs the MATCH and OPTIONAL MATCH clauses of `query`; one line per row.
template <class S>
std::vector<std::string> run_match(const S& store, std::string_view query, RunOptions o = {}) {
  auto statements = parse_statements(query);
  if (!statements.ok()) return {"BUILD " + fmt_build_error(statements.error())};
  Query& q = std::get<Query>(statements.value()[0].v);
  QueryState st(std::move(o.params));
  (void)prepare_query(st, q);
  EvalContext<S> cx{store, st};
  std::vector<Row> rows;
  if (o.input.empty()) {
    rows = initial_rows(st.layouts);
  } else {
    for (const Vars& vars : o.input) {
      Row r(st.layouts.empty());
      for (const auto& [n, v] : vars) r.insert(st.layouts, st.names.intern(n), v);
      rows.push_back(std::move(r));
    }
  }
  Bindings base{&st.parameters};
  for (const Clause& c : q.parts[0].clauses) {
    const MatchClause* m = c.match();
    if (!m) continue;
    auto r = execute_match(cx, *m, c.kind() == Clause::Kind::OptionalMatch, std::move(rows), base);
    if (!r.ok()) return {"ERROR " + fmt_executor_error(r.error())};
    rows = std::move(r).value();
  }
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(show_row(st.names, r, o.hidden));
  return out;
}

using Lines = std::vector<std::string>;

// Property maps from pairs.
inline PropertyMap props(std::initializer_list<std::pair<const char*, PropertyValue>> kv) {
  PropertyMap m;
  for (const auto& [k, v] : kv) m.insert_or_assign(k, v);
  return m;
}
inline PropertyMap named(const char* name) { return props({{"name", PropertyValue::string(name)}}); }

template <class S>
NodeId node(S& s, std::initializer_list<std::string> labels, PropertyMap p) {
  return s.create_node(labels, std::move(p));
}
template <class S>
RelId rel(S& s, NodeId a, NodeId b, const char* type, PropertyMap p) {
  return s.create_relationship(a, b, type, std::move(p)).value();
}

// The four stores, for typed tests; `newest_first` tells their adjacency order.
template <class S>
constexpr bool newest_first() {
  return !std::is_same_v<S, NetworKitBackend>;
}

}  // namespace quarl::test
