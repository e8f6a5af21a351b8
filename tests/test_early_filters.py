"""A WHERE made only of comparisons between a property of a pattern node and
a constant is tested on the stored nodes as the matcher reaches them (start
nodes, hop ends, variable-length ends, index candidates, EXISTS patterns).
Rows, errors and OPTIONAL MATCH's Null rows must be those of testing the
WHERE on finished rows: mixed kinds compare as Null, 1 equals 1.0, a
conjunct that can fail or a property map in error keeps its error, and a
node the caller bound is left to the WHERE. The differential test replays
this table with every plan off.
"""
import pytest

from query_table import Case, Error, run_case

# age: Integer, String, absent and Float among the P nodes.
G = ("CREATE (a:P {name: 'a', age: 30}), (b:P {name: 'b', age: 40}), (c:P {name: 'c', age: '40'}), "
     "(d:P {name: 'd'}), (e:P {name: 'e', age: 40.0}), "
     "(a)-[:K]->(b), (b)-[:K]->(c), (c)-[:K]->(d), (d)-[:K]->(e), (a)-[:K]->(e)")
INDEXED = (G, "CREATE INDEX ON :P(name)")
AGE_INDEXED = (G, "CREATE INDEX ON :P(age)")
Q = "CREATE (:Q {name: 'X'}), (:Q {name: ' x '}), (:Q)"
# 100 V nodes, v = i but for a Float, two Strings, an absent v and a repeat.
V100 = ("UNWIND range(0, 99) AS i CREATE (:V {i: i, v: CASE i WHEN 50 THEN 3.0 WHEN 60 THEN '7' WHEN 80 THEN 3 "
        "WHEN 90 THEN 'y' ELSE i END})", "MATCH (n:V {i: 70}) REMOVE n.v")
ASK_TWICE = ("MATCH (n:V) WHERE n.v = 1 RETURN count(*)",) * 2


def c(query, expected, setup=G, params=None, id=""):
    return Case(query, expected, params or {}, setup if isinstance(setup, tuple) else (setup,), id)


