// Statement, query, clause, projection and pattern builders.

#include "ast/builder.hpp"

#include <limits>

#include "ast/builder_internal.hpp"
#include "parser/parser.hpp"

namespace quarl {
namespace build_detail {

namespace {


// Names reach the tree through here, so variables, labels, relationship types, procedure names and
// hint parts are stored unescaped. Two spellings that unescape to the same text become equal
// strings.
std::string symbol_text(const Pair& p) { return unescape_symbol(p.text()); }

// A WHERE part: its expression replaces `where` when present.
Status<BuildError> read_where(const Pair& where_pair, int base, std::optional<Expression>& where) {
  // A WHERE part with no expression leaves `where` as the caller had it. `base` goes through the
  // pattern and clause builders unchanged and rises by one where they hand over to expression or
  // map_literal; new calls to those two should keep that step.
  if (auto e = where_pair.find_inner(Rule::expression)) where = QUARL_TRY(expression(*e, base + 1));
  return Unit{};
}

// ---------------------------------------------------------------------------
// Patterns

BuildResult<PatternProperties> properties(const Pair& p, int base) {
  // The first inner pair alone decides the form: a literal map is built in full, while a parameter
  // keeps only its name, as its value is not known while the tree is built.
  Pair c = QUARL_TRY(required_first(p));
  if (c.rule() == Rule::map_literal)
    return PatternProperties{PatternProperties::Map{QUARL_TRY(map_literal(c, base + 1))}};
  if (c.rule() == Rule::parameter) return PatternProperties{PatternProperties::Parameter{parameter_name(c)}};
  return unexpected("map or parameter", c.rule_name());
}

// Each part is optional, so `()` gives a default-made NodePattern and no error. If a part came
// twice, the later one would replace the earlier.
BuildResult<NodePattern> node_pattern(const Pair& p, int base) {
  NodePattern n;
  for (Pair c : p.inner()) {
    switch (c.rule()) {
      case Rule::symbol:
        n.variable = symbol_text(c);
        break;
      case Rule::node_labels:
        n.labels = labels(c);
        break;
      case Rule::properties:
        n.properties = QUARL_TRY(properties(c, base));
        break;
      default:
        break;
    }
  }
  return n;
}

// A hop bound: read like an integer literal, and it must fit 32 bits.
BuildResult<std::uint32_t> range_bound(const Pair& p) {
  // as_int needs an integer literal; range_literal keeps that rule by passing on integer_literal
  // pairs only.
  Literal l = QUARL_TRY(number(p.text()));
  std::int64_t v = l.as_int();
  // The comparison is done in 64 bits, before the cast narrows the value. 4294967295 passes;
  // 4294967296 is refused, where a bare cast would turn it into 0. A negative value reports the
  // same error.
  if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
    return err(BuildError::IntegerOverflow(std::string(p.text())));
  return static_cast<std::uint32_t>(v);
}

// Works in two passes: the numbers come from the pairs, the place of the dots from a scan of the
// text. `*2..5` gives shape NDN and sets both bounds, `*3` gives N, `*..4` gives DN, `*2..` gives
// ND. `*` and `*..` hold no number and set neither bound.
BuildResult<RelationshipLength> range_literal(const Pair& p) {
  std::vector<Pair> numbers;
  for (Pair c : p.inner())
    if (c.rule() == Rule::integer_literal) numbers.push_back(c);
  // The ".." leaves no pair: find it in the text, past blanks and comments,
  // and note whether it stands before or after a lone number.
  std::string_view t = p.text();
  std::string shape;  // 'N' per number, 'D' for "..", in source order
  std::size_t next_number = 0;
  // Offsets here are relative to the start of this pair's text; a leading star is stepped over
  // because it is neither a number nor dots.
  std::size_t i = (!t.empty() && t[0] == '*') ? 1 : 0;
  while (i < t.size()) {
    i = skip_blank(t, i);
    if (i >= t.size()) break;
    // Pair positions count from a different origin than `i`, so p.start() is added before
    // comparing. Numbers are met in source order, so only the next one has to be checked.
    if (next_number < numbers.size() && p.start() + i == numbers[next_number].start()) {
      shape += 'N';
      // Jumps to the end of the number, turned back into a local offset, so that its characters
      // are not scanned again.
      i = numbers[next_number].end() - p.start();
      ++next_number;
    } else if (t.substr(i, 2) == "..") {
      shape += 'D';
      i += 2;
    } else {
      // Steps over anything else one character at a time, so each round moves forward and the loop
      // ends.
      ++i;
    }
  }
  std::vector<std::uint32_t> values;
  // At most two bounds are read. A bound that does not fit fails the whole literal here.
  for (std::size_t k = 0; k < numbers.size() && k < 2; ++k) values.push_back(QUARL_TRY(range_bound(numbers[k])));
  RelationshipLength len;
  bool dots = shape.find('D') != std::string::npos;
  if (values.size() >= 2) {
    len.min = values[0];
    len.max = values[1];
  } else if (values.size() == 1) {
    // A lone number without dots is an exact length: `*3` sets min and max to 3.
    if (!dots) {
      len.min = values[0];
      // Both ends are set, so an exact length looks the same as `*3..3` to later code.
      len.max = values[0];
    } else if (shape.find('D') < shape.find('N')) {
      // Dots before the number make it the upper bound: `*..4` has D at 0 and N at 1, so max is 4
      // and min stays unset.
      len.max = values[0];
    } else {
      // Dots after the number make it the lower bound: `*2..` sets min to 2 and leaves max open.
      len.min = values[0];
    }
  }
  // Must come after the branches above, as it reads what they set. It is true for `*3`, `*2..` and
  // `*2..5`, and false for `*`, `*..` and `*..4`.
  len.min_explicit = len.min.has_value();
  return len;
}

// Arrow heads are only noted during the walk and turned into a direction at the end, since the
// right head comes after the detail. A relationship without a detail part, such as `-->`, keeps
// default variable, types, length and properties.
BuildResult<RelationshipPattern> relationship(const Pair& p, int base) {
  RelationshipPattern r;
  bool left = false, right = false;
  for (Pair c : p.inner()) {
    switch (c.rule()) {
      case Rule::left_arrow_head:
        left = true;
        break;
      case Rule::right_arrow_head:
        right = true;
        break;
      case Rule::rel_detail:
        for (Pair d : c.inner()) {
          switch (d.rule()) {
            case Rule::symbol:
              r.variable = symbol_text(d);
              break;
            case Rule::rel_types:
              // The list is rebuilt from this pair alone, so types from an earlier rel_types pair
              // would be replaced, not added to.
              r.types.clear();
              for (Pair tn : d.inner())
                if (tn.rule() == Rule::rel_type_name) r.types.push_back(symbol_text(QUARL_TRY(required_first(tn))));
              break;
            case Rule::range_literal:
              r.length = QUARL_TRY(range_literal(d));
              break;
            case Rule::properties:
              r.properties = QUARL_TRY(properties(d, base));
              break;
            default:
              break;
          }
        }
        break;
      default:
        break;
    }
  }
  // Equal flags mean no preferred direction: `--` has neither head and `<-->` has both, and each
  // gives Both. With one head, `-->` is Outgoing and `<--` is Incoming, as seen from the node on
  // the left.
  r.direction = left == right ? Direction::Both : (right ? Direction::Outgoing : Direction::Incoming);
  return r;
}

// One step is a relationship together with the node it leads to. Both must be present; the checks
// after the loop make the dereferences in the return valid.
BuildResult<std::pair<RelationshipPattern, NodePattern>> chain_step(const Pair& p, int base) {
  std::optional<RelationshipPattern> rel;
  std::optional<NodePattern> node;
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::relationship_pattern)
      rel = QUARL_TRY(relationship(c, base));
    else if (c.rule() == Rule::node_pattern)
      node = QUARL_TRY(node_pattern(c, base));
  }
  if (!rel) return missing("relationship");
  if (!node) return missing("node");
  return std::pair<RelationshipPattern, NodePattern>(std::move(*rel), std::move(*node));
}

// The first node is the start and each chain pair adds one step in source order. `(a)-->(b)<--(c)`
// becomes start a with the steps (Outgoing, b) and (Incoming, c).
BuildResult<PatternElement> pattern_element(const Pair& p, int base) {
  std::optional<NodePattern> start;
  std::vector<std::pair<RelationshipPattern, NodePattern>> chain;
  for (Pair c : p.inner()) {
    switch (c.rule()) {
      case Rule::node_pattern:
        // Nodes further along arrive inside pattern_element_chain pairs, so only the first direct
        // node is taken.
        if (!start) start = QUARL_TRY(node_pattern(c, base));
        break;
      case Rule::pattern_element_chain:
        chain.push_back(QUARL_TRY(chain_step(c, base)));
        break;
      case Rule::pattern_element:
        // «( element )»: the element inside, no wrapper of its own.
        return pattern_element(c, base);
      default:
        break;
    }
  }
  if (!start) return missing("start node");
  return PatternElement{PatternChain{std::move(*start), std::move(chain)}};
}

// Reads an optional variable and one element, plain or wrapped in a shortest path form. `p =
// (a)-->(b)` keeps p as the variable; without a name it stays empty and is not an error.
BuildResult<PatternPart> pattern_part(const Pair& p, int base) {
  std::optional<std::string> variable;
  std::optional<PatternElement> element;
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::symbol) {
      variable = symbol_text(c);
    } else if (c.rule() == Rule::anonymous_pattern_part) {
      Pair a = QUARL_TRY(required_first(c));
      switch (a.rule()) {
        case Rule::shortest_path_pattern: {
          // The shortest path pair wraps an ordinary element, so the same builder reads it and the
          // wrapper is put on afterwards.
          PatternElement inner = QUARL_TRY(pattern_element(QUARL_TRY(required_first(a)), base));
          // A ShortestPath is itself one form of PatternElement. The inner element is held through
          // Owned, because a type cannot contain itself by value.
          element = PatternElement{PatternElement::ShortestPath{Owned<PatternElement>(std::move(inner))}};
          break;
        }
        case Rule::all_shortest_paths_pattern: {
          PatternElement inner = QUARL_TRY(pattern_element(QUARL_TRY(required_first(a)), base));
          element = PatternElement{PatternElement::AllShortestPaths{Owned<PatternElement>(std::move(inner))}};
          break;
        }
        case Rule::pattern_element:
          element = QUARL_TRY(pattern_element(a, base));
          break;
        default:
          return unexpected("pattern element", a.rule_name());
      }
    }
  }
  if (!element) return missing("pattern element");
  return PatternPart{std::move(variable), std::move(*element)};
}

