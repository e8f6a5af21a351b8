// Filling the resolution slots of a query's syntax tree; see query_state.hpp.
#include "executor/evaluator/query_state.hpp"

#include "executor/evaluator/form_plan.hpp"
#include "executor/functions/unicode.hpp"
#include "support/stack_guard.hpp"

namespace quarl {
namespace {

using E = Expression;

// Compiled programs a query may hold.
constexpr std::size_t kMaxPrograms = 4096;
// Constant list values a query may hold.
constexpr std::size_t kMaxConstants = 4096;

// rand() and timestamp(): two evaluations of one call may differ.
bool changes_per_call(std::uint32_t resolved) {
  // Looked up once per process. Each entry's position in the table is its pointer minus the first
  // entry's, the same form of number resolve_function returns, so the test is an integer
  // comparison. A name the table lacks gives null and matches no call.
  static const FunctionEntry* const rand = builtin_functions().find("rand");
  static const FunctionEntry* const timestamp = builtin_functions().find("timestamp");
  const FunctionEntry* const table = builtin_functions().entries().data();
  return (rand && resolved == std::uint32_t(rand - table)) ||
         (timestamp && resolved == std::uint32_t(timestamp - table));
}

// Walks a syntax tree in two passes. expr goes down through node, which fills name, parameter,
// function, constant and plan slots, children before the slots that depend on them. When the
// outermost expr returns, attach goes down the same tree again and compiles operator subtrees.
// Both passes append to the shared QueryState and store indexes into it in the tree, so entries
// must keep their positions.
struct Preparer {
  QueryState& st;
  // Nesting of expr calls: the compiled programs are attached once a
  // top-level expression is prepared (its reduce accumulators marked).
  int level = 0;
  // Set when the thread's stack ran short: nothing more is prepared.
  bool out_of_stack = false;

  // Runs f as a walk of its own (patterns and subqueries inside an
  // expression hold top-level expressions of their own).
  template <class F>
  void top(F f) {
    // Without the reset, an expression inside a nested pattern would start at, say, level 3 and
    // return to 3, so its attach would not run. The enclosing attach does not enter patterns or
    // subqueries either. With level 0 it goes 0, 1, 0 and is attached here, then the outer 3 is
    // put back.
    int saved = level;
    level = 0;
    f();
    level = saved;
  }

  void opt(Owned<Expression>& e) {
    if (e) expr(*e);
  }
  void opt(std::optional<Expression>& e) {
    if (e) expr(*e);
  }

  void properties(std::optional<PatternProperties>& p) {
    if (!p) return;
    // Only the map form has expressions to walk; the other form is left as it is.
    if (auto* m = std::get_if<PatternProperties::Map>(&p->v))
      for (auto& [k, v] : m->entries) expr(v);
  }

  // Properties are prepared in pattern order: start node, then each relationship followed by its
  // node. The two shortest-path forms wrap another element and recurse into it.
  void element(PatternElement& el) {
    if (auto* c = std::get_if<PatternChain>(&el.v)) {
      properties(c->start.properties);
      for (auto& [rel, node] : c->chain) {
        properties(rel.properties);
        properties(node.properties);
      }
      return;
    }
    if (auto* s = std::get_if<PatternElement::ShortestPath>(&el.v)) return element(*s->element);
    if (auto* a = std::get_if<PatternElement::AllShortestPaths>(&el.v)) return element(*a->element);
  }

  void pattern(Pattern& p) {
    for (PatternPart& part : p.parts) element(part.element);
  }

  void projection(Projection& p) {
    // A projection without explicit items has no item expressions, but its ORDER BY, SKIP and
    // LIMIT are still prepared below.
    if (auto* ex = std::get_if<ProjectionItems::Explicit>(&p.items.v))
      for (ProjectionItem& it : ex->items) expr(it.expression);
    if (p.order_by)
      for (OrderItem& o : *p.order_by) expr(o.expression);
    opt(p.skip);
    opt(p.limit);
  }