CASES = [
    c("MATCH (n:P) WHERE n.age >= 35 AND n.age <= 40 RETURN n.name AS n ORDER BY n",
      [{"n": "b"}, {"n": "e"}], id="start nodes, mixed kinds"),
    c("MATCH (n:P) WHERE 35 < n.age RETURN n.name AS n ORDER BY n", [{"n": "b"}, {"n": "e"}],
      id="constant on the left"),
    c("MATCH (n:P) WHERE n.age = '40' RETURN n.name AS n", [{"n": "c"}], id="a String equal to a String only"),
    c("MATCH (n:P) WHERE n.age <> '40' RETURN n.name AS n ORDER BY n", [{"n": "a"}, {"n": "b"}, {"n": "e"}],
      id="a String unequal to every other kind"),
    c("MATCH (x)-[:K]->(y) WHERE y.age = $age RETURN x.name AS x, y.name AS y ORDER BY x, y",
      [{"x": "a", "y": "b"}, {"x": "a", "y": "e"}, {"x": "d", "y": "e"}], params={"age": 40}, id="hop ends"),
    c("MATCH (x {name: 'a'})-[:K*1..3]->(y) WHERE y.age > 35 RETURN y.name AS y ORDER BY y",
      [{"y": "b"}, {"y": "e"}], id="variable-length ends"),
    c("MATCH (x:P {name: 'b'})-[:K]->(y) WHERE x.age = 40 AND y.name <> 'x' RETURN y.name AS y",
      [{"y": "c"}], INDEXED, id="index candidates"),
    # An equality in the WHERE finds its nodes through the index as a map
    # would: 40 and 40.0 alike, '40' apart, Null none.
    c("MATCH (n:P) WHERE n.age = 40 RETURN n.name AS n ORDER BY n", [{"n": "b"}, {"n": "e"}], AGE_INDEXED,
      id="an equality through the index"),
    c("UNWIND [40.0, '40', null, 30] AS a MATCH (n:P)<-[:K]-(x:P) WHERE a = n.age AND x.name <> 'b' "
      "RETURN a, x.name AS x, n.name AS n ORDER BY x, n",
      [{"a": 40.0, "x": "a", "n": "b"}, {"a": 40.0, "x": "a", "n": "e"}, {"a": 40.0, "x": "d", "n": "e"}],
      AGE_INDEXED, id="an equality with the row's value through the index"),
    c("MATCH (n:P) WHERE n.age IN [40, null, '40', 40.0, 30] RETURN n.name AS n", [{"n": "a"}, {"n": "b"}, {"n": "c"},
      {"n": "e"}], AGE_INDEXED, id="IN a list through the index"),
    c("MATCH (n:P) WHERE n.age IN [[40], 40] RETURN n.name AS n ORDER BY n", [{"n": "b"}, {"n": "e"}], AGE_INDEXED,
      id="IN a list the index cannot answer for"),
    c("MATCH (x:P) OPTIONAL MATCH (x)-[:K]->(y) WHERE y.age < 45 RETURN x.name AS x, y.name AS y ORDER BY x, y",
      [{"x": "a", "y": "b"}, {"x": "a", "y": "e"}, {"x": "b", "y": None}, {"x": "c", "y": None},
       {"x": "d", "y": "e"}, {"x": "e", "y": None}], id="OPTIONAL MATCH keeps its Null rows"),
    c("MATCH (n:P {name: 'b'}) SET n.age = 10 WITH n MATCH (n)-[:K]->(m) WHERE n.age = 10 RETURN m.name AS m",
      [{"m": "c"}], id="a node the caller bound"),
    c("MATCH (n:P) WITH n MATCH (n)-[:K]->(m) WHERE n.age = 40 AND m.name <> 'e' RETURN n.name AS n",
      [{"n": "b"}], id="a bound node and a matched one"),
    c("MATCH (x:P) WHERE EXISTS { MATCH (y)-[:K]->(x) WHERE y.age = 30 } RETURN x.name AS x ORDER BY x",
      [{"x": "b"}, {"x": "e"}], id="EXISTS pattern start"),
    c("MATCH (n:P) WHERE n.name - 1 > 0 AND n.age > 100 RETURN n.name AS n",
      Error("Type error: Cannot subtract INTEGER from STRING"), id="a failing conjunct keeps its error"),
    c("MATCH (n:P {age: 'a' - 1}) WHERE n.age > 100 RETURN n.name AS n",
      Error("Type error: Cannot subtract INTEGER from STRING"), id="a property map in error keeps its error"),
    c("MATCH (n:P) WHERE n.age = $nothing RETURN n.name AS n",
      Error("Variable not found: parameter $nothing"), id="missing parameter"),
    # IN a constant list: an Integer list still finds 40.0, a Null in the
    # list only turns misses Null, mixed lists and Strings take their kinds.
    c("MATCH (n:P) WHERE n.age IN $ages RETURN n.name AS n ORDER BY n", [{"n": "b"}, {"n": "e"}],
      params={"ages": [40, 7, None, 12, 13, 14, 15, 16, 17, 18]}, id="IN a list of Integers"),
    c("MATCH (n:P) WHERE n.age IN ['40', 30] AND n.name IN ['a', 'c', 'd'] RETURN n.name AS n ORDER BY n",
      [{"n": "a"}, {"n": "c"}], id="IN lists of mixed kinds and of Strings"),
    c("MATCH (x:P)-[:K]->(y) WHERE y.age IN [40.0] RETURN x.name AS x ORDER BY x",
      [{"x": "a"}, {"x": "a"}, {"x": "d"}], id="IN at hop ends"),
    c("MATCH (n:P) WHERE n.age IN $none RETURN n.name AS n", [], params={"none": None}, id="IN Null"),
    # An OR of one property's equalities with constants asks as IN a list.
    c("MATCH (n:P) WHERE n.age = 30 OR 40 = n.age OR (n.age = null) RETURN n.name AS n ORDER BY n",
      [{"n": "a"}, {"n": "b"}, {"n": "e"}], id="an OR of equalities"),
    c("MATCH (n:P) WHERE NOT (n.age = 99 OR n.age = null) RETURN n.name AS n", [], id="an OR of equalities, Null"),
    c("MATCH (n:P) WHERE n.name = 'a' OR n.name = $n RETURN n.name AS n ORDER BY n", [{"n": "a"}, {"n": "d"}],
      INDEXED, params={"n": "d"}, id="an OR of equalities through the index"),
    c("MATCH (n:P) WHERE n.age = 30 OR n.name = 'c' OR n.age = 40 RETURN n.name AS n ORDER BY n",
      [{"n": "a"}, {"n": "b"}, {"n": "c"}, {"n": "e"}], id="an OR of two properties' equalities"),
    c("MATCH (n:P) WHERE n.age = 30 OR n.name = 'b' OR n.age = 'x' - 1 RETURN n.name AS n ORDER BY n",
      Error("Type error: Cannot subtract INTEGER from STRING"), id="an OR of other tests keeps its error"),
    c("MATCH (n:V) WHERE n.v IN [3, 7, null] OR n.v IN ['7', 'x'] RETURN n.i AS i",
      [{"i": 3}, {"i": 7}, {"i": 50}, {"i": 60}, {"i": 80}], V100 + ASK_TWICE, id="IN lists through a column"),
    c("MATCH (n:V) WHERE n.v IN [3, 7, null] AND n.i > 5 RETURN n.i AS i",
      [{"i": 7}, {"i": 50}, {"i": 80}], V100 + ASK_TWICE, id="IN a list of Integers through a column"),
    c("MATCH (n:V) WHERE n.v IN ['7', 'x'] RETURN n.i AS i", [{"i": 60}], V100 + ASK_TWICE,
      id="IN a list of Strings through a column"),
    c("MATCH (n:P) WHERE n.age IN $one RETURN n.name AS n",
      Error("Type error: IN requires a list or string, got INTEGER"), params={"one": 1}, id="IN a number fails"),
    # A value of the caller's row: from the second row on, the label's nodes
    # are looked up by it, still in the scan's order; a map entry of Null
    # keeps the nodes without the key, `=` Null keeps none.
    c("UNWIND [40, 30, 40, null, '40'] AS a MATCH (n:P) WHERE n.age = a RETURN a, n.name AS n",
      [{"a": 40, "n": "b"}, {"a": 40, "n": "e"}, {"a": 30, "n": "a"}, {"a": 40, "n": "b"}, {"a": 40, "n": "e"},
       {"a": "40", "n": "c"}], id="equal to a value of the row"),
    c("UNWIND [40, 30, 40, null, 40.0] AS a MATCH (n:P {age: a}) RETURN a, n.name AS n",
      [{"a": 40, "n": "b"}, {"a": 40, "n": "e"}, {"a": 30, "n": "a"}, {"a": 40, "n": "b"}, {"a": 40, "n": "e"},
       {"a": None, "n": "d"}, {"a": 40.0, "n": "b"}, {"a": 40.0, "n": "e"}], id="a map entry from the row"),
    c("UNWIND [1, 2] AS a MATCH (n:P) WHERE n.age = b RETURN n", Error("Variable not found: b"),
      id="a variable the row lacks"),
    # An UNWIND's few items looked up among many nodes (through the label's
    # column once it is asked for twice): 3 finds 3.0 too, Null keeps the
    # node without the key in a map and none with `=`, repeats find the
    # same nodes; a later clause asking for other values is still answered.
    *[c(f"UNWIND [3, 250, null, 7, '7', 3] AS x MATCH (n:V{form}) RETURN x, n.i AS i",
        [{"x": 3, "i": 3}, {"x": 3, "i": 50}, {"x": 3, "i": 80},
         *([{"x": None, "i": 70}] if "{" in form else []), {"x": 7, "i": 7},
         {"x": "7", "i": 60}, {"x": 3, "i": 3}, {"x": 3, "i": 50}, {"x": 3, "i": 80}],
        V100 + asked, id=f"few UNWIND items: {form}{' (column)' if asked else ''}")
      for form in (" {v: x}", ") WHERE (n.v = x") for asked in ((), ASK_TWICE)],
    c("UNWIND [1, 2] AS x MATCH (a:V {v: x}) MATCH (b:V {v: x + 10}) RETURN a.i AS a, b.i AS b",
      [{"a": 1, "b": 11}, {"a": 2, "b": 12}], V100, id="few UNWIND items, then other values"),
    # Beside conjuncts that cannot fail (patterns over the pattern's nodes
    # with constant maps), comparisons still go first; a pattern that can
    # fail keeps every row for the WHERE (a Null age reaches it).
    c("MATCH (n:P) WHERE n.age > 35 AND (n)-[:K]->() RETURN n.name AS n", [{"n": "b"}], id="beside a pattern"),
    c("MATCH (n:P) WHERE NOT EXISTS { MATCH (n)-[:K]->(:P {age: '40'}) } AND n.age > 35 RETURN n.name AS n",
      [{"n": "e"}], id="beside NOT EXISTS"),
    c("MATCH (p:P)-[:K]->(:P) WHERE (p)-[:K]->(:P {name: 'e'}) RETURN p.name AS n ORDER BY n",
      [{"n": "a"}, {"n": "a"}, {"n": "d"}], id="a pattern beside an anonymous node"),
    c("MATCH (p:R) WHERE (p)-[:K]->(:S {k: 1}) RETURN p.n AS n", [{"n": 1}],
      "CREATE (:R {n: 1})-[:K]->(:S {k: 1}), (:R {n: 2}), (:S {k: 2}), (:S {k: 3})",
      id="a pattern over more far nodes than starts"),
    c("MATCH (n:P) WHERE n.age > 100 AND (n)-[:K]->({age: 'x' - 1}) RETURN n.name AS n",
      Error("Type error: Cannot subtract INTEGER from STRING"), id="beside a pattern that fails"),
    c("UNWIND [1, 1, 2, 1, 2, 3] AS x MERGE (m:M {v: x}) WITH count(*) AS c MATCH (m:M) RETURN count(m) AS n",
      [{"n": 3}], id="lookups follow the query's own changes"),
    # Case mappings and trims of a key whose stored values are Strings or
    # Nulls only cannot fail: tested on the stored nodes too. Of a key of
    # mixed kinds, or against another kind, as written.
    c("MATCH (n:P) WHERE toLower(n.name) = toLower($x) RETURN n.name AS n", [{"n": "b"}], params={"x": "B"},
      id="toLower of a String key"),
    c("MATCH (:P)-[:K]->(n:P) WHERE toLower(n.name) = 'b' RETURN n.name AS n", [{"n": "b"}],
      id="beside an anonymous node"),
    c("MATCH (n:P {name: 'a'}) SET n.name = 1 WITH count(*) AS c MATCH (m:P) WHERE toLower(m.name) = 'b' "
      "RETURN m.name AS n", Error("Type error: toLower() requires a string, got INTEGER"),
      id="kinds as the query's own change left them"),
    c("MATCH (n:P) WHERE trim(toUpper(n.name)) <> 'A' AND n.age > 35 RETURN n.name AS n ORDER BY n",
      [{"n": "b"}, {"n": "e"}], id="nested, beside a comparison"),
    c("MATCH (n:P) WHERE toLower(n.age) = '40' RETURN n.name AS n",
      Error("Type error: toLower() requires a string, got INTEGER"), id="a key of mixed kinds fails as written"),
    c("MATCH (n:P) WHERE toLower(n.name) = toLower($x) RETURN n.name AS n",
      Error("Type error: toLower() requires a string, got INTEGER"), params={"x": 5}, id="a constant side that fails"),
    c("MATCH (n:P) WHERE toLower(n.name) <> 1 RETURN count(*) AS n", [{"n": 5}], id="against another kind"),
    c("MATCH (n:P) WHERE toLower(n.name) = $x RETURN count(*) AS n", [{"n": 0}], params={"x": None},
      id="against Null"),
    c("MATCH (n:Q) WHERE toLower(n.name) = 'x' RETURN count(*) AS n", [{"n": 1}], Q, id="absent keys are Null"),
    # From the second row on the label is looked up: a case mapping of the
    # key is not its stored value.
    c("UNWIND [1, 2, 3] AS k MATCH (n:Q) WHERE toLower(n.name) = 'x' RETURN k, count(*) AS n",
      [{"k": 1, "n": 1}, {"k": 2, "n": 1}, {"k": 3, "n": 1}], Q, id="a case mapping asked again"),
    c("MATCH (n:Q) WHERE lTrim(rTrim(n.name)) <> 'X' RETURN count(*) AS n", [{"n": 1}], Q,
      id="absent keys are Null, unequal"),
    c("MATCH (h:H)-[:K]->(r:R) WHERE trim(toLower(r.s)) = 'ab' RETURN count(*) AS n", [{"n": 200}],
      ("CREATE (h:H) WITH h UNWIND range(1, 300) AS i "
       "CREATE (h)-[:K]->(:R {s: CASE i % 3 WHEN 0 THEN 'Ab' WHEN 1 THEN 'aB ' ELSE 'c' END})",
       "MATCH (r:R) WHERE r.s = 'c' RETURN count(*)", "MATCH (r:R) WHERE r.s = 'c' RETURN count(*)"),
      id="a long list's column"),
    # STARTS WITH, ENDS WITH and CONTAINS never fail: true of two Strings
    # only, on either side, through a column too.
    c("MATCH (n:P) WHERE n.age STARTS WITH '4' RETURN n.name AS n", [{"n": "c"}], id="STARTS WITH: Strings only"),
    c("MATCH (n:P) WHERE 'abc' STARTS WITH n.name AND n.age > 0 RETURN n.name AS n", [{"n": "a"}],
      id="STARTS WITH: the property on the right"),
    c("MATCH (x)-[:K]->(y) WHERE y.name ENDS WITH $s RETURN x.name AS x ORDER BY x",
      [{"x": "a"}, {"x": "d"}], params={"s": "e"}, id="ENDS WITH at hop ends"),
    c("MATCH (n:P) WHERE n.name CONTAINS 1 OR n.name CONTAINS null RETURN count(*) AS c", [{"c": 0}],
      id="CONTAINS another kind"),
    c("MATCH (n:V) WHERE n.v ENDS WITH '' AND n.i > 5 RETURN n.i AS i", [{"i": 60}, {"i": 90}],
      V100 + ("MATCH (n:V) WHERE n.v = '7' RETURN count(*)",) * 2, id="ENDS WITH through a column"),
    c("MATCH (n:P) WHERE n.name CONTAINS 'a' AND n.name - 1 > 0 RETURN n.name AS n",
      Error("Type error: Cannot subtract INTEGER from STRING"), id="beside a failing conjunct"),
    # A node asked for by its id (a..e are 1..5): that node alone, in the
    # scan's order; an id of another kind equals none but a whole Float.
    c("MATCH (n) WHERE id(n) = $i RETURN n.name AS n", [{"n": "b"}], params={"i": 2}, id="id: unlabelled"),
    c("MATCH (n:P) WHERE $i = id(n) AND n.age > 35 RETURN n.name AS n", [{"n": "b"}], params={"i": 2.0},
      id="id: a whole Float, beside a comparison"),
    c("MATCH (n:P) WHERE id(n) = 2.5 OR id(n) = '2' RETURN count(*) AS c", [{"c": 0}], id="id: no such id"),
    c("MATCH (n) WHERE id(n) = 99 OR id(n) = null RETURN count(*) AS c", [{"c": 0}], id="id: none, Null"),
    c("MATCH (n:P) WHERE id(n) IN [5, 1, null, 3] RETURN n.name AS n", [{"n": "a"}, {"n": "c"}, {"n": "e"}],
      id="id: IN a list, the scan's order"),
    c("MATCH (x:P)-[:K]->(y) WHERE id(y) IN $ids RETURN x.name AS x, y.name AS y ORDER BY x, y",
      [{"x": "a", "y": "b"}, {"x": "a", "y": "e"}, {"x": "d", "y": "e"}], params={"ids": [5, 2]}, id="id: hop ends"),
    c("MATCH (n:Q) WHERE id(n) = 1 RETURN count(*) AS c", [{"c": 0}], id="id: another label"),
    c("MATCH (n:P) WHERE id(n) < 3 OR 4 <= id(n) RETURN n.name AS n", [{"n": "a"}, {"n": "b"}, {"n": "d"}, {"n": "e"}],
      id="id: orders (an OR is left to the WHERE)"),
    c("MATCH (n:P) WHERE 2 < id(n) AND id(n) <= 4 RETURN n.name AS n", [{"n": "c"}, {"n": "d"}], id="id: a range"),
    c("MATCH (n) WHERE id(n) >= $i RETURN n.name AS n", [{"n": "e"}], params={"i": 5}, id="id: from the last"),
    c("MATCH (n) WHERE id(n) > 99 OR id(n) < -1 OR id(n) < 'x' RETURN count(*) AS c", [{"c": 0}], id="id: out of range"),
    c("MATCH (n:P) WHERE id(n) > 3.5 RETURN n.name AS n", [{"n": "d"}, {"n": "e"}], id="id: an order with a Float"),
    c("MATCH (n:P) WHERE id(n) < -1 RETURN count(*) AS c", [{"c": 0}], id="id: below every id"),
    c("UNWIND [4, 1, null, 2.0, '3', 9] AS i MATCH (n:P) WHERE i = id(n) RETURN n.name AS n",
      [{"n": "d"}, {"n": "a"}, {"n": "b"}], id="id: the row's value, labelled"),
    c("UNWIND [5, 2] AS j WITH j - 1 AS i MATCH (x)-[:K]->(y) WHERE id(x) = i RETURN x.name AS x, y.name AS y "
      "ORDER BY x, y",
      [{"x": "a", "y": "b"}, {"x": "a", "y": "e"}, {"x": "d", "y": "e"}], id="id: the row's value, a chain"),
    c("MATCH (n:P) WHERE toLower(n.age) = '40' AND id(n) = 3 RETURN n.name AS n",
      Error("Type error: toLower() requires a string, got INTEGER"), id="id: behind a failing conjunct"),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.id)
