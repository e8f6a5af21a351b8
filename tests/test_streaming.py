"""Rows streamed from reading clauses into the projection that consumes
them: the rows, errors and changes stay those of running each clause over
all its rows in turn. Which error comes first when several clauses (or the
projection) fail on different rows; updating clauses as barriers; the debug
counter of relationships walked. Tables run over the four classes (and, in
test_plans_differential, with every plan switched off).
"""
import pytest

from query_table import Case, Error, case_id, run_case

# a(v 1, s 'x') -> b(v 'q', s 'y') -> c(v 2): b.v fails arithmetic, a.s fails it first.
CHAIN = ("CREATE (:A {v: 1, s: 'x'})-[:R]->(:A {v: 'q', s: 'y'})-[:R]->(:A {v: 2})",)
SUBTRACT = Error("Type error: Cannot subtract INTEGER from STRING")

ERROR_ORDER = [
    # A later clause fails on an earlier row than the clause before it does.
    Case("UNWIND [1, 'a'] AS x WITH x, x - 1 AS y UNWIND [y, 'b'] AS z WITH z * 2 AS w RETURN count(*) AS n",
         SUBTRACT, id="unwind-with-chain"),
    Case("MATCH (a) WHERE a.v - 1 >= 0 MATCH (b) WHERE b.s * 2 > 0 RETURN count(*) AS n",
         SUBTRACT, setup=CHAIN, id="match-where-then-match-where"),
    Case("MATCH (a) WHERE a.v - 1 >= 0 MATCH (b) WHERE b.s * 2 > 0 RETURN b.s AS s ORDER BY s LIMIT 1",
         SUBTRACT, setup=CHAIN, id="into-a-heap"),
    Case("MATCH (a) OPTIONAL MATCH (a)-->(b) WHERE b.s * 2 > 0 WITH a WHERE a.v - 1 > 0 RETURN count(*) AS n",
         Error("Type error: Cannot multiply STRING and INTEGER"), setup=CHAIN, id="optional-first"),
    # The projection's own error only after every row was made without one.
    Case("UNWIND [1, 'a'] AS x WITH x - 1 AS y RETURN y * 'c' AS z", SUBTRACT, id="projection-after-rows"),
    Case("UNWIND [1, 'a'] AS x WITH x - 1 AS y RETURN x, count(*) * 'c' AS z", SUBTRACT,
         id="grouping-after-rows"),
    Case("MATCH (a) WITH a.v - 1 AS y RETURN y LIMIT -1", SUBTRACT, setup=CHAIN, id="limit-after-rows"),
    Case("MATCH (a) WITH a.v - 1 AS y RETURN y ORDER BY y SKIP 'x'", SUBTRACT, setup=CHAIN,
         id="skip-after-rows"),
    Case("MATCH (a) RETURN a.v AS v ORDER BY v LIMIT -1",
         Error("Invalid argument: LIMIT: Cannot limit to a negative number of rows: -1"), setup=CHAIN,
         id="limit-own-error"),
]

BARRIERS = [
    # The rows reaching CREATE are all made before its first node.
    Case("MATCH (a:A) CREATE (:A) WITH count(*) AS n MATCH (b:A) RETURN n, count(b) AS m",
         [{"n": 3, "m": 6}], setup=CHAIN, id="create-then-count"),
    Case("MATCH (a:A) CREATE (b:B {k: a.v}) RETURN b.k AS k LIMIT 1; MATCH (b:B) RETURN count(*) AS n",
         [{"n": 3}], setup=CHAIN, id="no-stop-after-create"),
    Case("MATCH (a:A) SET a.k = 7 WITH a MATCH (b:A) WHERE b.k = 7 RETURN count(*) AS n",
         [{"n": 9}], setup=CHAIN, id="set-then-match"),
    Case("MATCH (a:A)-[r]->() DELETE r WITH count(*) AS n OPTIONAL MATCH ()-[s]->() RETURN n, count(s) AS m",
         [{"n": 2, "m": 0}], setup=CHAIN, id="delete-then-match"),
]

ROWS = [
    Case("MATCH (a)-->(b) WITH a, b WHERE b.v > 0 MATCH (b)-->(c) RETURN a.v AS a, c.v AS c",
         [], setup=CHAIN, id="with-where-drops"),
    Case("MATCH (a) OPTIONAL MATCH (a)-->(b) WITH a, b UNWIND [1, 2] AS i "
         "RETURN DISTINCT a.s AS s, b.s AS t ORDER BY s, t",
         [{"s": "x", "t": "y"}, {"s": "y", "t": None}, {"s": None, "t": None}], setup=CHAIN, id="distinct"),
    Case("MATCH (a)-[*0..2]->(b) WITH a, b.v AS v WHERE v <> 'q' RETURN a.s AS s, collect(v) AS vs ORDER BY s",
         [{"s": "x", "vs": [1, 2]}, {"s": "y", "vs": [2]}, {"s": None, "vs": [2]}], setup=CHAIN,
         id="collect-keeps-order"),
    Case("UNWIND range(1, 3) AS i MATCH (a {v: i}) RETURN i, a.s AS s",
         [{"i": 1, "s": "x"}, {"i": 2, "s": None}], setup=CHAIN, id="unwind-into-match"),
]