  void set_clause(SetClause& s) {
    for (SetItem& it : s.items) {
      switch (it.kind()) {
        case SetItem::Kind::Property: {
          // The target is an expression too, so its variable and property names need slots just as
          // the value's do.
          auto& p = std::get<SetItem::Property>(it.v);
          expr(p.target);
          expr(p.value);
          break;
        }
        case SetItem::Kind::AllProperties:
          expr(std::get<SetItem::AllProperties>(it.v).value);
          break;
        case SetItem::Kind::MergeProperties:
          expr(std::get<SetItem::MergeProperties>(it.v).value);
          break;
        case SetItem::Kind::Labels:
          break;
      }
    }
  }

  // Serves the clauses inside FOREACH, which are held in their own variant and not as a Clause.
  // The chain of type tests has no final else: an alternative added to the variant would compile
  // and be left unprepared until it gets a branch here.
  void update_clause(UpdateClause& u) {
    std::visit(
        [&](auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, CreateClause>) {
            pattern(c.pattern);
          } else if constexpr (std::is_same_v<T, MergeClause>) {
            merge(c);
          } else if constexpr (std::is_same_v<T, SetClause>) {
            set_clause(c);
          } else if constexpr (std::is_same_v<T, DeleteClause>) {
            for (Expression& e : c.expressions) expr(e);
          } else if constexpr (std::is_same_v<T, RemoveClause>) {
            remove(c);
          } else if constexpr (std::is_same_v<T, ForeachClause>) {
            foreach_clause(c);
          }
        },
        u.v);
  }

  void merge(MergeClause& m) {
    element(m.pattern.element);
    if (m.on_create) set_clause(*m.on_create);
    if (m.on_match) set_clause(*m.on_match);
  }

  void remove(RemoveClause& r) {
    // Label removals hold no expression, so only property items are walked.
    for (RemoveItem& it : r.items)
      if (auto* p = std::get_if<RemoveItem::Property>(&it.v)) expr(p->target);
  }

  // Recurses with update_clause, as a FOREACH may hold another one.
  void foreach_clause(ForeachClause& f) {
    expr(f.expression);
    for (UpdateClause& u : f.clauses) update_clause(u);
  }

  void clause(Clause& c) {
    switch (c.kind()) {
      case Clause::Kind::Match:
      case Clause::Kind::OptionalMatch: {
        // Both kinds give a MatchClause, so the alternative is picked by index: 0 for one, 1 for
        // the other. The case labels above must stay limited to these two kinds, since std::get
        // throws on an index that is not the active one.
        MatchClause& m = c.v.index() == 0 ? std::get<0>(c.v) : std::get<1>(c.v);
        pattern(m.pattern);
        opt(m.where_clause);
        break;
      }
      case Clause::Kind::Create:
        pattern(c.get<Clause::Kind::Create>().pattern);
        break;
      case Clause::Kind::Merge:
        merge(c.get<Clause::Kind::Merge>());
        break;
      case Clause::Kind::Delete:
        for (Expression& e : c.get<Clause::Kind::Delete>().expressions) expr(e);
        break;
      case Clause::Kind::Set:
        set_clause(c.get<Clause::Kind::Set>());
        break;
      case Clause::Kind::Remove:
        remove(c.get<Clause::Kind::Remove>());
        break;
      case Clause::Kind::With: {
        auto& w = c.get<Clause::Kind::With>();
        projection(w.projection);
        opt(w.where_clause);
        break;
      }
      case Clause::Kind::Return:
        projection(c.get<Clause::Kind::Return>().projection);
        break;
      case Clause::Kind::Unwind:
        expr(c.get<Clause::Kind::Unwind>().expression);
        break;
      case Clause::Kind::Foreach:
        foreach_clause(c.get<Clause::Kind::Foreach>());
        break;
      case Clause::Kind::Call: {
        auto& call = c.get<Clause::Kind::Call>();
        for (Expression& e : call.procedure.arguments) expr(e);
        if (call.yield_items) opt(call.yield_items->where_clause);
        break;
      }
    }
  }

