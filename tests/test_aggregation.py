"""Aggregation end to end, without MATCH: the ten aggregates, grouping, the
values of expressions around aggregates, ORDER BY over grouped rows and the
WHERE of an aggregating WITH. Tables run over the four classes.
"""
import math

import pytest

import quarl
from query_table import Case, Error, case_id, run_case


def known(expr):
    try:
        quarl.execute(f"RETURN {expr} AS v")
        return True
    except RuntimeError:
        return False


AGGREGATES = [
    Case("UNWIND [1, null, 2] AS x RETURN count(x) AS c", [{"c": 2}]),
    Case("UNWIND [1, 1.0, 1] AS x RETURN count(DISTINCT x) AS c", [{"c": 2}]),
    Case("UNWIND [[1], [1], [1.0], {a: 1}, {a: 1}] AS x RETURN COUNT(DISTINCT x) AS c", [{"c": 3}]),
    Case("UNWIND [1, 2, 3, 4] AS x RETURN count() AS c, Count(x) AS d", [{"c": 4, "d": 4}]),
    Case("UNWIND [] AS x RETURN sum(x) AS s", [{"s": 0}]),
    Case("UNWIND [null] AS x RETURN sum(x) AS s", [{"s": 0}]),
    Case("UNWIND [1, 2] AS x RETURN sum(x) AS s", [{"s": 3}]),
    Case("UNWIND [1, 2.5] AS x RETURN sum(x) AS s", [{"s": 3.5}]),
    Case("UNWIND [1.5, 1.5] AS x RETURN sum(x) AS s", [{"s": 3.0}]),
    Case("UNWIND [1, 2.0] AS x RETURN sum(x) AS s", [{"s": 3.0}]),
    # An exact total while only Integers come, saturated to 64 bits.
    Case("UNWIND [9007199254740993, 1] AS x RETURN sum(x) AS s", [{"s": 9007199254740994}]),
    Case("UNWIND [9223372036854775807, 1] AS x RETURN sum(x) AS s", [{"s": 9223372036854775807}]),
    Case("UNWIND [-9223372036854775807, -5] AS x RETURN sum(x) AS s", [{"s": -9223372036854775808}]),
    Case("UNWIND [9223372036854775807, 1, -2] AS x RETURN sum(x) AS s", [{"s": 9223372036854775806}]),
    # DISTINCT applies to every aggregate.
    Case("UNWIND [1, 1, 2] AS x RETURN sum(DISTINCT x) AS s, avg(DISTINCT x) AS a", [{"s": 3, "a": 1.5}]),
    Case("UNWIND [] AS x RETURN avg(x) AS a", [{"a": None}]),
    Case("UNWIND [1, 2] AS x RETURN avg(x) AS a", [{"a": 1.5}]),
    Case("UNWIND [3, 'a', 1] AS x RETURN min(x) AS lo, max(x) AS hi", [{"lo": "a", "hi": 3}]),
    Case("UNWIND [null] AS x RETURN max(x) AS hi", [{"hi": None}]),
    Case("UNWIND [1, 1.0] AS x RETURN min(x) AS lo, max(x) AS hi", [{"lo": 1, "hi": 1}]),
    Case("UNWIND [1, null, 1] AS x RETURN collect(x) AS a, collect(DISTINCT x) AS b", [{"a": [1, 1], "b": [1]}]),
    Case("UNWIND [2] AS x RETURN stdev(x) AS s, stdevp(x) AS p", [{"s": None, "p": 0.0}]),
    Case("UNWIND [2, 4, 4, 4, 5, 5, 7, 9] AS x RETURN stdev(x) AS s, stdevp(x) AS p",
         [{"s": math.sqrt(32 / 7), "p": 2.0}]),
    Case("UNWIND [1, 2, 3, 4] AS x RETURN percentileCont(x, 0.5) AS c, percentileDisc(x, 0.5) AS d",
         [{"c": 2.5, "d": 3.0}]),
    Case("UNWIND [5] AS x RETURN percentileCont(x, 0.9) AS c", [{"c": 5.0}]),
    Case("UNWIND [3, 1, 2] AS x RETURN percentileCont(x, 1.5) AS hi, percentileCont(x, -1) AS lo, "
         "percentileDisc(x, 1) AS d", [{"hi": 3.0, "lo": 1.0, "d": 3.0}]),
    Case("UNWIND [1, 2, 3, 4] AS x RETURN percentileCont(x, 0.25) AS c", [{"c": 1.75}]),
    Case("UNWIND [] AS x RETURN percentileCont(x, 0.5) AS c, stdev(x) AS s", [{"c": None, "s": None}]),
    # The percentile is checked before any value is fed, also without rows.
    Case("UNWIND [1] AS x RETURN percentileCont(x, 'a')",
         Error("Invalid argument: percentileCont requires a percentile argument")),
    Case("UNWIND [] AS x RETURN percentileDisc(x, null)",
         Error("Invalid argument: percentileDisc requires a percentile argument")),
    Case("UNWIND ['a'] AS x RETURN percentileCont(x)",
         Error("Invalid argument: percentileCont requires a percentile argument")),
    Case("UNWIND [1] AS x RETURN percentileCont(x, x)", Error("Variable not found: x")),
    Case("UNWIND [1, 'a'] AS x RETURN sum(x)", Error("Type error: sum() requires numeric values, got STRING")),
    Case("UNWIND [true] AS x RETURN avg(x)", Error("Type error: avg() requires numeric values, got BOOLEAN")),
    Case("UNWIND [[1]] AS x RETURN stdevp(x)", Error("Type error: stdev() requires numeric values, got LIST")),
    Case("UNWIND [{}] AS x RETURN percentileDisc(x, 0.5)",
         Error("Type error: percentile functions require numeric values, got MAP")),
]

