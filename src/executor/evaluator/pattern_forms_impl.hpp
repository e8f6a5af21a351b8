// Definitions of the pattern forms of expressions: pattern predicates and
// pattern comprehensions (EXISTS subqueries: exists_impl.hpp).
//
// Both run the pattern matcher from the caller's bindings. A predicate
// stops at its first match when the matcher cannot fail (its maps hold no
// error); otherwise the matcher surfaces the error first. A comprehension
// enumerates every match.
//
// A form's plan (form_plan.hpp) carries its matcher for this store, made on
// the form's first evaluation and reused by every later one, so a form
// evaluated once per row neither plans nor builds a matcher per row. A
// nested evaluation of a form whose matcher is in use (or an unprepared
// form) builds its own.
#pragma once

#include <algorithm>
#include <memory>

#include "executor/evaluator/evaluator.hpp"
#include "executor/evaluator/form_plan.hpp"
#include "executor/matcher/matcher_impl.hpp"

namespace quarl {
namespace form_detail {

inline FormPlan* form_plan(QueryState& st, std::uint32_t slot) {
  return slot < st.forms.size() ? st.forms[slot].get() : nullptr;
}

// The store-specific state of a form, held by its plan while an evaluation
// uses it.
template <class Runtime>
class FormUse {
 public:
  // `make()` builds the runtime on first use.
  template <class Make>
  FormUse(FormPlan& f, Make make) {
    if (f.busy) return;
    if (f.runtime_tag != tag()) {
      f.runtime = std::shared_ptr<Runtime>(make());
      f.runtime_tag = tag();
    }
    f.busy = true;
    plan_ = &f;
  }
  ~FormUse() {
    if (plan_) plan_->busy = false;
  }
  FormUse(const FormUse&) = delete;
  FormUse& operator=(const FormUse&) = delete;

  // Null while another evaluation holds the runtime.
  Runtime* get() const { return plan_ ? static_cast<Runtime*>(plan_->runtime.get()) : nullptr; }

 private:
  // One per runtime type, so one per store.
  static const void* tag() {
    static const char t = 0;
    return &t;
  }