  // Also called through top for the query inside EXISTS, so a subquery's names, constants and
  // programs land in the same QueryState as the outer query's.
  void query(Query& q) {
    for (SingleQuery& part : q.parts)
      for (Clause& c : part.clauses) clause(c);
  }

  NameId name(const std::string& n) { return st.names.intern(n); }

  // Planned once, after the form's own expressions were prepared; a copy of
  // a prepared tree keeps its slot and shares the plan. Past a bound, forms
  // are planned at each evaluation instead.
  std::uint32_t form(FormPlan f) {
    // The caller has already built the plan when this test runs. If the stack ran short, the plan
    // may come from a half-prepared tree and is dropped. kUnresolved makes match_form find no
    // stored plan for a pattern and plan it on the spot.
    if (out_of_stack || st.forms.size() >= kMaxFormPlans) return kUnresolved;
    st.forms.push_back(std::make_shared<FormPlan>(std::move(f)));
    return std::uint32_t(st.forms.size() - 1);
  }

  void expr(Expression& e) {
    // The flag is sticky: once set, every later call returns at once and the walk unwinds. The
    // test comes before ++level, so an early return leaves the level balanced.
    if (out_of_stack || (out_of_stack = stack_exhausted())) return;
    ++level;
    node(e);
    // Compiling waits for the outermost expression. For `a + b * 2` the product returns at level 1
    // and is skipped; the sum returns at 0 and attach sees the whole tree, so one program can
    // cover both operators. Compiling sooner would also miss the take marks a surrounding reduce
    // sets after its step is walked.
    if (--level == 0 && !out_of_stack) attach(e);
  }

  // Compiles the largest operator subtrees that compile; every other
  // operator's slot is cleared (a re-prepared tree may have changed).
  void attach(Expression& e) {
    if (out_of_stack || (out_of_stack = stack_exhausted())) return;
    std::uint32_t* slot = nullptr;
    if (auto* b = std::get_if<E::BinaryOp>(&e.v)) slot = &b->program;
    else if (auto* u = std::get_if<E::UnaryOp>(&e.v)) slot = &u->program;
    // Only operators own a program slot. Any other node goes straight to its children, where an
    // operator may still compile.
    if (slot) {
      *slot = kUnresolved;
      // Trees prepared again while the query runs (ORDER BY over DISTINCT
      // rows, inside subqueries run per row) add programs each time: past a
      // bound they are evaluated by the walk instead.
      if (st.programs.size() >= kMaxPrograms) return walk_children(e);
      // Tried from the top down. If the whole subtree does not compile, walk_children offers each
      // operand separately, so a part of it may still get a program.
      if (auto prog = compile_scalar(e)) {
        st.programs.push_back(std::move(*prog));
        *slot = std::uint32_t(st.programs.size() - 1);
        // The children are not visited: the program just stored stands for the whole subtree.
        return;
      }
    }
    walk_children(e);
  }

  // The forms with a body of their own are listed here because for_each_child visits nothing for
  // them. Pattern predicates and EXISTS fall to the default and are not entered: node already
  // attached their inner expressions through top.
  void walk_children(Expression& e) {
    switch (e.kind()) {
      case E::Kind::ListComprehension: {
        auto& c = e.as<ListComprehension>();
        attach(*c.list);
        if (c.filter) attach(*c.filter);
        if (c.projection) attach(*c.projection);
        return;
      }
      case E::Kind::PatternComprehension: {
        // The pattern is left out on purpose, as its property expressions were attached when node
        // walked it through top.
        auto& c = e.as<PatternComprehension>();
        if (c.filter) attach(*c.filter);
        if (c.projection) attach(*c.projection);
        return;
      }
      case E::Kind::Reduce: {
        auto& r = e.as<ReduceExpression>();
        attach(*r.init);
        attach(*r.list);
        attach(*r.expression);
        return;
      }
      case E::Kind::Quantifier: {
        auto& q = e.as<QuantifierExpression>();
        attach(*q.list);
        attach(*q.condition);
        return;
      }
      default:
        for_each_child(e, [&](Expression& x) { attach(x); });
    }
  }

