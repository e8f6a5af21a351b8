"""The query spine end to end, without MATCH: statements and UNION, the
clause loop (UNWIND, WITH, WHERE, RETURN), projection, ordering, SKIP and
LIMIT, column names, and the Python side of running a query.
"""
import datetime
import gc
import logging
import random
import subprocess
import sys

import pytest

import quarl
from query_table import Case, Error, case_id, run_case

UNION_MISMATCH = Error("Invalid argument: All sub queries in an UNION must have the same column names")

STATEMENTS = [
    Case("RETURN 1 AS a UNION RETURN 1 AS a", [{"a": 1}]),
    Case("RETURN 1 AS a UNION ALL RETURN 1 AS a", [{"a": 1}, {"a": 1}]),
    Case("RETURN 1 AS a UNION RETURN 1.0 AS a", [{"a": 1}, {"a": 1.0}]),
    Case("RETURN 1 AS a UNION RETURN 2 AS b", UNION_MISMATCH),
    Case("UNWIND [1, 1, 2] AS x RETURN x UNION RETURN 3 AS x", [{"x": 1}, {"x": 2}, {"x": 3}]),
    Case("UNWIND [1, 1] AS x RETURN x", [{"x": 1}, {"x": 1}]),
    Case("WITH 1 AS a RETURN * UNION RETURN 2 AS a", [{"a": 1}, {"a": 2}]),
    Case("WITH 1 AS b RETURN * UNION RETURN 2 AS a", UNION_MISMATCH),
    Case("UNWIND [] AS b RETURN * UNION RETURN 2 AS a", [{"a": 2}], id="star part without rows"),
    # The mismatch is found before any part runs: the failing part never runs.
    Case("RETURN 1 AS a UNION UNWIND 5 AS x RETURN x AS b", UNION_MISMATCH),
    Case("RETURN 1 AS a; RETURN 2 AS b", [{"b": 2}]),
    Case("RETURN 1 AS a; UNWIND 5 AS x RETURN x", Error("Type error: UNWIND requires a list, got INTEGER")),
    Case("CREATE INDEX ON :P(id)", []),
    Case("DROP INDEX ON :P(id); RETURN 1 AS x", [{"x": 1}]),
]

CLAUSES = [
    Case("UNWIND null AS x RETURN x", []),
    Case("UNWIND [] AS x RETURN x", []),
    Case("UNWIND 5 AS x RETURN x", Error("Type error: UNWIND requires a list, got INTEGER")),
    Case("UNWIND {a: 1} AS x RETURN x", Error("Type error: UNWIND requires a list, got MAP")),
    Case("UNWIND [1, 2] AS x UNWIND [x, x] AS x RETURN x", [{"x": 1}, {"x": 1}, {"x": 2}, {"x": 2}]),
    Case("UNWIND [1, 2] AS i RETURN i AS a RETURN i AS b", [{"b": 1}, {"b": 2}]),
    Case("WITH 0 AS a WHERE a RETURN a", []),
    Case("WITH 'x' AS a WHERE a RETURN a", [{"a": "x"}]),
    Case("WITH [0] AS a WHERE a RETURN a", [{"a": [0]}]),
    Case("WITH null AS a WHERE a RETURN a", []),
    Case("WITH 1 AS a", []),
    Case("UNWIND [1, 2, 3] AS x WITH x AS y ORDER BY x DESC WHERE x < 3 RETURN y, x",
         [{"y": 2, "x": 2}, {"y": 1, "x": 1}]),
    Case("UNWIND [1, 1, 2] AS x WITH DISTINCT x LIMIT 2 WHERE x > 0 RETURN x", [{"x": 1}, {"x": 2}]),
    Case("UNWIND [1, 3, 2] AS x WITH DISTINCT x % 2 AS k WHERE x > 1 RETURN k, x",
         [{"k": 1, "x": 3}, {"k": 0, "x": 2}]),
    Case("UNWIND [3, 1] AS x WITH x AS y LIMIT x RETURN y", Error("Variable not found: x")),
    # No first-row scope: every row sees the parameters and itself only.
    Case("UNWIND [1, 2] AS x WITH x AS y RETURN x", Error("Variable not found: x")),
    Case("UNWIND [1, 2] AS x WITH x SKIP $s RETURN x", [{"x": 2}], params={"s": 1}),
]

