"""A MATCH whose first chain ends at a node with a property map on a label
far smaller than its first node's may be walked from that end. Its rows
then come in another order, so the result must still be the written
order's: the ORDER BY decides the kept rows (a tie or mixed kinds among
them hands back), count is free, sum and avg only over Integers whose total
stays exact, and any error is the written order's. The differential test
replays this table with every plan off.
"""
import dataclasses

import pytest

from query_table import Case, Error, run_case

# 24 persons, two cities (c1 holds every third one), one country; p13's s is
# a String; p1, p8, p15 and p22 like every person whose v is 0.
G = ("UNWIND range(1, 24) AS i CREATE (:P {name: 'p' + toString(i), v: i % 5, k: i % 7, f: i / 2.0, "
     "s: CASE WHEN i = 13 THEN 'x' ELSE i END})",
     "MATCH (p:P) WITH p, toInteger(substring(p.name, 1)) AS i "
     "MERGE (c:C {name: CASE WHEN i % 3 = 0 THEN 'c1' ELSE 'c2' END}) CREATE (p)-[:IN]->(c) "
     "MERGE (k:K {name: 'k'}) MERGE (c)-[:PART]->(k)",
     "MATCH (a:P), (b:P) WHERE b.v = 0 AND a.k = 1 CREATE (a)-[:LIKES]->(b)")


def c(query, expected, params=None, id=""):
    return Case(query, expected, params or {}, G, id)


CASES = [
    c("MATCH (p:P)-[:IN]->(c:C {name: 'c1'}) RETURN c.name AS c, avg(p.v) AS a, count(*) AS n, sum(p.k) AS s "
      "ORDER BY a DESC, c", [{"c": "c1", "a": 2.25, "n": 8, "s": 24}], id="count, sum and avg per group"),
    c("MATCH (p:P)-[:IN]->(:C {name: 'c2'}) RETURN p.name AS name ORDER BY name SKIP 2 LIMIT 3",
      [{"name": "p11"}, {"name": "p13"}, {"name": "p14"}], id="rows decided by ORDER BY"),
    c("MATCH (p:P)-[:IN]->(:C {name: 'c1'}) RETURN p.name AS name, p.v AS v ORDER BY v LIMIT 3",
      [{"name": "p15", "v": 0}, {"name": "p6", "v": 1}, {"name": "p21", "v": 1}], id="a tie at the cut"),
    c("MATCH (p:P)-[:IN]->(c:C {name: 'c2'}) WITH p.s AS s, count(*) AS n ORDER BY s LIMIT 2 RETURN s, n",
      [{"s": "x", "n": 1}, {"s": 1, "n": 1}], id="mixed kinds among the keys"),
    c("MATCH (p:P)-[:IN]->(c:C {name: 'c1'}) RETURN c.name AS c, avg(p.f) AS a ORDER BY a",
      [{"c": "c1", "a": 6.75}], id="a Float fed to avg"),
    c("MATCH (p:P)-[:IN]->(c:C {name: 'c2'}) RETURN c.name AS c, sum(p.v * 1000000000000000) AS s ORDER BY c",
      [{"c": "c2", "s": 32000000000000000}], id="a sum past 2^53"),
    c("MATCH (p:P)-[:IN]->(c:C {name: 'c2'}) WHERE p.s - 1 > 0 RETURN c.name AS c, count(*) AS n ORDER BY n",
      Error("Type error: Cannot subtract INTEGER from STRING"), id="an error"),
    c("MATCH (p:P)-[:IN]->(c:C)-[:PART*1..2]->(:K {name: 'k'}) RETURN c.name AS c, count(*) AS n, "
      "sum(p.v) AS s ORDER BY n DESC, c", [{"c": "c2", "n": 16, "s": 32}, {"c": "c1", "n": 8, "s": 18}],
      id="a variable-length step backwards"),
    c("MATCH (p:P)-[:IN]->(:C {name: $c}), (p)-[:LIKES]->(q) RETURN p.name AS p, count(q) AS n ORDER BY p",
      [{"p": "p15", "n": 4}], {"c": "c1"}, id="a second part joined"),
    c("MATCH (p:P)-[:IN]->(c:C {name: 'c2'}) WITH c.name AS c, count(*) AS n ORDER BY n DESC LIMIT 1 "
      "RETURN c, n", [{"c": "c2", "n": 16}], id="into a WITH"),
    c("MATCH (p:P)-[:IN]->(c:C {name: 'c2'}) RETURN c.name AS c, collect(p.v) AS vs ORDER BY c",
      [{"c": "c2", "vs": [1, 2, 4, 0, 2, 3, 0, 1, 3, 4, 1, 2, 4, 0, 2, 3]}], id="collect keeps the written order"),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.id)
