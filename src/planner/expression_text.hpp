// Expressions as query text, as a column name shows them: the text form of
// an expression whose item has neither alias nor written text, and of the
// conjuncts and items in plan texts. Never fails, evaluates nothing; what
// holds a pattern or a subquery is abbreviated ("(pattern)", "EXISTS {...}").
#pragma once

#include <string>

#include "ast/ast.hpp"

namespace quarl {

std::string expression_text(const Expression& e);

}  // namespace quarl