  FormPlan* plan_ = nullptr;
};

template <GraphBackend S>
struct PatternRuntime {
  EvalContext<S> cx;  // the matcher's context: its own copy, as long-lived as the matcher
  match_detail::PatternMatcher<S> matcher;
  PatternRuntime(const EvalContext<S>& c, PatternPlan& plan) : cx(c), matcher(cx, plan) {}
};

// Runs a pattern form's matcher: the plan's own when it is free, else one
// made for this call.
template <GraphBackend S>
Status<ExecutorError> match_form(const EvalContext<S>& cx, std::uint32_t slot, const Pattern& pattern,
                                 std::optional<std::string_view> path_variable, const Bindings& b,
                                 MatchOptions opts, MatchEmit emit) {
  FormPlan* f = form_plan(cx.state, slot);
  if (f && f->pattern) {
    FormUse<PatternRuntime<S>> use(*f, [&] { return std::make_unique<PatternRuntime<S>>(cx, *f->pattern); });
    if (PatternRuntime<S>* rt = use.get()) return rt->matcher.run(b, emit, opts);
    match_detail::PatternMatcher<S> own(cx, *f->pattern);
    return own.run(b, emit, opts);
  }
  PatternPlan plan = plan_pattern(cx.state, pattern, path_variable);
  match_detail::PatternMatcher<S> own(cx, plan);
  return own.run(b, emit, opts);
}

template <GraphBackend S>
std::optional<std::size_t> degree_matches(const EvalContext<S>& cx, const Pattern& pattern, const Bindings& b,
                                          bool degrees_only);

}  // namespace form_detail

template <GraphBackend S>
Result<Value, ExecutorError> evaluate_pattern_predicate(const EvalContext<S>& cx,
                                                        const Expression::PatternPredicate& p,
                                                        const Bindings& b) {
  // `(n)-[:T]->()`: whether n has such a relationship, read from its degree.
  if (auto n = form_detail::degree_matches(cx, p.pattern, b, true)) return Value::boolean(*n > 0);
  bool found = false;
  // Only whether a match exists: the rows are neither read nor built.
  MatchOptions opts{.first_rows = true, .rows_unread = true};
  QUARL_CHECK(form_detail::match_form(cx, p.plan, p.pattern, std::nullopt, b, opts, [&](Row&&) {
    found = true;
    return false;
  }));
  return Value::boolean(found);
}

template <GraphBackend S>
Result<Value, ExecutorError> evaluate_pattern_comprehension(const EvalContext<S>& cx,
                                                            const PatternComprehension& p,
                                                            const Bindings& b) {
  std::vector<Value> out;
  std::optional<ExecutorError> failure;
  std::optional<std::string_view> path;
  if (p.variable) path = *p.variable;
  // The hidden columns are seen only by expressions naming them.
  MatchOptions opts{.hidden_unread = !cx.state.hidden_names_read};
  QUARL_CHECK(form_detail::match_form(cx, p.plan, p.pattern, path, b, opts, [&](Row&& m) {
    if (interrupted()) {
      failure = interrupted_error();
      return false;
    }
    // The match's variables shadow the caller's while it is evaluated.
    Bindings inner{b.parameters, &m, nullptr, &b};
    if (p.filter) {
      auto keep = evaluate_expression(cx, *p.filter, inner);
      if (!keep.ok()) {
        failure = std::move(keep).error();
        return false;
      }
      if (!is_truthy(*keep)) return true;
    }
    auto v = evaluate_expression(cx, *p.projection, inner);
    if (!v.ok()) {
      failure = std::move(v).error();
      return false;
    }
    out.push_back(std::move(v).value());
    return true;
  }));
  if (failure) return err(std::move(*failure));
  return Value::make_list(std::move(out));
}

namespace form_detail {

// Whether a comprehension's projection cannot fail on any match: a
// constant, a variable, or a property of one of the pattern's own nodes or
// single-step relationships.
inline bool projection_cannot_fail(const PatternComprehension& p, const ValueMap* parameters) {
  const Expression* e = p.projection.get();
  while (const auto* x = e->get_if<Expression::Parenthesized>()) e = x->inner.get();
  if (e->is<Literal>() || e->is<Expression::Variable>()) return true;
  if (const auto* x = e->get_if<Expression::Parameter>()) return parameters && parameters->find(x->name);
  const auto* a = e->get_if<Expression::PropertyAccess>();
  const auto* v = a ? a->object->get_if<Expression::Variable>() : nullptr;
  if (!v) return false;
  for (const PatternPart& part : p.pattern.parts) {
    const auto* chain = std::get_if<PatternChain>(&part.element.v);
    if (!chain) continue;
    if (chain->start.variable == v->name) return true;
    for (const auto& [rel, node] : chain->chain)
      if (node.variable == v->name || (!rel.length && rel.variable == v->name)) return true;
  }
  return false;
}

// The number of matches of `(n)-[:T]->(:L)` (either direction, any types,
// any labels) for a bound node n: its degree, or with labels to test,
// its relationships counted (none when `degrees_only`). None for any
// other pattern.
template <GraphBackend S>
std::optional<std::size_t> degree_matches(const EvalContext<S>& cx, const Pattern& pattern, const Bindings& b,
                                          bool degrees_only) {
  if (pattern.parts.size() != 1) return std::nullopt;
  const auto* chain = std::get_if<PatternChain>(&pattern.parts[0].element.v);
  if (!chain || chain->chain.size() != 1) return std::nullopt;
  const RelationshipPattern& rel = chain->chain[0].first;
  const NodePattern& end = chain->chain[0].second;
  if (rel.length || rel.properties || rel.direction == Direction::Both) return std::nullopt;
  auto bound = [&](const std::optional<std::string>& name) {
    return name ? lookup_variable(cx.state.names, b, *name) : nullptr;
  };
  if (bound(rel.variable)) return std::nullopt;
  // The near node is bound to a stored node, the far one is any node.
  const Value* v = bound(chain->start.variable);
  const bool from_start = v != nullptr;
  if (!v) v = bound(end.variable);
  const NodePattern& near = from_start ? chain->start : end;
  const NodePattern& far = from_start ? end : chain->start;
  // (A far variable the caller binds, the near one included, is a test.)
  if (!v || !v->is(ValueKind::Node) || !near.labels.empty() || near.properties || far.properties ||
      bound(far.variable) || (degrees_only && !far.labels.empty()))
    return std::nullopt;
  const NodeId id = v->as_node().id;
  if (!cx.store.get_node(id)) return std::nullopt;
  const bool out = (rel.direction == Direction::Outgoing) == from_start;
  std::size_t n = 0;
  // The far nodes' labels tested, one relationship at a time.
  auto each = [&](NodeId other, const RelationshipRecord&) {
    const NodeRecord* r = cx.store.get_node(other);
    bool all = r != nullptr;
    for (const std::string& l : far.labels) all = all && r->labels.contains(l);
    n += all;
  };
  const bool labelled = !far.labels.empty();
  if (rel.types.empty()) {
    if (!labelled) return out ? cx.store.out_degree(id) : cx.store.in_degree(id);
    if (out) cx.store.for_each_outgoing(id, each);
    else cx.store.for_each_incoming(id, each);
    return n;
  }
  for (std::size_t i = 0; i < rel.types.size(); ++i) {
    const std::string& t = rel.types[i];
    if (std::find(rel.types.begin(), rel.types.begin() + i, t) != rel.types.begin() + i) continue;
    if (!labelled) n += out ? cx.store.out_degree_of_type(id, t) : cx.store.in_degree_of_type(id, t);
    else if (out) cx.store.for_each_outgoing_of_type(id, t, each);
    else cx.store.for_each_incoming_of_type(id, t, each);
  }
  return n;
}

}  // namespace form_detail

template <GraphBackend S>
Result<Value, ExecutorError> evaluate_pattern_comprehension_size(const EvalContext<S>& cx,
                                                                 const PatternComprehension& p,
                                                                 const Bindings& b) {
  const ValueMap* params = b.parameters ? b.parameters : &cx.state.parameters;
  if (!p.filter && form_detail::projection_cannot_fail(p, params)) {
    if (auto n = form_detail::degree_matches(cx, p.pattern, b, false)) return Value::integer(std::int64_t(*n));
    // The matches counted, their rows neither read nor built.
    std::int64_t n = 0;
    std::optional<ExecutorError> failure;
    std::optional<std::string_view> path;
    if (p.variable) path = *p.variable;
    MatchOptions opts{.rows_unread = true, .hidden_unread = !cx.state.hidden_names_read};
    QUARL_CHECK(form_detail::match_form(cx, p.plan, p.pattern, path, b, opts, [&](Row&&) {
      if ((++n & 1023) == 0 && interrupted()) {
        failure = interrupted_error();
        return false;
      }
      return true;
    }));
    if (failure) return err(std::move(*failure));
    return Value::integer(n);
  }
  Value list = QUARL_TRY(evaluate_pattern_comprehension(cx, p, b));
  return Value::integer(std::int64_t(list.as_list().size()));
}

}  // namespace quarl