PROJECTION = [
    Case("RETURN 1 AS x, 2 AS x", [{"x": 2}]),
    Case("RETURN 1 AS a, a + 1 AS b", Error("Variable not found: a")),
    Case("RETURN toUpper( 'a' )", [{"toUpper( 'a' )": "A"}]),
    Case("RETURN 1+2, $p", [{"1+2": 3, "$p": None}], params={"p": None}),
    Case("WITH 1 AS a, 2 AS b RETURN *", [{"a": 1, "b": 2}]),
    Case("WITH 1 AS a, 2 AS b RETURN *, a + b AS c", [{"a": 1, "b": 2, "c": 3}]),
    Case("WITH 1 AS a RETURN *, 5 AS a", [{"a": 5}]),
    Case("WITH 1 AS __hidden, 2 AS b RETURN *", [{"b": 2}]),
    Case("RETURN 1 AS __sort_0__ ORDER BY 1", [{"__sort_0__": 1}]),
    Case("UNWIND [1, 1, 2] AS x RETURN DISTINCT x", [{"x": 1}, {"x": 2}]),
    Case("UNWIND [1, 1.0] AS x RETURN DISTINCT x", [{"x": 1}, {"x": 1.0}]),
    Case("UNWIND [[1], [1]] AS x RETURN DISTINCT x", [{"x": [1]}]),
]

