// Definitions of the expression evaluator; included only by the per-store
// instantiation units (src/executor/stores/) and by other templates' impl
// headers. See evaluator.hpp.
//
// The walk is recursive over the tree, one small frame per level (the
// variants live in separate functions), except chains of binary operators,
// which are walked down their left side in a loop: `1 + 2 + ... + n` costs
// no stack per term. Every level checks the remaining stack. Operator
// subtrees of scalars carry a compiled program (scalar_program.hpp), run
// instead of the walk.
#pragma once

#include <absl/container/inlined_vector.h>

#include "executor/evaluator/arithmetic.hpp"
#include "executor/evaluator/evaluator.hpp"
#include "executor/evaluator/operators.hpp"
#include "support/stack_guard.hpp"
#include "executor/functions/unicode.hpp"

namespace quarl {
namespace eval_detail {

using E = Expression;
using R = Result<Value, ExecutorError>;
using Args = absl::InlinedVector<Value, 4>;
using quarl::literal_value;  // (defined beside the compiled programs)

// Shared by comprehension, reduce and quantifier. All three return Null for a null list before
// they get here, so the message names a real kind.
inline ExecutorError expected_list(const Value& v) {
  return ExecutorError::Type("Expected list, got " + std::string(type_name(v)));
}

// Holds nothing but the context, so one is made per evaluate_expression call. The members recurse
// through eval(), and QUARL_TRY hands back the first error at once: operands to the right of a
// failing one are not evaluated.
template <GraphBackend S>
struct Eval {
  const EvalContext<S>& cx;

  R eval(const Expression& e, const Bindings& b);

  [[gnu::noinline]] R parameter(const E::Parameter& p, const Bindings& b) {
    // A parameter map carried by the bindings replaces the state's map entirely; the two are not
    // merged.
    const ValueMap* params = b.parameters ? b.parameters : &cx.state.parameters;
    // The index is a position in the map. An index past the end goes on to the error below,
    // because only kUnresolved is looked up by name.
    if (p.index != kUnresolved && p.index != kMissingParameter && p.index < params->size())
      return params->at(p.index).second;
    if (p.index == kUnresolved)
      if (const Value* v = params->find(p.name)) return *v;
    return err(ExecutorError::VariableNotFound("parameter $" + p.name));
  }

  [[gnu::noinline]] R variable(const E::Variable& v, const Bindings& b) {
    // find() adds no name. One that was never interned cannot be bound, so kNoName leads straight
    // to the error.
    NameId s = v.symbol != kUnresolved ? v.symbol : cx.state.names.find(v.name);
    if (s != kNoName) {
      // Moving leaves the accumulator's slot moved-from until reduce() assigns the next value at
      // the end of the round. The chain is searched from the innermost overlay outwards, so the
      // nearest binding of the name wins.
      if (v.take) {
        // The one read of a reduce accumulator: its slot is an overlay of
        // these bindings, and nothing reads it again before it is rebound.
        for (const Overlay* o = b.overlays; o; o = o->next)
          if (o->name == s) return std::move(*o->value);
      }
      if (const Value* found = b.lookup(s)) return *found;
    }
    return err(ExecutorError::VariableNotFound(v.name));
  }

  [[gnu::noinline]] R property(const E::PropertyAccess& p, const Bindings& b) {
    if (auto* var = p.object->get_if<E::Variable>()) {
      // A bound variable is read in place: its payload is not copied. Only
      // a variable bound nowhere in sight reads the column a projection
      // named "var.key" (WITH n.name RETURN n.name).
      NameId vs = var->symbol != kUnresolved ? var->symbol : cx.state.names.find(var->name);
      const Value* obj = vs != kNoName ? b.lookup(vs) : nullptr;
      // The variable wins over the column: with n bound, n.name reads n's property even if a
      // column "n.name" exists. With neither bound, control falls through to eval() below, which
      // reports n as not found.
      if (!obj) {
        NameId s = p.shortcut;
        if (s == kUnresolved) s = cx.state.names.find(var->name + "." + p.key);
        if (s != kNoName)
          if (const Value* v = b.lookup(s)) return *v;
      } else if (!var->take) {
        return property_of(*obj, p.key);
      }
    }
    Value obj = QUARL_TRY(eval(*p.object, b));
    return property_of(obj, p.key);
  }