// ---------------------------------------------------------------------------
// Projections and procedure calls

// Appends the item in place (its expression is moved once, into the list).
Status<BuildError> projection_item(const Pair& p, int base, std::vector<ProjectionItem>& out) {
  // The pairs are only remembered in the loop and built afterwards, so a missing or failing
  // expression returns before anything is added to `out`.
  std::optional<Pair> expr_pair;
  std::optional<Pair> alias_pair;
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::expression)
      expr_pair = c;
    else if (c.rule() == Rule::symbol)
      alias_pair = c;
  }
  if (!expr_pair) return missing("expression");
  Expression e = QUARL_TRY(expression(*expr_pair, base + 1));
  // `item` refers into the vector and is valid only until the vector grows again. It is filled in
  // right here, before the next item is added.
  ProjectionItem& item = out.emplace_back(std::move(e), std::nullopt, std::nullopt);
  if (alias_pair) item.alias = symbol_text(*alias_pair);
  // A bare variable is known by its name, backticks or not.
  if (!item.alias) {
    // Applies only without an alias. For `n AS m` the alias is m and original_text is taken from
    // the source text of the expression below.
    if (auto* v = item.expression.get_if<Expression::Variable>()) {
      item.original_text = v->name;
      return Unit{};
    }
  }
  // Other expressions keep their source spelling with only the outer white space removed, so
  // `n.age  + 1` keeps both of its inner spaces.
  item.original_text = std::string(trim_white_space(expr_pair->text()));
  return Unit{};
}

