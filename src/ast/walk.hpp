// Deep copies and variable collection over the syntax tree.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ast/ast.hpp"

namespace quarl {

// Independent deep copies (the tree types' copy constructors do the same).
Expression clone_expression(const Expression& e);
Projection clone_projection(const Projection& p);
PatternElement clone_pattern_element(const PatternElement& e);
std::vector<PatternPart> clone_pattern_parts(const Pattern& p);

// The names of the variables an expression mentions, depth first in field
// order, duplicates kept. Patterns and subqueries are not entered; names the
// expression binds itself (comprehension, quantifier and reduce variables)
// are not removed.
std::vector<std::string> collect_variables(const Expression& e);
void collect_variables(const Expression& e, std::vector<std::string>& out);

// The names a projection of bare variables, none renamed, passes on, in
// item order; none when any item is something else (or for `*`).
std::optional<std::vector<std::string>> bare_variables(const Projection& p);

// `all` AND x, into all (x alone where all holds none).
void conjoin(std::optional<Expression>& all, Expression x);

}  // namespace quarl