  // Nodes and relationships answer from the properties carried in the value; the store is asked
  // only whether the entity still exists. Reading a property of a deleted entity is therefore an
  // error, while reading one of Null gives Null.
  R property_of(const Value& obj, const std::string& key) {
    switch (obj.kind()) {
      case ValueKind::Null:
        return Value();
      case ValueKind::Map:
        return map_entry(obj.as_map(), key);
      case ValueKind::Node: {
        const NodeValue& n = obj.as_node();
        if (!cx.store.get_node(n.id)) return err(ExecutorError::NodeNotFound(n.id));
        return map_entry(n.properties, key);
      }
      case ValueKind::Relationship: {
        const RelationshipValue& r = obj.as_relationship();
        if (!cx.store.get_relationship(r.id)) return err(ExecutorError::RelationshipNotFound(r.id));
        return map_entry(r.properties, key);
      }
      case ValueKind::Date:
      case ValueKind::Time:
      case ValueKind::LocalTime:
      case ValueKind::DateTime:
      case ValueKind::LocalDateTime:
      case ValueKind::Duration:
        return temporal_component(obj, key);
      default: {
        std::string text = "Cannot access property '";
        text += key;
        text += "' on type ";
        text += type_name(obj);
        return err(ExecutorError::Type(std::move(text)));
      }
    }
  }

  [[gnu::noinline]] R index(const E::IndexAccess& x, const Bindings& b) {
    // Both operands are evaluated before either is looked at, so an error in the index is raised
    // even when the target is null.
    Value target = QUARL_TRY(eval(*x.object, b));
    Value idx = QUARL_TRY(eval(*x.index, b));
    return index_value(target, idx);
  }

  // A range bound: none when absent, the value otherwise (kind checked by
  // the caller).
  [[gnu::noinline]] R slice(const E::ListSlice& x, const Bindings& b) {
    Value target = QUARL_TRY(eval(*x.list, b));
    // A null target returns before the bounds are evaluated, so an error in a bound is not raised
    // then. In the same way a null lower bound returns before the upper one is evaluated.
    if (target.is_null()) return Value();
    if (!target.is(ValueKind::List) && !target.is(ValueKind::String))
      return err(ExecutorError::Type("Cannot slice " + std::string(type_name(target)) +
                                     ", expected list or string"));
    std::int64_t n = sliceable_length(target);
    // An absent bound keeps its default: list[..2] starts at 0, list[1..] ends at n.
    std::int64_t start = 0, end = n;
    if (x.lower) {
      Value v = QUARL_TRY(eval(*x.lower, b));
      if (v.is_null()) return Value();
      if (!v.is(ValueKind::Integer))
        return err(ExecutorError::Type("Slice start must be integer, got " + std::string(type_name(v))));
      start = normalise_slice_bound(v.as_int(), n);
    }
    if (x.upper) {
      Value v = QUARL_TRY(eval(*x.upper, b));
      if (v.is_null()) return Value();
      if (!v.is(ValueKind::Integer))
        return err(ExecutorError::Type("Slice end must be integer, got " + std::string(type_name(v))));
      end = normalise_slice_bound(v.as_int(), n);
    }
    return slice_value(target, start, end);
  }

