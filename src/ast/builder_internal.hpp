// Shared pieces of the builder (not for use outside src/ast).
//
// Expression builders take `level`: the depth at which the node they make
// will sit (1 for an expression standing directly in a clause). Nodes deeper
// than kMaxTreeDepth are refused, so every later walk of the tree is bounded.
// Pattern and query builders take `base`: the level of the expression that
// holds them (0 at clause level).
#pragma once

#include <string>
#include <string_view>

#include "ast/ast.hpp"
#include "ast/builder.hpp"

namespace quarl::build_detail {

inline Err<BuildError> unexpected(std::string expected, std::string_view found) {
  return err(BuildError::UnexpectedRule(std::move(expected), std::string(found)));
}
inline Err<BuildError> missing(std::string element) {
  return err(BuildError::MissingElement(std::move(element)));
}
// The first inner pair, which the grammar guarantees; its absence is a broken
// pair tree, reported rather than trusted.
inline BuildResult<Pair> required_first(const Pair& p) {
  auto f = p.inner().first();
  if (!f) return missing(std::string(p.rule_name()) + " content");
  return *f;
}

inline Err<BuildError> too_deep(const Pair& p) {
  return unexpected("at most " + std::to_string(kMaxTreeDepth) + " levels of nesting", p.rule_name());
}

BuildResult<Expression> expression(const Pair& p, int level);
BuildResult<Query> regular_query(const Pair& p, int base);
BuildResult<Pattern> pattern(const Pair& p, int base);
BuildResult<Pattern> relationships_pattern(const Pair& p, int base);
BuildResult<OrderedMap<Expression>> map_literal(const Pair& p, int level);
std::vector<std::string> labels(const Pair& node_labels);
std::string parameter_name(const Pair& parameter);
// An integer literal's value, or IntegerOverflow with its text.
BuildResult<Literal> number(std::string_view text);

// Removes Unicode White_Space from both ends.
std::string_view trim_white_space(std::string_view s);
// Skips blanks and comments from `i`; returns the position after them.
std::size_t skip_blank(std::string_view s, std::size_t i);

}  // namespace quarl::build_detail
