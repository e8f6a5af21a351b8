/*
 * Renders a query syntax tree as one line of debug text, with type names, braces and field labels
 * spelled out. The fmt_* functions at the end are the entry points: they build a short-lived
 * Printer around a string, and its mutually recursive methods append to that string while walking
 * the tree. Control runs from a statement or query through its clauses into patterns and
 * expressions, and can come back up, since an expression may hold a pattern or a whole query. The
 * output string is the only shared state, so the order of the append calls is the order of the
 * text. Nothing is trimmed or rewritten afterwards.
 */
#include "ast/fmt.hpp"

#include "result/value.hpp"

#include <charconv>

namespace quarl {

namespace {

// The six name tables are indexed with the integer value of the matching enum, without a range
// check. Their order must therefore follow the enumerator order exactly: value 0 here prints Add
// and value 5 prints Power. Adding or moving an enumerator without the same change here prints a
// wrong name or reads past the array.
const char* const kBinaryOperatorNames[] = {
    "Add",         "Subtract",        "Multiply", "Divide",      "Modulo", "Power",
    "Equal",       "NotEqual",        "LessThan", "LessThanOrEqual",       "GreaterThan",
    "GreaterThanOrEqual", "And", "Or", "Xor", "RegexMatch",
};
const char* const kUnaryOperatorNames[] = {"Not", "Negate", "Positive"};
const char* const kStringOperatorNames[] = {"StartsWith", "EndsWith", "Contains"};
const char* const kQuantifierNames[] = {"All", "Any", "None", "Single"};
const char* const kDirectionNames[] = {"Outgoing", "Incoming", "Both"};
const char* const kSortDirectionNames[] = {"Ascending", "Descending"};

// The walkers sit in one class because member bodies may call members declared further down.
// expr() needs pattern() and query(), and both lead back to expr(), so free functions would need
// forward declarations.
class Printer {
 public:
  // Keeps a reference to the caller's string, which must outlive the printer. Text already in it
  // is kept, since the methods only append.
  explicit Printer(std::string& out) : out_(out) {}

  // Two ways to append: text() is for strings taken from the tree and goes through the debug
  // escaping, while raw() copies its argument unchanged and is meant for the fixed syntax around
  // them. Passing a name from the tree to raw() would let its characters be mistaken for that
  // syntax.
  void text(std::string_view s) { fmt_text(out_, s); }
  void raw(std::string_view s) { out_ += s; }

  // Keeps an absent string apart from an empty one: the first prints None, the second still gets
  // the Some(...) wrapper.
  void opt_text(const std::optional<std::string>& s) {
    if (!s) {
      raw("None");
      return;
    }
    raw("Some(");
    text(*s);
    raw(")");
  }

  // The separator is written before each element except the first, so there is no trailing comma
  // and an empty vector gives []. The other list loops below use the same scheme.
  void texts(const std::vector<std::string>& v) {
    raw("[");
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) raw(", ");
      text(v[i]);
    }
    raw("]");
  }

  void boolean(bool b) { raw(b ? "true" : "false"); }

