// The evaluator's own forms, row by row: expression text → value or error.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "eval_util.hpp"

namespace quarl::test {
namespace {

// Null is unknown, zero, the empty string and the empty list count as false, and the other values
// here as true. A deciding left operand ends the evaluation: "[] AND nope" is false without
// looking up nope. XOR needs both sides, so "false XOR nope" reports the missing variable. A null
// on the left does not end it, since "null AND false" is still false.
TEST(Evaluator, LogicTables) {
  run_cases({
      {"null AND false", "false"}, {"null AND true", "null"},   {"null AND 0", "null"},
      {"0 AND null", "false"},     {"true AND null", "null"},   {"1 AND 'x'", "true"},
      {"1 AND ''", "false"},       {"[] AND nope", "false"},    {"null OR true", "true"},
      {"null OR false", "null"},   {"null OR 1", "null"},       {"1 OR nope", "true"},
      {"'' OR []", "false"},       {"'' OR null", "null"},      {"0.0 OR 2", "true"},
      {"true XOR false", "true"},  {"1 XOR 0", "true"},         {"'a' XOR true", "false"},
      {"null XOR true", "null"},   {"false XOR nope", "ERROR Variable not found: nope"},
      {"NOT 0", "true"},           {"NOT ''", "true"},          {"NOT []", "true"},
      {"NOT 1.5", "false"},        {"NOT null", "null"},
  });
}

// Ordering and equality treat nulls inside lists differently. For <, two nulls tie and the next
// pair decides, so [null, 1] < [null, 2] is true. For =, a null pair leaves the answer unknown
// unless another pair differs: [null, 1] = [null, 2] is false, but [1, null] = [1, null] is null.
// A list that is a prefix of another is the smaller one. Kinds that cannot be ordered give null,
// even for NaN, which otherwise compares false and is unequal to itself.
TEST(Evaluator, ComparisonAndEquality) {
  run_cases({
      {"1 = 1.0", "true"},
      {"1 < 1.5", "true"},
      {"1 < 'a'", "null"},
      {"false < true", "true"},
      {"'B' < 'a'", "true"},
      {"'ab' < 'abc'", "true"},
      {"[1, 2] < [1, 2, 0]", "true"},
      {"[1, 'a'] < [1, 2]", "null"},
      {"[null, 1] < [null, 2]", "true"},
      {"[null] <= [null]", "true"},
      {"null <= null", "null"},
      {"[null] = [null]", "null"},
      {"{a: 1} < {a: 2}", "null"},
      {"[1, null] = [1, null]", "null"},
      {"[null, 1] = [null, 2]", "false"},
      {"[[1, null]] = [[1, null]]", "null"},
      {"{a: 1, b: 2} = {b: 2, a: 1}", "true"},
      {"{a: null} = {a: 1}", "null"},
      {"{a: null} = {b: null}", "false"},
      {"[1] = 1", "false"},
      {"null <> null", "null"},
      {"[null] <> [null]", "null"},
      {"0.0 / 0.0 = 0.0 / 0.0", "false"},
      {"0.0 / 0.0 <> 1", "true"},
      {"0.0 / 0.0 < 1", "false"},
      {"0.0 / 0.0 < 'a'", "null"},
      {"0.0 / 0.0 = null", "null"},
      {"nope1 = nope2", "ERROR Variable not found: nope1"},
  });
}

// On a string, IN tests for a substring. On a list, a null element makes a miss unknown but not a
// hit, so 2 IN [1, null] is null and 1 IN [1, null] is true. The =~ operator searches anywhere in
// the text, which is why '^b$' fails where 'b' matches. A null subject gives null before the
// invalid pattern '(' can raise its error.
TEST(Evaluator, Predicates) {
  run_cases({
      {"'abc' STARTS WITH ''", "true"},
      {"'abc' CONTAINS 'B'", "false"},
      {"1 STARTS WITH 'a'", "null"},
      {"null ENDS WITH 'a'", "null"},
      {"'b' IN 'abc'", "true"},
      {"1 IN 'abc'", "false"},
      {"null IN []", "false"},
      {"null IN [1]", "null"},
      {"2 IN [1, null]", "null"},
      {"1 IN [1, null]", "true"},
      {"[1] IN [[1], 2]", "true"},
      {"1 IN 5", "ERROR Type error: IN requires a list or string, got INTEGER"},
      {"null IS NULL", "true"},
      {"1 IS NOT NULL", "true"},
      {"'abc' =~ 'b'", "true"},
      {"'abc' =~ '^b$'", "false"},
      {"'abc' =~ '^a.c$'", "true"},
      {"null =~ '('", "null"},
      {"1 =~ 'a'", "ERROR Type error: Cannot regex match INTEGER with STRING"},
  });
  // rfind with position 0 is a prefix test; the rest of the message is left open.
  EXPECT_EQ(eval_text("'abc' =~ '('").rfind("ERROR Invalid regex pattern: ", 0), 0u);
}

TEST(Evaluator, RegexPerRowPatternsAndLinearTime) {
  // The pattern comes from a variable and returns to "b" after "x", so a matcher kept from the
  // previous pattern would give a wrong answer.
  for (auto [p, want] : {std::pair{"b", "true"}, {"x", "false"}, {"b", "true"}})
    EXPECT_EQ(eval_text("'abc' =~ p", {{"p", Str(p)}}), want);
  // The final b defeats the match only after the long run of a's. A backtracking matcher would try
  // exponentially many ways to split that run between the nested quantifiers, so the test would in
  // effect not end.
  std::string subject(100000, 'a');
  subject += 'b';
  EXPECT_EQ(eval_text("s =~ '(a+)+$'", {{"s", Value::string(subject)}}), "false");
}

// The smallest integer has no positive counterpart, so negating it gives the same number back; it
// is written as a subtraction because its digits without the sign exceed the integer range. CASE
// with an operand matches null to null, although null = null is null. Branches that are not taken
// are not evaluated: unknown variables, parameters and functions there raise nothing, and neither
// does a WHEN after the matching one.
TEST(Evaluator, UnaryAndCase) {
  run_cases({
      {"-(-9223372036854775807 - 1)", "-9223372036854775808"},
      {"-(0.0)", "-0.0"},
      {"+'a'", "ERROR Type error: Cannot apply + to STRING"},
      {"-'a'", "ERROR Type error: Cannot negate STRING"},
      {"-null", "null"},
      {"CASE null WHEN null THEN 1 ELSE 2 END", "1"},
      {"CASE 1 WHEN 1.0 THEN 'y' END", "'y'"},
      {"CASE WHEN null THEN 1 ELSE 2 END", "2"},
      {"CASE WHEN 0 THEN 1 END", "null"},
      {"CASE WHEN 'x' THEN 1 END", "1"},
      {"CASE WHEN false THEN nope END", "null"},
      {"CASE WHEN false THEN $nope END", "null"},
      {"CASE WHEN false THEN fooBar() END", "null"},
      {"CASE 2 WHEN 1 THEN nope WHEN 2 THEN 'two' WHEN nope2 THEN 3 END", "'two'"},
  });
}

// A parameter bound to null differs from a missing one, which is an error. Arguments are evaluated
// before the function is looked up, so fooBar(nope) reports nope and not the function. Function
// names are lowercased by Unicode rules, including the final sigma, and map keys keep the order in
// which they were written.
TEST(Evaluator, NamesAndParameters) {
  ValueMap params;
  params.insert_or_assign("p", I(7));
  params.insert_or_assign("n", Value());
  run_cases(
      {
          {"$p", "7"},
          {"$n", "null"},
          {"$missing", "ERROR Variable not found: parameter $missing"},
          {"x", "'outer'"},
          {"nope", "ERROR Variable not found: nope"},
          {"{b: 1, a: 2}", "{b: 1, a: 2}"},
          {"fooBar(1)", "ERROR Unknown function: foobar"},
          {"fooBar(nope)", "ERROR Variable not found: nope"},
          {"`ΣΑΣ`()", "ERROR Unknown function: σας"},
          {"Foo.Bar(1)", "ERROR Unknown function: foo.bar"},
          {"count(*)", "ERROR Internal error: count(*) not supported in basic evaluator"},
          {"sum(1)", "ERROR Unknown function: sum"},
      },
      {{"x", Str("outer")}}, params);
}

TEST(Evaluator, PropertyAccessOnValues) {
  // "m.k" and "x.name" stand for columns a projection named: read only
  // where the variable itself is bound nowhere.
  Vars vars{{"x", I(5)}, {"m.k", Str("bound")}, {"x.name", Str("column")}};
  // x is bound to 5, so x.name is a property access on an integer and fails, although a column
  // "x.name" exists. Parentheses rule the column out, so (m).k looks for m itself. A loop variable
  // m hides the column, while a loop over i leaves "m.k" readable. The reduce starts with k at 1
  // and adds 2, giving 3.
  run_cases(
      {
          {"null.name", "null"},
          {"{a: 1, b: null}.a", "1"},
          {"{a: 1, b: null}.c", "null"},
          {"{a: 1}.A", "null"},
          {"{year: 2020}.year", "2020"},
          {"x.name", "ERROR Type error: Cannot access property 'name' on type INTEGER"},
          {"[1, 2].name", "ERROR Type error: Cannot access property 'name' on type LIST"},
          {"m.k", "'bound'"},
          {"(m).k", "ERROR Variable not found: m"},
          {"[m IN [{k: 1}, null] | m.k]", "[1, null]"},
          {"[i IN [1] | m.k]", "['bound']"},
          {"reduce(m = {k: 1}, i IN [2] | {k: m.k + i}).k", "3"},
          {"all(m IN [{k: 2}] WHERE m.k = 2)", "true"},
      },
      vars);
}

// A negative index counts from the end: with three elements -3 is the first and -4 is outside,
// which gives null. The smallest integer is included because adding the length to it, or negating
// it, must not go wrong. Slices exclude their end and are clamped, so -10..2 becomes 0..2, and on
// strings they count characters and not bytes. The order of checks shows in the errors: a slice
// rejects or returns on its subject before evaluating its bounds, whereas null[nope] does evaluate
// the index.
TEST(Evaluator, IndexAndSlice) {
  run_cases({
      {"[10, 20, 30][-1]", "30"},
      {"[10, 20, 30][-3]", "10"},
      {"[10, 20, 30][3]", "null"},
      {"[10, 20, 30][-4]", "null"},
      {"[10, 20, 30][-9223372036854775807 - 1]", "null"},
      {"null[1.5]", "null"},
      {"null[nope]", "ERROR Variable not found: nope"},
      {"5[null]", "null"},
      {"[10, 20]['a']", "ERROR Type error: Cannot index LIST with STRING"},
      {"'abc'[0]", "ERROR Type error: Cannot index STRING with INTEGER"},
      {"{a: 1}['a']", "1"},
      {"[1, 2, 3, 4][1..3]", "[2, 3]"},
      {"[1, 2, 3, 4][..-1]", "[1, 2, 3]"},
      {"[1, 2, 3, 4][-10..2]", "[1, 2]"},
      {"[1, 2, 3, 4][2..1]", "[]"},
      {"[1, 2, 3, 4][-9223372036854775807 - 1..9223372036854775807]", "[1, 2, 3, 4]"},
      {"'héllo'[1..3]", "'él'"},
      {"'abc'[5..]", "''"},
      {"[1, 2][null..'x']", "null"},
      {"[1, 2]['x'..null]", "ERROR Type error: Slice start must be integer, got STRING"},
      {"[1, 2][0..1.5]", "ERROR Type error: Slice end must be integer, got FLOAT"},
      {"5[nope..1]", "ERROR Type error: Cannot slice INTEGER, expected list or string"},
      {"null[nope..1]", "null"},
  });
}

// A loop variable hides an outer variable of the same name and gives it back afterwards, so the x
// after any(...) is 'outer' again. In reduce the element also hides the accumulator: with x for
// both, the last step is 3 * 2 = 6. The initial value is evaluated even when the list is empty.
// Quantifiers follow three-valued logic: one false settles all(), two trues settle single() as
// false, and otherwise a null leaves the answer null.
TEST(Evaluator, ListFormsAndScoping) {
  Vars vars{{"x", Str("outer")}, {"l", L({I(1)})}};
  run_cases(
      {
          {"[x IN [1, 2] | x]", "[1, 2]"},
          {"[y IN [1, 2] | x]", "['outer', 'outer']"},
          {"[x IN [0, 1, '', 'a', [], [0], null, 2.5, false, true] WHERE x]", "[1, 'a', [0], 2.5, true]"},
          {"[x IN [1, 2] | [y IN [10, 20] | x + y]]", "[[11, 21], [12, 22]]"},
          {"[x IN null | x]", "null"},
          {"[x IN 5 | x]", "ERROR Type error: Expected list, got INTEGER"},
          {"reduce(x = 100, x IN [1, 2, 3] | x * 2)", "6"},
          {"reduce(a = l, y IN [2] | a + [y])", "[1, 2]"},
          {"reduce(a = [], y IN [1, 2] | a + [size(a)])", "[0, 1]"},
          {"reduce(s = 0, y IN null | nope)", "null"},
          {"reduce(s = nope, y IN [] | s)", "ERROR Variable not found: nope"},
          {"reduce(s = 0, y IN 'abc' | s)", "ERROR Type error: Expected list, got STRING"},
          {"all(y IN [] WHERE y > 0)", "true"},
          {"any(y IN [] WHERE y > 0)", "false"},
          {"none(y IN [] WHERE y > 0)", "true"},
          {"single(y IN [] WHERE y > 0)", "false"},
          {"all(y IN [1, null] WHERE y > 0)", "null"},
          {"all(y IN [-1, null] WHERE y > 0)", "false"},
          {"single(y IN [1, 2, null] WHERE y > 0)", "false"},
          {"single(y IN [1, null] WHERE y > 0)", "null"},
          {"any(y IN [1, 2, 'a'] WHERE y > nope)", "ERROR Variable not found: nope"},
          {"[any(x IN [1, 2] WHERE x > 1), x]", "[true, 'outer']"},
          {"[reduce(x = 0, x IN [5] | x), l]", "[5, [1]]"},
      },
      vars);
}

TEST(Evaluator, ReduceLeavesSharedValuesAlone) {
  // The accumulator starts as the row's list; appending must copy it.
  Vars vars{{"l", L({I(1)})}};
  EXPECT_EQ(eval_text("[reduce(a = l, y IN [2, 3] | a + [y]), l]", vars), "[[1, 2, 3], [1]]");
  // The accumulator is also part of what is appended, so the append must work on a separate value.
  // Step one turns [] into [[]], and step two appends [[]] to that, giving [[], [[]]].
  EXPECT_EQ(eval_text("reduce(a = [], y IN [1, 2] | a + [a])", vars), "[[], [[]]]");
}

// Each of the 1000 steps wraps the accumulator in one more list. Counting the initial empty list
// as one level, the last step would reach 1001 levels.
TEST(Evaluator, DepthLimitOfBuiltLists) {
  std::vector<Value> items(1000, I(1));
  ValueMap params;
  params.insert_or_assign("l", L(items));
  EXPECT_EQ(eval_text("reduce(a = [], y IN $l | [a])", {}, params),
            "ERROR Invalid argument: value nested deeper than 1000 levels");
}

// Prepares `text` on this thread and evaluates it on a thread with the given
// stack size.
std::string eval_on_small_stack(const std::string& text, std::size_t stack) {
  auto e = parse_expression(text);
  if (!e.ok()) return "BUILD " + fmt_build_error(e.error());
  // Static storage lets the thread's lambda use the store without capturing it; a lambda that
  // captures cannot be converted to the function pointer pthread_create takes.
  static const PropertyGraph store = PropertyGraph::new_store();
  QueryState st;
  (void)prepare_expression(st, *e);
  // Carries the inputs and the result through the single void pointer of the thread function. It
  // holds pointers to locals of this function, which stay valid until the join.
  struct Arg {
    const Expression* e;
    QueryState* st;
    std::string got;
  } arg{&*e, &st, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  pthread_t t;
  pthread_create(
      &t, &attr,
      [](void* p) -> void* {
        auto* a = static_cast<Arg*>(p);
        Row row(a->st->layouts.empty());
        Bindings b{&a->st->parameters, &row};
        EvalContext<PropertyGraph> cx{store, *a->st};
        auto r = evaluate_expression(cx, *a->e, b);
        a->got = r.ok() ? show(*r) : "ERROR " + fmt_executor_error(r.error());
        return nullptr;
      },
      &arg);
  // The result may be read only after the join, which ensures that the thread has finished writing
  // it.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  return arg.got;
}

// 999 additions to the first 1 give 1000. The chain is long but has no parentheses, and it must
// succeed on 1 MB.
TEST(Evaluator, LongSumOnASmallStack) {
  std::string text = "1";
  for (int i = 0; i < 999; ++i) text += " + 1";
  EXPECT_EQ(eval_on_small_stack(text, 1 << 20), "1000");
}

TEST(Evaluator, DeepNestingFailsInsteadOfOverflowing) {
  // Nested parentheses recurse; on a tiny stack the evaluator must give up
  // with an error rather than overflow.
  std::string text;
  for (int i = 0; i < 190; ++i) text += "(1 + ";
  text += "1";
  for (int i = 0; i < 190; ++i) text += ")";
  // With 80 KB either outcome is accepted, since the stack used per level depends on the build; a
  // crash is what the test rules out. With 1 MB the value is required: 190 additions to the
  // innermost 1 give 191.
  std::string got = eval_on_small_stack(text, 80 << 10);
  EXPECT_TRUE(got == "191" ||
              got == "ERROR Internal error: expression nested too deeply for this thread's stack")
      << got;
  EXPECT_EQ(eval_on_small_stack(text, 1 << 20), "191");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check for the feature is nested because a compiler without __has_feature could not parse it
// in a combined condition. Address Sanitizer reserves far more address space than the 512 MB limit
// below allows, so the next test is left out under it.
#define QUARL_TEST_ASAN 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(QUARL_TEST_ASAN)
// The work runs in a child so that the memory limit does not stay with the other tests. The string
// starts at 8 bytes and doubles per step, so by the 26th of 64 steps it would need 512 MB, the
// whole address space allowed.
TEST(Evaluator, AllocationFailureIsAnError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rlimit lim{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &lim);
    std::vector<Value> items(64, I(1));
    ValueMap params;
    params.insert_or_assign("l", L(items));
    std::string got = eval_text("reduce(s = 'xxxxxxxx', y IN $l | s + s)", {}, params);
    (void)!write(fds[1], got.data(), got.size());
    // _exit skips the exit handlers and buffered output inherited from the test process.
    _exit(0);
  }
  // The parent must close its copy of the write end, or the read loop would not see the end of the
  // pipe after the child exits.
  close(fds[1]);
  std::string got;
  char buf[256];
  // Reading to the end before waiting keeps the child from blocking on a full pipe. A child that
  // dies without writing leaves got empty, and the comparison below fails.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, std::size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(got, "ERROR Internal error: out of memory");
}
#endif

}  // namespace
}  // namespace quarl::test