SIX = "UNWIND range(1, 6) AS i CREATE (:P {i: i, k: i % 3})"
# A label large enough for its Integer keys to be read from columns (the
# scan asked twice first).
W = ("UNWIND range(0, 99) AS i CREATE (:W {i: i, k: i % 7})",)
W_ASKED = ("MATCH (n:W) RETURN n.i ORDER BY n.k, n.i LIMIT 1",) * 2
# W with a String s, and an Integer s on one node late in the scan.
W_S = W + ("MATCH (n:W) SET n.s = 'n' + toString(99 - n.i)", "MATCH (n:W {i: 94}) SET n.s = 94") + W_ASKED
ORDERING = [
    Case("UNWIND [2, null, 1] AS x RETURN x ORDER BY x", [{"x": 1}, {"x": 2}, {"x": None}]),
    Case("UNWIND [2, null, 1] AS x RETURN x ORDER BY x DESC", [{"x": None}, {"x": 2}, {"x": 1}]),
    Case("UNWIND [[1, 'b'], [1, 'a'], [0, 'c']] AS p RETURN p ORDER BY p[0], p[1] DESC",
         [{"p": [0, "c"]}, {"p": [1, "b"]}, {"p": [1, "a"]}]),
    Case("UNWIND [{n: 'b', a: 1}, {n: 'a', a: 2}] AS m RETURN m.n AS n ORDER BY m.a DESC",
         [{"n": "a"}, {"n": "b"}]),
    Case("UNWIND [1, 1.0, 'a', [1]] AS x RETURN x ORDER BY x",
         [{"x": [1]}, {"x": "a"}, {"x": 1}, {"x": 1.0}]),
    Case("UNWIND [2, 1] AS x RETURN x ORDER BY fooBar(x)", Error("Unknown function: foobar")),
    Case("UNWIND [{n: 'a'}] AS m RETURN DISTINCT m.n ORDER BY m.a", Error("Variable not found: m")),
    Case("UNWIND [3, 1, 3] AS x RETURN DISTINCT x ORDER BY x", [{"x": 1}, {"x": 3}]),
    Case("UNWIND [{n: 'b'}, {n: 'a'}, {n: 'b'}] AS m RETURN DISTINCT m.n ORDER BY m.n + 'z' DESC",
         [{"m.n": "b"}, {"m.n": "a"}]),
    Case("UNWIND [5, 4, 3, 2, 1] AS x RETURN x ORDER BY x SKIP 1 LIMIT 2", [{"x": 2}, {"x": 3}]),
    Case("UNWIND [1, 2] AS x RETURN x SKIP null LIMIT null", [{"x": 1}, {"x": 2}]),
    Case("UNWIND [1, 2] AS x RETURN x LIMIT 0", []),
    Case("UNWIND [1, 2] AS x RETURN x SKIP 5", []),
    Case("RETURN 1 SKIP 1.0", Error("Invalid argument: Syntax error: SKIP requires an integer value, got float")),
    Case("RETURN 1 LIMIT 'a'", Error("Invalid argument: LIMIT: Expected integer, got STRING")),
    Case("RETURN 1 LIMIT -2", Error("Invalid argument: LIMIT: Cannot limit to a negative number of rows: -2")),
    Case("UNWIND [] AS x RETURN x SKIP -1", Error("Invalid argument: SKIP: Cannot skip a negative number of rows: -1")),
    Case("UNWIND [1, 2, 3] AS x RETURN x SKIP 1 + 1", [{"x": 3}]),
    # The first rows of a label by properties, chosen from the stored nodes:
    # ties in scan order, SKIP, aliases, whole nodes, and an item that fails
    # on a row left out still failing.
    Case("MATCH (n:P) RETURN n.i AS i ORDER BY n.k DESC LIMIT 3", [{"i": 2}, {"i": 5}, {"i": 1}], setup=(SIX,)),
    Case("MATCH (n:P) RETURN n.i AS i, n.k AS k ORDER BY k, i DESC SKIP 1 LIMIT 2",
         [{"i": 3, "k": 0}, {"i": 4, "k": 1}], setup=(SIX,)),
    Case("MATCH (n:P) WHERE n.k <> 1 AND n.i IN [1, 2, 3, 5, 6] RETURN n.i AS i ORDER BY n.k DESC, n.i LIMIT 2",
         [{"i": 2}, {"i": 5}], setup=(SIX,)),
    Case("MATCH (n:P) WHERE n.i > 'a' RETURN n.i AS i ORDER BY n.k LIMIT 2", [], setup=(SIX,)),
    # The same with the keys read from columns: ties, both directions, and
    # a Float, a String or a Null among the Integers.
    Case("MATCH (n:W) RETURN n.i AS i ORDER BY n.k DESC, n.i LIMIT 3", [{"i": 6}, {"i": 13}, {"i": 20}],
         setup=W + W_ASKED),
    Case("MATCH (n:W) RETURN n.i AS i ORDER BY n.k, n.i DESC LIMIT 3", [{"i": 98}, {"i": 91}, {"i": 84}],
         setup=W + W_ASKED),
    Case("MATCH (n:W) RETURN n.i AS i, n.k AS k ORDER BY k DESC SKIP 1 LIMIT 3",
         [{"i": 13, "k": 6}, {"i": 20, "k": 6}, {"i": 27, "k": 6}], setup=W + W_ASKED),
    Case("MATCH (n:W) RETURN n.i AS i, n.k AS k ORDER BY n.k DESC, n.i LIMIT 4",
         [{"i": 90, "k": None}, {"i": 50, "k": 6.5}, {"i": 6, "k": 6}, {"i": 13, "k": 6}],
         setup=W + ("MATCH (n:W {i: 50}) SET n.k = 6.5", "MATCH (n:W {i: 90}) REMOVE n.k") + W_ASKED),
    Case("MATCH (n:W) RETURN n.i AS i ORDER BY n.k DESC, n.i LIMIT 4", [{"i": 6}, {"i": 13}, {"i": 20}, {"i": 27}],
         setup=W + ("MATCH (n:W {i: 50}) SET n.k = 'x'",) + W_ASKED),
    # The first key from its column, ties broken by a String read from the
    # records, with tests; one failing on a node (toLower of 94) fails.
    Case("MATCH (n:W) RETURN n.i AS i ORDER BY n.k DESC, n.s LIMIT 3", [{"i": 83}, {"i": 97}, {"i": 76}], setup=W_S),
    Case("MATCH (n:W) WHERE n.i > 10 RETURN n.i AS i ORDER BY n.k, n.s DESC LIMIT 2", [{"i": 14}, {"i": 91}],
         setup=W_S),
    Case("MATCH (n:W) WHERE n.s STARTS WITH 'n9' RETURN n.i AS i ORDER BY n.k DESC, n.s LIMIT 2",
         [{"i": 90}, {"i": 6}], setup=W_S),
    Case("MATCH (n:W) WHERE toLower(n.s) <> 'x' RETURN n.i AS i ORDER BY n.k DESC, n.s LIMIT 2",
         Error("Type error: toLower() requires a string, got INTEGER"), setup=W_S),
    Case("MATCH (n:P) RETURN n.k AS n ORDER BY n.i LIMIT 1",
         Error("Type error: Cannot access property 'i' on type INTEGER"), setup=(SIX,)),
    Case("MATCH (n:P) RETURN n.i AS i, CASE WHEN n.i = 6 THEN 'a' - 1 END AS x ORDER BY n.i LIMIT 1",
         Error("Type error: Cannot subtract INTEGER from STRING"), setup=(SIX,)),
]