def test_reversed_starts(graph_class, case):
    run_case(graph_class(), case)


def test_the_selective_end_is_walked_from(graph_class, monkeypatch):
    g = graph_class()
    for q in G:
        g.execute(q)
    q = "MATCH (p:P)-[:IN]->(c:C {name: 'c1'}) RETURN c.name AS c, count(*) AS n ORDER BY n"
    walked = []
    for mode in ("written", "all"):
        monkeypatch.setenv("QUARL_PLANS", mode)
        assert list(g.execute(q)) == [{"c": "c1", "n": 8}]
        walked.append(g._walked_relationships())
    # From the persons: one each; from c1: at most its 8 IN relationships
    # (a count of them may read its degree instead).
    assert walked[0] == 24 and walked[1] <= 8


# Four hundred more persons, each in a city of its own, so that the one K
# is the start; k is part of itself and p3 in itself. The last step walked
# (to the persons) feeds the aggregates without a row per match.
FAR = G + ("UNWIND range(1, 400) AS i CREATE (:P {name: 'z'})-[:IN]->(:C {name: 'far'})",
           "MATCH (k:K) CREATE (k)-[:PART]->(k)", "MATCH (p:P {name: 'p3'}) CREATE (p)-[:IN]->(p)")
TO_K = "MATCH (p:P)-[:IN]->(c:C)-[:PART]->(k:K {name: 'k'}) "
TAIL_CASES = [Case(q, rows, {}, FAR) for q, rows in [
    (TO_K + "RETURN c.name AS c, avg(p.v) AS a, sum(p.k) AS s, count(p) AS n, count(*) AS m ORDER BY c",
     [{"c": "c1", "a": 2.25, "s": 24, "n": 8, "m": 8}, {"c": "c2", "a": 2.0, "s": 45, "n": 16, "m": 16}]),
    ("MATCH (p:P)-[r:IN]->(c:C)-[:PART]->(k:K {name: 'k'}) "
     "RETURN c.name AS c, count(r) AS n, count(p.s) AS m, sum(p.nope) AS z ORDER BY c",
     [{"c": "c1", "n": 8, "m": 8, "z": 0}, {"c": "c2", "n": 16, "m": 16, "z": 0}]),
    (TO_K + "RETURN count(*) * 2 + sum(p.v) AS n", [{"n": 98}]),
    (TO_K + "WITH c, count(p) AS n WHERE n > 8 RETURN c.name AS c, n", [{"c": "c2", "n": 16}]),
    # Floats hand over to the written order; so does an error.
    (TO_K + "RETURN c.name AS c, avg(p.f) AS a ORDER BY c", [{"c": "c1", "a": 6.75}, {"c": "c2", "a": 6.0}]),
    (TO_K + "RETURN c.name AS c, sum(p.s) AS a ORDER BY c",
     Error("Type error: sum() requires numeric values, got STRING")),
    ("MATCH (p:Q)-[:IN]->(c:C)-[:PART]->(k:K {name: 'k'}) RETURN count(*) AS n", [{"n": 0}]),
    # The step keeps apart from the chain's earlier relationships.
    ("MATCH (x:C)-[:PART]->(k:K {name: 'k'})<-[:PART]-(y:C) RETURN x.name AS x, count(y) AS n ORDER BY x",
     [{"x": "c1", "n": 1}, {"x": "c2", "n": 1}]),
    ("MATCH (k:K {name: 'k'})-[:PART]-(c)-[:PART]-(d) RETURN c.name AS c, count(*) AS n ORDER BY c",
     [{"c": "k", "n": 2}]),
    # Conjuncts at the step: over the far node alone (the matcher's), with
    # earlier nodes, failing.
    (TO_K + "WHERE p.v > 1 AND p.k <> 3 RETURN c.name AS c, count(*) AS n ORDER BY c",
     [{"c": "c1", "n": 3}, {"c": "c2", "n": 9}]),
    (TO_K + "WHERE p.v < size(c.name) RETURN c.name AS c, count(*) AS n, sum(p.k) AS s ORDER BY c",
     [{"c": "c1", "n": 3, "s": 7}, {"c": "c2", "n": 6, "s": 21}]),
    (TO_K + "WHERE p.nope IS NULL AND p.name STARTS WITH 'p1' RETURN count(*) AS n", [{"n": 11}]),
    (TO_K + "WHERE p.s - size(c.name) > 0 RETURN count(*) AS n",
     Error("Type error: Cannot subtract INTEGER from STRING")),
    # One clause in the written order; a conjunct reading the relationship
    # leaves the step to the matcher.
    ("MATCH (a:P)-[:LIKES]->(b:P) WHERE b.k > a.k + 2 RETURN a.name AS a, count(b) AS n ORDER BY a",
     [{"a": "p1", "n": 2}, {"a": "p15", "n": 2}, {"a": "p22", "n": 2}, {"a": "p8", "n": 2}]),
    ("MATCH (a:P)-[r:LIKES]->(b:P) WHERE b.k > 2 AND r IS NOT NULL RETURN count(*) AS n", [{"n": 12}]),
    # min and max, of the far node and of earlier ones; Strings compared.
    (TO_K + "RETURN c.name AS c, min(p.v) AS lo, max(p.f) AS hi, max(c.name) AS m, min(k.name) AS kn ORDER BY c",
     [{"c": "c1", "lo": 0, "hi": 12.0, "m": "c1", "kn": "k"}, {"c": "c2", "lo": 0, "hi": 11.5, "m": "c2", "kn": "k"}]),
    (TO_K + "WHERE p.name > c.name RETURN c.name AS c, max(p.name) AS n, min(p.name) AS m, count(*) AS k ORDER BY c",
     [{"c": "c1", "n": "p9", "m": "p12", "k": 8}, {"c": "c2", "n": "p8", "m": "p1", "k": 16}]),
    ("MATCH (a:P)-[:LIKES]->(b:P) RETURN max(b.name) AS x, min(a.k) AS y, max(a.f + b.f) AS z",
     [{"x": "p5", "y": 1, "z": 21.0}]),
    # DISTINCT counts, of earlier nodes and of the far node's values, under
    # a plain test of the far node.
    ("MATCH (a:P)-[:LIKES]->(b:P) WHERE b.k > 2 RETURN count(DISTINCT a) AS x, count(DISTINCT b.k) AS y, "
     "count(DISTINCT a.v) AS z, count(a.k) AS m, count(*) AS n", [{"x": 4, "y": 3, "z": 4, "m": 12, "n": 12}]),
    (TO_K + "WHERE p.k IN [1, 2] RETURN count(DISTINCT c) AS x, count(DISTINCT p.v) AS y, avg(c.no) AS z",
     [{"x": 2, "y": 5, "z": None}]),
    ("MATCH (a:P)-[:NOPE]->(b:P) WHERE b.k > a.k RETURN count(*) AS n, max(b.k) AS m", [{"n": 0, "m": None}]),
    ("MATCH (a:P)-[:LIKES]->(b:P) WHERE b.k > a.k + 100 RETURN count(*) AS n, collect(a.k) AS c",
     [{"n": 0, "c": []}]),
    ("MATCH (a:P)-[:LIKES]->(b:P) WHERE b.k > a.k + 100 RETURN a.name AS a, count(*) AS n", []),
    # Comparisons decided on the columns where both sides are Integers or
    # Strings (Strings for equality only), by the general test elsewhere.
    ("MATCH (a:P)-[:LIKES]->(b:P) WHERE b.k > a.k AND b.s >= a.v AND b.name <> a.name "
     "RETURN count(*) AS n, count(DISTINCT a) AS x", [{"n": 12, "x": 4}]),
    ("MATCH (a:P)-[:LIKES]->(b:P) WHERE b.name < a.name AND b.s <> a.name RETURN count(*) AS n", [{"n": 8}]),
    ("MATCH (a:P)-[:LIKES]->(b:P) WHERE b.k >= 5 AND b.name = 'p20' AND b.v <= a.v RETURN count(*) AS n",
     [{"n": 4}]),
    ("MATCH (a:P)-[:LIKES]->(b:P) WHERE b.k = 5.0 AND b.v < a.k RETURN count(*) AS n", [{"n": 4}]),
    # Groups whose order shows, in first-seen order although their rows'
    # walks overlap (p15's first match comes before p1's and p8's).
    ("MATCH (a:P)-[:LIKES]->(b:P) WHERE b.k + a.v = 6 RETURN a.name AS a, count(*) AS n",
     [{"a": "p1", "n": 1}, {"a": "p8", "n": 1}, {"a": "p15", "n": 1}]),
    ("MATCH (a:P)-[:LIKES]->(b:P) WHERE b.k + a.v = 6 WITH a.name AS a, count(DISTINCT a) AS n "
     "WHERE n > 0 RETURN a, n", [{"a": "p1", "n": 1}, {"a": "p8", "n": 1}, {"a": "p15", "n": 1}]),
    # Arguments read from the far node inside a larger form, per match.
    ("MATCH (a:P)-[:LIKES]->(b:P) RETURN a.name AS a, sum(b.k - a.v) AS s, avg(b.v + a.v) AS v, "
     "count(DISTINCT b.k * a.v) AS d, max(b.k + 0) AS m",
     [{"a": "p1", "s": 11, "v": 1.0, "d": 4, "m": 6}, {"a": "p8", "s": 3, "v": 3.0, "d": 4, "m": 6},
      {"a": "p15", "s": 15, "v": 0.0, "d": 1, "m": 6}, {"a": "p22", "s": 7, "v": 2.0, "d": 4, "m": 6}]),
    ("MATCH (a:P)-[:LIKES]->(b:P) WHERE b.k > a.k RETURN sum(b.f - a.k) AS s", [{"s": 58.0}]),
    ("MATCH (a:P)-[:LIKES]->(b:P) RETURN sum(b.name - a.k) AS s",
     Error("Type error: Cannot subtract INTEGER from STRING")),
    # Calls that take a row once: its first match is enough, unless a
    # later one could fail.
    ("MATCH (a:P)-[:LIKES]->(b:P) WHERE b.k > a.k RETURN a.k AS k, count(DISTINCT a) AS x, max(a.name) AS m, "
     "min(a.v) AS v", [{"k": 1, "x": 4, "m": "p8", "v": 0}]),
    ("MATCH (a:P)-[:LIKES]->(b:P) WHERE b.k > a.k AND (b.k < 6 OR b.name - 1 > 0) RETURN count(DISTINCT a) AS x",
     Error("Type error: Cannot subtract INTEGER from STRING")),
]] + [Case(q, rows, {}, FAR + (
    "MATCH (p:P) SET p.m = CASE WHEN p.v % 2 = 0 THEN 1 ELSE 1.0 END, "
    "p.z = CASE WHEN p.k = 3 THEN -0.0 ELSE 0.0 END, p.n = CASE WHEN p.name = 'p7' THEN 0.0 / 0.0 ELSE p.f END",))
      for q, rows in [
    # Values equal but told apart, and NaN: the first met wins, as written.
    (TO_K + "RETURN 1 / (2 * min(p.m)) AS a, 1 / (2 * max(p.m)) AS b, 1 / min(p.z) AS z, 1 / max(p.z) AS y",
     [{"a": 0.5, "b": 0.5, "z": float("inf"), "y": float("inf")}]),
    (TO_K + "RETURN c.name AS c, toString(max(p.n)) AS n, min(p.n) AS m ORDER BY c",
     [{"c": "c1", "n": "12", "m": 1.5}, {"c": "c2", "n": "NaN", "m": 0.5}]),
]]
# The far node's labels alone, asked of the label index: labels added,
# removed, and a node deleted before.
TAIL_CASES += [
    Case("MATCH (p:P:R)-[:IN]->(c:C)-[:PART]->(k:K {name: 'k'}) RETURN c.name AS c, count(*) AS n ORDER BY c",
         [{"c": "c1", "n": 2}, {"c": "c2", "n": 3}], {}, FAR + ("MATCH (p:P) WHERE p.v = 1 SET p:R",)),
    Case(TO_K + "RETURN c.name AS c, count(*) AS n ORDER BY c", [{"c": "c1", "n": 6}, {"c": "c2", "n": 16}], {},
         FAR + ("MATCH (p:P {name: 'p6'}) REMOVE p:P", "MATCH (p:P {name: 'p9'}) DETACH DELETE p")),
]


@pytest.mark.parametrize("case", TAIL_CASES, ids=lambda c: c.query)
def test_the_last_step_feeds_the_aggregates(graph_class, case):
    g = graph_class()
    run_case(g, case)
    # Again, with the store's columns of the persons' properties (made
    # when asked twice) in place of their records.
    run_case(g, dataclasses.replace(case, setup=()))
