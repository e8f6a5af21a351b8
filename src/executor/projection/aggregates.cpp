// Aggregate detection; see aggregates.hpp.
#include "executor/projection/aggregates.hpp"

#include <absl/container/inlined_vector.h>

#include "executor/projection/accumulators.hpp"
#include "executor/projection/expression_parts.hpp"

namespace quarl {

// Answers whether a name, an expression or a whole projection involves an aggregate. Names go
// through the accumulators' own table; a projection is searched item by item until one contains an
// aggregate.
bool is_aggregate_function(std::string_view name) { return aggregate_kind(name).has_value(); }

// Iterative, so that a deep tree costs no stack.
bool contains_aggregate(const Expression& e) {
  // Holds nodes still to visit, starting with e itself, so a bare aggregate call counts.
  absl::InlinedVector<const Expression*, 16> todo{&e};
  while (!todo.empty()) {
    const Expression* x = todo.back();
    todo.pop_back();
    if (expression_parts::is_aggregate_call(*x)) return true;
    expression_parts::for_each_child(*x, [&](const Expression& c) { todo.push_back(&c); });
  }
  return false;
}

bool projection_aggregates(const Projection& p) {
  for (const ProjectionItem& it : p.items.items())
    if (contains_aggregate(it.expression)) return true;
  return false;
}

}  // namespace quarl