// Fills `proj` (default-made) in place.
Status<BuildError> fill_projection(const Pair& p, int base, Projection& proj) {
  // All is the starting value, so a projection without a projection_items pair means every
  // variable.
  proj.items.v = ProjectionItems::All{};
  for (Pair c : p.inner()) {
    switch (c.rule()) {
      case Rule::DISTINCT:
        proj.distinct = true;
        break;
      case Rule::projection_items: {
        std::size_t count = 0;
        // Adds a bool, so the count goes up by one per matching pair. The list then has its full
        // room before the first item goes in.
        for (Pair i : c.inner()) count += i.rule() == Rule::projection_item;
        std::vector<ProjectionItem> items;
        items.reserve(count);
        for (Pair i : c.inner())
          if (i.rule() == Rule::projection_item) QUARL_CHECK(projection_item(i, base, items));
        // The star is read from the first character of the text, not from a pair. `*` alone
        // becomes All, `*, x` becomes Explicit with star set, and `2 * x` starts with another
        // character, so its star is not counted.
        bool star = !c.text().empty() && c.text()[0] == '*';
        if (star && items.empty())
          proj.items.v = ProjectionItems::All{};
        else
          proj.items.v = ProjectionItems::Explicit{std::move(items), star};
        break;
      }
      case Rule::order_clause: {
        std::vector<OrderItem> order;
        for (Pair o : c.inner()) {
          if (o.rule() != Rule::order_item) continue;
          std::optional<Expression> e;
          // Ascending holds when neither ASC nor DESC is written. The value is reset for each
          // item, so in `a DESC, b` only a is descending.
          SortDirection dir = SortDirection::Ascending;
          for (Pair x : o.inner()) {
            if (x.rule() == Rule::expression)
              e = QUARL_TRY(expression(x, base + 1));
            else if (x.rule() == Rule::ASC)
              dir = SortDirection::Ascending;
            else if (x.rule() == Rule::DESC)
              dir = SortDirection::Descending;
          }
          if (!e) return missing("expression");
          order.push_back(OrderItem{std::move(*e), dir});
        }
        // order_by is assigned only after all items were built; an error in one of them returns
        // earlier and leaves it untouched.
        proj.order_by = std::move(order);
        break;
      }
      case Rule::skip_clause:
        // Skip and limit stay expressions. Their value is not checked here, since it may depend on
        // a parameter.
        if (auto e = c.find_inner(Rule::expression)) proj.skip = QUARL_TRY(expression(*e, base + 1));
        break;
      case Rule::limit_clause:
        if (auto e = c.find_inner(Rule::expression)) proj.limit = QUARL_TRY(expression(*e, base + 1));
        break;
      default:
        break;
    }
  }
  return Unit{};
}