# Rows an UNWIND makes as the next projection reads them: a range() never
# built, several input rows, a WITH right after, map keys read in place
# (a column named like the key wins), rows outside SKIP and LIMIT still
# evaluated.
STREAMED = [
    Case("UNWIND range(1, 10, 3) AS x RETURN x", [{"x": 1}, {"x": 4}, {"x": 7}, {"x": 10}]),
    Case("UNWIND range(10, 1, -4) AS x RETURN x", [{"x": 10}, {"x": 6}, {"x": 2}]),
    Case("UNWIND range(3, 1) AS x RETURN x", []),
    Case("UNWIND range(1, null) AS x RETURN x", []),
    Case("UNWIND range(-9223372036854775808, 9223372036854775807, 9223372036854775807) AS x RETURN x",
         [{"x": -9223372036854775808}, {"x": -1}, {"x": 9223372036854775806}]),
    Case("UNWIND range(1, 'a') AS x RETURN x", Error("Type error: range() requires integers, got STRING")),
    Case("UNWIND range(1, 2, 0) AS x RETURN x", Error("Invalid argument: range() step cannot be 0")),
    Case("UNWIND range(1) AS x RETURN x", Error("Invalid argument: range() requires 2 or 3 arguments")),
    Case("UNWIND range(1, 20000000) AS x RETURN x LIMIT 1",
         Error("Invalid argument: range() result exceeds 10000000 elements")),
    Case("UNWIND [1, 2] AS n UNWIND range(1, n) AS x RETURN n, x",
         [{"n": 1, "x": 1}, {"n": 2, "x": 1}, {"n": 2, "x": 2}]),
    Case("UNWIND [2, 0] AS n UNWIND range(n, 1) AS n RETURN n", [{"n": 0}, {"n": 1}]),
    Case("UNWIND range(1, 5) AS x WITH x * 2 AS y ORDER BY y DESC LIMIT 2 RETURN y", [{"y": 10}, {"y": 8}]),
    Case("UNWIND [{a: 1}, null, {b: 2}] AS r RETURN r.a", [{"r.a": 1}, {"r.a": None}, {"r.a": None}]),
    Case("UNWIND [1] AS r RETURN r.a", Error("Type error: Cannot access property 'a' on type INTEGER")),
    # A column named "r.a" is read for r.a only where r is not bound.
    Case("UNWIND [{a: 1}] AS r WITH r, r.a + 1 AS `r.a` RETURN r.a", [{"r.a": 1}]),
    Case("UNWIND [{a: 1}] AS r WITH r.a + 1 AS `r.a` RETURN r.a", [{"r.a": 2}]),
    Case("UNWIND $rows AS r RETURN r.a AS a SKIP 1", [{"a": 2}], params={"rows": [{"a": 1}, {"a": 2}]}),
    Case("UNWIND [{a: 1}, {a: 'x'}] AS r RETURN r.a * 2 AS y LIMIT 1",
         Error("Type error: Cannot multiply STRING and INTEGER")),
    # Result rows of plain values are converted as they come; the first other
    # row waits with every row after it, the order kept.
    Case("UNWIND [1, 'a', [2], 3, null, {k: 4}] AS x RETURN x, 1 AS one",
         [{"x": 1, "one": 1}, {"x": "a", "one": 1}, {"x": [2], "one": 1}, {"x": 3, "one": 1},
          {"x": None, "one": 1}, {"x": {"k": 4}, "one": 1}]),
    Case("UNWIND [1, 2, 'a'] AS x RETURN -x AS y", Error("Type error: Cannot negate STRING")),
]


