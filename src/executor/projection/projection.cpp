// Non-generic parts of the projection.
#include "executor/projection/projection.hpp"

#include <algorithm>

#include "executor/projection/column_name.hpp"

namespace quarl {

std::vector<NameId> explicit_columns(NameTable& names, const Projection& p) {
  std::vector<NameId> out;
  for (const ProjectionItem& it : p.items.items()) {
    NameId n = names.intern(column_name(it));
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  return out;
}

}  // namespace quarl
