// The syntax tree of one parsed script.
//
// Every record and sum type below lists its fields and variants in their
// declaration order; the text form (ast/fmt.hpp) prints them in that order.
//
// Sum types are a std::variant `v` whose alternative index equals the value of
// the nested `Kind` enumeration, so readers can switch on `kind()` and take the
// alternative with std::get / get<Kind>() (two variants of `Clause` share the
// `MatchClause` payload, so only index access works there).
//
// Ownership: a node owns its children. `Owned<T>` is an owned, separately
// allocated child; copying a node copies its whole subtree (deep copy), so
// nothing is ever shared between two trees. An `Owned` field documented as
// optional is empty when absent; every other `Owned` is always set.
//
// The builder keeps expression trees at most kMaxTreeDepth levels deep, so
// the recursive walks (copy, text form, destruction, evaluation) stay within
// a small, fixed stack budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "result/literal.hpp"
#include "support/ordered_map.hpp"

namespace quarl {

// Deepest expression tree the builder makes (nodes on the longest path).
inline constexpr int kMaxTreeDepth = 1000;

// Resolution slots: a few nodes carry numbers that the executor fills in once
// when it prepares a query (interned variable names, parameter positions,
// function table entries, compiled patterns), so that evaluating a row never
// looks a name up by hashing. The builder leaves them unresolved; the text
// form and the tree walks ignore them.
inline constexpr std::uint32_t kUnresolved = 0xFFFFFFFFu;

// An owned child with deep-copy semantics. Empty only where a field says the
// child is optional.
template <class T>
class Owned {
 public:
  Owned() = default;
  Owned(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Owned(std::unique_ptr<T> p) : p_(std::move(p)) {}
  Owned(const Owned& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Owned(Owned&&) noexcept = default;
  Owned& operator=(const Owned& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Owned& operator=(Owned&&) noexcept = default;
  ~Owned() = default;

  explicit operator bool() const { return p_ != nullptr; }
  bool has_value() const { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T* get() { return p_.get(); }
  const T* get() const { return p_.get(); }
  // Gives up ownership of the child (it becomes empty).
  std::unique_ptr<T> release() { return std::move(p_); }

 private:
  std::unique_ptr<T> p_;
};

struct Expression;
struct Query;
struct PatternElement;

// ---------------------------------------------------------------------------
// Enumerations

enum class BinaryOperator : std::uint8_t {
  Add = 0,
  Subtract,
  Multiply,
  Divide,
  Modulo,
  Power,
  Equal,
  NotEqual,
  LessThan,
  LessThanOrEqual,
  GreaterThan,
  GreaterThanOrEqual,
  And,
  Or,
  Xor,
  RegexMatch,
};

// = <> < <= > >=: the operators that compare two values.
constexpr bool is_comparison(BinaryOperator op) {
  return op >= BinaryOperator::Equal && op <= BinaryOperator::GreaterThanOrEqual;
}

enum class UnaryOperator : std::uint8_t { Not = 0, Negate, Positive };

enum class StringOperator : std::uint8_t { StartsWith = 0, EndsWith, Contains };

enum class QuantifierKind : std::uint8_t { All = 0, Any, None, Single };

enum class Direction : std::uint8_t { Outgoing = 0, Incoming, Both };

// The direction that walks a pattern's relationships back to front.
inline Direction reversed(Direction d) {
  return d == Direction::Outgoing ? Direction::Incoming : d == Direction::Incoming ? Direction::Outgoing : d;
}

enum class SortDirection : std::uint8_t { Ascending = 0, Descending };

// ---------------------------------------------------------------------------
// Patterns

// Properties written in a node or relationship pattern.
struct PatternProperties {
  enum class Kind : std::uint8_t { Map = 0, Parameter };
  struct Map {
    OrderedMap<Expression> entries;
  };
  struct Parameter {
    std::string name;  // without the "$"
  };
  using Variant = std::variant<Map, Parameter>;
  Variant v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
};

struct NodePattern {
  std::optional<std::string> variable;
  std::vector<std::string> labels;
  std::optional<PatternProperties> properties;
};

struct RelationshipLength {
  std::optional<std::uint32_t> min;
  std::optional<std::uint32_t> max;
  bool min_explicit = false;  // true exactly when min is present
};

struct RelationshipPattern {
  std::optional<std::string> variable;
  std::vector<std::string> types;
  std::optional<RelationshipLength> length;  // absent for a single hop
  std::optional<PatternProperties> properties;
  Direction direction = Direction::Both;
};

struct PatternChain {
  NodePattern start;
  std::vector<std::pair<RelationshipPattern, NodePattern>> chain;
};

struct PatternElement {
  enum class Kind : std::uint8_t { Chain = 0, ShortestPath, AllShortestPaths };
  struct ShortestPath {
    Owned<PatternElement> element;
  };
  struct AllShortestPaths {
    Owned<PatternElement> element;
  };
  using Variant = std::variant<PatternChain, ShortestPath, AllShortestPaths>;
  Variant v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
  // The element inside a ShortestPath or AllShortestPaths (null for Chain).
  const PatternElement* inner() const {
    if (auto* s = std::get_if<ShortestPath>(&v)) return s->element.get();
    if (auto* a = std::get_if<AllShortestPaths>(&v)) return a->element.get();
    return nullptr;
  }
};

struct PatternPart {
  std::optional<std::string> variable;  // path variable «p = ...»
  PatternElement element;
};

struct Pattern {
  std::vector<PatternPart> parts;
};

// ---------------------------------------------------------------------------
// Expression records

struct FunctionCall {
  std::vector<std::string> namespace_;  // `namespace`: dotted parts before the name
  std::string name;
  std::vector<Expression> arguments;
  bool distinct = false;
  std::uint32_t resolved = kUnresolved;  // resolution slot: the function reached
};

// One «WHEN when THEN then» of a CASE; defined after Expression (a named
// record rather than a pair, which some compilers copy while Expression is
// still incomplete).
struct CaseAlternative;

struct CaseExpression {
  Owned<Expression> operand;  // optional: absent for a searched CASE
  std::vector<CaseAlternative> alternatives;  // in query order
  Owned<Expression> default_;  // `default`, optional: the ELSE value
};

struct ReduceExpression {
  std::string accumulator;
  Owned<Expression> init;
  std::string variable;
  Owned<Expression> list;
  Owned<Expression> expression;
  std::uint32_t accumulator_symbol = kUnresolved;  // resolution slots
  std::uint32_t variable_symbol = kUnresolved;
};

struct QuantifierExpression {
  QuantifierKind quantifier = QuantifierKind::All;
  std::string variable;
  Owned<Expression> list;
  Owned<Expression> condition;
  std::uint32_t variable_symbol = kUnresolved;  // resolution slot
};

struct ListComprehension {
  std::string variable;
  Owned<Expression> list;
  Owned<Expression> filter;      // optional
  Owned<Expression> projection;  // optional
  std::uint32_t variable_symbol = kUnresolved;  // resolution slot
};

struct PatternComprehension {
  std::optional<std::string> variable;
  Pattern pattern;
  Owned<Expression> filter;      // optional
  Owned<Expression> projection;  // always set
  std::uint32_t plan = kUnresolved;  // resolution slot: the planned pattern
};

// ---------------------------------------------------------------------------
// Expression

struct Expression {
  enum class Kind : std::uint8_t {
    Literal = 0,
    Parameter,
    Variable,
    PropertyAccess,
    IndexAccess,
    ListSlice,
    LabelCheck,
    BinaryOp,
    UnaryOp,
    FunctionCall,
    List,
    Map,
    Case,
    ListComprehension,
    PatternComprehension,
    ExistsSubquery,
    CountAll,
    StringPredicate,
    InPredicate,
    NullPredicate,
    Reduce,
    Quantifier,
    PatternPredicate,
    Parenthesized,
  };

  struct Parameter {
    std::string name;  // without the "$"
    std::uint32_t index = kUnresolved;  // resolution slot: position among the parameters
  };
  struct Variable {
    std::string name;
    std::uint32_t symbol = kUnresolved;  // resolution slot
    // Set on the one read of a reduce accumulator that may move the value
    // out of its slot (the step reads it once, outside repeated forms).
    bool take = false;
  };
  struct PropertyAccess {
    Owned<Expression> object;
    std::string key;
    // Resolution slot: the symbol of the name "variable.key" when the object
    // is a variable (projections may bind a column under that name).
    std::uint32_t shortcut = kUnresolved;
  };
  struct IndexAccess {
    Owned<Expression> object;
    Owned<Expression> index;
  };
  struct ListSlice {
    Owned<Expression> list;
    Owned<Expression> lower;  // optional
    Owned<Expression> upper;  // optional
  };
  struct LabelCheck {
    Owned<Expression> subject;
    std::vector<std::string> labels;
  };
  struct BinaryOp {
    Owned<Expression> left;
    BinaryOperator op;
    Owned<Expression> right;
    std::uint32_t regex = kUnresolved;  // resolution slot: a literal =~ pattern
    // Resolution slot: the compiled form of this operator's whole subtree,
    // when it is made of scalar operators over literals, variables and
    // parameters.
    std::uint32_t program = kUnresolved;
  };
  struct UnaryOp {
    UnaryOperator op;
    Owned<Expression> operand;
    std::uint32_t program = kUnresolved;  // resolution slot, as BinaryOp's
  };
  struct List {
    std::vector<Expression> elements;
    // Resolution slot: the list's value, made once, when every element is
    // a literal or such a list.
    std::uint32_t constant = kUnresolved;
  };
  struct Map {
    OrderedMap<Expression> entries;
  };
  struct ExistsSubquery {
    Owned<Query> query;
  };
  struct CountAll {};
  struct StringPredicate {
    Owned<Expression> left;
    StringOperator op;
    Owned<Expression> right;
  };
  struct InPredicate {
    Owned<Expression> element;
    Owned<Expression> list;
  };
  struct NullPredicate {
    Owned<Expression> subject;
    bool is_null;  // true: IS NULL; false: IS NOT NULL
  };
  struct PatternPredicate {
    Pattern pattern;
    std::uint32_t plan = kUnresolved;  // resolution slot: the planned pattern
  };
  struct Parenthesized {
    Owned<Expression> inner;
  };

  // Alternatives in declaration order; the payload of Literal, FunctionCall,
  // Case, ListComprehension, PatternComprehension, Reduce and Quantifier is
  // the record itself.
  using Variant = std::variant<quarl::Literal, Parameter, Variable, PropertyAccess, IndexAccess,
                               ListSlice, LabelCheck, BinaryOp, UnaryOp, quarl::FunctionCall, List,
                               Map, CaseExpression, quarl::ListComprehension,
                               quarl::PatternComprehension, ExistsSubquery, CountAll,
                               StringPredicate, InPredicate, NullPredicate, ReduceExpression,
                               QuantifierExpression, PatternPredicate, Parenthesized>;
  Variant v;

  Expression();
  // The Expression test comes first and stops the check for copies: asking the
  // variant would need every alternative complete, and CaseAlternative is not
  // yet while its own copy constructor is declared.
  template <class T, class = std::enable_if_t<
                         std::conjunction_v<std::negation<std::is_same<std::decay_t<T>, Expression>>,
                                            std::is_constructible<Variant, T&&>>>>
  Expression(T&& alt) : v(std::forward<T>(alt)) {}
  Expression(const Expression&);
  Expression(Expression&&) noexcept;
  Expression& operator=(const Expression&);
  Expression& operator=(Expression&&) noexcept;
  ~Expression();

  Kind kind() const { return static_cast<Kind>(v.index()); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(v);
  }
  template <class T>
  const T& as() const {
    return std::get<T>(v);
  }
  template <class T>
  T& as() {
    return std::get<T>(v);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&v);
  }
};

struct CaseAlternative {
  Expression when;
  Expression then;
};

// ---------------------------------------------------------------------------
// Clauses and their parts

struct SetItem {
  enum class Kind : std::uint8_t { Property = 0, AllProperties, MergeProperties, Labels };
  struct Property {  // «target.key = value»
    Expression target;
    std::string key;
    Expression value;
  };
  struct AllProperties {  // «variable = value»
    std::string variable;
    Expression value;
  };
  struct MergeProperties {  // «variable += value»
    std::string variable;
    Expression value;
  };
  struct Labels {  // «variable:Label1:Label2»
    std::string variable;
    std::vector<std::string> labels;
  };
  using Variant = std::variant<Property, AllProperties, MergeProperties, Labels>;
  Variant v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
};

struct RemoveItem {
  enum class Kind : std::uint8_t { Property = 0, Labels };
  struct Property {  // «target.key»
    Expression target;
    std::string key;
  };
  struct Labels {
    std::string variable;
    std::vector<std::string> labels;
  };
  using Variant = std::variant<Property, Labels>;
  Variant v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
};

struct Hint {
  enum class Kind : std::uint8_t { UseIndex = 0, UseScan, UseJoin };
  struct UseIndex {
    std::string variable;
    std::string label;
    std::string property;
  };
  struct UseScan {
    std::string variable;
    std::string label;
  };
  struct UseJoin {
    std::vector<std::string> variables;
  };
  using Variant = std::variant<UseIndex, UseScan, UseJoin>;
  Variant v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
};

struct ProjectionItem {
  Expression expression;
  std::optional<std::string> alias;
  std::optional<std::string> original_text;
};

// The explicit items of a projection (declared outside ProjectionItems so
// that its member initializer is usable inside the variant).
struct ProjectionItemList {
  std::vector<ProjectionItem> items;
  // «*, items»: every visible column comes first, then the items.
  bool star = false;
};

struct ProjectionItems {
  enum class Kind : std::uint8_t { Explicit = 0, All };
  using Explicit = ProjectionItemList;
  struct All {};
  using Variant = std::variant<Explicit, All>;
  Variant v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
  bool is_all() const { return v.index() == 1; }
  // True for «*» alone and for «*, items».
  bool has_star() const {
    if (is_all()) return true;
    return std::get<Explicit>(v).star;
  }
  // The explicit items (empty for All).
  const std::vector<ProjectionItem>& items() const;
};

struct OrderItem {
  Expression expression;
  SortDirection direction = SortDirection::Ascending;
};

struct Projection {
  bool distinct = false;
  ProjectionItems items;
  std::optional<std::vector<OrderItem>> order_by;
  std::optional<Expression> skip;
  std::optional<Expression> limit;
};

struct ProcedureCall {
  std::vector<std::string> namespace_;  // `namespace`
  std::string name;
  std::vector<Expression> arguments;
};

struct YieldItem {
  std::string name;
  std::optional<std::string> alias;
};

struct YieldItems {
  enum class Kind : std::uint8_t { Explicit = 0, All };
  struct Explicit {
    std::vector<YieldItem> items;
  };
  struct All {};
  using Variant = std::variant<Explicit, All>;
  Variant v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
  bool is_all() const { return v.index() == 1; }
};

struct YieldClause {
  YieldItems items;
  std::optional<Expression> where_clause;
};

struct MatchClause {
  Pattern pattern;
  std::optional<Expression> where_clause;
  std::vector<Hint> hints;
  // Variables of the caller's rows, each a relationship or a list of them,
  // whose relationships the pattern's steps may not take (never written:
  // a planned step of a chain keeps apart from the chain's earlier steps).
  std::vector<std::string> apart;
};

struct CreateClause {
  Pattern pattern;
};

struct SetClause {
  std::vector<SetItem> items;
};

struct MergeClause {
  PatternPart pattern;
  std::optional<SetClause> on_create;
  std::optional<SetClause> on_match;
};

struct DeleteClause {
  std::vector<Expression> expressions;
  bool detach = false;
};

struct RemoveClause {
  std::vector<RemoveItem> items;
};

struct WithClause {
  Projection projection;
  std::optional<Expression> where_clause;
};

struct ReturnClause {
  Projection projection;
};

struct UnwindClause {
  Expression expression;
  std::string variable;
};

struct UpdateClause;

struct ForeachClause {
  std::string variable;
  Expression expression;
  std::vector<UpdateClause> clauses;
};

struct CallClause {
  ProcedureCall procedure;
  std::optional<YieldClause> yield_items;
};

// The clauses allowed inside FOREACH (Set before Delete, unlike Clause).
struct UpdateClause {
  enum class Kind : std::uint8_t { Create = 0, Merge, Set, Delete, Remove, Foreach };
  using Variant =
      std::variant<CreateClause, MergeClause, SetClause, DeleteClause, RemoveClause, ForeachClause>;
  Variant v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
};

struct Clause {
  enum class Kind : std::uint8_t {
    Match = 0,
    OptionalMatch,
    Create,
    Merge,
    Delete,
    Set,
    Remove,
    With,
    Return,
    Unwind,
    Foreach,
    Call,
  };
  // Match and OptionalMatch share MatchClause: construct and read by index.
  using Variant = std::variant<MatchClause, MatchClause, CreateClause, MergeClause, DeleteClause,
                               SetClause, RemoveClause, WithClause, ReturnClause, UnwindClause,
                               ForeachClause, CallClause>;
  Variant v;

  template <Kind K, class T>
  static Clause make(T&& payload) {
    return Clause{Variant(std::in_place_index<static_cast<std::size_t>(K)>, std::forward<T>(payload))};
  }
  Kind kind() const { return static_cast<Kind>(v.index()); }
  template <Kind K>
  const auto& get() const {
    return std::get<static_cast<std::size_t>(K)>(v);
  }
  template <Kind K>
  auto& get() {
    return std::get<static_cast<std::size_t>(K)>(v);
  }
  // The MatchClause of a Match or OptionalMatch clause (null otherwise).
  const MatchClause* match() const {
    if (v.index() == 0) return &std::get<0>(v);
    if (v.index() == 1) return &std::get<1>(v);
    return nullptr;
  }
};

struct SingleQuery {
  std::vector<Clause> clauses;
};

struct Query {
  std::vector<SingleQuery> parts;
  bool union_all = false;
  // Resolution slot of an EXISTS subquery's query: its plan.
  std::uint32_t plan = kUnresolved;
};

struct Statement {
  enum class Kind : std::uint8_t { CreateIndex = 0, DropIndex, Query };
  struct CreateIndex {
    std::string label;
    std::string property;
  };
  struct DropIndex {
    std::string label;
    std::string property;
  };
  using Variant = std::variant<CreateIndex, DropIndex, quarl::Query>;
  Variant v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
};

// ---------------------------------------------------------------------------
// Out-of-line members that need the whole tree to be complete.

inline Expression::Expression() : v(std::in_place_type<quarl::Literal>) {}
inline Expression::Expression(const Expression&) = default;
inline Expression::Expression(Expression&&) noexcept = default;
inline Expression& Expression::operator=(const Expression&) = default;
inline Expression& Expression::operator=(Expression&&) noexcept = default;
// Operator chains («1 + 1 + ... + 1», «NOT NOT ... x», «a.b.c...») can be
// far deeper than the nesting the parser allows; they are taken apart one
// link at a time, so destroying a tree never needs stack in proportion to
// its depth.
void dismantle_operator_chains(Expression& e) noexcept;
inline Expression::~Expression() {
  switch (kind()) {
    case Kind::BinaryOp:
    case Kind::UnaryOp:
    case Kind::PropertyAccess:
    case Kind::Parenthesized:
      dismantle_operator_chains(*this);
      break;
    default:
      break;
  }
}

inline const std::vector<ProjectionItem>& ProjectionItems::items() const {
  static const std::vector<ProjectionItem> kNone;
  if (auto* e = std::get_if<Explicit>(&v)) return e->items;
  return kNone;
}

}  // namespace quarl