  void integer(std::int64_t i) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so 24 bytes always
    // suffice and the error code need not be looked at. to_chars writes no terminating zero, which
    // is why the end of the text comes from r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out_.append(buf, r.ptr);
  }

  // Tags the value with its kind, so an integer 1 prints Integer(1) and cannot be confused with a
  // float or a string of similar look. Each accessor is called only under its own kind.
  void literal(const Literal& l) {
    switch (l.kind()) {
      case Literal::Kind::Null:
        raw("Null");
        break;
      case Literal::Kind::Boolean:
        raw("Boolean(");
        boolean(l.as_bool());
        raw(")");
        break;
      case Literal::Kind::Integer:
        raw("Integer(");
        integer(l.as_int());
        raw(")");
        break;
      case Literal::Kind::Float:
        raw("Float(");
        fmt_float(out_, l.as_float());
        raw(")");
        break;
      case Literal::Kind::String:
        raw("String(");
        text(l.as_string());
        raw(")");
        break;
    }
  }

  // This overload and the next print the same text for the two ways a node stores an optional
  // child, an Owned pointer or a std::optional. How the child is stored therefore doesn't show in
  // the output.
  void opt_expr(const Owned<Expression>& e) {
    if (!e) {
      raw("None");
      return;
    }
    raw("Some(");
    expr(*e);
    raw(")");
  }
  void opt_expr(const std::optional<Expression>& e) {
    if (!e) {
      raw("None");
      return;
    }
    raw("Some(");
    expr(*e);
    raw(")");
  }

  void exprs(const std::vector<Expression>& v) {
    raw("[");
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) raw(", ");
      expr(v[i]);
    }
    raw("]");
  }

  // Entries come out in the map's own iteration order and are not sorted here. The loop has no
  // index, so a flag marks the first entry for the separator.
  void map(const OrderedMap<Expression>& m) {
    raw("{");
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) raw(", ");
      first = false;
      text(k);
      raw(": ");
      expr(v);
    }
    raw("}");
  }

  // Prints only the struct body. expr() adds the name of the expression kind around it, so a call
  // reads FunctionCall(FunctionCall { ... }).
  void function_call(const FunctionCall& f) {
    raw("FunctionCall { namespace: ");
    texts(f.namespace_);
    raw(", name: ");
    text(f.name);
    raw(", arguments: ");
    exprs(f.arguments);
    raw(", distinct: ");
    boolean(f.distinct);
    raw(" }");
  }

  void expr(const Expression& e) {
    using E = Expression;
    // Dispatches on the node's kind, and each case asks for the payload type that belongs to that
    // kind, so the two must stay paired. Children are printed by recursion in prefix form: 1 + 2
    // becomes BinaryOp(Literal(Integer(1)), Add, Literal(Integer(2))). There is no default case,
    // so a kind without a case of its own would append nothing. Stack use grows with the depth of
    // the tree.
    switch (e.kind()) {
      case E::Kind::Literal:
        raw("Literal(");
        literal(e.as<Literal>());
        raw(")");
        break;
      case E::Kind::Parameter:
        raw("Parameter(");
        text(e.as<E::Parameter>().name);
        raw(")");
        break;
      case E::Kind::Variable:
        raw("Variable(");
        text(e.as<E::Variable>().name);
        raw(")");
        break;
      case E::Kind::PropertyAccess: {
        auto& p = e.as<E::PropertyAccess>();
        raw("PropertyAccess(");
        expr(*p.object);
        raw(", ");
        text(p.key);
        raw(")");
        break;
      }
      case E::Kind::IndexAccess: {
        auto& p = e.as<E::IndexAccess>();
        raw("IndexAccess(");
        expr(*p.object);
        raw(", ");
        expr(*p.index);
        raw(")");
        break;
      }
      // Both bounds are printed even when absent, so their positions stay fixed: a slice of list x
      // with only a lower bound 1 ends in Some(Literal(Integer(1))), None).
      case E::Kind::ListSlice: {
        auto& p = e.as<E::ListSlice>();
        raw("ListSlice(");
        expr(*p.list);
        raw(", ");
        opt_expr(p.lower);
        raw(", ");
        opt_expr(p.upper);
        raw(")");
        break;
      }
      case E::Kind::LabelCheck: {
        auto& p = e.as<E::LabelCheck>();
        raw("LabelCheck(");
        expr(*p.subject);
        raw(", ");
        texts(p.labels);
        raw(")");
        break;
      }
      case E::Kind::BinaryOp: {
        auto& p = e.as<E::BinaryOp>();
        raw("BinaryOp(");
        expr(*p.left);
        raw(", ");
        raw(kBinaryOperatorNames[static_cast<int>(p.op)]);
        raw(", ");
        expr(*p.right);
        raw(")");
        break;
      }
      case E::Kind::UnaryOp: {
        auto& p = e.as<E::UnaryOp>();
        raw("UnaryOp(");
        raw(kUnaryOperatorNames[static_cast<int>(p.op)]);
        raw(", ");
        expr(*p.operand);
        raw(")");
        break;
      }
      case E::Kind::FunctionCall:
        raw("FunctionCall(");
        function_call(e.as<FunctionCall>());
        raw(")");
        break;
      case E::Kind::List:
        raw("List(");
        exprs(e.as<E::List>().elements);
        raw(")");
        break;
      case E::Kind::Map:
        raw("Map(");
        map(e.as<E::Map>().entries);
        raw(")");
        break;
      // Operand and default may each be None. The alternatives print as (when, then) pairs in
      // stored order.
      case E::Kind::Case: {
        auto& c = e.as<CaseExpression>();
        raw("Case(CaseExpression { operand: ");
        opt_expr(c.operand);
        raw(", alternatives: [");
        for (std::size_t i = 0; i < c.alternatives.size(); ++i) {
          if (i) raw(", ");
          raw("(");
          expr(c.alternatives[i].when);
          raw(", ");
          expr(c.alternatives[i].then);
          raw(")");
        }
        raw("], default: ");
        opt_expr(c.default_);
        raw(" })");
        break;
      }
      // The list is dereferenced without a test and must be present, while filter and projection
      // may each be missing and print None.
      case E::Kind::ListComprehension: {
        auto& c = e.as<ListComprehension>();
        raw("ListComprehension(ListComprehension { variable: ");
        text(c.variable);
        raw(", list: ");
        expr(*c.list);
        raw(", filter: ");
        opt_expr(c.filter);
        raw(", projection: ");
        opt_expr(c.projection);
        raw(" })");
        break;
      }
      // Unlike the list form above, the projection is required here and is dereferenced directly;
      // the variable and the filter are the optional parts.
      case E::Kind::PatternComprehension: {
        auto& c = e.as<PatternComprehension>();
        raw("PatternComprehension(PatternComprehension { variable: ");
        opt_text(c.variable);
        raw(", pattern: ");
        pattern(c.pattern);
        raw(", filter: ");
        opt_expr(c.filter);
        raw(", projection: ");
        expr(*c.projection);
        raw(" })");
        break;
      }
      // Prints a complete query inside an expression. From here the walk passes through clause()
      // and may reach expr() again.
      case E::Kind::ExistsSubquery:
        raw("ExistsSubquery(");
        query(*e.as<E::ExistsSubquery>().query);
        raw(")");
        break;
      // Carries no payload, so it prints as a bare name without parentheses.
      case E::Kind::CountAll:
        raw("CountAll");
        break;
      case E::Kind::StringPredicate: {
        auto& p = e.as<E::StringPredicate>();
        raw("StringPredicate(");
        expr(*p.left);
        raw(", ");
        raw(kStringOperatorNames[static_cast<int>(p.op)]);
        raw(", ");
        expr(*p.right);
        raw(")");
        break;
      }
      case E::Kind::InPredicate: {
        auto& p = e.as<E::InPredicate>();
        raw("InPredicate(");
        expr(*p.element);
        raw(", ");
        expr(*p.list);
        raw(")");
        break;
      }
      // Both values of is_null share this kind, so the printed boolean is the only thing that
      // tells the two predicates apart.
      case E::Kind::NullPredicate: {
        auto& p = e.as<E::NullPredicate>();
        raw("NullPredicate(");
        expr(*p.subject);
        raw(", ");
        boolean(p.is_null);
        raw(")");
        break;
      }
      case E::Kind::Reduce: {
        auto& r = e.as<ReduceExpression>();
        raw("Reduce(ReduceExpression { accumulator: ");
        text(r.accumulator);
        raw(", init: ");
        expr(*r.init);
        raw(", variable: ");
        text(r.variable);
        raw(", list: ");
        expr(*r.list);
        raw(", expression: ");
        expr(*r.expression);
        raw(" })");
        break;
      }
      case E::Kind::Quantifier: {
        auto& q = e.as<QuantifierExpression>();
        raw("Quantifier(QuantifierExpression { quantifier: ");
        raw(kQuantifierNames[static_cast<int>(q.quantifier)]);
        raw(", variable: ");
        text(q.variable);
        raw(", list: ");
        expr(*q.list);
        raw(", condition: ");
        expr(*q.condition);
        raw(" })");
        break;
      }
      case E::Kind::PatternPredicate:
        raw("PatternPredicate(");
        pattern(e.as<E::PatternPredicate>().pattern);
        raw(")");
        break;
      // Parentheses are nodes of their own and stay visible: (1) prints
      // Parenthesized(Literal(Integer(1))), not the same text as a plain 1.
      case E::Kind::Parenthesized:
        raw("Parenthesized(");
        expr(*e.as<E::Parenthesized>().inner);
        raw(")");
        break;
    }
  }

  // -- patterns

  void properties(const PatternProperties& p) {
    // The properties are either a literal map or a parameter. Once the map is ruled out, std::get
    // expects the parameter and would throw if the variant held anything else, so a third
    // alternative needs its own branch.
    if (auto* m = std::get_if<PatternProperties::Map>(&p.v)) {
      raw("Map(");
      map(m->entries);
      raw(")");
    } else {
      raw("Parameter(");
      text(std::get<PatternProperties::Parameter>(p.v).name);
      raw(")");
    }
  }

  // No properties at all prints None, whereas an empty map prints Some(Map({})).
  void opt_properties(const std::optional<PatternProperties>& p) {
    if (!p) {
      raw("None");
      return;
    }
    raw("Some(");
    properties(*p);
    raw(")");
  }

  void opt_u32(const std::optional<std::uint32_t>& v) {
    if (!v) {
      raw("None");
      return;
    }
    raw("Some(");
    // The unsigned 32-bit value widens to 64 bits, so even 4294967295 prints as a positive number.
    integer(*v);
    raw(")");
  }

  void node(const NodePattern& n) {
    raw("NodePattern { variable: ");
    opt_text(n.variable);
    raw(", labels: ");
    texts(n.labels);
    raw(", properties: ");
    opt_properties(n.properties);
    raw(" }");
  }

  void relationship(const RelationshipPattern& r) {
    raw("RelationshipPattern { variable: ");
    opt_text(r.variable);
    raw(", types: ");
    texts(r.types);
    raw(", length: ");
    // Three cases stay distinct: no length at all prints None, a length without bounds prints
    // Some(...) with min and max both None, and a bounded one shows its numbers. With min 1, max 3
    // and an explicit minimum the text is Some(RelationshipLength { min: Some(1), max: Some(3),
    // min_explicit: true }).
    if (!r.length) {
      raw("None");
    } else {
      raw("Some(RelationshipLength { min: ");
      opt_u32(r.length->min);
      raw(", max: ");
      opt_u32(r.length->max);
      raw(", min_explicit: ");
      boolean(r.length->min_explicit);
      raw(" })");
    }
    raw(", properties: ");
    opt_properties(r.properties);
    raw(", direction: ");
    raw(kDirectionNames[static_cast<int>(r.direction)]);
    raw(" }");
  }

  // A chain is the base case. The two shortest-path kinds wrap another element, which is printed
  // by calling this method again.
  void element(const PatternElement& e) {
    switch (e.kind()) {
      case PatternElement::Kind::Chain: {
        auto& c = std::get<PatternChain>(e.v);
        raw("Chain(PatternChain { start: ");
        node(c.start);
        raw(", chain: [");
        // Each step pairs a relationship with the node after it, and the start node is printed
        // separately before the loop. A chain of two steps therefore shows three nodes, and a lone
        // node prints chain: [].
        for (std::size_t i = 0; i < c.chain.size(); ++i) {
          if (i) raw(", ");
          raw("(");
          relationship(c.chain[i].first);
          raw(", ");
          node(c.chain[i].second);
          raw(")");
        }
        raw("] })");
        break;
      }
      case PatternElement::Kind::ShortestPath:
        raw("ShortestPath(");
        element(*std::get<PatternElement::ShortestPath>(e.v).element);
        raw(")");
        break;
      case PatternElement::Kind::AllShortestPaths:
        raw("AllShortestPaths(");
        element(*std::get<PatternElement::AllShortestPaths>(e.v).element);
        raw(")");
        break;
    }
  }

  void part(const PatternPart& p) {
    raw("PatternPart { variable: ");
    opt_text(p.variable);
    raw(", element: ");
    element(p.element);
    raw(" }");
  }

  void pattern(const Pattern& p) {
    raw("Pattern { parts: [");
    // Parts keep their stored order; each one carries its own optional variable.
    for (std::size_t i = 0; i < p.parts.size(); ++i) {
      if (i) raw(", ");
      part(p.parts[i]);
    }
    raw("] }");
  }

  // -- clauses

  void projection(const Projection& p) {
    raw("Projection { distinct: ");
    boolean(p.distinct);
    raw(", items: ");
    // is_all() is tested first because the item list is read only in the other branch. There
    // has_star() chooses the tag, which tells a star combined with explicit items from explicit
    // items alone.
    if (p.items.is_all()) {
      raw("All");
    } else {
      raw(p.items.has_star() ? "StarAndExplicit([" : "Explicit([");
      const auto& items = p.items.items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) raw(", ");
        raw("ProjectionItem { expression: ");
        expr(items[i].expression);
        raw(", alias: ");
        opt_text(items[i].alias);
        raw(", original_text: ");
        opt_text(items[i].original_text);
        raw(" }");
      }
      raw("])");
    }
    raw(", order_by: ");
    // A missing ordering prints None, while a present but empty list would print Some([]).
    if (!p.order_by) {
      raw("None");
    } else {
      raw("Some([");
      for (std::size_t i = 0; i < p.order_by->size(); ++i) {
        if (i) raw(", ");
        raw("OrderItem { expression: ");
        expr((*p.order_by)[i].expression);
        raw(", direction: ");
        raw(kSortDirectionNames[static_cast<int>((*p.order_by)[i].direction)]);
        raw(" }");
      }
      raw("])");
    }
    raw(", skip: ");
    opt_expr(p.skip);
    raw(", limit: ");
    opt_expr(p.limit);
    raw(" }");
  }

  // The kinds differ in what they address: Property has an expression as its target, the other
  // three name a variable as text. AllProperties and MergeProperties have the same fields, so only
  // the tag separates them.
  void set_clause(const SetClause& s) {
    raw("SetClause { items: [");
    for (std::size_t i = 0; i < s.items.size(); ++i) {
      if (i) raw(", ");
      const auto& it = s.items[i];
      switch (it.kind()) {
        case SetItem::Kind::Property: {
          auto& p = std::get<SetItem::Property>(it.v);
          raw("Property(");
          expr(p.target);
          raw(", ");
          text(p.key);
          raw(", ");
          expr(p.value);
          raw(")");
          break;
        }
        case SetItem::Kind::AllProperties: {
          auto& p = std::get<SetItem::AllProperties>(it.v);
          raw("AllProperties(");
          text(p.variable);
          raw(", ");
          expr(p.value);
          raw(")");
          break;
        }
        case SetItem::Kind::MergeProperties: {
          auto& p = std::get<SetItem::MergeProperties>(it.v);
          raw("MergeProperties(");
          text(p.variable);
          raw(", ");
          expr(p.value);
          raw(")");
          break;
        }
        case SetItem::Kind::Labels: {
          auto& p = std::get<SetItem::Labels>(it.v);
          raw("Labels(");
          text(p.variable);
          raw(", ");
          texts(p.labels);
          raw(")");
          break;
        }
      }
    }
    raw("] }");
  }

  void opt_set_clause(const std::optional<SetClause>& s) {
    if (!s) {
      raw("None");
      return;
    }
    raw("Some(");
    set_clause(*s);
    raw(")");
  }

  // Used for both Match and OptionalMatch. The text here is the same for the two, and the
  // difference lies in the tag that clause() puts in front.
  void match_clause(const MatchClause& m) {
    raw("MatchClause { pattern: ");
    pattern(m.pattern);
    raw(", where_clause: ");
    opt_expr(m.where_clause);
    raw(", hints: [");
    for (std::size_t i = 0; i < m.hints.size(); ++i) {
      if (i) raw(", ");
      const Hint& h = m.hints[i];
      // The hint kinds carry different fields: a variable, label and property for an index, a
      // variable and label for a scan, and a list of variables for a join.
      switch (h.kind()) {
        case Hint::Kind::UseIndex: {
          auto& x = std::get<Hint::UseIndex>(h.v);
          raw("UseIndex(");
          text(x.variable);
          raw(", ");
          text(x.label);
          raw(", ");
          text(x.property);
          raw(")");
          break;
        }
        case Hint::Kind::UseScan: {
          auto& x = std::get<Hint::UseScan>(h.v);
          raw("UseScan(");
          text(x.variable);
          raw(", ");
          text(x.label);
          raw(")");
          break;
        }
        case Hint::Kind::UseJoin:
          raw("UseJoin(");
          texts(std::get<Hint::UseJoin>(h.v).variables);
          raw(")");
          break;
      }
    }
    raw("] }");
  }

  void create_clause(const CreateClause& c) {
    raw("CreateClause { pattern: ");
    pattern(c.pattern);
    raw(" }");
  }

  void merge_clause(const MergeClause& m) {
    raw("MergeClause { pattern: ");
    // A merge holds a single pattern part rather than a whole pattern, so part() is called and no
    // Pattern { parts: [...] } layer appears under the pattern label.
    part(m.pattern);
    raw(", on_create: ");
    opt_set_clause(m.on_create);
    raw(", on_match: ");
    opt_set_clause(m.on_match);
    raw(" }");
  }

  void delete_clause(const DeleteClause& d) {
    raw("DeleteClause { expressions: ");
    exprs(d.expressions);
    raw(", detach: ");
    boolean(d.detach);
    raw(" }");
  }

  void remove_clause(const RemoveClause& r) {
    raw("RemoveClause { items: [");
    for (std::size_t i = 0; i < r.items.size(); ++i) {
      if (i) raw(", ");
      const auto& it = r.items[i];
      // Only two kinds of item are expected. Whatever is not a property is read as labels, and
      // std::get throws if that does not hold.
      if (auto* p = std::get_if<RemoveItem::Property>(&it.v)) {
        raw("Property(");
        expr(p->target);
        raw(", ");
        text(p->key);
        raw(")");
      } else {
        auto& l = std::get<RemoveItem::Labels>(it.v);
        raw("Labels(");
        text(l.variable);
        raw(", ");
        texts(l.labels);
        raw(")");
      }
    }
    raw("] }");
  }

  // Prints the nested updates in order. One of them may be another foreach, in which case this
  // method calls itself.
  void foreach_clause(const ForeachClause& f) {
    raw("ForeachClause { variable: ");
    text(f.variable);
    raw(", expression: ");
    expr(f.expression);
    raw(", clauses: [");
    for (std::size_t i = 0; i < f.clauses.size(); ++i) {
      if (i) raw(", ");
      const UpdateClause& u = f.clauses[i];
      switch (u.kind()) {
        case UpdateClause::Kind::Create:
          raw("Create(");
          create_clause(std::get<CreateClause>(u.v));
          break;
        case UpdateClause::Kind::Merge:
          raw("Merge(");
          merge_clause(std::get<MergeClause>(u.v));
          break;
        case UpdateClause::Kind::Set:
          raw("Set(");
          set_clause(std::get<SetClause>(u.v));
          break;
        case UpdateClause::Kind::Delete:
          raw("Delete(");
          delete_clause(std::get<DeleteClause>(u.v));
          break;
        case UpdateClause::Kind::Remove:
          raw("Remove(");
          remove_clause(std::get<RemoveClause>(u.v));
          break;
        case UpdateClause::Kind::Foreach:
          raw("Foreach(");
          foreach_clause(std::get<ForeachClause>(u.v));
          break;
      }
      // Closes the parenthesis opened by whichever case ran, so the cases above must not write it
      // themselves.
      raw(")");
    }
    raw("] }");
  }

  // The procedure's fields are written inline here instead of through function_call(), because its
  // struct name differs and it has no distinct field.
  void call_clause(const CallClause& c) {
    raw("CallClause { procedure: ProcedureCall { namespace: ");
    texts(c.procedure.namespace_);
    raw(", name: ");
    text(c.procedure.name);
    raw(", arguments: ");
    exprs(c.procedure.arguments);
    raw(" }, yield_items: ");
    // Without a yield clause the text is None. With one, the items are either All or an explicit
    // list, and the explicit alternative may be fetched only after is_all() has returned false.
    if (!c.yield_items) {
      raw("None");
    } else {
      raw("Some(YieldClause { items: ");
      if (c.yield_items->items.is_all()) {
        raw("All");
      } else {
        raw("Explicit([");
        auto& items = std::get<YieldItems::Explicit>(c.yield_items->items.v).items;
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (i) raw(", ");
          raw("YieldItem { name: ");
          text(items[i].name);
          raw(", alias: ");
          opt_text(items[i].alias);
          raw(" }");
        }
        raw("])");
      }
      raw(", where_clause: ");
      opt_expr(c.yield_items->where_clause);
      raw(" })");
    }
    raw(" }");
  }

  void clause(const Clause& c) {
    using K = Clause::Kind;
    // Each case writes the opening tag and the clause body but leaves the last parenthesis to the
    // line after the switch. The With, Return and Unwind cases build their struct text in place
    // and so end with the brace alone.
    switch (c.kind()) {
      case K::Match:
        raw("Match(");
        match_clause(c.get<K::Match>());
        break;
      case K::OptionalMatch:
        raw("OptionalMatch(");
        match_clause(c.get<K::OptionalMatch>());
        break;
      case K::Create:
        raw("Create(");
        create_clause(c.get<K::Create>());
        break;
      case K::Merge:
        raw("Merge(");
        merge_clause(c.get<K::Merge>());
        break;
      case K::Delete:
        raw("Delete(");
        delete_clause(c.get<K::Delete>());
        break;
      case K::Set:
        raw("Set(");
        set_clause(c.get<K::Set>());
        break;
      case K::Remove:
        raw("Remove(");
        remove_clause(c.get<K::Remove>());
        break;
      case K::With: {
        auto& w = c.get<K::With>();
        raw("With(WithClause { projection: ");
        projection(w.projection);
        raw(", where_clause: ");
        opt_expr(w.where_clause);
        raw(" }");
        break;
      }
      case K::Return:
        raw("Return(ReturnClause { projection: ");
        projection(c.get<K::Return>().projection);
        raw(" }");
        break;
      case K::Unwind: {
        auto& u = c.get<K::Unwind>();
        raw("Unwind(UnwindClause { expression: ");
        expr(u.expression);
        raw(", variable: ");
        text(u.variable);
        raw(" }");
        break;
      }
      case K::Foreach:
        raw("Foreach(");
        foreach_clause(c.get<K::Foreach>());
        break;
      case K::Call:
        raw("Call(");
        call_clause(c.get<K::Call>());
        break;
    }
    // Shared end of every case above. A case that returned early or wrote its own parenthesis
    // would unbalance the text.
    raw(")");
  }

  // Prints the single queries in order, each with its clauses. union_all is one flag for the whole
  // query, not one per joint between parts, and it is printed even when there is just one part.
  void query(const Query& q) {
    raw("Query { parts: [");
    for (std::size_t i = 0; i < q.parts.size(); ++i) {
      if (i) raw(", ");
      raw("SingleQuery { clauses: [");
      const auto& cl = q.parts[i].clauses;
      for (std::size_t j = 0; j < cl.size(); ++j) {
        if (j) raw(", ");
        clause(cl[j]);
      }
      raw("] }");
    }
    raw("], union_all: ");
    boolean(q.union_all);
    raw(" }");
  }

  // The index statements print as bare structs. A query gets its kind as a wrapper and then its
  // own struct name, so it starts with Query(Query { parts: [.
  void statement(const Statement& s) {
    switch (s.kind()) {
      case Statement::Kind::CreateIndex: {
        auto& c = std::get<Statement::CreateIndex>(s.v);
        raw("CreateIndex { label: ");
        text(c.label);
        raw(", property: ");
        text(c.property);
        raw(" }");
        break;
      }
      case Statement::Kind::DropIndex: {
        auto& c = std::get<Statement::DropIndex>(s.v);
        raw("DropIndex { label: ");
        text(c.label);
        raw(", property: ");
        text(c.property);
        raw(" }");
        break;
      }
      case Statement::Kind::Query:
        raw("Query(");
        query(std::get<Query>(s.v));
        raw(")");
        break;
    }
  }

 private:
  // Not owned. A temporary Printer, as the functions below create, may therefore be destroyed at
  // the end of its statement while the text stays with the caller.
  std::string& out_;
};

}  // namespace