GROUPING = [
    Case("UNWIND [1, 1.0, '1', 1] AS x RETURN x, count(*) AS c",
         [{"x": 1, "c": 2}, {"x": 1.0, "c": 1}, {"x": "1", "c": 1}]),
    Case("UNWIND [3, 1, 3, 2, 1] AS x RETURN x, count(*) AS c",
         [{"x": 3, "c": 2}, {"x": 1, "c": 2}, {"x": 2, "c": 1}], id="first-seen order"),
    Case("UNWIND [[1], [1.0], [1]] AS x RETURN x, count(*) AS c", [{"x": [1], "c": 2}, {"x": [1.0], "c": 1}]),
    Case("UNWIND [{a: 1, b: 2}, {b: 2, a: 1}, {a: 1, b: 2}] AS m RETURN m, count(*) AS c",
         [{"m": {"a": 1, "b": 2}, "c": 2}, {"m": {"b": 2, "a": 1}, "c": 1}]),
    Case("UNWIND [1, 2, 3, 4] AS x RETURN x % 2 AS k, x > 2 AS big, collect(x) AS xs",
         [{"k": 1, "big": False, "xs": [1]}, {"k": 0, "big": False, "xs": [2]},
          {"k": 1, "big": True, "xs": [3]}, {"k": 0, "big": True, "xs": [4]}]),
    Case("UNWIND [] AS x RETURN count(*) AS c, collect(x) AS xs", [{"c": 0, "xs": []}]),
    Case("UNWIND [] AS x RETURN x, count(*) AS c", []),
    # Grouping columns come first.
    Case("UNWIND [1] AS x WITH count(*) AS c, x AS k RETURN *", [{"k": 1, "c": 1}]),
    Case("UNWIND [1, 1, 2] AS x WITH *, count(*) AS c RETURN x, c", [{"x": 1, "c": 2}, {"x": 2, "c": 1}]),
    Case("UNWIND [1, 2] AS a UNWIND [1, 1] AS b WITH *, count(*) AS c RETURN *",
         [{"a": 1, "b": 1, "c": 2}, {"a": 2, "b": 1, "c": 2}]),
    Case("UNWIND [] AS x WITH *, count(*) AS c RETURN c", []),
    Case("WITH 1 AS x WITH *, count(*) AS c RETURN *", [{"x": 1, "c": 1}]),
    Case("UNWIND [1, 2] AS x RETURN count(*) AS x", [{"x": 2}]),
    Case("UNWIND ['a', 1] AS x RETURN x, sum(x) AS s",
         Error("Type error: sum() requires numeric values, got STRING")),
    # Groups are computed one after the other, items in order: the error of
    # the first group comes first, though a later row of another group fails
    # in an earlier item.
    Case("UNWIND [['g1', 1, 1], ['g2', 'a', 1], ['g1', 1, 'b']] AS p RETURN p[0] AS k, avg(p[1]) AS a, "
         "sum(p[2]) AS s", Error("Type error: sum() requires numeric values, got STRING"), id="errors in group order"),
    Case("UNWIND [['g1', 1, 1], ['g2', 'a', 1], ['g1', 1, 'b']] AS p WITH p[0] AS k, avg(p[1]) AS a, "
         "sum(p[2]) AS s RETURN k", Error("Type error: sum() requires numeric values, got STRING"),
         id="errors in group order, WITH"),
    Case("UNWIND [1, 2, 3] AS x WITH x % 2 AS k, x % 2 + count(*) AS m, collect(x) AS c RETURN *",
         [{"k": 1, "m": 3, "c": [1, 3]}, {"k": 0, "m": 1, "c": [2]}]),
    Case("UNWIND ['a'] AS x RETURN [x.a, sum(x)] AS l", Error("Type error: Cannot access property 'a' on type STRING")),
    # Pass 1 evaluates the grouping items row by row: the first failing row.
    Case("UNWIND [1, 'a', true] AS x RETURN -x AS k, collect(x) AS c", Error("Type error: Cannot negate STRING")),
    Case("UNWIND [1, 2, 3] AS x RETURN DISTINCT x % 2 AS k, count(*) > 0 AS any ORDER BY k",
         [{"k": 0, "any": True}, {"k": 1, "any": True}]),
    Case("UNWIND [1, 2, 3, 1] AS x RETURN x, count(*) AS c ORDER BY c DESC, x SKIP 1 LIMIT 1", [{"x": 2, "c": 1}]),
]

