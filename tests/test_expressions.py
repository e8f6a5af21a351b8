"""Expressions through queries: one row per family of the evaluator, over the
four classes (the C++ tables cover the edge cases)."""
import pytest

from query_table import Case, Error, case_id, run_case

EXPRESSIONS = [
    Case("RETURN null AND false AS a, null OR true AS b, 1 XOR 0 AS c, NOT [] AS d",
         [{"a": False, "b": True, "c": True, "d": True}]),
    Case("RETURN 1 = 1.0 AS a, [1, null] = [1, null] AS b, 'B' < 'a' AS c, 1 < 'a' AS d",
         [{"a": True, "b": None, "c": True, "d": None}]),
    Case("RETURN 7 / 2 AS a, -7 % 3 AS b, 2 ^ 3 AS c, 9223372036854775807 + 1 AS d, 7 / 0 AS e",
         [{"a": 3, "b": -1, "c": 8.0, "d": -9223372036854775808, "e": None}]),
    Case("RETURN 'ab' + 'cd' AS a, [1] + 2 AS b, 'a' + 1 AS c", [{"a": "abcd", "b": [1, 2], "c": None}]),
    Case("RETURN 'abc' STARTS WITH '' AS a, 'b' IN 'abc' AS b, 2 IN [1, null] AS c, $p IS NULL AS d",
         [{"a": True, "b": True, "c": None, "d": True}], params={"p": None}),
    Case("RETURN CASE 1 WHEN 1.0 THEN 'y' END AS a, CASE WHEN 0 THEN 1 ELSE 2 END AS b",
         [{"a": "y", "b": 2}]),
    Case("RETURN [x IN range(1, 5) WHERE x % 2 = 0 | x * 10] AS a, reduce(s = 0, x IN [1, 2, 3] | s + x) AS b",
         [{"a": [20, 40], "b": 6}]),
    Case("RETURN all(x IN [1, null] WHERE x > 0) AS a, single(x IN [1, 2] WHERE x > 1) AS b",
         [{"a": None, "b": True}]),
    Case("RETURN [10, 20, 30][-1] AS a, 'héllo'[1..3] AS b, {a: {b: 2}}.a.b AS c, {k: 1}['k'] AS d",
         [{"a": 30, "b": "él", "c": 2, "d": 1}]),
    Case("RETURN 'abc' =~ 'b' AS a, 'abc' =~ '^b$' AS b, $s =~ $p AS c",
         [{"a": True, "b": False, "c": True}], params={"s": "x_1", "p": "^[a-z]_[0-9]$"}),
    Case("RETURN date('2024-05-15').week AS a, date('2021-01-01').weekYear AS b, localtime('12:34:56.789').millisecond AS c",
         [{"a": 20, "b": 2020, "c": 789}]),
    Case("RETURN 'abc' =~ '('", Error("Invalid regex pattern: missing ): (")),
    Case("RETURN -'a'", Error("Type error: Cannot negate STRING")),
    Case("RETURN $missing", Error("Variable not found: parameter $missing")),
    Case("RETURN fooBar(1)", Error("Unknown function: foobar")),
    Case("RETURN [x IN 5 | x]", Error("Type error: Expected list, got INTEGER")),
    Case("RETURN 1 =~ 'a'", Error("Type error: Cannot regex match INTEGER with STRING")),
    Case("UNWIND range(1, 3) AS i RETURN reduce(a = [], x IN range(1, i) | a + [x]) AS l",
         [{"l": [1]}, {"l": [1, 2]}, {"l": [1, 2, 3]}]),
]


@pytest.mark.parametrize("case", EXPRESSIONS, ids=case_id)
def test_expressions(graph_class, case):
    run_case(graph_class(), case)