// Texts print as in the values' debug text, escapes included.
void fmt_text(std::string& out, std::string_view s) { append_string_debug(out, s); }

// Floats print as in the values' debug text (shortest round trip, exponent
// outside [1e-4, 1e16)).
void fmt_float(std::string& out, double d) { append_float_debug(out, d); }

// Appends to the caller's string, which suits callers that build a longer text. The one-argument
// overload below starts from an empty string and returns it.
void fmt_expression(std::string& out, const Expression& e) { Printer(out).expr(e); }

std::string fmt_expression(const Expression& e) {
  std::string out;
  fmt_expression(out, e);
  return out;
}

// This and the functions after it follow one pattern: a fresh string, a temporary printer bound to
// it, and a single call for the node type in question. The result begins at that node, so a clause
// or pattern printed alone has the same text as the matching stretch inside a full query.
std::string fmt_query(const Query& q) {
  std::string out;
  Printer(out).query(q);
  return out;
}

std::string fmt_clause(const Clause& c) {
  std::string out;
  Printer(out).clause(c);
  return out;
}

std::string fmt_pattern(const Pattern& p) {
  std::string out;
  Printer(out).pattern(p);
  return out;
}

std::string fmt_projection(const Projection& p) {
  std::string out;
  Printer(out).projection(p);
  return out;
}

// The entry with the widest reach, since it accepts index statements as well as queries. For a
// query it yields the fmt_query() text wrapped in Query(...).
std::string fmt_statement(const Statement& s) {
  std::string out;
  Printer(out).statement(s);
  return out;
}

}  // namespace quarl
