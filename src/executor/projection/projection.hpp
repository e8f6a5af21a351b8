// WITH and RETURN: projecting rows, grouping and aggregating, DISTINCT,
// ORDER BY, SKIP and LIMIT.
//
// Every row is evaluated against the clause's base bindings (the
// parameters, and inside EXISTS the caller's bindings) and the row itself.
// ORDER BY keys are computed once per row and kept beside it, never as
// columns; rows are sorted by index with the stable merge sort, or only the
// first SKIP + LIMIT of them are selected when that gives the same rows.
// Rows may also come one at a time (an UNWIND's): then rows outside SKIP
// and LIMIT, and rows that cannot be among the first SKIP + LIMIT, are
// evaluated (their errors count) but never stored.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "absl/functional/function_ref.h"

#include "ast/ast.hpp"
#include "executor/evaluator/evaluator.hpp"
#include "executor/rows/row.hpp"

namespace quarl {

struct ProjectionOutput {
  std::vector<Row> rows;
  // With source tracking: for each output row, the input rows it was made
  // from (several when DISTINCT merged duplicates), in input order.
  std::vector<std::vector<std::uint32_t>> sources;
};

struct BoundNames;

struct ProjectionOptions {
  bool track_sources = false;  // WITH ... WHERE over a plain projection
  // The query's result rows: plain rows kept in input order go here as they
  // are made (the others are stored).
  RowSink* sink = nullptr;
  // What the rows of a stream bind, when making them cannot fail on any
  // row: a cut whose items cannot fail either stops the stream once it
  // has its rows (the later rows could not show).
  const BoundNames* safe_source = nullptr;
};

template <GraphBackend S>
Result<ProjectionOutput, ExecutorError> project_rows(const EvalContext<S>& cx, const Projection& p,
                                                     const std::vector<Row>& rows,
                                                     const Bindings& base,
                                                     ProjectionOptions opts = {});

// The same over rows made one at a time: `for_each(f)` calls
// `f(const Row& row, std::uint64_t index)` for every row in order (the row
// lives for the call only) and stops at the first error f returns, which
// it returns; it may be called twice (a selection that must see every row
// again, or grouping handing over to its exact way). `size_hint` is the
// number of rows, when known. Both are type-erased: the projection is
// compiled once per store, not once per kind of row source.
using RowVisit = absl::FunctionRef<Status<ExecutorError>(const Row&, std::uint64_t)>;
using RowStream = absl::FunctionRef<Status<ExecutorError>(RowVisit)>;
template <GraphBackend S>
Result<ProjectionOutput, ExecutorError> project_row_stream(const EvalContext<S>& cx,
                                                           const Projection& p,
                                                           std::size_t size_hint,
                                                           RowStream for_each,
                                                           const Bindings& base,
                                                           ProjectionOptions opts = {});

// Whether evaluating the projection's expressions again over the same rows
// gives the same values and errors (no rand(), no pattern forms, no
// subqueries), so that a selection may evaluate them twice.
bool projection_repeatable(const Projection& p, const QueryState& state);

// The column names of a projection's explicit items, in item order (a name
// given twice once, at its first place).
std::vector<NameId> explicit_columns(NameTable& names, const Projection& p);

// The grouped path: rows and, when the projection orders, one key list per
// row (the aggregation module defines it).
struct GroupedOutput {
  std::vector<Row> rows;
  std::vector<std::vector<Value>> keys;
};
template <GraphBackend S>
Result<GroupedOutput, ExecutorError> project_grouped(const EvalContext<S>& cx, const Projection& p,
                                                     const std::vector<Row>& rows,
                                                     const Bindings& base);
// The same over rows made one at a time (`for_each` as above).
template <GraphBackend S>
Result<GroupedOutput, ExecutorError> project_grouped_stream(const EvalContext<S>& cx,
                                                            const Projection& p,
                                                            RowStream for_each,
                                                            const Bindings& base);

// The matches of a planned block's last step from some rows of the steps
// before it: f(i, the far node's values under the walk's keys) for each
// match of rows[i], each row's in order, the rows' possibly interleaved
// (see Grouper::Tail in grouping_impl.hpp); f says whether rows[i]'s
// further matches are wanted (a walk whose test cannot fail may then
// leave them).
using FarVisit = absl::FunctionRef<Result<bool, ExecutorError>(std::size_t, std::span<const Value>)>;
using FarWalk = absl::FunctionRef<Status<ExecutorError>(std::span<const Row>, FarVisit)>;
// The groups of the rows `for_each` gives, each walked on by `walk`, whose
// step binds `node` and `rel` and reads `keys` of the node (the names
// `parts` in aggregate arguments stand for the keys at `part_key`); none
// where that does not serve the items or anything failed (the caller then
// runs the query another way).
template <GraphBackend S>
Result<std::optional<std::vector<Row>>, ExecutorError> group_tail(const EvalContext<S>& cx, const Projection& p,
                                                                  RowStream for_each, FarWalk walk,
                                                                  const std::string& node, const std::string& rel,
                                                                  std::span<const std::string> keys,
                                                                  std::span<const NameId> parts,
                                                                  std::span<const std::size_t> part_key,
                                                                  const Bindings& base);

// SKIP and LIMIT of a projection, evaluated against the base bindings:
// the number of rows to skip and at most how many to keep (none: all).
struct RowWindow {
  std::uint64_t skip = 0;
  std::optional<std::uint64_t> limit;
};
template <GraphBackend S>
Result<RowWindow, ExecutorError> evaluate_row_window(const EvalContext<S>& cx, const Projection& p,
                                                     const Bindings& base);

}  // namespace quarl