AROUND_AGGREGATES = [
    Case("UNWIND [1, 2, 3, 4] AS x RETURN count(*) * 2 + 1 AS a, -min(x) AS b, (count(*)) AS c, "
         "count(*) * (sum(x) + 1) AS d", [{"a": 9, "b": -1, "c": 4, "d": 44}]),
    Case("UNWIND [1, 2] AS x RETURN collect(x) + [9] AS a, collect(x) + null AS b, null + collect(x) AS c",
         [{"a": [1, 2, 9], "b": None, "c": None}]),
    Case("UNWIND [1, 2] AS x RETURN collect(x) = [1, 2] AS a, NOT collect(x) AS b, size(collect(x)) AS n",
         [{"a": True, "b": False, "n": 2}]),
    Case("UNWIND [1, null, 2] AS x RETURN size(collect(x)) AS n, head(collect(x)) AS h", [{"n": 2, "h": 1}]),
    Case("UNWIND [1, 2, 3] AS x RETURN collect(x)[0] AS h, collect(x)[1..] AS t, 2 IN collect(x) AS i, "
         "max(x) IS NULL AS z, toString(max(x)) STARTS WITH '3' AS s",
         [{"h": 1, "t": [2, 3], "i": True, "z": False, "s": True}]),
    Case("UNWIND [{a: 1}, {a: 2}] AS m RETURN collect(m)[1].a AS a", [{"a": 2}]),
    Case("UNWIND ['a', 'b'] AS x RETURN {total: count(*), names: collect(x)} AS m",
         [{"m": {"total": 2, "names": ["a", "b"]}}]),
    # Parts without aggregates: on the group's first row, or without a row.
    Case("UNWIND [5, 6] AS x RETURN [count(*), x] AS l", [{"l": [2, 5]}]),
    Case("UNWIND [] AS x RETURN [count(*), x] AS a, [count(*), toUpper('a')] AS b, [count(*), 'a'] AS c",
         [{"a": [0, None], "b": [0, "A"], "c": [0, "a"]}]),
    Case("UNWIND [] AS x RETURN [count(*), toInteger([])] AS l",
         Error("Type error: Cannot convert LIST to integer")),
    Case("UNWIND [1] AS x RETURN [count(*), x.a, x.b] AS l",
         Error("Type error: Cannot access property 'a' on type INTEGER")),
    # A namespaced call is never an aggregate.
    Case("RETURN A.Count(1) + count(*)", Error("Unknown function: a.count")),
    Case("UNWIND [1, 2] AS x RETURN CASE WHEN count(*) > 1 THEN 'many' ELSE 'one' END AS c", [{"c": "many"}]),
    # CASE is lazy: the branch not taken is not computed.
    Case("UNWIND [1, 2] AS x RETURN CASE count(*) WHEN 5 THEN sum('a') ELSE collect(x) END AS c", [{"c": [1, 2]}]),
    Case("UNWIND [1, 2, 3] AS x RETURN [v IN collect(x) WHERE v > 1 | v * 10] AS a, "
         "[v IN collect(x) WHERE v > avg(x) | v * count(*)] AS b", [{"a": [20, 30], "b": [9]}]),
    Case("UNWIND [1, 2] AS x RETURN [v IN collect(x) WHERE v > x] AS l", Error("Variable not found: x")),
    Case("UNWIND [1] AS x RETURN [v IN count(*) | v] AS l",
         Error("Type error: Expected list in comprehension, got INTEGER")),
    Case("UNWIND [1] AS x RETURN any(v IN count(*) WHERE v > 0) AS l",
         Error("Type error: Expected list in quantifier, got INTEGER")),
    Case("UNWIND [] AS x RETURN all(v IN collect(x) WHERE v > 0) AS a, any(v IN collect(x) WHERE v > 0) AS b",
         [{"a": True, "b": False}]),
    Case("UNWIND [1, 1, 2] AS x RETURN single(v IN collect(x) WHERE v = 1) AS s, "
         "none(v IN collect(x) WHERE v > 5) AS n", [{"s": False, "n": True}]),
    # Over a group a quantifier is Boolean: a Null condition counts as false.
    Case("UNWIND [1, 2] AS x RETURN any(v IN collect(x) WHERE v > $limit) AS a", [{"a": False}],
         params={"limit": None}),
    Case("UNWIND [1, 2, 3] AS x RETURN reduce(s = 0, v IN collect(x) | s + v * count(*)) AS r", [{"r": 18}]),
    # Both operands are computed, also when the left one decides.
    Case("UNWIND [1, 'a'] AS x RETURN count(*) > 0 OR sum(x) > 1 AS b",
         Error("Type error: sum() requires numeric values, got STRING")),
    Case("UNWIND [1, 2] AS x RETURN count(*) > 5 AND x AS b", [{"b": False}]),
]