def test_early_filters(graph_class, case):
    run_case(graph_class(), case)


# A node an earlier clause bound, wherever the chain meets it, keeps that
# clause's value in the rows: the WHERE compares one of its properties, the
# RETURN reads another, and the value must hold both.
BOUND = ("CREATE (a:P {name: 'a', i: 1})<-[:R]-(b:P {name: 'b', i: 2}), "
         "(a)-[:R]->(d:P {name: 'd', i: 3}), (a)-[:S]->(d)")
BOUND_CASES = [
    c("MATCH (a:P) MATCH (c)-[:R]->(a) WHERE a.i = 1 RETURN a.name AS a, c.name AS c",
      [{"a": "a", "c": "b"}], BOUND, id="chain end"),
    c("MATCH (a:P) MATCH (c)-[:R]->(a)-[:R]->(d) WHERE a.i = 1 RETURN a.name AS a, d.name AS d",
      [{"a": "a", "d": "d"}], BOUND, id="chain middle"),
    c("MATCH (a:P) MATCH (a)-[:R]->(d) WHERE a.i = 1 RETURN a.name AS a, d.name AS d",
      [{"a": "a", "d": "d"}], BOUND, id="chain start"),
    c("MATCH (a:P) WITH a MATCH (c)-[:R*1..2]->(a) WHERE a.name = 'd' RETURN a.i AS i, c.name AS c ORDER BY c",
      [{"i": 3, "c": "a"}, {"i": 3, "c": "b"}], BOUND, id="variable-length end"),
    c("MATCH (a:P) MATCH (a)-[:R]->(d)<-[:S]-(a) WHERE a.i = 1 RETURN a.name AS a, d.name AS d",
      [{"a": "a", "d": "d"}], BOUND, id="chain start and end"),
    c("MATCH (d:P) MATCH (a)-[:R]->(d), (a)-[:S]->(d) WHERE d.i = 3 RETURN d.name AS d",
      [{"d": "d"}], BOUND, id="end of two parts"),
    # (Sorted by the name, not by `a`: a read of the whole node would hide the fault.)
    c("MATCH (a:P) OPTIONAL MATCH (c)-[:R]->(a) WHERE a.i = 1 RETURN a.name AS n, c.name AS c ORDER BY n",
      [{"n": "a", "c": "b"}, {"n": "b", "c": None}, {"n": "d", "c": None}], BOUND, id="optional chain end"),
    c("MATCH (a:P) OPTIONAL MATCH (c)-[:R]->(a)-[:R]->(d) WHERE a.i = 1 "
      "RETURN a.name AS n, d.name AS d ORDER BY n",
      [{"n": "a", "d": "d"}, {"n": "b", "d": None}, {"n": "d", "d": None}], BOUND, id="optional chain middle"),
    c("MATCH (a:P) OPTIONAL MATCH (a)-[:R]->(d) WHERE a.i = 1 RETURN a.name AS n, d.name AS d ORDER BY n",
      [{"n": "a", "d": "d"}, {"n": "b", "d": None}, {"n": "d", "d": None}], BOUND, id="optional chain start"),
]