@pytest.mark.parametrize("case", STATEMENTS + CLAUSES + PROJECTION + ORDERING + STREAMED, ids=case_id)
def test_query_table(graph_class, case):
    run_case(graph_class(), case)


def test_top_rows_equal_the_full_sort():
    # Mixed kinds (numbers near 2**53 compare across Integer and Float) must
    # give the same first rows whether or not LIMIT lets the sort stop early.
    rnd = random.Random(7)
    pool = [2**53, 2**53 + 1, float(2**53), 1, 1.0, -0.0, 0, "a", "b", None, [1], [1.0], True, float("nan")]
    g = quarl.Graph()
    for _ in range(30):
        xs = [rnd.choice(pool) for _ in range(rnd.randint(0, 40))]
        k = rnd.randint(0, 12)
        for order in ("", " DESC"):
            full = g.execute(f"UNWIND $xs AS x RETURN x ORDER BY x{order}", {"xs": xs})
            top = g.execute(f"UNWIND $xs AS x RETURN x ORDER BY x{order} LIMIT {k}", {"xs": xs})
            assert repr(top) == repr(full[:k])
        ints = [rnd.randint(-5, 5) for _ in range(50)]
        assert g.execute(f"UNWIND $xs AS x RETURN x ORDER BY x LIMIT {k}", {"xs": ints}) == [
            {"x": v} for v in sorted(ints)[:k]
        ]


def test_first_rows_of_a_label_equal_the_full_sort(graph_class):
    # Chosen from stored nodes by their properties, mixed kinds among them.
    rnd = random.Random(11)
    pool = [2**53, 2**53 + 1, float(2**53), 1, 1.0, -0.0, 0, "a", "b", None, [1], True, float("nan")]
    for _ in range(6):
        g = graph_class()
        kinds = pool if rnd.random() < 0.5 else [1, 2, 3, None]
        xs = [rnd.choice(kinds) for _ in range(rnd.randint(0, 30))]
        g.execute("UNWIND range(0, size($xs) - 1) AS i CREATE (:P {i: i, x: $xs[i]})", {"xs": xs})
        k = rnd.randint(0, 12)
        for order in ("", " DESC"):
            for where in ("", " WHERE n.i % 3 <> 0", " WHERE n.i > 4"):
                full = g.execute(f"MATCH (n:P){where} RETURN n.i AS i, n.x AS x ORDER BY n.x{order}")
                top = g.execute(f"MATCH (n:P){where} RETURN n.i AS i, n.x AS x ORDER BY x{order} LIMIT {k}")
                assert repr(top) == repr(full[:k])