// Returns the projection by value, for with_clause. return_clause calls fill_projection directly
// on the projection inside its clause.
BuildResult<Projection> projection_body(const Pair& p, int base) {
  Projection proj;
  QUARL_CHECK(fill_projection(p, base, proj));
  return proj;
}

// Splits the name into its namespace and last part: `db.index.list(x)` gives namespace_ [db,
// index], name list and one argument. Arguments keep their source order, and a call without any
// has an empty list.
BuildResult<ProcedureCall> procedure_call(const Pair& p, int base) {
  ProcedureCall call;
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::expression) {
      call.arguments.push_back(QUARL_TRY(expression(c, base + 1)));
    } else if (c.rule() == Rule::procedure_name) {
      for (Pair n : c.inner()) {
        if (n.rule() == Rule::namespace_) {
          for (Pair s : n.inner()) call.namespace_.push_back(symbol_text(s));
        } else if (n.rule() == Rule::symbol) {
          call.name = symbol_text(n);
        }
      }
    }
  }
  return call;
}

BuildResult<YieldClause> yield_clause(const Pair& p, int base) {
  YieldClause y;
  // Without a yield_items pair the clause yields everything, the same as an explicit `*`.
  y.items.v = YieldItems::All{};
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::yield_items) {
      // The whole trimmed text must be the star; otherwise the inner yield_item pairs make up the
      // list.
      if (trim_white_space(c.text()) == "*") {
        y.items.v = YieldItems::All{};
      } else {
        std::vector<YieldItem> items;
        for (Pair i : c.inner()) {
          if (i.rule() != Rule::yield_item) continue;
          YieldItem item;
          // Name and alias are both plain symbols, told apart by order: in `label AS l` the first
          // sets the name and the second the alias. A single symbol sets the name alone.
          bool named = false;
          for (Pair s : i.inner()) {
            if (s.rule() != Rule::symbol) continue;
            if (!named)
              item.name = symbol_text(s);
            else
              item.alias = symbol_text(s);
            named = true;
          }
          items.push_back(std::move(item));
        }
        y.items.v = YieldItems::Explicit{std::move(items)};
      }
    } else if (c.rule() == Rule::where_clause) {
      QUARL_CHECK(read_where(c, base, y.where_clause));
    }
  }
  return y;
}

// ---------------------------------------------------------------------------
// Clauses

BuildResult<Hint> hint(const Pair& p) {
  // The keyword may leave a pair of its own, so the first pair that is not USING is the actual
  // hint.
  std::optional<Pair> form;
  for (Pair c : p.inner()) {
    if (c.rule() != Rule::USING) {
      form = c;
      break;
    }
  }
  if (!form) return missing("hint");
  // Names are gathered in source order and then used by position. `USING INDEX n:Person(name)`
  // gives [n, Person, name], which become the three parts of UseIndex in that order.
  std::vector<std::string> texts;
  for (Pair c : form->inner())
    if (c.rule() == Rule::symbol || c.rule() == Rule::property_key_name) texts.push_back(symbol_text(c));
  switch (form->rule()) {
    case Rule::index_hint:
      // The size check must come before texts[0] to texts[2] are moved out, as indexing past the
      // end is undefined.
      if (texts.size() < 3) return missing("hint parts");
      return Hint{Hint::UseIndex{std::move(texts[0]), std::move(texts[1]), std::move(texts[2])}};
    case Rule::scan_hint:
      if (texts.size() < 2) return missing("hint parts");
      return Hint{Hint::UseScan{std::move(texts[0]), std::move(texts[1])}};
    case Rule::join_hint:
      // A join hint takes the whole list of names instead of a fixed number.
      return Hint{Hint::UseJoin{std::move(texts)}};
    default:
      return unexpected("hint", form->rule_name());
  }
}

// Takes the same arguments as the other builders passed to wrap, so that clause and foreach_clause
// can both use it and add their own wrapper.
BuildResult<CreateClause> create_clause(const Pair& p, int base) {
  auto pat = p.find_inner(Rule::pattern);
  if (!pat) return missing("pattern");
  return CreateClause{QUARL_TRY(pattern(*pat, base))};
}