@pytest.mark.parametrize("case", BOUND_CASES, ids=lambda c: c.id)
def test_bound_node_keeps_its_value(graph_class, case):
    run_case(graph_class(), case)


# Scans of a label run twice unchanged test their Integer comparisons (or
# String equalities) on a column of the key, and so do long walks to nodes of the label: rows and
# their order must stay those of the written order through every kind of
# change, a rolled-back one included.
MANY = ("UNWIND range(0, 149) AS i CREATE (:P {i: i, age: CASE i % 10 WHEN 0 THEN toFloat(i % 50) "
        "WHEN 1 THEN toString(i % 50) WHEN 2 THEN null ELSE i % 50 END})")
# A hub walks to every P node twice, and to Q nodes with the same ages.
HUB = ("CREATE (h:H) WITH h MATCH (n:P) CREATE (h)-[:R]->(n), (h)-[:R]->(n), (n)-[:S]->(h), (n)-[:S]->(h) "
       "WITH DISTINCT h UNWIND range(0, 39) AS j CREATE (h)-[:R]->(:Q {age: 41 + j % 3})")
COLUMN_QUERIES = [
    "MATCH (n:P) WHERE n.age >= 40 AND n.age <= 46 RETURN n.i AS i",
    "MATCH (n:P) WHERE 45 < n.age AND n.age <> 47 RETURN n.i AS i, n.age AS age",
    "MATCH (n:P) WHERE n.age = 40 AND n.i > 100 RETURN n.i AS i",
    "MATCH (n:P) WHERE n.age > 45 WITH count(*) AS c MATCH (m:P) WHERE m.age < 3 RETURN c, count(*) AS d",
    "MATCH (:H)-[:R]->(n:P) WHERE n.age >= 40 AND n.age <= 46 RETURN n.i AS i",
    "MATCH (:H)<-[:S]-(n:P) WHERE n.age > 45 AND n.i < 120 RETURN n.i AS i, n.age AS age",
    # String equalities: the column codes the Strings; other kinds are tested in full.
    "MATCH (n:P) WHERE n.age = '41' RETURN n.i AS i",
    "MATCH (n:P) WHERE n.age <> '11' AND n.i > 60 RETURN n.i AS i, n.age AS age",
    "MATCH (:H)-[:R]->(n:P) WHERE n.age = '21' RETURN n.i AS i",
    "MATCH (:H)<-[:S]-(n:P) WHERE n.age <> '41' AND '31' <> n.age RETURN n.i AS i",
    "MATCH (n:P) WHERE n.age STARTS WITH '4' AND '41 and 11' CONTAINS n.age RETURN n.i AS i",
    "MATCH (:H)-[:R]->(n:P) WHERE n.age ENDS WITH '1' RETURN n.i AS i",
    # Columns of two keys at once, each deciding its own kind.
    "MATCH (n:P) WHERE n.i >= 20 AND n.age STARTS WITH '4' AND n.i < 140 RETURN n.i AS i",
    "MATCH (n:P) WHERE n.age < 45 AND n.i % 2 = 0 AND n.i > 100 RETURN n.i AS i, n.age AS age",
    # Property maps: an Integer entry keeps equal Floats too.
    "MATCH (n:P {age: 40}) RETURN n.i AS i, n.age AS age",
    "MATCH (n:P {age: 43}) RETURN n.i AS i",
    "MATCH (n:P {age: '41', i: 41}) RETURN n.i AS i",
    "MATCH (n:P {i: 30, age: 30.0}) RETURN n.i AS i",
    # Counted down the columns.
    "MATCH (n:P) WHERE n.age > 40 RETURN count(*) AS c",
    "MATCH (n:P) WHERE n.age IN [41, 43, null] RETURN count(*) AS c",
    "MATCH (n:P) WHERE n.i >= 100 RETURN min(n.age) AS lo, max(n.i) AS hi, avg(n.i) AS a",
    "MATCH (:H)<-[:S]-(n:P) WHERE n.i < 30 RETURN count(*) AS c",
    # A conjunct that fails on some kinds: the kinds seen must be the graph's
    # as it is now, never as an earlier query saw them.
    "MATCH (n:P)<-[:R]-(:H) WHERE toLower(n.tag) = 'x' AND n.i = 3 RETURN n.i AS i",
]
COLUMN_CHANGES = [
    "MATCH (n:P {i: 13}) SET n.age = 47",
    "MATCH (n:P {i: 14}) SET n.age = '47'",
    "MATCH (n:P {i: 15}) REMOVE n.age",
    "MATCH (n:P {i: 16}) SET n = {i: 16, age: 48}",
    "MATCH (n:P {i: 17}) REMOVE n:P",
    "MATCH (n {i: 17}) SET n:P",
    "CREATE (:P {i: 200, age: 46})",
    "MATCH (n:P {i: 18}) DETACH DELETE n",
    "MATCH (n:P {i: 19}) SET n.age = 41 WITH n RETURN 1 / 0",
    "MATCH (n:P {i: 20}) SET n.age = 42 WITH n MATCH (m:P) WHERE m.age > 41 AND m.age < 43 RETURN count(*)",
    "MATCH (n:P {i: 21}) SET n.tag = 5",
]


