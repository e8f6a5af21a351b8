// Column names; see column_name.hpp.
#include "executor/projection/column_name.hpp"

namespace quarl {

std::string column_name(const ProjectionItem& item) {
  if (item.alias) return *item.alias;
  if (item.original_text) return *item.original_text;
  return expression_text(item.expression);
}

}  // namespace quarl