  // Chains of binary operators: down the left side in a loop, then back up
  // applying each operator to the value so far and its right operand.
  [[gnu::noinline]] R binary(const E::BinaryOp& top, const Bindings& b) {
    // For `1 + 2 + 3`, parsed as (1 + 2) + 3, the chain holds the outer + and then the inner one,
    // and the leaf is 1. Walking it backwards gives 1 + 2 = 3, then 3 + 3 = 6. Right operands go
    // through eval() and do use stack; a Parenthesized left operand ends the chain and becomes the
    // leaf.
    absl::InlinedVector<const E::BinaryOp*, 8> chain;
    const Expression* leaf = nullptr;
    for (const E::BinaryOp* op = &top;;) {
      chain.push_back(op);
      const Expression& l = *op->left;
      if (auto* next = l.get_if<E::BinaryOp>()) {
        op = next;
        continue;
      }
      leaf = &l;
      break;
    }
    Value acc = QUARL_TRY(eval(*leaf, b));
    // Counts down without an unsigned index going below zero inside the body: a chain of two runs
    // with i = 1, then i = 0.
    for (std::size_t i = chain.size(); i-- > 0;) {
      const E::BinaryOp& op = *chain[i];
      switch (op.op) {
        case BinaryOperator::And: {
          // When the left side settles the result, the right operand is not evaluated and its
          // errors do not arise. The continue moves on to the next operator outwards rather than
          // leaving the chain: in `false AND x OR y`, x is skipped but the OR still runs.
          if (auto sc = and_short_circuit(acc)) {
            acc = std::move(*sc);
            continue;
          }
          Value r = QUARL_TRY(eval(*op.right, b));
          acc = and_values(acc, r);
          continue;
        }
        case BinaryOperator::Or: {
          if (auto sc = or_short_circuit(acc)) {
            acc = std::move(*sc);
            continue;
          }
          Value r = QUARL_TRY(eval(*op.right, b));
          acc = or_values(acc, r);
          continue;
        }
        case BinaryOperator::RegexMatch: {
          Value r = QUARL_TRY(eval(*op.right, b));
          // Tested after both sides are evaluated, so errors of the right side still surface, but
          // before the match, which therefore sees no null.
          if (acc.is_null() || r.is_null()) {
            acc = Value();
            continue;
          }
          acc = QUARL_TRY(regex_match_operator(acc, r, cx.state.regexes, op.regex));
          continue;
        }
        default: {
          Value r = QUARL_TRY(eval(*op.right, b));
          // Both operands are given away by move; acc is assigned again from the result before
          // anything reads it.
          acc = QUARL_TRY(apply_binary_operator(op.op, std::move(acc), std::move(r), cx.state.regexes));
          continue;
        }
      }
    }
    return acc;
  }

  [[gnu::noinline]] R function(const FunctionCall& f, const Bindings& b) {
    // The entry is compared by address, not by name, so the shortcut is taken only when the
    // state's table holds this very entry. The bound check must come before the indexing; a call
    // that fails it takes the ordinary path below.
    static const FunctionEntry* const size_entry = builtin_functions().find("size");
    if (f.arguments.size() == 1 && f.arguments[0].is<PatternComprehension>() &&
        f.resolved < cx.state.functions.size() && &cx.state.functions.entries()[f.resolved] == size_entry)
      return evaluate_pattern_comprehension_size(cx, f.arguments[0].as<PatternComprehension>(), b);
    // Up to four arguments fit without a heap allocation for the array. The span passed on is
    // mutable, so the callee may change these values; nothing here reads them afterwards.
    Args args;
    args.reserve(f.arguments.size());
    for (const Expression& a : f.arguments) args.push_back(QUARL_TRY(eval(a, b)));
    return call_function(cx, f, std::span<Value>(args.data(), args.size()));
  }

  [[gnu::noinline]] R list(const E::List& l, const Bindings& b) {
    // A list prepared as a constant is taken from the state without evaluating its elements. The
    // index is not checked, which is why the expression must be run with the QueryState it was
    // prepared against.
    if (l.constant != kUnresolved) return cx.state.constants[l.constant];
    std::vector<Value> out;
    out.reserve(l.elements.size());
    for (const Expression& x : l.elements) out.push_back(QUARL_TRY(eval(x, b)));
    return Value::make_list(std::move(out));
  }

  [[gnu::noinline]] R map(const E::Map& m, const Bindings& b) {
    ValueMap out;
    out.reserve(m.entries.size());
    for (const auto& [k, x] : m.entries) out.push_back_unique(k, QUARL_TRY(eval(x, b)));
    return Value::make_map(std::move(out));
  }

  // The operand, if there is one, is evaluated once and compared with each WHEN in order. The
  // first match ends the search: later WHENs and the other THENs are not evaluated, so they cannot
  // raise errors.
  [[gnu::noinline]] R case_expression(const CaseExpression& c, const Bindings& b) {
    if (c.operand) {
      Value operand = QUARL_TRY(eval(*c.operand, b));
      for (const CaseAlternative& a : c.alternatives) {
        Value w = QUARL_TRY(eval(a.when, b));
        if (values_equal(operand, w)) return eval(a.then, b);
      }
    } else {
      for (const CaseAlternative& a : c.alternatives) {
        Value w = QUARL_TRY(eval(a.when, b));
        if (is_truthy(w)) return eval(a.then, b);
      }
    }
    if (c.default_) return eval(*c.default_, b);
    // No alternative matched and there is no ELSE.
    return Value();
  }

