// The builder: turns the parse pairs of a script into syntax-tree statements,
// or reports the first BuildError with its exact text.
//
// Every builder walks the inner pairs of its pair in source order, acts on
// the rules it knows and passes over the others; the first error ends the
// whole build and nothing built before it is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.hpp"
#include "parser/pairs.hpp"
#include "result/error.hpp"
#include "support/result.hpp"

namespace quarl {

template <class T>
using BuildResult = Result<T, BuildError>;

// The statements of a script, from the top-level pairs of a parse that
// started at `script` (a `script` pair, or `statement` pairs directly).
BuildResult<std::vector<Statement>> build_statements(const Pairs& pairs);
BuildResult<std::vector<Statement>> build_statements(const Pair& script);

// Parses `text` from `script` and builds it: a text that does not parse
// gives BuildError::Parse.
BuildResult<std::vector<Statement>> parse_statements(std::string_view text);

BuildResult<Statement> build_statement(const Pair& statement);
// A `query`, `regular_query` or `standalone_call` pair.
BuildResult<Query> build_query(const Pair& query);
// Any pair that stands for an expression (`expression` and every level of
// the operator chain, `atom`, `property_expr`).
BuildResult<Expression> build_expression(const Pair& pair);

// Parses `text` from `expression` and builds it (tests and tools); the
// whole text must be one expression.
BuildResult<Expression> parse_expression(std::string_view text);

// The first inner pair of the given rule, one level down only.
inline std::optional<Pair> find_inner(const Pair& pair, Rule rule) { return pair.find_inner(rule); }

// Removes enclosing backticks and turns each doubled backtick into one; any
// other text comes back unchanged.
std::string unescape_symbol(std::string_view text);

// The text of the one number literal a pair stands for, if it stands for
// nothing else.
std::optional<std::string_view> number_literal_text(const Pair& pair);

}  // namespace quarl