def test_module_function_and_results():
    assert quarl.execute("RETURN 1 AS num") == [{"num": 1}]
    assert quarl.execute(query="RETURN $x AS v", params={"x": 5}) == [{"v": 5}]
    assert quarl.__all__[-1] == "execute"
    rows = quarl.Graph().execute("RETURN 1 AS a, 2 AS b")
    assert list(rows[0]) == ["a", "b"]


ARGUMENT_ERRORS = [
    ((), {}, TypeError, "Graph.execute() missing 1 required positional argument: 'query'"),
    ((5,), {}, TypeError, "argument 'query': 'int' object is not an instance of 'str'"),
    (("RETURN 1", [1]), {}, TypeError, "argument 'params': 'list' object is not an instance of 'dict'"),
    (("RETURN 1", {1: 5}), {}, TypeError, "'int' object is not an instance of 'str'"),
    (("RETURN 1", None, 3), {}, TypeError, "Graph.execute() takes from 1 to 2 positional arguments but 3 were given"),
    (("RETURN 1",), {"query": "x"}, TypeError, "Graph.execute() got multiple values for argument 'query'"),
    (("RETURN 1",), {"foo": 1}, TypeError, "Graph.execute() got an unexpected keyword argument 'foo'"),
    (("RETURN $x", {"x": object()}), {}, ValueError, "Unsupported Python type for Cypher value: <class 'object'>"),
]


@pytest.mark.parametrize("args,kwargs,exc,text", ARGUMENT_ERRORS)
def test_argument_errors(args, kwargs, exc, text):
    with pytest.raises(exc) as info:
        quarl.Graph().execute(*args, **kwargs)
    assert str(info.value) == text


def test_query_errors_are_runtime_errors():
    with pytest.raises(RuntimeError) as info:
        quarl.Graph().execute("RETURN")
    assert str(info.value).startswith("Query execution error: Parse error:")
    with pytest.raises(RuntimeError, match="^Query execution error: Type error: Cannot negate STRING$"):
        quarl.NetworKitGraph().execute("RETURN -'a'")


def has_duration():
    try:
        quarl.execute("RETURN duration('P1D') AS d")
        return True
    except RuntimeError:
        return False


needs_duration = pytest.mark.skipif(not has_duration(), reason="duration() is not part of the engine yet")


@needs_duration
def test_values_back_to_python():
    g = quarl.Graph()
    row = g.execute(
        "RETURN date('2024-01-02') AS d, time('10:30:00.5+01:00') AS t, localtime('23:59:59.999999999') AS lt, "
        "datetime('2024-03-09T12:00:00.123456789-05:00[America/New_York]') AS dt, "
        "localdatetime('2024-01-01T00:00') AS ldt, duration({days: 1, seconds: 90000, nanoseconds: 1500}) AS du, "
        "duration({months: 14, days: 2}) AS dm, duration({seconds: -1}) AS neg, "
        "date('+300000-01-01') AS ext, true AS b, -9223372036854775808 AS i, {x: [1, null]} AS m"
    )[0]
    assert row["d"] == datetime.date(2024, 1, 2)
    assert row["t"] == datetime.time(10, 30, 0, 500000, tzinfo=datetime.timezone(datetime.timedelta(hours=1)))
    assert row["lt"] == datetime.time(23, 59, 59, 999999) and row["lt"].tzinfo is None
    tz = datetime.timezone(datetime.timedelta(hours=-5))
    assert row["dt"] == datetime.datetime(2024, 3, 9, 12, 0, 0, 123456, tzinfo=tz)
    assert row["dt"].utcoffset() == datetime.timedelta(hours=-5)
    assert row["ldt"] == datetime.datetime(2024, 1, 1)
    assert row["du"] == datetime.timedelta(days=2, seconds=3600, microseconds=1)
    assert row["dm"] == {"months": 14, "days": 2, "seconds": 0, "nanoseconds": 0}
    assert list(row["dm"]) == ["months", "days", "seconds", "nanoseconds"]
    assert row["neg"] == datetime.timedelta(seconds=-1)
    assert row["ext"] == "300000-01-01"  # the toString text: no sign for positive years
    assert row["b"] is True and row["i"] == -(2**63) and row["m"] == {"x": [1, None]}
    assert g.execute("RETURN time('00:00Z') AS t")[0]["t"].tzinfo is datetime.timezone.utc


