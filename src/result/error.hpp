// The engine's error values: ExecutorError (everything that runs a query),
// BuildError (parsing and syntax-tree building) and QueryError (either).
// Each has exactly one message text, built from a fixed template.
//
// The errors are small (a kind and one shared payload pointer) so that
// Result<Value, ExecutorError> stays cheap to move around.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "parser/parse_error.hpp"
#include "support/interrupt.hpp"
#include "support/result.hpp"

namespace quarl {

enum class ExecutorErrorKind : std::uint8_t {
  Parse = 0,
  Type,
  InvalidOperation,
  UnexpectedType,
  Incomparable,
  InvalidArgument,
  UnknownFunction,
  UnknownProcedure,
  VariableNotFound,
  PropertyNotFound,
  LabelNotFound,
  NodeNotFound,
  RelationshipNotFound,
  ConstraintViolation,
  Delete,
  DivisionByZero,
  InvalidRegex,
  IndexOutOfBounds,
  Aggregation,
  Path,
  ProcedureNotFound,
  Internal,
  PropertyAccess,
  InvalidIndex,
  ArgumentCount,
  PatternMatching,
  GraphOperation,
  PartitionMismatch,
  // A stop asked for while the query ran (Ctrl-C): "interrupted".
  Interrupted,
};

enum class BuildErrorKind : std::uint8_t {
  Parse = 0,
  UnexpectedRule,
  MissingElement,
  IntegerOverflow,
};

class BuildError {
 public:
  BuildErrorKind kind() const { return kind_; }

  // The parser's error with its rendering. Inline so that only callers that
  // hold a ParseError (and link the parser) reference its renderer.
  static BuildError Parse(ParseError e) {
    std::string rendered = fmt_parse_error(e);
    return make_parse(std::move(e), std::move(rendered));
  }
  static BuildError UnexpectedRule(std::string expected, std::string found);
  static BuildError MissingElement(std::string element);
  static BuildError IntegerOverflow(std::string literal);

  // Parse: the parser's error (null for other kinds).
  const ParseError* parse_error() const;
  // Texts in template order (UnexpectedRule: expected, found; others: one).
  const std::string& text(std::size_t i = 0) const;

  friend std::string fmt_build_error(const BuildError& e);

 private:
  struct Payload;
  static BuildError make_parse(ParseError e, std::string rendered);
  BuildErrorKind kind_ = BuildErrorKind::MissingElement;
  std::shared_ptr<const Payload> p_;
};

std::string fmt_build_error(const BuildError& e);

class ExecutorError {
 public:
  ExecutorErrorKind kind() const { return kind_; }

  // Constructors named after the variants; arguments in template order.
  static ExecutorError Parse(BuildError e);
  static ExecutorError Type(std::string text);
  static ExecutorError InvalidOperation(std::string op, std::string left, std::string right);
  static ExecutorError UnexpectedType(std::string expected, std::string got);
  static ExecutorError Incomparable(std::string left, std::string right);
  static ExecutorError InvalidArgument(std::string text);
  static ExecutorError UnknownFunction(std::string name);
  static ExecutorError UnknownProcedure(std::string name);
  static ExecutorError VariableNotFound(std::string text);
  static ExecutorError PropertyNotFound(std::string text);
  static ExecutorError LabelNotFound(std::string text);
  static ExecutorError NodeNotFound(std::uint64_t id);
  static ExecutorError RelationshipNotFound(std::uint64_t id);
  static ExecutorError ConstraintViolation(std::string text);
  static ExecutorError Delete(std::string text);
  static ExecutorError DivisionByZero();
  static ExecutorError InvalidRegex(std::string text);
  static ExecutorError IndexOutOfBounds(std::int64_t index, std::uint64_t size);
  static ExecutorError Aggregation(std::string text);
  static ExecutorError Path(std::string text);
  static ExecutorError ProcedureNotFound(std::string name);
  static ExecutorError Internal(std::string text);
  static ExecutorError PropertyAccess(std::string key, std::string thing);
  static ExecutorError InvalidIndex(std::string thing, std::string index);
  static ExecutorError ArgumentCount(std::string expected, std::string function, std::uint64_t got);
  static ExecutorError PatternMatching(std::string text);
  static ExecutorError GraphOperation(std::string text);
  static ExecutorError PartitionMismatch(std::string text);
  static ExecutorError Interrupted();

