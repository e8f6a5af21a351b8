// Compact S-expressions of parse trees for the tables: the single-operand
// levels of the expression ladder (and the one-child pattern wrappers) are
// left out, leaves other than keywords and operators show their text, and
// text left after the start rule is shown behind " ~ ".
#pragma once

#include <string>
#include <string_view>

#include "parser/parser.hpp"

namespace quarl::testing {

inline bool passes_through(Rule r) {
  switch (r) {
    case Rule::expression: case Rule::or_expression: case Rule::xor_expression:
    case Rule::and_expression: case Rule::not_expression: case Rule::comparison_expression:
    case Rule::in_expression: case Rule::string_list_null_predicate_expression:
    case Rule::add_subtract_expression: case Rule::multiply_divide_expression:
    case Rule::power_expression: case Rule::unary_expression:
    case Rule::property_or_labels_expression: case Rule::atom: case Rule::literal:
    case Rule::variable: case Rule::bracket_expression: case Rule::bracket_unary:
    case Rule::bracket_atom: case Rule::pattern: case Rule::pattern_part:
    case Rule::anonymous_pattern_part:
      return true;
    default:
      return false;
  }
}

inline bool bare_leaf(const Pair& p) {
  std::string_view n = p.rule_name();
  if (p.text().empty()) return true;
  if (n == "left_arrow_head" || n == "right_arrow_head") return true;
  for (char c : n)
    if (c >= 'a' && c <= 'z') return false;
  return true;  // keyword and operator rules are all upper case
}

inline void compact_into(std::string& out, const Pair& p) {
  Pairs inner = p.inner();
  if (!inner.empty() && inner.size() == 1 && passes_through(p.rule())) {
    compact_into(out, *inner.first());
    return;
  }
  if (inner.empty()) {
    out += p.rule_name();
    if (!bare_leaf(p)) {
      out += "=\"";
      out += p.text();
      out += '"';
    }
    return;
  }
  out += '(';
  out += p.rule_name();
  for (Pair c : inner) {
    out += ' ';
    compact_into(out, c);
  }
  out += ')';
}

// The compact tree of a parse of `text` from `start`, or "ERROR:" and the
// rendered error.
inline std::string compact(Rule start, std::string_view text) {
  auto r = parse(start, text);
  if (!r.ok()) return "ERROR:\n" + r.error().render();
  std::string out;
  std::size_t end = 0;
  for (Pair p : r->pairs()) {
    if (!out.empty()) out += ' ';
    compact_into(out, p);
    end = p.end();
  }
  std::string_view rest = text.substr(end);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (!rest.empty()) {
    out += " ~ ";
    out += rest;
  }
  return out;
}

}  // namespace quarl::testing
