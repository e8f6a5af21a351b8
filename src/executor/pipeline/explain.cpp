// Plans as text, made without running; see pipeline.hpp.
#include <string>

#include "ast/builder.hpp"
#include "executor/pipeline/pipeline.hpp"
#include "executor/plans/count_plan.hpp"
#include "executor/plans/plan_mode.hpp"
#include "executor/plans/reverse_plan.hpp"
#include "executor/projection/aggregates.hpp"
#include "parser/parser.hpp"
#include "planner/block.hpp"
#include "planner/equal_lists.hpp"
#include "planner/inline_with.hpp"
#include "planner/planner.hpp"

namespace quarl {

// Parses and builds the whole text, then turns each statement into plan text and joins the texts
// in statement order. Parse and build errors are returned before any text is made. A query goes
// through the same projection and equality rewrites as in QueryRun::run_statements, then gets
// either a planned block's plan or the plan as written. Nothing here touches a store: row counts
// come from stats alone.
Result<std::string, QueryError> explain_query_with(const plan::Statistics& stats, std::string_view text,
                                                   const ValueMap& params) {
  auto tree = parse(Rule::script, text);
  if (!tree.ok()) return err(QueryError(BuildError::Parse(std::move(tree).error())));
  auto built = build_statements(tree->pairs());
  if (!built.ok()) return err(QueryError(std::move(built).error()));
  std::string out;
  for (Statement& st : *built) {
    // An index line ends with its own newline, so this one leaves a blank line between statements:
    // two index statements give "CreateIndex :A(x)", an empty line, then the second.
    if (!out.empty()) out += '\n';
    if (const auto* c = std::get_if<Statement::CreateIndex>(&st.v)) {
      out += "CreateIndex :" + c->label + "(" + c->property + ")\n";
    } else if (const auto* d = std::get_if<Statement::DropIndex>(&st.v)) {
      out += "DropIndex :" + d->label + "(" + d->property + ")\n";
    } else {
      Query& q = std::get<Query>(st.v);
      // The plan the query runs on with every plan allowed.
      std::optional<plan::BlockPlan> block;
      if (plan_mode() == PlanMode::All && !legacy_plans())
        for (SingleQuery& part : q.parts) {
          plan::inline_projections(part, &projection_aggregates);
          plan::lists_from_equalities(part);
        }
      // A query of several parts never gets a block; written_plan below takes the whole query.
      if (plan_mode() == PlanMode::All && !legacy_plans() && q.parts.size() == 1) {
        block = plan::plan_first_block(q.parts[0], stats, params, &consumer_hides_order);
        // As the clause loop decides: one clause the counting plan takes is counted.
        if (block && block->end == 1) {
          // With end at 1 the block is clause 0 alone, so clause 1 is its consumer, as in MATCH
          // followed by RETURN.
          QueryState state(params);
          const Clause& consumer = q.parts[0].clauses[1];
          const Projection& p = consumer.kind() == Clause::Kind::Return ? consumer.get<Clause::Kind::Return>().projection
                                                                        : consumer.get<Clause::Kind::With>().projection;
          auto counted = plan_count(state, *q.parts[0].clauses[0].match(), p, &params, &stats);
          // An error from the counting plan also drops the block, so explaining falls back to the
          // written plan instead of failing.
          if (!counted.ok() || *counted) block.reset();
        }
      }
      plan::LogicalPlan p;
      if (block && !block->as_written) {
        p = plan::block_logical_plan(q.parts[0], *block, &projection_aggregates);
      } else {
        p = plan::written_plan(q, &projection_aggregates);
        plan::estimate_rows(p, stats);
      }
      out += plan::plan_text(p);
    }
  }
  return out;
}

}  // namespace quarl