  // Text payloads in template order ("" when absent).
  const std::string& text(std::size_t i = 0) const;
  // NodeNotFound / RelationshipNotFound id, ArgumentCount given count,
  // IndexOutOfBounds size.
  std::uint64_t number() const;
  // IndexOutOfBounds index.
  std::int64_t index() const;
  // Parse: the nested build error (null otherwise).
  const BuildError* build_error() const;

  friend std::string fmt_executor_error(const ExecutorError& e);

 private:
  struct Payload;
  static ExecutorError make(ExecutorErrorKind k, std::string a = {}, std::string b = {},
                            std::string c = {}, std::uint64_t n = 0, std::int64_t i = 0);
  ExecutorErrorKind kind_ = ExecutorErrorKind::Internal;
  std::shared_ptr<const Payload> p_;
};

std::string fmt_executor_error(const ExecutorError& e);

// The error of a whole query: an ExecutorError or a BuildError.
class QueryError {
 public:
  QueryError(ExecutorError e) : v_(std::move(e)) {}
  QueryError(BuildError e) : v_(std::move(e)) {}

  bool is_executor() const { return v_.index() == 0; }
  bool is_build() const { return v_.index() == 1; }
  const ExecutorError* executor_error() const { return std::get_if<0>(&v_); }
  const BuildError* build_error() const { return std::get_if<1>(&v_); }

 private:
  std::variant<ExecutorError, BuildError> v_;
};

std::string fmt_query_error(const QueryError& e);

// The nesting-depth refusal shared by value building and the Python
// conversion: "value nested deeper than 1000 levels".
ExecutorError nesting_too_deep_error();

// The logical-size refusal shared by value building and the Python
// conversion: "Value too large: more than 100000000 elements".
ExecutorError value_too_large_error();

// The error of every loop that stops at an interrupt poll (support/interrupt.hpp).
inline ExecutorError interrupted_error() { return ExecutorError::Interrupted(); }

// A stop, or memory running out: not a fault of the data, so no other
// clause's error can come before it and nothing need run on to find one.
// Not a failure: a consumer that has every row it needs ends the stream
// feeding it this way; the consumer takes it back, so no user sees it.
inline ExecutorError enough_rows() { return ExecutorError::Internal("enough rows"); }
inline bool is_enough_rows(const ExecutorError& e) {
  return e.kind() == ExecutorErrorKind::Internal && e.text() == "enough rows";
}

inline bool ends_at_once(const ExecutorError& e) {
  return e.kind() == ExecutorErrorKind::Interrupted ||
         (e.kind() == ExecutorErrorKind::Internal && (e.text() == "out of memory" || e.text() == "enough rows"));
}

}  // namespace quarl

// Ends a function returning Result<..., ExecutorError> with
// interrupted_error() when a poll says stop: QUARL_POLL(interrupted()), or
// QUARL_POLL(poll()) with a Poll made before the loop.
#define QUARL_POLL(stop)                                         \
  do {                                                           \
    if (stop) return ::quarl::err(::quarl::interrupted_error()); \
  } while (0)

namespace quarl {

// body(i) for i in [0, n), stopping at its first error; polls once per
// block of 256 steps, so that the loop making each row stays as small as it
// would be without a poll (hot row loops lose measurably to one per step).
template <class Body>
Status<ExecutorError> for_each_polled(const Poll& poll, std::uint64_t n, Body&& body) {
  constexpr std::uint64_t kBlock = 256;
  for (std::uint64_t block = 0; block < n; block += kBlock) {
    const std::uint64_t end = n - block < kBlock ? n : block + kBlock;
    QUARL_POLL(poll(end - block));
    for (std::uint64_t i = block; i < end; ++i) QUARL_CHECK(body(i));
  }
  return Unit{};
}

}  // namespace quarl
