/*
 * Builds error values as a kind plus a shared block of details, and turns them into message text
 * when a formatter is called. The factories move their arguments into a payload, the accessors
 * read it back by position, and the formatters combine those positions with fixed wording for each
 * kind. An executor error can wrap a build error, which can wrap a parse error, and a query error
 * formats as whichever of the first two it holds. A factory and its formatter case must therefore
 * agree on which slot carries which detail.
 */
#include "result/error.hpp"

#include <string>
#include <utility>

namespace quarl {

// ---- BuildError -----------------------------------------------------------------

struct BuildError::Payload {
  // The meaning of a and b depends on the kind: for UnexpectedRule they are the expected and the
  // found rule, while Parse, MissingElement and IntegerOverflow fill only a.
  std::string a, b;
  // Set by make_parse alone; the other factories leave it null, and parse_error() passes that null
  // on to the caller.
  std::shared_ptr<const ParseError> parse;
};

namespace {

// Gives text() something to return by reference when there is no payload or the position is out of
// range. The string is static because a reference to a local or temporary would dangle.
const std::string& empty_string() {
  static const std::string s;
  return s;
}

}  // namespace

// Takes the message already rendered, so fmt_build_error can print it without looking at the
// ParseError, which is kept only for parse_error().
BuildError BuildError::make_parse(ParseError e, std::string rendered) {
  BuildError out;
  out.kind_ = BuildErrorKind::Parse;
  // Filled through a non-const pointer first, since p_ points to a const Payload and its fields
  // can't be assigned once it is stored there.
  auto p = std::make_shared<Payload>();
  p->a = std::move(rendered);
  p->parse = std::make_shared<const ParseError>(std::move(e));
  out.p_ = std::move(p);
  return out;
}

BuildError BuildError::UnexpectedRule(std::string expected, std::string found) {
  BuildError out;
  out.kind_ = BuildErrorKind::UnexpectedRule;
  // Aggregate initialisation follows the field order a, b, parse, so reordering the Payload fields
  // would swap the two rule names in the message.
  out.p_ = std::make_shared<const Payload>(Payload{std::move(expected), std::move(found), nullptr});
  return out;
}

BuildError BuildError::MissingElement(std::string element) {
  BuildError out;
  out.kind_ = BuildErrorKind::MissingElement;
  out.p_ = std::make_shared<const Payload>(Payload{std::move(element), {}, nullptr});
  return out;
}

BuildError BuildError::IntegerOverflow(std::string literal) {
  BuildError out;
  out.kind_ = BuildErrorKind::IntegerOverflow;
  out.p_ = std::make_shared<const Payload>(Payload{std::move(literal), {}, nullptr});
  return out;
}

const ParseError* BuildError::parse_error() const { return p_ ? p_->parse.get() : nullptr; }

// The reference points into the payload, so it is valid only while this error or a copy sharing
// the payload keeps it alive. Copy the string if it must outlive the error.
const std::string& BuildError::text(std::size_t i) const {
  if (!p_) return empty_string();
  return i == 0 ? p_->a : i == 1 ? p_->b : empty_string();
}

// Position 0 is read before the switch, which works for an error without a payload too, because
// text() then yields the empty string.
std::string fmt_build_error(const BuildError& e) {
  const std::string& a = e.text(0);
  switch (e.kind()) {
    case BuildErrorKind::Parse:
      return "Parse error: " + a;
    case BuildErrorKind::UnexpectedRule:
      return "Unexpected rule: expected " + a + ", found " + e.text(1);
    case BuildErrorKind::MissingElement:
      return "Missing required element: " + a;
    case BuildErrorKind::IntegerOverflow:
      return "Integer overflow: " + a;
  }
  // Reached only if the kind matches none of the cases. The switch has no default, so a new kind
  // without its own case would print its bare first text.
  return a;
}

// ---- ExecutorError -------------------------------------------------------------------

struct ExecutorError::Payload {
  // Positions 0, 1 and 2 of text(). InvalidOperation is the one kind that uses all three:
  // operator, left and right operand.
  std::string a, b, c;
  // An id for the not-found kinds of nodes and relationships, the size for IndexOutOfBounds and
  // the received count for ArgumentCount.
  std::uint64_t number = 0;
  // Signed, unlike number, so that a negative index is reported as it was given.
  std::int64_t index = 0;
  // Non-null only for errors made by ExecutorError::Parse.
  std::shared_ptr<const BuildError> build;
};

// Common path of the factories. A payload is allocated even for kinds without details, such as
// DivisionByZero, whose texts stay empty and numbers 0.
ExecutorError ExecutorError::make(ExecutorErrorKind k, std::string a, std::string b,
                                  std::string c, std::uint64_t n, std::int64_t i) {
  ExecutorError out;
  out.kind_ = k;
  auto p = std::make_shared<Payload>();
  p->a = std::move(a);
  p->b = std::move(b);
  p->c = std::move(c);
  p->number = n;
  p->index = i;
  out.p_ = std::move(p);
  return out;
}

using K = ExecutorErrorKind;

// make() has no parameter for a nested error, so this first takes its result for the kind and then
// replaces the payload with one that holds only the build error. The texts of a Parse error are
// therefore empty, and its message comes from build_error().
ExecutorError ExecutorError::Parse(BuildError e) {
  ExecutorError out = make(K::Parse);
  auto p = std::make_shared<Payload>();
  p->build = std::make_shared<const BuildError>(std::move(e));
  out.p_ = std::move(p);
  return out;
}
ExecutorError ExecutorError::Type(std::string t) { return make(K::Type, std::move(t)); }
ExecutorError ExecutorError::InvalidOperation(std::string op, std::string l, std::string r) {
  return make(K::InvalidOperation, std::move(op), std::move(l), std::move(r));
}
ExecutorError ExecutorError::UnexpectedType(std::string e, std::string g) {
  return make(K::UnexpectedType, std::move(e), std::move(g));
}
ExecutorError ExecutorError::Incomparable(std::string l, std::string r) {
  return make(K::Incomparable, std::move(l), std::move(r));
}
ExecutorError ExecutorError::InvalidArgument(std::string t) {
  return make(K::InvalidArgument, std::move(t));
}
ExecutorError ExecutorError::UnknownFunction(std::string t) {
  return make(K::UnknownFunction, std::move(t));
}
ExecutorError ExecutorError::UnknownProcedure(std::string t) {
  return make(K::UnknownProcedure, std::move(t));
}
ExecutorError ExecutorError::VariableNotFound(std::string t) {
  return make(K::VariableNotFound, std::move(t));
}
ExecutorError ExecutorError::PropertyNotFound(std::string t) {
  return make(K::PropertyNotFound, std::move(t));
}
ExecutorError ExecutorError::LabelNotFound(std::string t) {
  return make(K::LabelNotFound, std::move(t));
}
ExecutorError ExecutorError::NodeNotFound(std::uint64_t id) {
  return make(K::NodeNotFound, {}, {}, {}, id);
}
ExecutorError ExecutorError::RelationshipNotFound(std::uint64_t id) {
  return make(K::RelationshipNotFound, {}, {}, {}, id);
}
ExecutorError ExecutorError::ConstraintViolation(std::string t) {
  return make(K::ConstraintViolation, std::move(t));
}
ExecutorError ExecutorError::Delete(std::string t) { return make(K::Delete, std::move(t)); }
ExecutorError ExecutorError::DivisionByZero() { return make(K::DivisionByZero); }
ExecutorError ExecutorError::InvalidRegex(std::string t) {
  return make(K::InvalidRegex, std::move(t));
}
// The arguments swap places on the way to make(), which takes the unsigned number before the
// signed index. IndexOutOfBounds(-4, 3) stores number 3 and index -4 and prints "Index out of
// bounds: -4 for size 3".
ExecutorError ExecutorError::IndexOutOfBounds(std::int64_t index, std::uint64_t size) {
  return make(K::IndexOutOfBounds, {}, {}, {}, size, index);
}
ExecutorError ExecutorError::Aggregation(std::string t) {
  return make(K::Aggregation, std::move(t));
}
ExecutorError ExecutorError::Path(std::string t) { return make(K::Path, std::move(t)); }
ExecutorError ExecutorError::ProcedureNotFound(std::string t) {
  return make(K::ProcedureNotFound, std::move(t));
}
ExecutorError ExecutorError::Internal(std::string t) { return make(K::Internal, std::move(t)); }
ExecutorError ExecutorError::PropertyAccess(std::string key, std::string thing) {
  return make(K::PropertyAccess, std::move(key), std::move(thing));
}
ExecutorError ExecutorError::InvalidIndex(std::string thing, std::string index) {
  return make(K::InvalidIndex, std::move(thing), std::move(index));
}
// The expected count is text, not a number, so it can also be a phrase such as "1 or 2"; only the
// received count goes into number.
ExecutorError ExecutorError::ArgumentCount(std::string expected, std::string function,
                                           std::uint64_t got) {
  return make(K::ArgumentCount, std::move(expected), std::move(function), {}, got);
}
ExecutorError ExecutorError::PatternMatching(std::string t) {
  return make(K::PatternMatching, std::move(t));
}
ExecutorError ExecutorError::GraphOperation(std::string t) {
  return make(K::GraphOperation, std::move(t));
}
ExecutorError ExecutorError::PartitionMismatch(std::string t) {
  return make(K::PartitionMismatch, std::move(t));
}
ExecutorError ExecutorError::Interrupted() { return make(K::Interrupted); }

// Same lifetime rule as BuildError::text, with a third position; 3 and above give the empty
// string.
const std::string& ExecutorError::text(std::size_t i) const {
  if (!p_) return empty_string();
  return i == 0 ? p_->a : i == 1 ? p_->b : i == 2 ? p_->c : empty_string();
}
// A result of 0 may be a stored 0 or mean that nothing was stored, so check kind() before relying
// on it.
std::uint64_t ExecutorError::number() const { return p_ ? p_->number : 0; }
std::int64_t ExecutorError::index() const { return p_ ? p_->index : 0; }
const BuildError* ExecutorError::build_error() const { return p_ ? p_->build.get() : nullptr; }

std::string fmt_executor_error(const ExecutorError& e) {
  const std::string& a = e.text(0);
  const std::string& b = e.text(1);
  switch (e.kind()) {
    case K::Parse:
      // The nested message keeps its own prefix: a missing element x prints as "Parse error:
      // Missing required element: x". The null check covers a Parse error that carries no build
      // error.
      return "Parse error: " + (e.build_error() ? fmt_build_error(*e.build_error()) : std::string());
    case K::Type:
      return "Type error: " + a;
    case K::InvalidOperation:
      return "Cannot apply operator " + a + " to " + b + " and " + e.text(2);
    case K::UnexpectedType:
      return "Expected " + a + ", got " + b;
    case K::Incomparable:
      return "Cannot compare " + a + " and " + b;
    case K::InvalidArgument:
      return "Invalid argument: " + a;
    case K::UnknownFunction:
      return "Unknown function: " + a;
    case K::UnknownProcedure:
      return "Unknown procedure: " + a;
    case K::VariableNotFound:
      return "Variable not found: " + a;
    case K::PropertyNotFound:
      return "Property not found: " + a;
    case K::LabelNotFound:
      return "Label not found: " + a;
    case K::NodeNotFound:
      return "Node not found: " + std::to_string(e.number());
    case K::RelationshipNotFound:
      return "Relationship not found: " + std::to_string(e.number());
    case K::ConstraintViolation:
      return "Constraint violation: " + a;
    case K::Delete:
      return "Delete error: " + a;
    case K::DivisionByZero:
      return "Division by zero";
    case K::InvalidRegex:
      return "Invalid regex pattern: " + a;
    case K::IndexOutOfBounds:
      return "Index out of bounds: " + std::to_string(e.index()) + " for size " +
             std::to_string(e.number());
    case K::Aggregation:
      return "Aggregation error: " + a;
    case K::Path:
      return "Path error: " + a;
    case K::ProcedureNotFound:
      return "Procedure not found: " + a;
    case K::Internal:
      return "Internal error: " + a;
    case K::PropertyAccess:
      return "Cannot access property '" + a + "' on " + b;
    case K::InvalidIndex:
      return "Cannot index " + a + " with " + b;
    case K::ArgumentCount:
      return "Expected " + a + " arguments for function '" + b + "', got " +
             std::to_string(e.number());
    case K::PatternMatching:
      return "Pattern matching failed: " + a;
    case K::GraphOperation:
      return "Graph operation failed: " + a;
    case K::PartitionMismatch:
      return "Partition mismatch: " + a;
    case K::Interrupted:
      return "interrupted";
  }
  return a;
}

// ---- QueryError ------------------------------------------------------------------------

std::string fmt_query_error(const QueryError& e) {
  // The executor error is tried first. When it is null, build_error() is dereferenced unchecked,
  // so a QueryError must hold one of the two.
  if (const ExecutorError* x = e.executor_error()) return fmt_executor_error(*x);
  return fmt_build_error(*e.build_error());
}

ExecutorError nesting_too_deep_error() {
  // The limit appears here only as message text; nothing in this function enforces it, so the
  // wording must be kept in step with the check that raises the error.
  return ExecutorError::InvalidArgument("value nested deeper than 1000 levels");
}

ExecutorError value_too_large_error() {
  return ExecutorError::InvalidArgument("Value too large: more than 100000000 elements");
}

}  // namespace quarl