  // Fills the slots of one node. Children go first wherever the node's own slot is worked out from
  // them, as with constant lists and form plans.
  void node(Expression& e) {
    switch (e.kind()) {
      case E::Kind::Literal:
      case E::Kind::CountAll:
        break;
      case E::Kind::Parameter: {
        auto& p = e.as<E::Parameter>();
        auto i = st.parameters.index_of(p.name);
        // The index is the parameter's position in st.parameters. An absent one is marked and not
        // reported here, so preparation goes on.
        p.index = i ? std::uint32_t(*i) : kMissingParameter;
        break;
      }
      case E::Kind::Variable: {
        auto& v = e.as<E::Variable>();
        v.symbol = name(v.name);
        // Cleared because a tree may be prepared again. mark_accumulator_take sets it afterwards,
        // and only for a reduce step that reads its accumulator once.
        v.take = false;
        // One read of a hidden name anywhere turns off hidden_unread for the pattern
        // comprehensions of the whole query, so their matcher is no longer told that those columns
        // go unread.
        if (st.names.is_hidden(v.symbol)) st.hidden_names_read = true;
        break;
      }
      case E::Kind::PropertyAccess: {
        auto& p = e.as<E::PropertyAccess>();
        // For `n.age` the joined name "n.age" is interned as well as `n`. This applies only when
        // the object is a bare variable; `(n).age` gets no shortcut.
        if (auto* v = p.object->get_if<E::Variable>()) {
          std::string full = v->name;
          full += '.';
          full += p.key;
          p.shortcut = name(full);
        }
        expr(*p.object);
        break;
      }
      case E::Kind::IndexAccess: {
        auto& x = e.as<E::IndexAccess>();
        expr(*x.object);
        expr(*x.index);
        break;
      }
      case E::Kind::ListSlice: {
        auto& x = e.as<E::ListSlice>();
        expr(*x.list);
        opt(x.lower);
        opt(x.upper);
        break;
      }
      case E::Kind::LabelCheck:
        expr(*e.as<E::LabelCheck>().subject);
        break;
      case E::Kind::BinaryOp: {
        auto& b = e.as<E::BinaryOp>();
        expr(*b.left);
        expr(*b.right);
        // A string literal's pattern is compiled once and reused through its handle. For a
        // parameter or any computed pattern the slot stays kUnresolved, which regex_match_operator
        // takes as "not a prepared literal". An existing handle is kept when the tree is prepared
        // again.
        if (b.op == BinaryOperator::RegexMatch && b.regex == kUnresolved) {
          if (auto* lit = b.right->get_if<Literal>())
            if (lit->kind() == Literal::Kind::String) b.regex = st.regexes.prepare(lit->as_string());
        }
        break;
      }
      case E::Kind::UnaryOp:
        expr(*e.as<E::UnaryOp>().operand);
        break;
      case E::Kind::FunctionCall: {
        auto& f = e.as<FunctionCall>();
        for (Expression& a : f.arguments) expr(a);
        f.resolved = resolve_function(st, f);
        // A single such call sets the plan mode for the whole query, and nothing in this walk sets
        // it back.
        if (changes_per_call(f.resolved)) st.plans = PlanMode::Written;
        break;
      }
      case E::Kind::List: {
        auto& l = e.as<E::List>();
        for (Expression& x : l.elements) expr(x);
        // A list that already has a constant keeps it, so preparing a tree again adds no
        // duplicate. Past the bound the list has no constant and is built when evaluated.
        if (l.constant != kUnresolved || st.constants.size() >= kMaxConstants) break;
        // Made once: a filter `x IN [1, 2, 3]` would build it per row.
        bool constant = true;
        // The elements were prepared above, so inner lists already know whether they are constant.
        // For `[[1, 2], [3]]` in a fresh state the inner lists take slots 0 and 1 and the outer
        // one slot 2. `[1, $p]` fails the test, and an empty list passes it.
        for (const Expression& x : l.elements)
          constant = constant && (x.is<Literal>() || (x.is<E::List>() && x.as<E::List>().constant != kUnresolved));
        if (!constant) break;
        std::vector<Value> values;
        values.reserve(l.elements.size());
        for (const Expression& x : l.elements)
          values.push_back(x.is<Literal>() ? literal_value(x.as<Literal>()) : st.constants[x.as<E::List>().constant]);
        auto made = Value::make_list(std::move(values));
        if (!made.ok()) break;  // (evaluated as written, which reports it)
        // The size before the push is the position the new value gets.
        l.constant = std::uint32_t(st.constants.size());
        st.constants.push_back(std::move(*made));
        break;
      }
      case E::Kind::Map:
        for (auto& [k, v] : e.as<E::Map>().entries) expr(v);
        break;
      case E::Kind::Case: {
        auto& c = e.as<CaseExpression>();
        opt(c.operand);
        for (CaseAlternative& a : c.alternatives) {
          expr(a.when);
          expr(a.then);
        }
        opt(c.default_);
        break;
      }
      case E::Kind::ListComprehension: {
        auto& c = e.as<ListComprehension>();
        c.variable_symbol = name(c.variable);
        expr(*c.list);
        opt(c.filter);
        opt(c.projection);
        break;
      }
      case E::Kind::PatternComprehension: {
        auto& c = e.as<PatternComprehension>();
        // The id is not kept; the call only makes sure the path variable is in the name table
        // before the form is planned.
        if (c.variable) name(*c.variable);
        top([&] { pattern(c.pattern); });
        opt(c.filter);
        opt(c.projection);
        // Comes after the pattern, filter and projection were walked, since the plan is made from
        // the prepared tree. A slot already set is kept, so the stored plan is shared and not
        // built again.
        if (c.plan == kUnresolved) {
          std::optional<std::string_view> path;
          if (c.variable) path = *c.variable;
          c.plan = form(plan_pattern_form(st, c.pattern, path));
        }
        break;
      }
      case E::Kind::ExistsSubquery: {
        Query& q = *e.as<E::ExistsSubquery>().query;
        top([&] { query(q); });
        // The slot sits on the Query itself, not on the expression that holds it.
        if (q.plan == kUnresolved) q.plan = form(plan_exists(st, q));
        break;
      }
      case E::Kind::StringPredicate: {
        auto& s = e.as<E::StringPredicate>();
        expr(*s.left);
        expr(*s.right);
        break;
      }
      case E::Kind::InPredicate: {
        auto& x = e.as<E::InPredicate>();
        expr(*x.element);
        expr(*x.list);
        break;
      }
      case E::Kind::NullPredicate:
        expr(*e.as<E::NullPredicate>().subject);
        break;
      case E::Kind::Reduce: {
        auto& r = e.as<ReduceExpression>();
        r.accumulator_symbol = name(r.accumulator);
        r.variable_symbol = name(r.variable);
        expr(*r.init);
        expr(*r.list);
        expr(*r.expression);
        // Must follow the walk of the step, which resets take on each variable it meets; marking
        // earlier would be undone. It still comes before attach, so compiled programs are made
        // from marked trees.
        mark_accumulator_take(r);
        break;
      }
      case E::Kind::Quantifier: {
        auto& q = e.as<QuantifierExpression>();
        q.variable_symbol = name(q.variable);
        expr(*q.list);
        expr(*q.condition);
        break;
      }
      case E::Kind::PatternPredicate: {
        auto& p = e.as<E::PatternPredicate>();
        top([&] { pattern(p.pattern); });
        if (p.plan == kUnresolved) p.plan = form(plan_pattern_form(st, p.pattern));
        break;
      }
      case E::Kind::Parenthesized:
        expr(*e.as<E::Parenthesized>().inner);
        break;
    }
  }

