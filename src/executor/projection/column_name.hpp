// Names of projected columns: the alias, else the item's text as written,
// else the expression rendered back to query text.
#pragma once

#include <string>

#include "ast/ast.hpp"
#include "executor/rows/row.hpp"
#include "planner/expression_text.hpp"

namespace quarl {

std::string column_name(const ProjectionItem& item);
// column_name interned, without a copy of a name the item holds.
inline NameId intern_column_name(NameTable& names, const ProjectionItem& item) {
  if (item.alias) return names.intern(*item.alias);
  if (item.original_text) return names.intern(*item.original_text);
  return names.intern(expression_text(item.expression));
}

}  // namespace quarl
