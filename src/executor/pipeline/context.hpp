// What every statement of one query shares: the store, the evaluator's
// per-query state (names, layouts, parameters, patterns, functions) and the
// undo log of the query's store changes.
#pragma once

#include "executor/changes/undo_log.hpp"
#include "executor/evaluator/evaluator.hpp"

namespace quarl {

template <GraphBackend S>
struct ExecutionContext {
  S& store;
  QueryState& state;
  UndoLog& undo;

  EvalContext<S> eval() const { return EvalContext<S>{store, state}; }
};

}  // namespace quarl
