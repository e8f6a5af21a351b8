// List and path functions, called through the registry.
#include <limits>

#include "call.hpp"

namespace quarl::test {
namespace {

// A path of `n` nodes (ids 1..n) joined by n - 1 relationships.
Value path_of(std::size_t n) {
  // Node ids count from 1, and each node after the first gets one relationship back to its
  // predecessor. The nodes() and relationships() tables spell out these ids, labels and empty
  // properties in their expected texts, so a change here has to be repeated there.
  PathValue p;
  for (std::size_t i = 1; i <= n; ++i) {
    p.nodes.push_back(NodeValue{i, {"L"}, {}});
    // The first node has no predecessor, so path_of(1) holds no relationships. For i = 2 the
    // relationship gets id 102 and runs from node 1 to node 2; the offset of 100 keeps these ids
    // apart from the node ids of short paths.
    if (i > 1) p.relationships.push_back(RelationshipValue{100 + i, "R", i - 1, i, {}});
  }
  return Value::path(std::move(p));
}

// Each row pairs an argument list with the expected text, and errors are matched as text in the
// same way as results. A Null argument gives Null, but Nulls inside a list are elements and count,
// so a list of two Nulls has size 2.
TEST(Size, Table) {
  // Strings are measured in code points, not bytes: the 6 bytes of the accented hello give 5, and
  // one 4-byte character gives 1. A path is refused here, although length() accepts it.
  check_rows("size", {
                         {{}, "Invalid argument: size() requires exactly 1 argument"},
                         {{N()}, "null"},
                         {{M({{"a", I(1)}})}, "Type error: size() requires a list or string, got MAP"},
                         {{path_of(2)}, "Type error: size() requires a list or string, got PATH"},
                         {{L({})}, "0"},
                         {{L({N(), N()})}, "2"},
                         {{S("h\xC3\xA9llo")}, "5"},
                         {{S("\xF0\x9F\x98\x80")}, "1"},
                     });
}

// A path's length is its number of relationships, one less than its nodes: path_of(3) gives 2 and
// a single node gives 0. For strings and lists the result agrees with size().
TEST(Length, Table) {
  check_rows("length", {
                           {{L({}), L({})}, "Invalid argument: length() requires exactly 1 argument"},
                           {{N()}, "null"},
                           {{I(5)}, "Type error: length() requires a path, string, or list, got INTEGER"},
                           {{M({})}, "Type error: length() requires a path, string, or list, got MAP"},
                           {{path_of(3)}, "2"},
                           {{path_of(1)}, "0"},
                           {{S("abc")}, "3"},
                           {{L({I(1), I(2)})}, "2"},
                       });
}

TEST(HeadLastTail, Tables) {
  // An empty list gives Null and not an error, so the caller can't tell it from a list whose first
  // element is Null. Strings are refused, although size() and reverse() take them.
  check_rows("head", {
                         {{}, "Invalid argument: head() requires exactly 1 argument"},
                         {{N()}, "null"},
                         {{S("abc")}, "Type error: head() requires a list, got STRING"},
                         {{L({})}, "null"},
                         {{L({I(1), I(2), I(3)})}, "1"},
                         {{L({N(), I(1)})}, "null"},
                     });
  // The first row passes a valid list plus an extra argument, so only the count can be what fails.
  check_rows("last", {
                         {{L({}), I(1)}, "Invalid argument: last() requires exactly 1 argument"},
                         {{N()}, "null"},
                         {{I(1)}, "Type error: last() requires a list, got INTEGER"},
                         {{L({})}, "null"},
                         {{L({I(1), I(2), I(3)})}, "3"},
                     });
  // Unlike head and last, tail answers an empty list with an empty list and not Null. A list of
  // one element gives the same result, so dropping the first element must cope with having none.
  check_rows("tail", {
                         {{}, "Invalid argument: tail() requires exactly 1 argument"},
                         {{N()}, "null"},
                         {{S("abc")}, "Type error: tail() requires a list, got STRING"},
                         {{L({})}, "[]"},
                         {{L({I(1)})}, "[]"},
                         {{L({I(1), I(2), I(3)})}, "[2, 3]"},
                     });
}

// tail and reverse may take the elements of an unshared list over; a list
// still held elsewhere must come out unchanged.
TEST(HeadLastTail, SharedListIsNotChanged) {
  // The named variable makes the case: it still holds the list while the functions run, whereas a
  // list built inside the call would have no other holder.
  Value list = L({I(1), I(2), I(3)});
  EXPECT_EQ(call("tail", {list}), "[2, 3]");
  // This also depends on the call before it: had tail removed the first element in place, reverse
  // would give [3, 2] here.
  EXPECT_EQ(call("reverse", {list}), "[3, 2, 1]");
  EXPECT_EQ(render(list), "[1, 2, 3]");
}

TEST(Reverse, Table) {
  // Null passes the kind check, so Null with a second argument reports the count, while an Integer
  // with a second argument reports its type. With no arguments there is no kind to check, and the
  // count error is left.
  check_rows("reverse", {
                            {{}, "Invalid argument: reverse() requires exactly 1 argument"},
                            {{L({I(1)}), I(2)}, "Invalid argument: reverse() requires exactly 1 argument"},
                            {{N(), I(2)}, "Invalid argument: reverse() requires exactly 1 argument"},
                            {{N()}, "null"},
                            // The first argument's kind is checked before the count.
                            {{I(5)}, "Type error: reverse() requires a string or list, got INTEGER"},
                            {{I(5), I(6)}, "Type error: reverse() requires a string or list, got INTEGER"},
                            {{L({I(1), I(2), I(3)})}, "[3, 2, 1]"},
                            {{L({})}, "[]"},
                            {{S("abc")}, "'cba'"},
                        });
}

TEST(Range, Table) {
  // The end is included and the step defaults to 1, so 3 to 0 without a step is empty. The rows
  // near kMax and kMin stop where one more step would overflow: from kMax - 7 by 5 come ...800 and
  // ...805, and ...810 no longer fits in 64 bits. The cap also has to hold for kMin to kMax, whose
  // distance of 2^64 - 1 doesn't fit in a signed integer.
  check_rows("range",
             {
                 {{I(1)}, "Invalid argument: range() requires 2 or 3 arguments"},
                 {{I(1), I(2), I(3), I(4)}, "Invalid argument: range() requires 2 or 3 arguments"},
                 // start, end, step in order: the first Null or wrong kind decides.
                 {{I(0), F(1.5)}, "Type error: range() requires integers, got FLOAT"},
                 {{N(), S("a")}, "null"},
                 {{S("a"), N()}, "Type error: range() requires integers, got STRING"},
                 {{I(1), I(2), N()}, "null"},
                 {{I(1), I(2), S("x")}, "Type error: range() requires integers, got STRING"},
                 {{I(0), I(3), I(0)}, "Invalid argument: range() step cannot be 0"},
                 {{I(0), I(kMax), I(0)}, "Invalid argument: range() step cannot be 0"},  // zero step first
                 {{I(0), I(3)}, "[0, 1, 2, 3]"},
                 {{I(0), I(10), I(3)}, "[0, 3, 6, 9]"},
                 {{I(3), I(0)}, "[]"},
                 {{I(3), I(0), I(-1)}, "[3, 2, 1, 0]"},
                 {{I(0), I(3), I(-1)}, "[]"},
                 {{I(5), I(5)}, "[5]"},
                 {{I(kMax - 7), I(kMax), I(5)}, "[9223372036854775800, 9223372036854775805]"},
                 {{I(kMin + 7), I(kMin), I(-5)}, "[-9223372036854775801, -9223372036854775806]"},
                 {{I(kMin), I(kMax), I(kMax)}, "[-9223372036854775808, -1, 9223372036854775806]"},
                 {{I(kMax), I(kMin), I(kMin)}, "[9223372036854775807, -1]"},
                 // The cap.
                 {{I(0), I(10000000)}, "Invalid argument: range() result exceeds 10000000 elements"},
                 {{I(0), I(kMax)}, "Invalid argument: range() result exceeds 10000000 elements"},
                 {{I(kMin), I(kMax)}, "Invalid argument: range() result exceeds 10000000 elements"},
                 {{I(kMax), I(kMin), I(-1)}, "Invalid argument: range() result exceeds 10000000 elements"},
             });
  // The cap itself is allowed: 0 to 9999999 is exactly 10000000 elements, while the table's 0 to
  // 10000000 is one more and fails. invoke_builtin returns a Value, so the elements are counted
  // without being rendered as text.
  std::vector<Value> edge = {I(0), I(9999999)};
  const FunctionEntry* range = builtin_functions().find("range");
  auto r = invoke_builtin(range->fn, edge);
  // These two checks are ASSERTs because the lines after them read the value and then its last
  // element, which need a success and a list that isn't empty.
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().as_list().size(), 10000000u);
  EXPECT_EQ(r.value().as_list().back().as_int(), 9999999);
  // Counting down has to reach the same limit: 9999999 to 0 by -1 is again 10000000 elements, both
  // ends included.
  std::vector<Value> down = {I(9999999), I(0), I(-1)};
  EXPECT_EQ(invoke_builtin(range->fn, down).value().as_list().size(), 10000000u);
}

TEST(NodesRelationships, Tables) {
  // The nodes come out in path order, in their debug form. A list of values isn't accepted in
  // place of a path.
  check_rows("nodes", {
                          {{}, "Invalid argument: nodes() requires exactly 1 argument"},
                          {{N()}, "null"},
                          {{L({I(1)})}, "Type error: nodes() requires a path, got LIST"},
                          {{path_of(1)}, "[Node(NodeValue { id: 1, labels: [\"L\"], properties: {} })]"},
                          {{path_of(2)},
                           "[Node(NodeValue { id: 1, labels: [\"L\"], properties: {} }), "
                           "Node(NodeValue { id: 2, labels: [\"L\"], properties: {} })]"},
                      });
  // A path with one node gives an empty list, not Null. The id 102 in the last row is path_of's
  // 100 + 2.
  check_rows("relationships",
             {
                 {{path_of(1), path_of(1)}, "Invalid argument: relationships() requires exactly 1 argument"},
                 {{N()}, "null"},
                 {{Value::node(NodeValue{})}, "Type error: relationships() requires a path, got NODE"},
                 {{path_of(1)}, "[]"},
                 {{path_of(2)},
                  "[Relationship(RelationshipValue { id: 102, rel_type: \"R\", start_node_id: 1, "
                  "end_node_id: 2, properties: {} })]"},
             });
}

// The same notice comes back for no arguments, for a list and for Null, so neither the argument
// count nor the usual Null rule is applied before it.
TEST(Extract, AlwaysFails) {
  const char* notice =
      "Invalid argument: extract() is implemented via list comprehension syntax: [x IN list | expression]";
  check_rows("extract", {{{}, notice}, {{L({I(1), I(2)})}, notice}, {{N()}, notice}});
}

}  // namespace
}  // namespace quarl::test