def test_label_columns_follow_changes(graph_class):
    import os

    def run(g, q, mode):
        old = os.environ.pop("QUARL_PLANS", None)
        if mode:
            os.environ["QUARL_PLANS"] = mode
        try:
            return g.execute(q)
        except Exception as e:  # noqa: BLE001  (the error is the outcome)
            return repr(e)
        finally:
            os.environ.pop("QUARL_PLANS", None)
            if old is not None:
                os.environ["QUARL_PLANS"] = old

    g = graph_class()
    g.execute(MANY)
    g.execute(HUB)
    for change in [None] + COLUMN_CHANGES:
        if change:
            run(g, change, None)
        for q in COLUMN_QUERIES:
            want = run(g, q, "written")
            for _ in range(3):
                assert run(g, q, None) == want, (change, q)


# Walks from many nodes into long lists, filtered on a column of the far
# label: once a good part of the label has been asked about, the walks skip
# the nodes the column rejects without reading their relationships. Rows,
# their order and the query's own changes stay those of testing each node
# (`+ 0` keeps the comparison from the column).
WALKED = ("UNWIND range(0, 4) AS k CREATE (:C {k: k})",
          "UNWIND range(0, 999) AS i MATCH (a:C {k: i % 5}), (b:C {k: (i * 3 + 1) % 5}) "
          "CREATE (p:P {i: i, age: CASE i % 7 WHEN 0 THEN toFloat(i % 100) WHEN 1 THEN toString(i % 100) "
          "WHEN 2 THEN null ELSE i % 100 END}), (p)-[:L]->(a), (b)<-[:L]-(p), (:Q {i: i, age: 99})-[:L]->(a)",
          "MATCH (p:P) WHERE p.age = 1 RETURN count(*)", "MATCH (p:P) WHERE p.age = 1 RETURN count(*)")