// Each item takes one of four forms: a property, labels, all properties replaced, or properties
// merged. The first inner pair separates the property form from the rest; the second pair and the
// operator decide between the others.
BuildResult<SetClause> set_clause(const Pair& p, int base) {
  SetClause s;
  for (Pair item : p.inner()) {
    if (item.rule() != Rule::set_item) continue;
    std::vector<Pair> in;
    for (Pair c : item.inner()) in.push_back(c);
    // Both in[0] and in[1] are read below, so an item with fewer pairs must stop here.
    if (in.size() < 2) return missing("set item parts");
    if (in[0].rule() == Rule::property_expr) {
      Expression target = QUARL_TRY(expression(in[0], base + 1));
      Expression value = QUARL_TRY(expression(in[1], base + 1));
      // The target is built as an ordinary expression and then taken apart: `n.age = 3` becomes
      // object n, key age and value 3. `access` points into `target`, which must stay alive until
      // the key and object are taken.
      auto* access = target.get_if<Expression::PropertyAccess>();
      if (!access) return unexpected("property access", "expression");
      std::string key = access->key;
      Expression object = std::move(*access->object);
      s.items.push_back(SetItem{SetItem::Property{std::move(object), std::move(key), std::move(value)}});
    } else if (in[0].rule() == Rule::symbol) {
      std::string variable = symbol_text(in[0]);
      // Labels are not an expression, so this form must be handled before in[1] is passed to
      // expression.
      if (in[1].rule() == Rule::node_labels) {
        s.items.push_back(SetItem{SetItem::Labels{std::move(variable), labels(in[1])}});
        continue;
      }
      Expression value = QUARL_TRY(expression(in[1], base + 1));
      // "=" and "+=" leave the same pairs: read the operator between them.
      std::string_view t = item.text();
      // Starts right after the variable, so a `+=` inside a quoted name cannot be taken for the
      // operator. In `n += {a: 1}` the variable ends at 1, the blank is skipped to 2, and the two
      // characters there are `+=`.
      std::size_t from = in[0].end() - item.start();
      std::size_t at = skip_blank(t, from);
      bool merge = t.substr(at, 2) == "+=";
      if (merge)
        s.items.push_back(SetItem{SetItem::MergeProperties{std::move(variable), std::move(value)}});
      else
        s.items.push_back(SetItem{SetItem::AllProperties{std::move(variable), std::move(value)}});
    } else {
      return unexpected("property or symbol", in[0].rule_name());
    }
  }
  return s;
}

// The pattern part is required; the two action lists stay empty optionals when no action of that
// kind is written.
BuildResult<MergeClause> merge_clause(const Pair& p, int base) {
  std::optional<PatternPart> part;
  std::optional<SetClause> on_create, on_match;
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::pattern_part) {
      part = QUARL_TRY(pattern_part(c, base));
    } else if (c.rule() == Rule::merge_action) {
      bool create = false;
      std::optional<SetClause> set;
      for (Pair a : c.inner()) {
        if (a.rule() == Rule::MATCH)
          create = false;
        else if (a.rule() == Rule::CREATE)
          create = true;
        else if (a.rule() == Rule::set_clause)
          set = QUARL_TRY(set_clause(a, base));
      }
      // An action without a SET part adds nothing, and its optional must not be dereferenced
      // below.
      if (!set) continue;
      // Every action counts: items of actions of one kind are concatenated.
      std::optional<SetClause>& target = create ? on_create : on_match;
      // The first action of a kind is moved over whole and later ones are appended. `ON CREATE SET
      // a.x = 1 ON CREATE SET a.y = 2` gives one on_create clause with two items, in source order.
      if (!target) {
        target = std::move(*set);
      } else {
        for (SetItem& it : set->items) target->items.push_back(std::move(it));
      }
    }
  }
  if (!part) return missing("pattern");
  return MergeClause{std::move(*part), std::move(on_create), std::move(on_match)};
}

// Each inner pair of the list is built as an expression without checking its rule. DETACH only
// sets a flag, so its position does not matter.
BuildResult<DeleteClause> delete_clause(const Pair& p, int base) {
  DeleteClause d;
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::expression_list) {
      for (Pair e : c.inner()) d.expressions.push_back(QUARL_TRY(expression(e, base + 1)));
    } else if (c.rule() == Rule::DETACH) {
      d.detach = true;
    }
  }
  return d;
}

// Mirrors set_clause without values: `n.age` is split into object and key, and `n:Person` becomes
// a variable with labels.
BuildResult<RemoveClause> remove_clause(const Pair& p, int base) {
  RemoveClause r;
  for (Pair item : p.inner()) {
    if (item.rule() != Rule::remove_item) continue;
    std::vector<Pair> in;
    for (Pair c : item.inner()) in.push_back(c);
    if (in.empty()) return missing("remove item");
    if (in[0].rule() == Rule::property_expr) {
      Expression target = QUARL_TRY(expression(in[0], base + 1));
      auto* access = target.get_if<Expression::PropertyAccess>();
      if (!access) return unexpected("property access", "expression");
      std::string key = access->key;
      Expression object = std::move(*access->object);
      r.items.push_back(RemoveItem{RemoveItem::Property{std::move(object), std::move(key)}});
    } else if (in[0].rule() == Rule::symbol) {
      // A lone variable is not removable, so labels must follow it. The size test comes first to
      // keep in[1] within range.
      if (in.size() < 2 || in[1].rule() != Rule::node_labels) return missing("labels");
      r.items.push_back(RemoveItem{RemoveItem::Labels{symbol_text(in[0]), labels(in[1])}});
    } else {
      return unexpected("property or symbol", in[0].rule_name());
    }
  }
  return r;
}

