// A compact, Cypher-like dump of statements for the builder tests. Simple
// expressions print in a short form (n, 1, 'x', $p, n.k, (a + b)); anything
// else prints in the full text form of fmt_expression.
#pragma once

#include <string>

#include "ast/ast.hpp"

namespace quarl::test {

std::string dump_expression(const Expression& e);
std::string dump_pattern(const Pattern& p);
std::string dump_statement(const Statement& s);

}  // namespace quarl::test