  // The step of a reduce may move the accumulator out of its slot when it
  // reads it exactly once, outside every form that evaluates its body more
  // than once: then `acc + [x]` appends in place instead of copying.
  struct Reads {
    int count = 0;
    E::Variable* only = nullptr;
  };

  // Counts the places in e that read the name n, adding 2 for a place that may run more than once
  // per step. A total of exactly 1 therefore means one read, run at most once, with `only`
  // pointing at it. Counting stops above 1, as the answer is then settled.
  static void count_reads(Expression& e, const std::string& n, bool repeated, Reads& r) {
    if (r.count > 1) return;
    if (stack_exhausted()) {
      r.count = 2;  // too deep to be sure: no in-place moves
      return;
    }
    if (auto* v = std::get_if<E::Variable>(&e.v)) {
      // Compares names without regard to scope. An inner variable that shadows the accumulator is
      // read only in bodies counted as repeated, so it adds 2 and the worst outcome is a copy that
      // could have been avoided.
      if (v->name == n) {
        r.count += repeated ? 2 : 1;
        r.only = v;
      }
      return;
    }
    auto sub = [&](Expression& x, bool rep) { count_reads(x, n, rep, r); };
    switch (e.kind()) {
      case E::Kind::ListComprehension: {
        auto& c = e.as<ListComprehension>();
        // The list is evaluated once and inherits the caller's flag, while the filter and
        // projection run per element. `[y IN acc | y]` counts 1, `[y IN ys | acc]` counts 2.
        sub(*c.list, repeated);
        if (c.filter) sub(*c.filter, true);
        if (c.projection) sub(*c.projection, true);
        return;
      }
      case E::Kind::Reduce: {
        auto& c = e.as<ReduceExpression>();
        // Only the inner step repeats; the start value and the list are evaluated once per
        // evaluation of the inner reduce.
        sub(*c.init, repeated);
        sub(*c.list, repeated);
        sub(*c.expression, true);
        return;
      }
      case E::Kind::Quantifier: {
        auto& c = e.as<QuantifierExpression>();
        sub(*c.list, repeated);
        sub(*c.condition, true);
        return;
      }
      case E::Kind::PatternComprehension:
      case E::Kind::PatternPredicate:
      case E::Kind::ExistsSubquery:
        // Their bodies run per match; any mention counts as repeated.
        r.count += 2;
        return;
      default:
        for_each_child(e, [&](Expression& x) { sub(x, repeated); });
    }
  }