  // Interns where variable() only finds: the overlay needs a real id, and interning here is what
  // lets an unprepared body find the same name later.
  NameId name_of(std::uint32_t resolved, const std::string& n) {
    return resolved != kUnresolved ? resolved : cx.state.names.intern(n);
  }

  // The elements of an evaluated list, moved out when nothing else holds it.
  static std::vector<Value> elements(Value list) {
    return std::move(list).take_list();
  }

  [[gnu::noinline]] R comprehension(const ListComprehension& c, const Bindings& b) {
    Value lv = QUARL_TRY(eval(*c.list, b));
    if (lv.is_null()) return Value();
    if (!lv.is(ValueKind::List)) return err(expected_list(lv));
    std::vector<Value> items = elements(std::move(lv));
    // One slot serves all elements. The overlay points at it, so assigning the slot rebinds the
    // variable without building new bindings. The overlay sits in front of the caller's, hiding an
    // outer variable of the same name.
    Value slot;
    Overlay ov{name_of(c.variable_symbol, c.variable), &slot, b.overlays};
    Bindings inner = b.with(&ov);
    std::vector<Value> out;
    // With a filter the number of kept elements is unknown, so nothing is reserved.
    out.reserve(c.filter ? 0 : items.size());
    const Poll poll = cx.state.poll;
    for (Value& item : items) {
      // Polled per element, since a long list could otherwise hold the query in this loop.
      QUARL_POLL(poll());
      slot = std::move(item);
      if (c.filter) {
        Value keep = QUARL_TRY(eval(*c.filter, inner));
        if (!is_truthy(keep)) continue;
      }
      // [x IN [1, 2, 3] WHERE x > 1 | x * 10] skips 1 and gives [20, 30]; without a projection the
      // kept elements themselves are collected.
      if (c.projection) out.push_back(QUARL_TRY(eval(*c.projection, inner)));
      else out.push_back(slot);
    }
    return Value::make_list(std::move(out));
  }

  [[gnu::noinline]] R reduce(const ReduceExpression& r, const Bindings& b) {
    Value lv = QUARL_TRY(eval(*r.list, b));
    if (lv.is_null()) return Value();
    if (!lv.is(ValueKind::List)) return err(expected_list(lv));
    // The initial value is evaluated in the caller's bindings, so it sees neither loop variable,
    // and only after the list proved usable. For an empty list it is the result.
    Value acc = QUARL_TRY(eval(*r.init, b));
    std::vector<Value> items = elements(std::move(lv));
    Value elem;
    // The element's overlay is linked in front of the accumulator's, so it wins if both have the
    // same name. Both overlays point at locals, so inner must not outlive this call.
    Overlay acc_ov{name_of(r.accumulator_symbol, r.accumulator), &acc, b.overlays};
    Overlay var_ov{name_of(r.variable_symbol, r.variable), &elem, &acc_ov};
    Bindings inner = b.with(&var_ov);
    const Poll poll = cx.state.poll;
    for (Value& item : items) {
      QUARL_POLL(poll());
      elem = std::move(item);
      // The result goes to a separate value first because the expression reads acc through its
      // overlay while it runs. For reduce(s = 0, x IN [1, 2, 3] | s + x), acc goes 0, 1, 3, 6.
      Value next = QUARL_TRY(eval(*r.expression, inner));
      acc = std::move(next);
    }
    return acc;
  }

