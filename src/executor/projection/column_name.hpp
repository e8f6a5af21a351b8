// Names of projected columns: the alias, else the item's text as written,
// else the expression rendered back to query text.
#pragma once

#include <string>

#include "ast/ast.hpp"

namespace quarl {

std::string column_name(const ProjectionItem& item);
// The expression as query text (never fails, evaluates nothing).
std::string expression_text(const Expression& e);

}  // namespace quarl