@needs_duration
def test_values_python_refuses():
    g = quarl.Graph()
    with pytest.raises(ValueError):
        g.execute("RETURN date('0000-01-01') AS d")
    with pytest.raises(OverflowError):
        g.execute("RETURN duration({days: 1000000000}) AS d")


def test_cyclic_collector_left_as_it_was():
    # Held off while a query converts its rows, whatever the outcome.
    g = quarl.Graph()
    for enabled in (True, False):
        gc.enable() if enabled else gc.disable()
        try:
            g.execute("UNWIND [1, 2] AS x RETURN x")
            with pytest.raises(RuntimeError):
                g.execute("UNWIND [1, 'a'] AS x RETURN -x")
            assert gc.isenabled() == enabled
        finally:
            gc.enable()


def test_tracing_events(caplog):
    g = quarl.Graph()
    with caplog.at_level(logging.DEBUG, logger="quarl"):
        g.execute("RETURN $a AS x; RETURN 2 AS y", {"a": 1})
    events = [(r.levelname, r.getMessage()) for r in caplog.records if r.name == "quarl"]
    assert events == [
        ("DEBUG", "Parsing query"),
        ("DEBUG", "Building AST"),
        ("DEBUG", "AST built"),
        ("DEBUG", "Executing statements"),
        ("DEBUG", "Query completed"),
    ]
    built = next(r for r in caplog.records if r.getMessage() == "AST built")
    assert built.statement_count == 2 and built.span == "execute_with_params"
    assert built.query_length == len("RETURN $a AS x; RETURN 2 AS y") and built.param_count == 1
    done = caplog.records[-1]
    assert (done.rows, done.nodes_created, done.relationships_created, done.statements_executed) == (1, 0, 0, 2)

    caplog.clear()
    with caplog.at_level(logging.WARNING, logger="quarl"):
        with pytest.raises(RuntimeError):
            g.execute("RETURN 1 AS a; RETURN -'x' AS b")
    (warn,) = caplog.records
    assert warn.levelname == "WARNING" and warn.getMessage() == "statement failed; rolling back prior mutations"
    assert (warn.statement, warn.total, warn.error) == (2, 2, "Type error: Cannot negate STRING")


def test_failing_query_prints_nothing_by_default():
    code = "import quarl\ntry:\n    quarl.execute(\"RETURN -'x'\")\nexcept RuntimeError:\n    pass\n"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout == "" and out.stderr == ""


SMALL_STACK = r'''
import sys, threading, quarl
out = []
def run(q):
    try:
        quarl.execute(q)
        out.append("ok")
    except RuntimeError as e:
        out.append("stack" if "thread's stack" in str(e) else "other: " + str(e)[:80])
threading.stack_size(64 * 1024)
for q in ["RETURN 1 AS x", "RETURN " + " + ".join(["1"] * 999) + " AS x",
          "RETURN " + "[" * 150 + "1" + "]" * 150 + " AS x"]:
    t = threading.Thread(target=run, args=(q,))
    t.start()
    t.join()
print(" ".join(out))
'''


def test_small_thread_stacks_give_errors_not_crashes():
    out = subprocess.run([sys.executable, "-c", SMALL_STACK], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    first, *rest = out.stdout.split()
    assert first == "ok" and all(r in ("ok", "stack") for r in rest), out.stdout
