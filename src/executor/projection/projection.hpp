// WITH and RETURN: projecting rows, grouping and aggregating, DISTINCT,
// ORDER BY, SKIP and LIMIT.
//
// Every row is evaluated against the clause's base bindings (the
// parameters, and inside EXISTS the caller's bindings) and the row itself.
// ORDER BY keys are computed once per row and kept beside it, never as
// columns; rows are sorted by index with the stable merge sort, or only the
// first SKIP + LIMIT of them are selected when that gives the same rows.
#pragma once

#include <cstdint>
#include <vector>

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

struct ProjectionOptions {
  bool track_sources = false;  // WITH ... WHERE over a plain projection
};

template <GraphBackend S>
Result<ProjectionOutput, ExecutorError> project_rows(const EvalContext<S>& cx, const Projection& p,
                                                     const std::vector<Row>& rows,
                                                     const Bindings& base,
                                                     ProjectionOptions opts = {});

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
