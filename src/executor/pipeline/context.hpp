// What every statement of one query shares: the store, the evaluator's
// per-query state (names, layouts, parameters, patterns, functions) and the
// recording side of the store. Runners read the store through `store` and
// change it only through `writes`, which records every change in the
// query's undo log.
#pragma once

#include "executor/changes/undo_log.hpp"
#include "executor/clauses/mutations.hpp"
#include "executor/evaluator/evaluator.hpp"

namespace quarl {

template <GraphBackend S>
struct ExecutionContext {
  ExecutionContext(S& s, QueryState& st, UndoLog& undo) : store(s), state(st), writes(s, undo, &st.match_cache) {}

  const S& store;
  QueryState& state;
  Mutations<S> writes;

  EvalContext<S> eval() const { return EvalContext<S>{store, state}; }
};

}  // namespace quarl