  // Calls f on the direct children of e, without recursing; attach and count_reads recurse through
  // their own callbacks.
  template <class F>
  static void for_each_child(Expression& e, F f) {
    switch (e.kind()) {
      case E::Kind::PropertyAccess:
        f(*e.as<E::PropertyAccess>().object);
        break;
      case E::Kind::IndexAccess:
        f(*e.as<E::IndexAccess>().object);
        f(*e.as<E::IndexAccess>().index);
        break;
      case E::Kind::ListSlice: {
        auto& x = e.as<E::ListSlice>();
        f(*x.list);
        if (x.lower) f(*x.lower);
        if (x.upper) f(*x.upper);
        break;
      }
      case E::Kind::LabelCheck:
        f(*e.as<E::LabelCheck>().subject);
        break;
      case E::Kind::BinaryOp:
        f(*e.as<E::BinaryOp>().left);
        f(*e.as<E::BinaryOp>().right);
        break;
      case E::Kind::UnaryOp:
        f(*e.as<E::UnaryOp>().operand);
        break;
      case E::Kind::FunctionCall:
        for (Expression& a : e.as<FunctionCall>().arguments) f(a);
        break;
      case E::Kind::List:
        for (Expression& a : e.as<E::List>().elements) f(a);
        break;
      case E::Kind::Map:
        for (auto& [k, v] : e.as<E::Map>().entries) f(v);
        break;
      // All branches are visited although one runs. `CASE WHEN c THEN acc + [x] ELSE acc END` thus
      // counts two reads and its accumulator is not moved.
      case E::Kind::Case: {
        auto& c = e.as<CaseExpression>();
        if (c.operand) f(*c.operand);
        for (CaseAlternative& a : c.alternatives) {
          f(a.when);
          f(a.then);
        }
        if (c.default_) f(*c.default_);
        break;
      }
      case E::Kind::StringPredicate:
        f(*e.as<E::StringPredicate>().left);
        f(*e.as<E::StringPredicate>().right);
        break;
      case E::Kind::InPredicate:
        f(*e.as<E::InPredicate>().element);
        f(*e.as<E::InPredicate>().list);
        break;
      case E::Kind::NullPredicate:
        f(*e.as<E::NullPredicate>().subject);
        break;
      case E::Kind::Parenthesized:
        f(*e.as<E::Parenthesized>().inner);
        break;
      // Leaves and the forms that both callers handle themselves end here. A new expression kind
      // with children needs a case above: otherwise attach would skip its operators, and
      // count_reads could miss a read and let the accumulator be moved out too early.
      default:
        break;
    }
  }