  [[gnu::noinline]] R quantifier(const QuantifierExpression& q, const Bindings& b) {
    Value lv = QUARL_TRY(eval(*q.list, b));
    if (lv.is_null()) return Value();
    if (!lv.is(ValueKind::List)) return err(expected_list(lv));
    std::vector<Value> items = elements(std::move(lv));
    Value slot;
    Overlay ov{name_of(q.variable_symbol, q.variable), &slot, b.overlays};
    Bindings inner = b.with(&ov);
    // Counts of true, false and null conditions. The loop does not stop once the answer is
    // settled, so an error from a later element is still raised.
    std::size_t t = 0, f = 0, n = 0;
    const Poll poll = cx.state.poll;
    for (Value& item : items) {
      QUARL_POLL(poll());
      slot = std::move(item);
      Value c = QUARL_TRY(eval(*q.condition, inner));
      if (c.is_null()) ++n;
      else if (is_truthy(c)) ++t;
      else ++f;
    }
    // Nulls matter only where they could change the answer. With one true, one false and one null,
    // All is false, Any is true, None is false and Single is Null. For an empty list All and None
    // are true, Any and Single false.
    switch (q.quantifier) {
      case QuantifierKind::All:
        return f > 0 ? Value::boolean(false) : n > 0 ? Value() : Value::boolean(true);
      case QuantifierKind::Any:
        return t > 0 ? Value::boolean(true) : n > 0 ? Value() : Value::boolean(false);
      case QuantifierKind::None:
        return t > 0 ? Value::boolean(false) : n > 0 ? Value() : Value::boolean(true);
      case QuantifierKind::Single:
        // Two true conditions rule out Single whatever the nulls might be; with fewer, a null
        // could be the one that decides, hence the order of these tests.
        if (t > 1) return Value::boolean(false);
        if (n > 0) return Value();
        return Value::boolean(t == 1);
    }
    return Value();
  }

  [[gnu::noinline]] R string_pred(const E::StringPredicate& s, const Bindings& b) {
    Value l = QUARL_TRY(eval(*s.left, b));
    Value r = QUARL_TRY(eval(*s.right, b));
    return string_predicate(s.op, l, r);
  }

