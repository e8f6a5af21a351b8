// Non-generic parts of the clause loop.
#include "executor/clauses/clause_loop.hpp"

#include "executor/projection/projection.hpp"

namespace quarl {

// Reads a query's columns off its clauses alone, so execute_statement can reject a UNION whose
// explicit parts disagree before any part runs.
std::optional<std::vector<NameId>> static_columns(NameTable& names, const SingleQuery& q) {
  const Projection* ret = nullptr;
  // No break: the last RETURN wins, as in clause_loop.
  for (const Clause& c : q.clauses)
    if (c.kind() == Clause::Kind::Return) ret = &c.get<Clause::Kind::Return>().projection;
  if (ret) {
    if (ret->items.has_star()) return std::nullopt;
    return explicit_columns(names, *ret);
  }
  if (q.clauses.size() == 1 && q.clauses[0].kind() == Clause::Kind::Call) return std::nullopt;
  // Known to be empty, unlike nullopt, so a UNION with a part that returns columns is a mismatch.
  return std::vector<NameId>{};
}

}  // namespace quarl