// The body may hold only updating clauses; another kind is reported as an error. A nested FOREACH
// calls this function again with the same `base`.
BuildResult<ForeachClause> foreach_clause(const Pair& p, int base) {
  std::optional<std::string> variable;
  std::optional<Expression> expr;
  std::vector<UpdateClause> body;
  for (Pair c : p.inner()) {
    switch (c.rule()) {
      case Rule::symbol:
        // Only the first symbol names the loop variable.
        if (!variable) variable = symbol_text(c);
        break;
      case Rule::expression:
        expr = QUARL_TRY(expression(c, base + 1));
        break;
      case Rule::update_clause: {
        // update_clause is a wrapper; the pair inside it says which builder to call.
        Pair u = QUARL_TRY(required_first(c));
        switch (u.rule()) {
          case Rule::create_clause:
            body.push_back(UpdateClause{QUARL_TRY(create_clause(u, base))});
            break;
          case Rule::merge_clause:
            body.push_back(UpdateClause{QUARL_TRY(merge_clause(u, base))});
            break;
          case Rule::delete_clause:
            body.push_back(UpdateClause{QUARL_TRY(delete_clause(u, base))});
            break;
          case Rule::set_clause:
            body.push_back(UpdateClause{QUARL_TRY(set_clause(u, base))});
            break;
          case Rule::remove_clause:
            body.push_back(UpdateClause{QUARL_TRY(remove_clause(u, base))});
            break;
          case Rule::foreach_clause:
            body.push_back(UpdateClause{QUARL_TRY(foreach_clause(u, base))});
            break;
          default:
            return unexpected("update clause", u.rule_name());
        }
        break;
      }
      default:
        break;
    }
  }
  if (!variable) return missing("variable");
  if (!expr) return missing("expression");
  return ForeachClause{std::move(*variable), std::move(*expr), std::move(body)};
}

// MATCH and OPTIONAL MATCH share this builder and the MatchClause type; only the kind of the
// finished clause differs. The kind is chosen after the walk, when the flag is settled.
[[gnu::noinline]] BuildResult<Clause> match_clause(const Pair& c, int base) {
  bool optional = false;
  std::optional<Pattern> pat;
  std::optional<Expression> where;
  std::vector<Hint> hints;
  for (Pair x : c.inner()) {
    switch (x.rule()) {
      case Rule::OPTIONAL:
        optional = true;
        break;
      case Rule::pattern:
        pat = QUARL_TRY(pattern(x, base));
        break;
      case Rule::hint:
        hints.push_back(QUARL_TRY(hint(x)));
        break;
      case Rule::where_clause:
        QUARL_CHECK(read_where(x, base, where));
        break;
      default:
        break;
    }
  }
  // Checked after the loop, so hints and WHERE are already read. The pattern is the one part that
  // must exist.
  if (!pat) return missing("pattern");
  MatchClause m{std::move(*pat), std::move(where), std::move(hints)};
  if (optional) return Clause::make<Clause::Kind::OptionalMatch>(std::move(m));
  return Clause::make<Clause::Kind::Match>(std::move(m));
}

[[gnu::noinline]] BuildResult<Clause> with_clause(const Pair& c, int base) {
  std::optional<Projection> proj;
  std::optional<Expression> where;
  for (Pair x : c.inner()) {
    if (x.rule() == Rule::projection_body)
      proj = QUARL_TRY(projection_body(x, base));
    else if (x.rule() == Rule::where_clause)
      QUARL_CHECK(read_where(x, base, where));
  }
  if (!proj) return missing("projection");
  return Clause::make<Clause::Kind::With>(WithClause{std::move(*proj), std::move(where)});
}

// The clause is made first and its projection filled in place. ReturnClause{} provides the
// default-made projection that fill_projection expects, and on an error the half-filled clause is
// dropped.
[[gnu::noinline]] BuildResult<Clause> return_clause(const Pair& c, int base) {
  auto body = c.find_inner(Rule::projection_body);
  if (!body) return missing("projection_body");
  Clause out = Clause::make<Clause::Kind::Return>(ReturnClause{});
  QUARL_CHECK(fill_projection(*body, base, out.get<Clause::Kind::Return>().projection));
  return out;
}

// Needs both the expression to unwind and the variable that names each element; a missing
// expression is reported first.
[[gnu::noinline]] BuildResult<Clause> unwind_clause(const Pair& c, int base) {
  std::optional<Expression> expr;
  std::optional<std::string> variable;
  for (Pair x : c.inner()) {
    if (x.rule() == Rule::expression)
      expr = QUARL_TRY(expression(x, base + 1));
    else if (x.rule() == Rule::symbol)
      variable = symbol_text(x);
  }
  if (!expr) return missing("expression");
  if (!variable) return missing("variable");
  return Clause::make<Clause::Kind::Unwind>(UnwindClause{std::move(*expr), std::move(*variable)});
}