# A LIMIT without ORDER BY: the matching may end at the cut only where
# nothing in it or in the items could fail on a later row.
CUTS = [
    Case("MATCH (a) RETURN a.v - 1 AS y LIMIT 1", SUBTRACT, setup=CHAIN, id="item-fails-later"),
    Case("MATCH (a) WHERE a.v - 1 >= 0 RETURN a.s AS s LIMIT 1", SUBTRACT, setup=CHAIN, id="where-fails-later"),
    Case("MATCH (a) WHERE a.v = 1 OR a.s IN $x RETURN a.s AS s LIMIT 1",
         Error("Type error: IN requires a list or string, got INTEGER"), params={"x": 1}, setup=CHAIN,
         id="in-not-a-list"),
    Case("MATCH (a) RETURN a.s AS s, [(a)<--(b) | b.v - 1] AS l LIMIT 1", SUBTRACT, setup=CHAIN,
         id="comprehension-fails-later"),
    Case("MATCH (a) OPTIONAL MATCH (a)<-[r]-() RETURN type(r) AS t, labels(r) AS l LIMIT 1",
         Error("Type error: labels() requires a node, got RELATIONSHIP"), setup=CHAIN, id="labels-fails-later"),
    Case("MATCH (a)-->(b) RETURN a.s AS s, size([(b)-->(c) WHERE c.v > 0 | c]) AS n, b:A AS l LIMIT 1",
         [{"s": "x", "n": 1, "l": True}], setup=CHAIN, id="comprehension-cut"),
    Case("MATCH (a) RETURN DISTINCT a.v - 1 AS y LIMIT 1", SUBTRACT, setup=CHAIN, id="distinct-item-fails-later"),
    # (a.v is stored as a String on one node of the label only)
    Case("MATCH (a:A) WHERE a.s = 'x' OR toUpper(a.v) = 'Q' RETURN a.s AS s LIMIT 1",
         Error("Type error: toUpper() requires a string, got INTEGER"), setup=CHAIN, id="string-function-fails-later"),
    Case("MATCH (a) WITH a WHERE a.v - 1 >= 0 RETURN a.s AS s LIMIT 1", SUBTRACT, setup=CHAIN,
         id="with-where-fails-later"),
    Case("MATCH (a:A) WITH a AS b WHERE b.s = 'x' OR toUpper(b.v) = 'Q' RETURN b.s AS s LIMIT 1",
         Error("Type error: toUpper() requires a string, got INTEGER"), setup=CHAIN,
         id="renamed-string-function-fails-later"),
    Case("MATCH (a:A) WHERE toUpper(a.s) <> 'Q' RETURN DISTINCT a:A AS l, toLower(a.s) AS s SKIP 1 LIMIT 1",
         [{"l": True, "s": "y"}], setup=CHAIN, id="string-function-distinct-cut"),
    Case("MATCH (a) OPTIONAL MATCH (a)-[r]->(b) RETURN a.s AS s, b.s AS t, ID(b) IS NULL AS none, type(r) AS r, "
         "keys(b) AS k SKIP 1 LIMIT 1", [{"s": "y", "t": None, "none": False, "r": "R", "k": ["v"]}], setup=CHAIN,
         id="optional-cut"),
]


@pytest.mark.parametrize("c", ERROR_ORDER + BARRIERS + ROWS + CUTS, ids=case_id)
def test_streaming(graph_class, c):
    run_case(graph_class(), c)


def test_walked_relationships(graph_class, monkeypatch):
    # The counter tells what the written order walks (counting plans walk less).
    monkeypatch.setenv("QUARL_PLANS", "written")
    g = graph_class()
    g.execute("CREATE (a:P)-[:R]->(:P)-[:R]->(c:P), (a)-[:S]->(c)")
    walked = []
    for q in ["MATCH (x)-[:R]->(y) RETURN count(*) AS n", "MATCH (x)-[:R*1..2]->(y) RETURN count(*) AS n",
              "MATCH (x)-->(y)-->(z) RETURN count(*) AS n", "MATCH (x)-->(y) RETURN count(*) AS n; RETURN 1 AS x"]:
        g.execute(q)
        walked.append(g._walked_relationships())
    # The steps' relationships of the named types; the last statement's only.
    assert walked == [2, 3, 4, 0]


def test_a_cut_ends_the_matching(graph_class):
    g = graph_class()
    g.execute("UNWIND range(1, 50) AS i CREATE (:P {k: i, s: 'P' + toString(i), c: i % 3})")
    g.execute("MATCH (a:P), (b:P) WHERE b.k = a.k + 1 CREATE (a)-[:R]->(b)")
    walked = []
    for q in ["MATCH (x)-[:R]->(y) RETURN x.k AS k LIMIT 2", "MATCH (x)-[:R]->(y) WITH x LIMIT 2 RETURN x.k AS k",
              "MATCH (x)-[:R]->(y) WHERE y.k > 10 RETURN x.k AS k LIMIT 2",
              # (x.k - 1 could fail on a later row: every row is made)
              "MATCH (x)-[:R]->(y) RETURN x.k - 1 AS k LIMIT 2",
              # Every x.s of the label is a String: toLower cannot fail.
              "MATCH (x:P)-[:R]->(y) WHERE toLower(x.s) STARTS WITH 'p' RETURN x.k AS k LIMIT 2",
              # (without the label nothing says so)
              "MATCH (x)-[:R]->(y) WHERE toLower(x.s) STARTS WITH 'p' RETURN x.k AS k LIMIT 2",
              "MATCH (x)-[:R]->(y) RETURN DISTINCT y.c AS c LIMIT 2",
              "MATCH (x)-[:R]->(y) RETURN DISTINCT y.c AS c LIMIT 4",
              # through a WITH that passes the rows on, renamed
              "MATCH (x:P)-[:R]->(y) WITH x AS z WHERE toLower(z.s) STARTS WITH 'p' RETURN z.k AS k LIMIT 2",
              # (the distinct nodes are those with a relationship: none walked)
              "MATCH (x:P)-[:R]->(y) WITH DISTINCT x AS z RETURN z.k AS k LIMIT 2"]:
        g.execute(q)
        walked.append(g._walked_relationships())
    assert walked == [2, 2, 11, 49, 2, 49, 2, 49, 2, 0]