ORDERING = [
    Case("UNWIND [1, 2, 2, 3, 3, 3] AS x RETURN x, count(*) AS c ORDER BY c DESC",
         [{"x": 3, "c": 3}, {"x": 2, "c": 2}, {"x": 1, "c": 1}]),
    Case("UNWIND [1, 2, 2] AS x RETURN x, count(*) ORDER BY count(*) DESC", [{"x": 2, "count(*)": 2},
                                                                             {"x": 1, "count(*)": 1}]),
    Case("UNWIND [1, 2, 2] AS x RETURN x AS k, count(*) AS c ORDER BY count(*) * -1, x",
         [{"k": 2, "c": 2}, {"k": 1, "c": 1}]),
    # A sub-expression equal to an item takes its value as it is.
    Case("UNWIND [1, 1, 2, 3, 3, 3] AS x RETURN x, collect(x) AS xs ORDER BY size(collect(x))",
         [{"x": 2, "xs": [2]}, {"x": 1, "xs": [1, 1]}, {"x": 3, "xs": [3, 3, 3]}]),
    Case("UNWIND [2, 1] AS x WITH x % 2 AS k, count(*) AS c ORDER BY x RETURN k", Error("Variable not found: x")),
    Case("UNWIND [1, 2] AS x RETURN x % 2 AS k, count(*) ORDER BY fooBar(k)", Error("Unknown function: foobar")),
    Case("UNWIND [2, 1, 2] AS x WITH *, count(*) AS c ORDER BY x RETURN x, c", [{"x": 1, "c": 1}, {"x": 2, "c": 2}]),
    Case("UNWIND [1, 1, 2] AS x WITH x, count(*) AS c WHERE c > 1 RETURN x, c", [{"x": 1, "c": 2}]),
    Case("UNWIND [1, 2] AS x WITH count(*) AS c WHERE x > 0 RETURN c", Error("Variable not found: x")),
    Case("UNWIND [1, 2] AS x WITH count(*) AS c WHERE c = $n RETURN c", [{"c": 2}], params={"n": 2}),
]


@pytest.mark.parametrize("case", AGGREGATES + GROUPING + AROUND_AGGREGATES + ORDERING, ids=case_id)
def test_aggregation_table(graph_class, case):
    run_case(graph_class(), case)


TEMPORAL = [
    Case("UNWIND ['2001-05-01', '1999-01-01'] AS s WITH date(s) AS d "
         "RETURN max(d) > date('2000-01-01') AS later, max(d) + duration('P1D') AS next",
         [{"later": True, "next": __import__("datetime").date(2001, 5, 2)}]),
    Case("UNWIND ['2020-05-17T10:00:00Z', '2020-07-01T00:00:00Z'] AS s WITH datetime(s) AS t "
         "RETURN date.truncate('month', max(t)) AS m", [{"m": __import__("datetime").date(2020, 7, 1)}]),
]


@pytest.mark.skipif(not (known("duration('P1D')") and known("date.truncate('month', date('2020-01-02'))")),
                    reason="duration() and date.truncate() are not part of the engine yet")
@pytest.mark.parametrize("case", TEMPORAL, ids=case_id)
def test_aggregates_of_temporal_values(graph_class, case):
    run_case(graph_class(), case)