// No YIELD leaves the optional empty, which stays distinct from `YIELD *`, where the clause is
// present with All.
[[gnu::noinline]] BuildResult<Clause> call_clause(const Pair& c, int base) {
  std::optional<ProcedureCall> proc;
  std::optional<YieldClause> yield;
  for (Pair x : c.inner()) {
    if (x.rule() == Rule::procedure_call)
      proc = QUARL_TRY(procedure_call(x, base));
    else if (x.rule() == Rule::yield_clause)
      yield = QUARL_TRY(yield_clause(x, base));
  }
  if (!proc) return missing("procedure");
  return Clause::make<Clause::Kind::Call>(CallClause{std::move(*proc), std::move(yield)});
}

// Turns a builder of a specific clause type into one returning Clause. K must be named by the
// caller, since nothing in the arguments reveals it, while Build is deduced. An error from `build`
// is passed on before a Clause is made.
template <Clause::Kind K, class Build>
[[gnu::noinline]] BuildResult<Clause> wrap(const Pair& c, int base, Build build) {
  return Clause::make<K>(QUARL_TRY(build(c, base)));
}

BuildResult<Clause> clause(const Pair& p, int base) {
  using K = Clause::Kind;
  // A clause pair wraps exactly the pair that names its kind, so dispatch goes by the inner rule.
  // A new clause kind needs a case here, and one in foreach_clause as well if it updates data.
  Pair c = QUARL_TRY(required_first(p));
  switch (c.rule()) {
    case Rule::match_clause:
      return match_clause(c, base);
    case Rule::create_clause:
      return wrap<K::Create>(c, base, create_clause);
    case Rule::merge_clause:
      return wrap<K::Merge>(c, base, merge_clause);
    case Rule::delete_clause:
      return wrap<K::Delete>(c, base, delete_clause);
    case Rule::set_clause:
      return wrap<K::Set>(c, base, set_clause);
    case Rule::remove_clause:
      return wrap<K::Remove>(c, base, remove_clause);
    case Rule::with_clause:
      return with_clause(c, base);
    case Rule::return_clause:
      return return_clause(c, base);
    case Rule::unwind_clause:
      return unwind_clause(c, base);
    case Rule::foreach_clause:
      return wrap<K::Foreach>(c, base, foreach_clause);
    case Rule::call_clause:
      return call_clause(c, base);
    default:
      return unexpected("clause", c.rule_name());
  }
}

// Inner pairs of a rule: room for the list they become is made at once.
std::size_t count_inner(const Pair& p, Rule r) {
  std::size_t n = 0;
  for (Pair c : p.inner()) n += c.rule() == r;
  return n;
}

// Clauses are kept in source order, and which clause may follow which is not checked here.
BuildResult<SingleQuery> single_query(const Pair& p, int base) {
  SingleQuery q;
  q.clauses.reserve(count_inner(p, Rule::clause));
  for (Pair c : p.inner())
    if (c.rule() == Rule::clause) q.clauses.push_back(QUARL_TRY(clause(c, base)));
  return q;
}

// Accepts the outer query pair as well as the pairs inside it: a query pair is unwrapped by one
// more call, so callers need not know how deep they start.
BuildResult<Query> query(const Pair& p, int base) {
  switch (p.rule()) {
    case Rule::query:
      return query(QUARL_TRY(required_first(p)), base);
    case Rule::regular_query:
      return regular_query(p, base);
    case Rule::standalone_call: {
      auto call = p.find_inner(Rule::procedure_call);
      if (!call) return missing("procedure");
      ProcedureCall proc = QUARL_TRY(procedure_call(*call, base));
      SingleQuery sq;
      // A standalone call becomes a query with one part holding one Call clause, the same shape as
      // a CALL inside a longer query.
      sq.clauses.push_back(Clause::make<Clause::Kind::Call>(CallClause{std::move(proc), std::nullopt}));
      Query q;
      q.parts.push_back(std::move(sq));
      return q;
    }
    default:
      return unexpected("query", p.rule_name());
  }
}

// A missing pair gives an empty string, not an error, so build_statement tests for both pairs
// before calling this.
std::string index_text(const Pair& p, Rule r) {
  auto x = p.find_inner(r);
  return x ? symbol_text(*x) : std::string();
}

}  // namespace

BuildResult<Query> regular_query(const Pair& p, int base) {
  Query q;
  // The first query is a direct child and each UNION carries one more: `A UNION B UNION C` has one
  // single_query and two union_clause pairs, so room for three parts.
  q.parts.reserve(count_inner(p, Rule::single_query) + count_inner(p, Rule::union_clause));
  std::optional<bool> first_all;  // the form of the first UNION
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::single_query) {
      q.parts.push_back(QUARL_TRY(single_query(c, base)));
    } else if (c.rule() == Rule::union_clause) {
      // The ALL pair is the only difference between the two forms.
      bool all = c.find_inner(Rule::ALL).has_value();
      // UNION and UNION ALL mean different things for duplicates; a query
      // mixing them has no single meaning.
      if (first_all && *first_all != all)
        return unexpected(*first_all ? "UNION ALL" : "UNION", all ? "UNION ALL" : "UNION");
      first_all = all;
      // One flag serves the whole query. That is enough because mixed forms were refused just
      // above.
      q.union_all = all;
      for (Pair x : c.inner())
        if (x.rule() == Rule::single_query) q.parts.push_back(QUARL_TRY(single_query(x, base)));
    }
  }
  return q;
}

