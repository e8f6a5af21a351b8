// Alternatives of one property's value written as equalities, made a list.
//
// `p.age = 30 OR p.age = $y` asks what `p.age IN [30, $y]` asks: an
// equality never fails, and IN answers as the OR of its members'
// equalities does (Null where none is true and one is Null). The list form
// is the one the scans, early tests and property indexes take, so a WHERE
// conjunct that is such an OR of constants (literals or parameters) is
// rewritten to it.
#pragma once

#include "ast/ast.hpp"

namespace quarl::plan {

// Rewrites q's WHERE conjuncts in place (before the query is prepared).
// True when anything changed.
bool lists_from_equalities(SingleQuery& q);

}  // namespace quarl::plan
