// A segment's MATCH walked backwards into its consuming projection (see
// reverse_plan.hpp): the projection is made without its ORDER BY, SKIP and
// LIMIT over the reversed matches, then its ORDER BY must decide every kept
// row; otherwise the caller runs the segment as written.
#pragma once

#include "executor/clauses/segment_impl.hpp"
#include "executor/plans/count_impl.hpp"

namespace quarl {

// `each` is the caller's own reader of the segment, so the projection is
// the one the caller runs.
template <GraphBackend S, class Each>
Result<std::optional<ProjectionOutput>, ExecutorError> project_reversed(const EvalContext<S>& ev,
                                                                        clause_detail::Segment<S>& seg,
                                                                        const Projection& p, Each& each,
                                                                        const Bindings& base) {
  using None = std::optional<ProjectionOutput>;
  if (!seg.plan_reversal(p)) return None();
  // Every row (or group): the cut is made below, once the order is checked.
  Projection all = p;
  all.order_by.reset();
  all.skip.reset();
  all.limit.reset();
  auto out = project_row_stream(ev, all, 0, each, base);
  const bool clean = seg.end_reversal();
  if (!out.ok()) {
    if (ends_at_once(out.error())) return err(std::move(out).error());
    return None();
  }
  if (!clean) return None();
  // (A planned segment into order-free aggregates: one row, whatever the order.)
  if (!p.order_by) return None(std::move(*out));
  std::vector<Row>& rows = out->rows;
  auto window = evaluate_row_window(ev, p, base);
  if (!window.ok()) return None();
  ProjectionOutput kept;
  if (rows.empty()) return None(std::move(kept));
  auto keys = projection_detail::projected_row_keys(ev, p, rows, base);
  if (!keys.ok()) return None();
  auto decided = count_detail::rows_decided_by_order(*keys, *p.order_by, *window, ev.state.poll);
  if (interrupt_requested()) return err(interrupted_error());
  if (!decided) return None();
  kept.rows.reserve(decided->size());
  for (std::uint32_t i : *decided) kept.rows.push_back(std::move(rows[i]));
  return None(std::move(kept));
}

// A segment's rows into the projection `p`: walked backwards (or in a
// plan's order) where the order cannot show, else as written. None only
// for a planned segment whose order could show: the caller then runs the
// query as written.
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> project_segment(const EvalContext<S>& ev,
                                                                       clause_detail::Segment<S>& seg,
                                                                       const Projection& p, const Bindings& base,
                                                                       ProjectionOptions opts = {}) {
  auto each = [&](auto&& f) { return seg.for_each(f); };
  auto reversed = QUARL_TRY(project_reversed(ev, seg, p, each, base));
  if (reversed || seg.planned()) return reversed;
  return std::optional<ProjectionOutput>(QUARL_TRY(project_row_stream(ev, p, 0, each, base, opts)));
}

}  // namespace quarl
