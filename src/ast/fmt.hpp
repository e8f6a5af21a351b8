// The structural text form of the syntax tree: a one-line rendering naming
// every record, variant and field, so that two trees have the same text
// exactly when they have the same structure and contents. Projections key
// their items by the text of an expression, and aggregate substitution looks
// sub-expressions up by it.
#pragma once

#include <string>
#include <string_view>

#include "ast/ast.hpp"

namespace quarl {

std::string fmt_expression(const Expression& e);
void fmt_expression(std::string& out, const Expression& e);

// The same rendering for the other tree types (debugging and tests).
std::string fmt_query(const Query& q);
std::string fmt_clause(const Clause& c);
std::string fmt_pattern(const Pattern& p);
std::string fmt_projection(const Projection& p);
// Statements have no text form of their own in the tree; this one renders
// CreateIndex/DropIndex as records and a query as its Query.
std::string fmt_statement(const Statement& s);

// A text as the text form prints it: between double quotes, escaped.
void fmt_text(std::string& out, std::string_view s);
// A float in the text form's notation (shortest round trip; exponent form at
// or above 1e16 and below 1e-4; "inf", "-inf", "NaN").
void fmt_float(std::string& out, double d);

}  // namespace quarl