// Comma-separated parts are kept in source order, each with its own optional variable.
BuildResult<Pattern> pattern(const Pair& p, int base) {
  Pattern pat;
  for (Pair c : p.inner())
    if (c.rule() == Rule::pattern_part) pat.parts.push_back(QUARL_TRY(pattern_part(c, base)));
  return pat;
}

// Handles a pattern written without part pairs, where the start node is the first child. The
// result is wrapped as one unnamed part, so later code sees the same PatternChain as from pattern.
// The first pair must be a node pattern, as its rule is not tested.
BuildResult<Pattern> relationships_pattern(const Pair& p, int base) {
  auto first = p.inner().first();
  if (!first) return missing("node pattern");
  NodePattern start = QUARL_TRY(node_pattern(*first, base));
  std::vector<std::pair<RelationshipPattern, NodePattern>> chain;
  for (Pair c : p.inner())
    if (c.rule() == Rule::pattern_element_chain) chain.push_back(QUARL_TRY(chain_step(c, base)));
  Pattern pat;
  pat.parts.push_back(PatternPart{std::nullopt, PatternElement{PatternChain{std::move(start), std::move(chain)}}});
  return pat;
}

// Cannot fail: a label pair with nothing inside is skipped. `:A:B` gives [A, B], with order and
// duplicates kept.
std::vector<std::string> labels(const Pair& p) {
  std::vector<std::string> out;
  for (Pair l : p.inner()) {
    if (l.rule() != Rule::node_label) continue;
    if (auto s = l.inner().first()) out.push_back(symbol_text(*s));
  }
  return out;
}

}  // namespace build_detail

using namespace build_detail;

// Top-level queries start at base 0.
BuildResult<Query> build_query(const Pair& p) { return query(p, 0); }

BuildResult<Statement> build_statement(const Pair& p) {
  Pair c = QUARL_TRY(required_first(p));
  switch (c.rule()) {
    // All three rules go to query, which tells them apart itself.
    case Rule::query:
    case Rule::regular_query:
    case Rule::standalone_call:
      return Statement{QUARL_TRY(query(c, 0))};
    case Rule::schema_command: {
      Pair s = QUARL_TRY(required_first(c));
      if (s.rule() == Rule::create_index || s.rule() == Rule::drop_index) {
        // Tested before the text is read, so a missing name is reported as an error instead of
        // ending up as an empty label or property in the statement.
        if (!s.find_inner(Rule::symbol)) return missing("label");
        if (!s.find_inner(Rule::property_key_name)) return missing("property");
        std::string label = index_text(s, Rule::symbol);
        std::string property = index_text(s, Rule::property_key_name);
        if (s.rule() == Rule::create_index)
          return Statement{Statement::CreateIndex{std::move(label), std::move(property)}};
        return Statement{Statement::DropIndex{std::move(label), std::move(property)}};
      }
      return unexpected("schema command", s.rule_name());
    }
    default:
      return unexpected("query or schema_command", c.rule_name());
  }
}

// Accepts a script, bare statements or a mix, and skips pairs of other rules. The first failing
// statement ends the build, and those already built are not returned.
BuildResult<std::vector<Statement>> build_statements(const Pairs& pairs) {
  std::vector<Statement> out;
  for (Pair p : pairs) {
    if (p.rule() == Rule::script) {
      // The total counts what `out` already holds: with 2 statements there and 3 in this script,
      // room is made for 5.
      out.reserve(out.size() + count_inner(p, Rule::statement));
      for (Pair s : p.inner())
        if (s.rule() == Rule::statement) out.push_back(QUARL_TRY(build_statement(s)));
    } else if (p.rule() == Rule::statement) {
      out.push_back(QUARL_TRY(build_statement(p)));
    }
  }
  return out;
}

// Same result for a single pair: a lone statement gives a list of one, otherwise the statements
// directly inside are built in order.
BuildResult<std::vector<Statement>> build_statements(const Pair& script) {
  std::vector<Statement> out;
  if (script.rule() == Rule::statement) {
    out.push_back(QUARL_TRY(build_statement(script)));
    return out;
  }
  for (Pair s : script.inner())
    if (s.rule() == Rule::statement) out.push_back(QUARL_TRY(build_statement(s)));
  return out;
}

// A parse failure is wrapped in BuildError, so callers handle one error type for both steps.
// `tree` is a local that lives until build_statements has finished walking its pairs.
BuildResult<std::vector<Statement>> parse_statements(std::string_view text) {
  auto tree = parse(Rule::script, text);
  if (!tree.ok()) return err(BuildError::Parse(std::move(tree).error()));
  return build_statements(tree->pairs());
}

}  // namespace quarl