  static void mark_accumulator_take(ReduceExpression& r) {
    // With one name for both, a read in the step cannot be told to mean the accumulator, so
    // nothing is marked.
    if (r.accumulator == r.variable) return;
    Reads reads;
    count_reads(*r.expression, r.accumulator, false, reads);
    // `reduce(s = [], x IN xs | s + [x])` has one read of s, which is marked. `s + [size(s)]` has
    // two and stays unmarked: moving s out for one read would leave the other without its value.
    if (reads.count == 1 && reads.only) reads.only->take = true;
  }
};

}  // namespace

ExecutorError stack_exhausted_error() {
  return ExecutorError::Internal("expression nested too deeply for this thread's stack");
}

// Joins the namespace parts and the name with dots: parts `a` and `b` with name `c` give "a.b.c".
// Without a namespace the result is the bare name. The written case is kept.
std::string qualified_name(const FunctionCall& call) {
  std::string out;
  for (const std::string& ns : call.namespace_) {
    out += ns;
    out += '.';
  }
  out += call.name;
  return out;
}

std::uint32_t resolve_function(const QueryState& state, const FunctionCall& call) {
  // Lower-casing the key makes lookup ignore case, so `startNode` and `STARTNODE` resolve alike.
  // The table's keys must be lower case to be found.
  std::string key = lower_case_full(qualified_name(call));
  // These three get codes of their own before the table is consulted, so a table entry under the
  // same name would not be reached from here.
  if (key == "startnode") return kCallStartNode;
  if (key == "endnode") return kCallEndNode;
  if (key == "labels") return kCallLabels;
  const FunctionEntry* e = state.functions.find(key);
  // An unknown function is not an error at this point; the call just carries the code.
  if (!e) return kCallUnknown;
  // The result is an index into the entries, so it holds only as long as the table keeps their
  // order.
  return std::uint32_t(e - state.functions.entries().data());
}

// Prepares one expression as a top-level one, including its compiled programs. On error the tree
// and the state are left partly filled, so the expression must not be evaluated.
Status<ExecutorError> prepare_expression(QueryState& state, Expression& e) {
  Preparer p{state};
  p.expr(e);
  if (p.out_of_stack) return err(stack_exhausted_error());
  return Unit{};
}
// One Preparer serves all clauses, so once the stack runs short in one of them the rest are
// skipped and a single error is returned.
Status<ExecutorError> prepare_query(QueryState& state, Query& q) {
  Preparer p{state};
  p.query(q);
  if (p.out_of_stack) return err(stack_exhausted_error());
  return Unit{};
}
// For a pattern on its own: fills the slots of its property expressions and makes no form plan for
// the pattern itself.
Status<ExecutorError> prepare_pattern(QueryState& state, Pattern& pat) {
  Preparer p{state};
  p.pattern(pat);
  if (p.out_of_stack) return err(stack_exhausted_error());
  return Unit{};
}

}  // namespace quarl
