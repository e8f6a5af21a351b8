// Definition of execute_match (see match.hpp): the matcher run once per
// input row, each match merged into a copy of the row and kept when WHERE
// holds; under OPTIONAL MATCH a row that keeps no match survives once, the
// pattern's variables it does not bind yet set to Null.
#pragma once

#include "executor/clauses/match.hpp"
#include "executor/matcher/join.hpp"
#include "executor/matcher/matcher_impl.hpp"

namespace quarl {

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_match(const EvalContext<S>& cx,
                                                      const MatchClause& clause, bool optional,
                                                      std::vector<Row> rows, const Bindings& base) {
  try {
    QueryState& st = cx.state;
    PatternPlan plan = plan_pattern(st, clause.pattern);
    std::vector<NameId> declared;
    if (optional)
      for (const std::string& v : pattern_variables(clause.pattern.parts)) declared.push_back(st.names.intern(v));
    std::vector<Row> out;
    MergePlans merges;
    std::optional<ExecutorError> failure;
    match_detail::PatternMatcher<S> matcher(cx, plan);
    for (Row& in : rows) {
      Bindings b{base.parameters, &in, nullptr, base.outer};
      std::size_t before = out.size();
      auto status = matcher.run(b, [&](Row&& m) -> bool {
        Row merged = in.size() == 0 ? std::move(m)
                                    : merge_rows(merges.get(st.layouts, in.layout(), m.layout()), in, std::move(m));
        if (clause.where_clause) {
          Bindings wb{base.parameters, &merged, nullptr, base.outer};
          auto keep = evaluate_predicate(cx, *clause.where_clause, wb);
          if (!keep.ok()) {
            failure = std::move(keep).error();
            return false;
          }
          if (!*keep) return true;
        }
        out.push_back(std::move(merged));
        return true;
      });
      if (!status.ok()) return err(std::move(status).error());
      if (failure) return err(std::move(*failure));
      if (optional && out.size() == before) {
        Row r = std::move(in);
        for (NameId v : declared)
          if (!r.contains(v) && !base.lookup(v)) r.push_new(st.layouts, v, Value());
        out.push_back(std::move(r));
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return err(out_of_memory_error());
  }
}

}  // namespace quarl