  [[gnu::noinline]] R in_pred(const E::InPredicate& x, const Bindings& b) {
    // Neither operand short-circuits the other; nulls and wrong kinds are left to in_predicate, as
    // string_pred leaves them to string_predicate.
    Value el = QUARL_TRY(eval(*x.element, b));
    Value coll = QUARL_TRY(eval(*x.list, b));
    return in_predicate(el, coll);
  }
};

template <GraphBackend S>
R Eval<S>::eval(const Expression& e, const Bindings& b) {
  // Tested before the dispatch, so each recursive step through eval() is covered and a too deeply
  // nested expression ends in an error rather than a stack overflow.
  if (stack_exhausted()) return err(stack_exhausted_error());
  switch (e.kind()) {
    case E::Kind::Literal:
      return literal_value(e.as<Literal>());
    case E::Kind::Parameter:
      return parameter(e.as<E::Parameter>(), b);
    case E::Kind::Variable:
      return variable(e.as<E::Variable>(), b);
    case E::Kind::PropertyAccess:
      return property(e.as<E::PropertyAccess>(), b);
    case E::Kind::IndexAccess:
      return index(e.as<E::IndexAccess>(), b);
    case E::Kind::ListSlice:
      return slice(e.as<E::ListSlice>(), b);
    case E::Kind::LabelCheck: {
      auto& l = e.as<E::LabelCheck>();
      Value v = QUARL_TRY(eval(*l.subject, b));
      return label_check(v, l.labels);
    }
    case E::Kind::BinaryOp: {
      auto& op = e.as<E::BinaryOp>();
      // The bound check doubles as the test for having a program: an index outside the table means
      // the tree is walked. Only the operator reached through eval() is tested; binary() walks the
      // left operands below it without looking at their programs.
      if (op.program < cx.state.programs.size())
        return run_scalar(cx.state.programs[op.program], b, cx.state.parameters, cx.state.regexes);
      return binary(op, b);
    }
    case E::Kind::UnaryOp: {
      auto& u = e.as<E::UnaryOp>();
      if (u.program < cx.state.programs.size())
        return run_scalar(cx.state.programs[u.program], b, cx.state.parameters, cx.state.regexes);
      Value v = QUARL_TRY(eval(*u.operand, b));
      return apply_unary_operator(u.op, std::move(v));
    }
    case E::Kind::FunctionCall:
      return function(e.as<FunctionCall>(), b);
    case E::Kind::List:
      return list(e.as<E::List>(), b);
    case E::Kind::Map:
      return map(e.as<E::Map>(), b);
    case E::Kind::Case:
      return case_expression(e.as<CaseExpression>(), b);
    case E::Kind::ListComprehension:
      return comprehension(e.as<ListComprehension>(), b);
    case E::Kind::PatternComprehension:
      return evaluate_pattern_comprehension(cx, e.as<PatternComprehension>(), b);
    case E::Kind::ExistsSubquery:
      return evaluate_exists_subquery(cx, *e.as<E::ExistsSubquery>().query, b);
    case E::Kind::CountAll:
      // Counting rows needs a group of them, and here there is only one set of bindings.
      return err(ExecutorError::Internal("count(*) not supported in basic evaluator"));
    case E::Kind::StringPredicate:
      return string_pred(e.as<E::StringPredicate>(), b);
    case E::Kind::InPredicate:
      return in_pred(e.as<E::InPredicate>(), b);
    case E::Kind::NullPredicate: {
      auto& n = e.as<E::NullPredicate>();
      Value v = QUARL_TRY(eval(*n.subject, b));
      // One comparison serves both forms: for the value 5, IS NULL compares false with true and
      // gives false, IS NOT NULL compares false with false and gives true. The result is never
      // Null.
      return Value::boolean(v.is_null() == n.is_null);
    }
    case E::Kind::Reduce:
      return reduce(e.as<ReduceExpression>(), b);
    case E::Kind::Quantifier:
      return quantifier(e.as<QuantifierExpression>(), b);
    case E::Kind::PatternPredicate:
      return evaluate_pattern_predicate(cx, e.as<E::PatternPredicate>(), b);
    case E::Kind::Parenthesized:
      return eval(*e.as<E::Parenthesized>().inner, b);
  }
  return Value();
}

}  // namespace eval_detail

template <GraphBackend S>
Result<Value, ExecutorError> evaluate_expression(const EvalContext<S>& cx, const Expression& e,
                                                 const Bindings& b) {
  // The recursion runs inside Eval, so the handler is entered once per evaluation, not once per
  // level. Other exceptions pass through.
  try {
    return eval_detail::Eval<S>{cx}.eval(e, b);
  } catch (const std::bad_alloc&) {
    return err(out_of_memory_error());
  }
}

template <GraphBackend S>
Result<Value, ExecutorError> call_function(const EvalContext<S>& cx, const FunctionCall& call,
                                           std::span<Value> args) {
  // A call that was not prepared is resolved here; the result is either one of the special codes
  // below or an index into the function table.
  std::uint32_t r = call.resolved != kUnresolved ? call.resolved : resolve_function(cx.state, call);
  switch (r) {
    case kCallStartNode:
    case kCallEndNode: {
      bool start = r == kCallStartNode;
      if (args.size() != 1)
        return err(ExecutorError::InvalidArgument(start ? "startNode() requires exactly 1 argument"
                                                        : "endNode() requires exactly 1 argument"));
      const Value& a = args[0];
      if (a.is_null()) return Value();
      if (!a.is(ValueKind::Relationship))
        return err(ExecutorError::Type(std::string(start ? "startNode()" : "endNode()") +
                                       " requires a relationship, got " + std::string(type_name(a))));
      const RelationshipValue& rel = a.as_relationship();
      const NodeRecord* n = cx.store.get_node(start ? rel.start_node_id : rel.end_node_id);
      // An end node gone from the store gives Null, whereas labels() and a property read of a
      // missing node raise NodeNotFound.
      if (!n) return Value();
      // Built from the store's record, so it shows the node's labels and properties as they are
      // now, not as they were when the relationship value was made.
      return Value::node(node_value_from_record(n->id, n->labels, n->properties));
    }
    case kCallLabels: {
      if (args.size() != 1)
        return err(ExecutorError::InvalidArgument("labels() requires exactly 1 argument"));
      // Checked here because the builtin receives only the arguments and has no store to ask.
      // Other kinds, Null included, are passed on to it.
      if (args[0].is(ValueKind::Node) && !cx.store.get_node(args[0].as_node().id))
        return err(ExecutorError::NodeNotFound(args[0].as_node().id));
      if (!cx.state.labels_function) return err(ExecutorError::UnknownFunction("labels"));
      return invoke_builtin(cx.state.labels_function->fn, args);
    }
    case kCallUnknown:
      return err(ExecutorError::UnknownFunction(lower_case_full(qualified_name(call))));
    default:
      // The index is not checked again: whatever resolves a call must give a special code handled
      // above or a valid position in this table.
      return invoke_builtin(cx.state.functions.entries()[r].fn, args);
  }
}

}  // namespace quarl