WALKED_QUERIES = [
    "MATCH (c:C) MATCH (c)<-[:L]-(p:P) WHERE p.age {} > 90 RETURN c.k AS k, p.i AS i",
    "MATCH (c:C) MATCH (c)<-[:L]-(p:P) WHERE p.age {} > 90 AND p.i % 2 = 0 RETURN c.k AS k, count(*) AS n",
    "MATCH (c:C)<-[:L]-(p:P) WHERE p.age {} >= 95 WITH c, p ORDER BY c.k MATCH (p)-[:L]->(d:C) "
    "RETURN c.k AS k, p.i AS i, d.k AS d",
    "MATCH (c:C) MATCH (c)<-[:L]-(p:P) WHERE p.age {} > 90 SET p.age = 0 RETURN c.k AS k, p.i AS i",
]


@pytest.mark.parametrize("query", WALKED_QUERIES)
def test_filtered_walks_from_many_nodes(graph_class, query):
    g1, g2 = graph_class(), graph_class()
    for g in (g1, g2):
        for q in WALKED:
            g.execute(q)
    got, control = g1.execute(query.replace("{}", "")), g2.execute(query.replace("{}", "+ 0"))
    assert got == control and len(got) >= 5
    ages = "MATCH (p:P) RETURN p.i AS i, p.age AS age ORDER BY i"
    assert g1.execute(ages) == g2.execute(ages)
