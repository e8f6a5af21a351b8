// CALL and YIELD; included by the per-store instantiation units through
// stores/instantiate.hpp. See runners.hpp.
//
// The procedure is resolved by name before any row is looked at, so an
// unknown name fails even when no row reaches the clause. On the single
// empty row a query starts from, the procedure runs once: its listed
// arguments are evaluated without a row, or, when it lists none, each
// declared input is taken from the query parameter of its name. Otherwise
// it runs once per input row, and each result row extends a copy of its
// input row; an input row whose call yields nothing (after YIELD ... WHERE)
// is dropped, and no input rows means no call at all.
#pragma once

#include "executor/clauses/runners.hpp"
#include "executor/procedures/procedures_impl.hpp"
#include "executor/procedures/test_procedures.hpp"

namespace quarl {
namespace call_detail {

// The rows a YIELD makes of a procedure's records: the named outputs under
// their aliases (or all of them for *), kept when the WHERE, which sees the
// yielded columns over `b`, is the Boolean true.
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> apply_yield(const EvalContext<S>& cx,
                                                    std::vector<Record> records,
                                                    const YieldClause& y, const Bindings& b) {
  NameTable& names = cx.state.names;
  LayoutTable& layouts = cx.state.layouts;
  std::vector<Row> out;
  out.reserve(records.size());
  for (const Record& rec : records) {
    Row row(layouts.empty());
    if (y.items.is_all()) {
      row = record_to_row(names, layouts, rec);
    } else {
      for (const YieldItem& item : std::get<YieldItems::Explicit>(y.items.v).items) {
        const Value* v = rec.get(item.name);
        if (!v) return err(ExecutorError::VariableNotFound(item.name));
        row.insert(layouts, names.intern(item.alias ? *item.alias : item.name), *v);
      }
    }
    if (y.where_clause) {
      Bindings wb{b.parameters, &row, nullptr, &b};
      Value keep = QUARL_TRY(evaluate_expression(cx, *y.where_clause, wb));
      if (!(keep.is(ValueKind::Boolean) && keep.as_bool())) continue;
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace call_detail

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_call(ExecutionContext<S>& cx, const CallClause& c,
                                                     std::vector<Row> rows, const Bindings& base,
                                                     bool /*standalone: the form follows the rows*/) {
  const EvalContext<S> ev = cx.eval();
  NameTable& names = cx.state.names;
  LayoutTable& layouts = cx.state.layouts;
  const std::string name = qualified_name(c.procedure);
  const ProcedureSignature* signature = procedure_signature(name);
  const TestProcedure* test = signature ? nullptr : find_test_procedure(name);
  if (!signature && !test) return err(ExecutorError::ProcedureNotFound(name));
  if (rows.empty()) return rows;

  auto invoke = [&](std::span<const Value> args) -> Result<std::vector<Record>, ExecutorError> {
    if (signature) return call_procedure<S>(name, args, cx.store);
    return call_test_procedure(*test, args);
  };
  auto results = [&](std::vector<Record> records, const Bindings& b) -> Result<std::vector<Row>, ExecutorError> {
    if (c.yield_items) return call_detail::apply_yield(ev, std::move(records), *c.yield_items, b);
    std::vector<Row> out;
    out.reserve(records.size());
    for (const Record& r : records) out.push_back(record_to_row(names, layouts, r));
    return out;
  };
  const auto& arguments = c.procedure.arguments;

  if (rows.size() == 1 && rows[0].size() == 0) {
    Bindings b{base.parameters, nullptr, nullptr, base.outer};
    std::vector<Value> args;
    if (!arguments.empty()) {
      for (const Expression& a : arguments) args.push_back(QUARL_TRY(evaluate_expression(ev, a, b)));
    } else {
      const ValueMap& params = base.parameters ? *base.parameters : cx.state.parameters;
      auto take = [&](const std::string& input) -> Status<ExecutorError> {
        const Value* v = params.find(input);
        if (!v) return err(ExecutorError::InvalidArgument("Missing parameter for implicit argument resolution"));
        args.push_back(*v);
        return Unit{};
      };
      if (signature) {
        for (const ProcedureParameter& in : signature->inputs) QUARL_CHECK(take(in.name));
      } else {
        for (const TestProcedureInput& in : test->inputs) QUARL_CHECK(take(in.name));
      }
    }
    std::vector<Record> records = QUARL_TRY(invoke(args));
    return results(std::move(records), b);
  }

  std::vector<Row> out;
  std::vector<Value> args;
  for (const Row& row : rows) {
    QUARL_POLL(interrupted());
    Bindings b{base.parameters, &row, nullptr, base.outer};
    args.clear();
    for (const Expression& a : arguments) args.push_back(QUARL_TRY(evaluate_expression(ev, a, b)));
    std::vector<Record> records = QUARL_TRY(invoke(args));
    std::vector<Row> yielded = QUARL_TRY(results(std::move(records), b));
    for (const Row& y : yielded) {
      Row extended = row;
      extended.extend(layouts, y);
      out.push_back(std::move(extended));
    }
  }
  return out;
}

}  // namespace quarl
