// Message texts of every error variant.
#include <gtest/gtest.h>

#include <limits>

#include "parser/parse_error.hpp"
#include "result/error.hpp"

namespace quarl {
namespace {

TEST(ErrorMessages, ExecutorErrorTemplates) {
  using E = ExecutorError;
  // Each row builds a variant through its factory and gives the exact text, so a changed word or
  // quote mark fails. The empty Type row keeps its prefix and trailing space, and the largest
  // 64-bit id must print unsigned, not as -1.
  struct Case {
    ExecutorError e;
    const char* text;
  } cases[] = {
      {E::Parse(BuildError::MissingElement("x")), "Parse error: Missing required element: x"},
      {E::Type(""), "Type error: "},
      {E::Type("bad"), "Type error: bad"},
      {E::InvalidOperation("+", "INTEGER", "STRING"), "Cannot apply operator + to INTEGER and STRING"},
      {E::UnexpectedType("LIST", "MAP"), "Expected LIST, got MAP"},
      {E::Incomparable("A", "B"), "Cannot compare A and B"},
      {E::InvalidArgument("x"), "Invalid argument: x"},
      {E::UnknownFunction("f"), "Unknown function: f"},
      {E::UnknownProcedure("p"), "Unknown procedure: p"},
      {E::VariableNotFound("n"), "Variable not found: n"},
      {E::PropertyNotFound("k"), "Property not found: k"},
      {E::LabelNotFound("L"), "Label not found: L"},
      {E::NodeNotFound(42), "Node not found: 42"},
      {E::NodeNotFound(std::numeric_limits<std::uint64_t>::max()),
       "Node not found: 18446744073709551615"},
      {E::RelationshipNotFound(7), "Relationship not found: 7"},
      {E::ConstraintViolation("c"), "Constraint violation: c"},
      {E::Delete("d"), "Delete error: d"},
      {E::DivisionByZero(), "Division by zero"},
      {E::InvalidRegex("("), "Invalid regex pattern: ("},
      {E::IndexOutOfBounds(-7, 3), "Index out of bounds: -7 for size 3"},
      {E::Aggregation("a"), "Aggregation error: a"},
      {E::Path("p"), "Path error: p"},
      {E::ProcedureNotFound("q"), "Procedure not found: q"},
      {E::Internal("i"), "Internal error: i"},
      {E::PropertyAccess("name", "INTEGER"), "Cannot access property 'name' on INTEGER"},
      {E::InvalidIndex("LIST", "STRING"), "Cannot index LIST with STRING"},
      {E::ArgumentCount("2", "f", 3), "Expected 2 arguments for function 'f', got 3"},
      {E::PatternMatching("m"), "Pattern matching failed: m"},
      {E::GraphOperation("g"), "Graph operation failed: g"},
      {E::PartitionMismatch("x"), "Partition mismatch: x"},
      {E::Interrupted(), "interrupted"},
      {nesting_too_deep_error(), "Invalid argument: value nested deeper than 1000 levels"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_executor_error(c.e), c.text);
  // The payload stays readable as a number after construction, with its sign, and is not only part
  // of the text.
  EXPECT_EQ(E::IndexOutOfBounds(-7, 3).index(), -7);
  EXPECT_EQ(E::NodeNotFound(42).kind(), ExecutorErrorKind::NodeNotFound);
}

TEST(ErrorMessages, BuildAndQueryErrors) {
  // Twenty nines exceed the largest unsigned 64-bit value, 18446744073709551615, so the offending
  // literal has to travel as text and not as a number.
  std::string nines(20, '9');
  EXPECT_EQ(fmt_build_error(BuildError::UnexpectedRule("match_clause", "symbol")),
            "Unexpected rule: expected match_clause, found symbol");
  EXPECT_EQ(fmt_build_error(BuildError::MissingElement("pattern")), "Missing required element: pattern");
  // QueryError adds no prefix of its own: either kind of inner error prints just as it would
  // alone.
  EXPECT_EQ(fmt_query_error(QueryError(BuildError::IntegerOverflow(nines))), "Integer overflow: " + nines);
  EXPECT_EQ(fmt_query_error(QueryError(ExecutorError::DivisionByZero())), "Division by zero");
}

TEST(ErrorMessages, ParseErrorIsRenderedAfterPrefix) {
  // Offset 9 is the y: RETURN takes bytes 0 to 5 and x is at 7. The end of input is what was
  // expected there.
  ParseError pe = make_parse_error("RETURN x y", 9, {Rule::EOI});
  BuildError b = BuildError::Parse(pe);
  // Taken from the formatter itself, so this test fixes only the prefixes around the rendered text
  // and not its layout.
  std::string rendered = fmt_parse_error(pe);
  EXPECT_EQ(fmt_build_error(b), "Parse error: " + rendered);
  EXPECT_EQ(fmt_query_error(QueryError(b)), "Parse error: " + rendered);
  // Carried inside an ExecutorError the prefix appears twice.
  EXPECT_EQ(fmt_executor_error(ExecutorError::Parse(b)), "Parse error: Parse error: " + rendered);
  // Stops the test before the next line would follow a null pointer; the position must survive the
  // wrapping in BuildError.
  ASSERT_NE(b.parse_error(), nullptr);
  EXPECT_EQ(b.parse_error()->position, 9u);
}

}  // namespace
}  // namespace quarl