def test_sum_and_count_match_python_over_many_groups():
    rows = quarl.Graph().execute(
        "UNWIND range(1, 20000) AS x RETURN x % 97 AS k, count(*) AS c, sum(x) AS s, avg(x) AS a")
    expected = {}
    for x in range(1, 20001):
        e = expected.setdefault(x % 97, [0, 0])
        e[0] += 1
        e[1] += x
    assert [r["k"] for r in rows] == list(expected)
    assert all((r["c"], r["s"]) == tuple(expected[r["k"]]) for r in rows)
    assert all(r["a"] == r["s"] / r["c"] for r in rows)


INT_EDGES = [-3, 0, 5, 7, 9223372036854775807, -9223372036854775807 - 1, 2.5, None]


@pytest.mark.parametrize("expr", ["x % 0", "x % -1", "-7 % x", "x + 9223372036854775807",
                                  "x - 9223372036854775807", "x * 4611686018427387904", "x % 2.0", "x + null"])
def test_grouping_keys_and_totals_agree_with_plain_projection(expr):
    # Keys and sums worked out per row while grouping give what the plain
    # projection and Python give (wrapping, % by 0 and -1, Floats and Null).
    g = quarl.Graph()
    params = {"xs": INT_EDGES}
    plain = g.execute(f"UNWIND $xs AS x RETURN {expr} AS k, x", params)
    expected = {}  # key -> [key, count(*), count(x), exact total, float total, any Float]
    for r in plain:
        e = expected.setdefault((type(r["k"]), repr(r["k"])), [r["k"], 0, 0, 0, 0.0, False])
        e[1] += 1
        if r["x"] is not None:
            e[2] += 1
            e[3] += r["x"]
            e[4] += float(r["x"])
            e[5] = e[5] or isinstance(r["x"], float)
    grouped = g.execute(f"UNWIND $xs AS x RETURN {expr} AS k, count(*) AS c, count(x) AS n, sum(x) AS s",
                        params)
    assert [(type(r["k"]), repr(r["k"]), r["c"], r["n"], r["s"]) for r in grouped] == \
        [(type(k), repr(k), c, n, f if any_float else max(min(s, 2**63 - 1), -2**63))
         for k, c, n, s, f, any_float in expected.values()]


def runs(query):
    try:
        quarl.execute(query)
        return True
    except RuntimeError:
        return False


PEOPLE = ("CREATE (:Person {name: 'a', city: 'x', age: 1}), (:Person {name: 'b', city: 'x', age: 1.0}), "
          "(:Person {name: 'c', city: 'y'})",
          "MATCH (a:Person {name: 'a'}), (b:Person {name: 'b'}) CREATE (a)-[:KNOWS {w: 2}]->(b)")

WITH_GRAPH = [
    Case("MATCH (n:Person) RETURN n.city AS city, count(*) AS c ORDER BY city",
         [{"city": "x", "c": 2}, {"city": "y", "c": 1}], setup=PEOPLE),
    Case("MATCH (n:Person) RETURN n.age AS age, count(*) AS c ORDER BY c, age",
         [{"age": 1, "c": 1}, {"age": 1.0, "c": 1}, {"age": None, "c": 1}], setup=PEOPLE),
    Case("MATCH (n:Missing) RETURN count(*) AS c", [{"c": 0}], setup=PEOPLE),
    Case("MATCH (n:Missing) RETURN n.city, count(*) AS c", [], setup=PEOPLE),
    Case("MATCH (n:Person) WITH count(*) AS c, n.city AS city RETURN * ORDER BY city",
         [{"city": "x", "c": 2}, {"city": "y", "c": 1}], setup=PEOPLE),
    Case("MATCH (a)-[r]->(b) RETURN type(r) AS t, count(*) AS c, sum(r.w) AS w", [{"t": "KNOWS", "c": 1, "w": 2}],
         setup=PEOPLE),
    Case("MATCH (n) WITH *, count(*) AS c RETURN count(*) AS groups", [{"groups": 3}], setup=PEOPLE),
    Case("MATCH (n:Person) RETURN count(*) AS c ORDER BY n.name", Error("Variable not found: n"), setup=PEOPLE),
]


@pytest.mark.skipif(not runs("CREATE (n) WITH n MATCH (m) RETURN m"), reason="MATCH and CREATE are not part of the engine yet")
@pytest.mark.parametrize("case", WITH_GRAPH, ids=case_id)
def test_aggregation_over_matches(graph_class, case):
    run_case(graph_class(), case)
