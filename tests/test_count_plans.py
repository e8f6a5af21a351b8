"""Counts and sums over short patterns, which the engine may compute per
middle node instead of listing every match: relationships that could take
both steps (self-loops in each direction, undirected steps, parallel
relationships, steps of other types), WHERE conjuncts on one node, grouping
by the middle or end node, and the cases that must come out as the written
order has them (a failing conjunct, a tie at the LIMIT cut, a Float or a
String fed to sum, 1 and 1.0 as group keys); and an OPTIONAL MATCH of one
step from every node of a MATCH (rows without a match, property maps, counts
taken from the far nodes' lists). The differential test replays this table
with every plan off.
"""
import pytest

from query_table import Case, Error, run_case

# a follows b twice; b and c have T self-loops, b a U self-loop; d (not P) follows a.
G = ("CREATE (a:P {k: 1, v: 10, name: 'a'}), (b:P {k: 2, v: 20}), (c:P:Q {k: 3, v: 30, name: 'c'}), "
     "(d:R {k: 1.0, v: 1.5}), (a)-[:T]->(b), (a)-[:T]->(b), (b)-[:T]->(b), (b)-[:T]->(c), (c)-[:T]->(c), "
     "(c)-[:T]->(a), (d)-[:T]->(a), (a)-[:U]->(c), (b)-[:U]->(b)")
LOOP = "CREATE (n:P)-[:T]->(n)"
# Every T and U relationship joins two P nodes, none a self-loop: sides tested
# for P only are counted by degree.
GP = ("CREATE (a:P {k: 1}), (b:P {k: 2}), (c:P {k: 3}), (a)-[:T]->(b), (a)-[:T]->(b), (c)-[:T]->(b), "
      "(b)-[:T]->(c), (a)-[:U]->(c)")
# 2-cycles among 30 P nodes, self-loops, two parallel F and a G back.
CYCLES = ("UNWIND range(1, 30) AS i CREATE (:P {id: i, c: i % 3})",
          "MATCH (a:P), (b:P) WHERE (b.id * 7 + a.id) % 5 = 0 CREATE (a)-[:F]->(b)",
          "MATCH (a:P) WHERE a.id % 4 = 0 CREATE (a)-[:F]->(a)",
          "MATCH (a:P {id: 3}), (b:P {id: 2}) CREATE (a)-[:F]->(b), (a)-[:F]->(b), (b)-[:G]->(a)")
BY_END = "MATCH (a:P)-[:T]->(b:P) RETURN b.k AS k, count(*) AS n ORDER BY k"
KEYS = "CREATE (x {g: 1}), (y {g: 1.0}), (z), (z)-[:T]->(x), (z)-[:T]->(y), (x)-[:T]->(y)"




# Grouped by a key of many kinds, read from the label's column once asked
# twice: 1, 1.0 and '1' stay three groups, Null and absent one.
V_KINDS = ("UNWIND range(0, 99) AS i CREATE (:V {i: i, g: CASE i % 6 WHEN 0 THEN 1 WHEN 1 THEN 1.0 WHEN 2 THEN '1' "
           "WHEN 3 THEN null WHEN 4 THEN 'b' ELSE i % 3 END, v: CASE WHEN i % 7 = 0 THEN null ELSE i END})",
           "MATCH (n:V) RETURN n.g, sum(n.v)", "MATCH (n:V) RETURN n.g, sum(n.v)")

# V_KINDS with T relationships among the V nodes.
V_PAIRS = (V_KINDS[0], "MATCH (a:V), (b:V) WHERE (a.i * 7 + b.i) % 11 = 0 CREATE (a)-[:T]->(b)")

# V_PAIRS with three Q nodes, each reaching about two thirds of the V
# nodes: the few Q centres walk their lists and ask about each far V.
V_Q = V_PAIRS + ("UNWIND range(1, 3) AS j CREATE (:Q {i: j})",
                 "MATCH (a:Q), (b:V) WHERE (a.i + b.i) % 3 <> 0 CREATE (a)-[:T]->(b)")

V_INDEXED = V_PAIRS + ("CREATE INDEX ON :V(g)",)

# 1,100 S nodes: s absent (stored as Null where the store keeps one), a
# list, or one of more Strings than a column codes; the column asked twice.
S_PRESENT = ("UNWIND range(0, 1099) AS i CREATE (:S {i: i, s: CASE WHEN i % 5 = 0 THEN null "
             "WHEN i % 5 = 1 THEN [i] ELSE 's' + toString(i) END})",
             "MATCH (n:S) WHERE n.s IS NULL RETURN count(*)", "MATCH (n:S) WHERE n.s IS NULL RETURN count(*)")

# 10,000 M nodes, each s a String of its own but every tenth an Integer:
# a test of s stops remembering its verdicts per value.
M_MANY = "UNWIND range(0, 9999) AS i CREATE (:M {s: CASE WHEN i % 10 = 3 THEN i ELSE 'm' + toString(i) END})"

# Group keys of two kinds that the label's column codes: 1 and '1' differ.
W_MIXED = "UNWIND range(0, 99) AS i CREATE (:W {i: i, s: CASE i % 3 WHEN 0 THEN 'x' WHEN 1 THEN 1 ELSE '1' END, v: i % 7})"

# 30 N nodes: some with T to other N nodes, one a self-loop, some with T
# to a Q node, the rest without T.
N_T = ("UNWIND range(0, 29) AS i CREATE (:N {i: i, g: i % 3})",
       "MATCH (a:N), (b:N) WHERE a.i % 4 = 0 AND b.i = (a.i * 7) % 30 CREATE (a)-[:T]->(b)",
       "MATCH (a:N) WHERE a.i % 5 = 1 CREATE (a)-[:T]->(:Q)",
       "MATCH (a:N {i: 3}) CREATE (a)-[:T]->(a)")

# 40 W nodes, s a String but every seventh an Integer, two T out of each.
W_S = ("UNWIND range(0, 39) AS i CREATE (:W {i: i, s: CASE WHEN i % 7 = 0 THEN i ELSE 'w' + toString(i) END})",
       "MATCH (a:W), (b:W) WHERE b.i = (a.i * 3 + 1) % 40 OR b.i = (a.i + 5) % 40 CREATE (a)-[:T]->(b)")

# Trails: a cycle a-b-c-d-e-a with a chord, self-loops and a second type.
TRAILS = ("CREATE (a:P {name: 'a', age: 30}), (b:P {name: 'b', age: 40}), (c:P:Q {name: 'c', age: '40'}), "
          "(d:P {name: 'd'}), (e:P {name: 'e', age: 40.0}), (a)-[:K]->(b), (b)-[:K]->(c), (c)-[:K]->(d), "
          "(d)-[:K]->(e), (a)-[:K]->(e), (e)-[:K]->(a), (c)-[:L]->(c), (b)-[:K]->(b)",)

# 60 X nodes keyed by s ('a', 'b', 'c'), v a few Integers or Null, and T
# relationships among them: sums over one end grouped by the other's key.
X_SUMS = ("UNWIND range(0, 59) AS i CREATE (:X {i: i, s: CASE i % 3 WHEN 0 THEN 'a' WHEN 1 THEN 'b' ELSE 'c' END, "
          "v: CASE WHEN i % 7 = 0 THEN null ELSE i % 5 END})",
          "MATCH (a:X), (b:X) WHERE (a.i * 7 + b.i) % 11 = 0 CREATE (a)-[:T]->(b)")

# The same with four more nodes: the centre label Q is rare, so the lists of
# its nodes are walked (not every relationship scanned).
G_RARE = (G, "CREATE (), (), (), ()")


def c(query, expected, setup=G, params=None, id=""):
    return Case(query, expected, params or {}, setup if isinstance(setup, tuple) else (setup,), id)


def walked(d1, d2, expected):
    """Sums over the far nodes: each centre's lists are walked."""
    return c(f"MATCH (a:P){d1}(b){d2}(c:P) RETURN count(*) AS n, sum(a.k) AS a, sum(c.k) AS c",
             [dict(zip("nac", expected))], id=f"walked {d1}{d2}")


CASES = [
    # Relationships that could take both steps, per pair of directions.
    c("MATCH (a)-[:T]->(b)-[:T]->(c) RETURN count(*) AS n", [{"n": 12}], id="out-out"),
    c("MATCH (a)<-[:T]-(b)-[:T]->(c) RETURN count(*) AS n", [{"n": 6}], id="in-out"),
    c("MATCH (a)-[:T]->(b)<-[:T]-(c) RETURN count(*) AS n", [{"n": 10}], id="out-in"),
    c("MATCH (a)<-[:T]-(b)<-[:T]-(c) RETURN count(*) AS n", [{"n": 12}], id="in-in"),
    c("MATCH (a)-[:T]-(b)-[:T]-(c) RETURN count(*) AS n", [{"n": 30}], id="both-both"),
    c("MATCH (a)-[:T]-(b)-[:T]->(c) RETURN count(*) AS n", [{"n": 16}], id="both-out"),
    c("MATCH (a)<-[:T]-(b)-[:T]-(c) RETURN count(*) AS n", [{"n": 16}], id="in-both"),
    c("MATCH (a)-[:T]-(b) RETURN count(*) AS n", [{"n": 12}], id="one undirected step"),
    c("MATCH (a:P)-[]-(b:P) RETURN count(*) AS n", [{"n": 13}], id="any type"),
    c("MATCH (a)-[:T]-(b) RETURN count(*) AS n", [{"n": 1}], LOOP, id="undirected self-loop once"),
    c("MATCH (a)-[:T]-(b)-[:T]-(c) RETURN count(*) AS n", [{"n": 0}], LOOP, id="a self-loop takes one step"),
    c("MATCH (a)-[:T]->(b)-[:T]->(c) RETURN count(*) AS n", [{"n": 0}], LOOP, id="directed self-loop"),
    c("MATCH (a)-[:T]->(b)-[:U]->(c) RETURN count(*) AS n", [{"n": 5}], id="other types share nothing"),
    # Steps of two clauses (or joined through a WITH) may take one
    # relationship: nothing is taken off.
    c("MATCH (a)-[:T]->(b) MATCH (b)-[:T]->(c) RETURN count(*) AS n", [{"n": 1}], LOOP, id="two clauses, one self-loop"),
    c("MATCH (a)-[:T]-(b) WITH a, b MATCH (b)-[:T]-(c) RETURN count(*) AS n", [{"n": 1}], LOOP,
      id="through a WITH, undirected"),
    c("MATCH (a)-[:T]->(b) MATCH (b)-[:T]->(c) RETURN count(*) AS n", [{"n": 14}], id="two clauses"),
    c("MATCH (a)-[:T]-(b) WITH b MATCH (b)-[:T|U]-(c) WHERE c.k > 1 RETURN count(*) AS n, sum(c.k) AS s",
      [{"n": 34, "s": 83}], id="through a WITH, tested and summed"),
    # count(b.k) counts the matches when every P holds k; not so for name.
    c("MATCH (a:P)-[:T]->(b:P) RETURN count(b.k) AS n", [{"n": 6}], id="count of a key every node holds"),
    c("MATCH (a:P)-[:T]->(b:P) RETURN count(b.name) AS n", [{"n": 3}], id="count of a key some lack"),
    c("MATCH (a)-[:T|U]->(b)-[:U]->(c) RETURN count(*) AS n", [{"n": 5}], id="overlapping types"),
    # By degree where every relationship of the types reaches the label,
    # walked where one does not (d, not P, follows a) or a self-loop could
    # fill both steps; the labels read as they are now.
    c("MATCH (a:P)-[:T]->(b)<-[:T]-(c:P) RETURN count(*) AS n", [{"n": 6}], GP, id="degrees, shared list"),
    c("MATCH (a:P)-[:T]-(b:P) RETURN b.k AS k, count(*) AS n ORDER BY k",
      [{"k": 1, "n": 2}, {"k": 2, "n": 4}, {"k": 3, "n": 2}], GP, id="degrees, undirected"),
    c("MATCH (a:P)-[:T|U]->(b)-[:T]->(c:P) RETURN count(*) AS n", [{"n": 5}], GP, id="degrees, two types"),
    c(BY_END, [{"k": 1, "n": 1}, {"k": 2, "n": 3}, {"k": 3, "n": 2}], id="a start without the label"),
    c(BY_END, [{"k": 1, "n": 2}, {"k": 2, "n": 3}, {"k": 3, "n": 2}], (G, BY_END, "MATCH (d:R) SET d:P"),
      id="after SET of the label"),
    c(BY_END, [{"k": 1, "n": 1}, {"k": 2, "n": 3}, {"k": 3, "n": 2}],
      (G, "MATCH (d:R) SET d:P", BY_END, "MATCH (x:P {k: 2}) CREATE (:R)-[:T]->(x), (d:R)-[:T]->(d)",
       "MATCH (d:R) REMOVE d:P"), id="after CREATE and REMOVE"),
    walked("-[:T]->", "-[:T]->", (10, 19, 22)),
    walked("<-[:T]-", "-[:T]->", (6, 13, 13)),
    walked("-[:T]->", "<-[:T]-", (8, 13, 13)),
    walked("<-[:T]-", "<-[:T]-", (10, 22, 19)),
    walked("-[:T]-", "-[:T]-", (24, 47, 47)),
    walked("-[:T]-", "-[:T]->", (14, 27, 31)),
    walked("<-[:T]-", "-[:T]-", (14, 31, 27)),
    walked("-[:T]-", "<-[:T]-", (15, 28, 28)),
    c("MATCH (a)-[:T]->(b:Q)-[:T]->(c) RETURN count(*) AS n", [{"n": 3}], G_RARE, id="rare centre"),
    c("MATCH (a)-[:T]-(b:Q)-[:T]-(c) RETURN count(*) AS n", [{"n": 6}], G_RARE, id="rare centre undirected"),
    c("MATCH (a)-[:T]-(b:Q) RETURN count(*) AS n", [{"n": 3}], G_RARE, id="rare end undirected"),
    # WHERE conjuncts on one node each.
    c("MATCH (a:P)-[r:T]->(b:P)-[s:T]->(c:P) WHERE b.k < 3 AND c.k >= 2 RETURN count(r) AS r, count(c) AS c",
      [{"r": 7, "c": 7}], id="comparisons"),
    c("MATCH (a)-[:T]->(b)-[:T]->(c) WHERE c:Q AND b.k IN [2, 3] AND a.name IS NOT NULL RETURN count(*) AS n",
      [{"n": 2}], id="label, IN, IS NOT NULL"),
    c("MATCH (a)-[:T]->(b)-[:T]->(c) WHERE c.name ENDS WITH 'c' AND 'abc' CONTAINS a.name RETURN count(*) AS n",
      [{"n": 2}], id="string predicates, absent keys"),
    c("MATCH (a)-[:T]->(b)-[:T]->(c) WHERE b.k - 1 > 0 RETURN count(*) AS n", [{"n": 8}], id="arithmetic"),
    c("MATCH (n:V) RETURN n.g AS g, count(*) AS c, sum(n.v) AS s, avg(n.v) AS a ORDER BY c, s",
      [{"g": "b", "c": 16, "s": 686, "a": 49.0}, {"g": 2, "c": 16, "s": 688, "a": 49.142857142857146},
       {"g": "1", "c": 17, "s": 682, "a": 48.714285714285715}, {"g": 1.0, "c": 17, "s": 686, "a": 49.0},
       {"g": 1, "c": 17, "s": 690, "a": 49.285714285714285}, {"g": None, "c": 17, "s": 783, "a": 52.2}],
      V_KINDS, id="grouped by a column of many kinds"),
    c("MATCH (n:V) RETURN n.g AS g, sum(n.v) AS s ORDER BY s",
      Error("Type error: sum() requires numeric values, got STRING"),
      (V_KINDS[0], "MATCH (n:V {i: 50}) SET n.v = 'x'") + ("MATCH (n:V) WHERE n.v > 0 AND n.g = 1 RETURN count(*)",) * 2,
      id="a String summed beside a column"),
    # Grouped by properties of both nodes of one step: each relationship
    # counted once in its pair's group (undirected: once from each end, a
    # self-loop once), by the relationship table or, from a rare label, by
    # walks; 1 and 1.0 tied under ORDER BY as the written order has them.
    c("MATCH (a)-[:T]-(b) RETURN a.name AS x, b.k AS y, count(*) AS n, count(a) AS m ORDER BY x, y",
      [{"x": "a", "y": 1.0, "n": 1, "m": 1}, {"x": "a", "y": 2, "n": 2, "m": 2}, {"x": "a", "y": 3, "n": 1, "m": 1},
       {"x": "c", "y": 1, "n": 1, "m": 1}, {"x": "c", "y": 2, "n": 1, "m": 1}, {"x": "c", "y": 3, "n": 1, "m": 1},
       {"x": None, "y": 1, "n": 3, "m": 3}, {"x": None, "y": 2, "n": 1, "m": 1}, {"x": None, "y": 3, "n": 1, "m": 1}],
      id="pairs, undirected"),
    c("MATCH (a:Q)-[:T]-(b) RETURN b.k AS y, a.k AS x, count(*) AS n ORDER BY x, y",
      [{"y": 1, "x": 3, "n": 1}, {"y": 2, "x": 3, "n": 1}, {"y": 3, "x": 3, "n": 1}], G_RARE, id="pairs, walked"),
    c("MATCH (a:V)<-[:T]-(b:V) WHERE a.i > 20 RETURN a.g AS x, b.g AS y, count(*) AS n ORDER BY n, x, y LIMIT 4",
      [{"x": "1", "y": "b", "n": 18}, {"x": 2, "y": 2, "n": 18}, {"x": "1", "y": 2, "n": 19}, {"x": "1", "y": None, "n": 19}],
      V_PAIRS, id="pairs, a tested centre"),
    c("MATCH (a:V)-[:T]->(b:V) RETURN DISTINCT a.g AS x, b.g AS y ORDER BY x, y LIMIT 4",
      [{"x": "1", "y": "1"}, {"x": "1", "y": "b"}, {"x": "1", "y": 1}, {"x": "1", "y": 1.0}], V_PAIRS,
      id="pairs, DISTINCT rows"),
    # count(DISTINCT a) of the centre grouped by the far node's keys: bits
    # for a few groups, pairs for many; walked from a rare label.
    c("MATCH (a)-[:T]-(b) RETURN b.name AS x, count(DISTINCT a) AS n ORDER BY x",
      [{"x": "a", "n": 3}, {"x": "c", "n": 3}, {"x": None, "n": 3}], id="distinct centres by far keys"),
    c("MATCH (a:Q)<-[:T]-(b) RETURN b.v AS x, count(DISTINCT a) AS n ORDER BY x", [{"x": 20, "n": 1}, {"x": 30, "n": 1}],
      G_RARE, id="distinct centres by far keys, walked"),
    c("MATCH (a:V)<-[:T]-(b:V) WHERE a.i > 20 RETURN b.i AS g, count(DISTINCT a) AS n ORDER BY n DESC, g LIMIT 3",
      [{"g": 0, "n": 8}, {"g": 8, "n": 8}, {"g": 11, "n": 8}], V_PAIRS, id="distinct centres by far keys, many groups"),
    c("MATCH (a:V)-[:T]->(b:V) WHERE a.i > 20 RETURN b.g AS g, count(DISTINCT a) AS n ORDER BY n, g",
      [{"g": "1", "n": 79}, {"g": "b", "n": 79}, {"g": 1, "n": 79}, {"g": 1.0, "n": 79}, {"g": 2, "n": 79}, {"g": None, "n": 79}],
      V_PAIRS, id="distinct centres by far keys, 1 and 1.0 tied"),
    # Averages of the far node of one step, Nulls not counted; a Float or a
    # String among them as the written order has it.
    c("MATCH (a:P)-[:T]->(b) RETURN b.k AS k, avg(a.v) AS a, count(*) AS n ORDER BY k",
      [{"k": 1, "a": 30.0, "n": 1}, {"k": 2, "a": 13.333333333333334, "n": 3}, {"k": 3, "a": 25.0, "n": 2}],
      id="averages of the far node"),
    c("MATCH (a)-[:T]->(b) RETURN avg(b.v) AS a, avg(a.k) AS k", [{"a": 20.0, "k": 1.8571428571428572}],
      id="averages of both nodes, a Float"),
    c("MATCH (a:V)-[:T]->(b:V) WHERE a.i < 3 RETURN a.i AS i, avg(b.v) AS a, count(*) AS n ORDER BY i",
      [{"i": 0, "a": 52.25, "n": 10}, {"i": 1, "a": 45.25, "n": 9}, {"i": 2, "a": 50.625, "n": 9}], V_PAIRS,
      id="averages of the far node, Nulls"),
    c("MATCH (a:V)-[:T]->(b:V) RETURN avg(b.g) AS a", Error("Type error: avg() requires numeric values, got STRING"),
      V_PAIRS, id="averages of the far node, a String"),
    # min and max of the far node of one step: every relationship walked
    # (a side counted by degree would read no value).
    c("MATCH (a:P)-[:T]->(b) RETURN b.k AS k, min(a.v) AS lo, max(a.name) AS hi, count(*) AS n ORDER BY k",
      [{"k": 1, "lo": 30, "hi": "c", "n": 1}, {"k": 2, "lo": 10, "hi": "a", "n": 3}, {"k": 3, "lo": 20, "hi": "c", "n": 2}],
      id="extremes of the far node"),
    c("MATCH (a)-[:T]->(b) RETURN min(b.v) AS a, max(a.k) AS k", [{"a": 10, "k": 3}], id="extremes of both nodes, a Float"),
    c("MATCH (a:V)-[:T]->(b:V) WHERE a.i < 3 RETURN a.i AS i, min(b.v) AS lo, max(b.v) AS hi ORDER BY i",
      [{"i": 0, "lo": 11, "hi": 99}, {"i": 1, "lo": 4, "hi": 92}, {"i": 2, "lo": 8, "hi": 96}], V_PAIRS,
      id="extremes of the far node, Nulls"),
    c("MATCH (a:V)-[:T]->(b:V) WHERE a.i < 3 RETURN a.i AS i, max(b.g) AS g ORDER BY i",
      [{"i": 0, "g": 2}, {"i": 1, "g": 2}, {"i": 2, "g": 2}], V_PAIRS, id="extremes of the far node, mixed kinds"),
    # The far values read from the label's columns (asked twice first); a
    # Float there is read as the written order reads it.
    c("MATCH (a:V)-[:T]->(b:V) WHERE a.i < 3 RETURN a.i AS i, min(b.v) AS lo, avg(b.v) AS av ORDER BY i",
      [{"i": 0, "lo": 11, "av": 52.3125}, {"i": 1, "lo": 4, "av": 45.25}, {"i": 2, "lo": 8, "av": 50.625}],
      V_PAIRS + ("MATCH (n:V {i: 22}) SET n.v = 22.5",)
      + ("MATCH (a:V)-[:T]->(b:V) WHERE a.i < 3 RETURN min(b.v), avg(b.v)",) * 2,
      id="far values from columns, a Float among them"),
    # Far tests reading one key, decided once per String of its column
    # (asked twice first): Integers, Floats and Nulls read the record; an
    # error as the written order has it.
    c("MATCH (a:Q)-[:T]->(b:V) WHERE b.g STARTS WITH '1' RETURN a.i AS m, count(*) AS n, avg(b.v) AS av ORDER BY m",
      [{"m": 2, "n": 17, "av": 48.714285714285715}, {"m": 3, "n": 17, "av": 48.714285714285715}],
      V_Q + ("MATCH (a:Q)-[:T]->(b:V) WHERE b.g = 'b' RETURN avg(b.v)",) * 2, id="far String tests from columns"),
    c("MATCH (a:Q)-[:T]->(b:V) WHERE b.g IN ['b', 2] AND b.v > 20 RETURN a.i AS m, max(b.v) AS hi ORDER BY m",
      [{"m": 1, "hi": 94}, {"m": 2, "hi": 95}, {"m": 3, "hi": 95}],
      V_Q + ("MATCH (a:Q)-[:T]->(b:V) WHERE b.g = 'b' RETURN avg(b.v)",) * 2, id="far String tests, mixed kinds"),
    c("MATCH (a:Q)-[:T]->(b:V) WHERE b.g - 1 > 0 RETURN a.i AS m, avg(b.v) AS n ORDER BY m",
      Error("Type error: Cannot subtract INTEGER from STRING"),
      V_Q + ("MATCH (a:Q)-[:T]->(b:V) WHERE b.g = 'b' RETURN avg(b.v)",) * 2, id="far String tests, an error"),
    # Maps of scalar constants are tested as their equalities are (1 and
    # 1.0 alike, an absent key Null), before the WHERE: rows a map drops
    # never reach a conjunct that fails on them. A Null entry stays a map.
    c("MATCH (a:Q {i: 2})-[:T]->(b:V {g: 1}) RETURN count(*) AS n", [{"n": 17}], V_Q, id="maps at both ends"),
    c("MATCH (a:V {g: 'b'})-[:T]->(b:V {g: 1.0}) RETURN count(*) AS n, sum(b.v) AS s", [{"n": 50, "s": 1982}],
      V_Q, id="maps at both ends, 1.0 keeps 1"),
    c("MATCH (:Q {i: $q})-[:T]->(b:V {g: $g}) RETURN b.i % 3 AS m, count(*) AS n ORDER BY m", [{"m": 2, "n": 16}],
      V_Q, {"q": 3, "g": 2}, id="maps of parameters, an anonymous node"),
    c("MATCH (a:Q)-[:T]->(b:V {g: null}) RETURN count(*) AS n", [{"n": 34}], V_Q, id="a map of Null"),
    c("MATCH (a:Q)-[:T]->(b:V {g: 2}) WHERE b.g - 1 > 0 RETURN a.i AS i, count(*) AS n ORDER BY i",
      [{"i": 2, "n": 16}, {"i": 3, "n": 16}], V_Q, id="a map before a WHERE that could fail"),
    c("MATCH (a:Q {i: 1})-[:T]->(b:V {g: 'b'}) WHERE b.g - 1 > 0 RETURN count(*) AS n",
      Error("Type error: Cannot subtract INTEGER from STRING"), V_Q, id="a map, then the WHERE's error"),
    c("MATCH (a:A)-[:T]->(c:C) WHERE c.x - 1 > 0 MATCH (a:A {i: 1}) RETURN count(*) AS n",
      Error("Type error: Cannot subtract INTEGER from STRING"),
      ("CREATE (:A {i: 1})-[:T]->(:C {x: 2}), (:A {i: 2})-[:T]->(:C {x: 'bad'})",),
      id="a later clause's map after a WHERE's error"),
    # The label looked up by a key of few values, many nodes each, in scan order.
    c("UNWIND [1, 'b', 1.0, 2, 'b', true] AS x MATCH (n:V {g: x}) RETURN x, collect(n.i)[..4] AS first, count(*) AS n",
      [{"x": 1, "first": [0, 1, 6, 7], "n": 34}, {"x": "b", "first": [4, 10, 16, 22], "n": 32},
       {"x": 1.0, "first": [0, 1, 6, 7], "n": 34}, {"x": 2, "first": [5, 11, 17, 23], "n": 16}], V_Q,
      id="lookups by a key of few values"),
    # Centres found through an index of the key they are tested by (a WHERE
    # or a map): 1 finds 1.0 too, a Null map entry keeps the nodes without it.
    c("MATCH (n:V) WHERE n.g = 1 OPTIONAL MATCH (n)-[:T]->(m) RETURN n.i % 4 AS k, count(m) AS c",
      [{"k": 0, "c": 82}, {"k": 1, "c": 81}, {"k": 2, "c": 73}, {"k": 3, "c": 73}], V_INDEXED,
      id="indexed centres"),
    c("MATCH (n:V {g: $g}) OPTIONAL MATCH (n)-[:T]->(m:V) WHERE m.i < 50 RETURN count(*) AS c, count(m) AS cm",
      [{"c": 154, "cm": 154}], V_INDEXED, params={"g": 1.0}, id="indexed centres, a map"),
    c("MATCH (n:V {g: null}) OPTIONAL MATCH (n)-[:T]->(m) RETURN count(*) AS c, count(m) AS cm",
      [{"c": 155, "cm": 155}], V_INDEXED, id="indexed centres, a Null map entry"),
    # One variable-length step counted as trails (no relationship twice)
    # from its first node: bounded, unbounded, zero hops, far tests.
    c("MATCH (a:P)-[:K*1..3]->(b) RETURN count(*) AS n", [{"n": 26}], TRAILS, id="trails"),
    c("MATCH (a:P {name: 'a'})-[:K*]->(b:P) RETURN count(b) AS n", [{"n": 22}], TRAILS, id="trails, unbounded"),
    c("MATCH (a:P)<-[:K*0..2]-(b) WHERE b.age > 30 RETURN count(*) AS n, count(a) AS m", [{"n": 9, "m": 9}], TRAILS,
      id="trails backwards, from zero hops"),
    c("MATCH (a:P)-[:K|L*1..]->(b) WHERE a.age < 100 RETURN count(*) AS n", [{"n": 81}], TRAILS,
      id="trails of two types"),
    c("MATCH (a:P)-[:K*0]->(b:Q) RETURN count(*) AS n", [{"n": 1}], TRAILS, id="trails of no hops"),
    c("MATCH (b)<-[:K*1..3]-(a:P {name: 'a'}) RETURN count(*) AS n", [{"n": 8}], TRAILS,
      id="trails from the tested end"),
    # A lone node's Integer tests, sums and extremes made down its label's
    # columns (each text asked twice first, so that the columns are made);
    # any other kind met there (Null, Float, String) is tested in full.
    *[c(q, want, V_KINDS[:1] + (q.replace("$l", "[3]"),) * 2, params={"l": [3, None, 4, "5"]}, id=id)
      for q, want, id in [
        ("MATCH (n:V) WHERE n.i > 40 RETURN count(*) AS c", [{"c": 59}], "a lone node's columns"),
        ("MATCH (n:V) WHERE n.v >= 50 RETURN count(n) AS c", [{"c": 43}], "a lone node's columns, Nulls"),
        ("MATCH (n:V) WHERE n.g IN [1, null, 'b'] RETURN count(*) AS c", [{"c": 50}],
         "a lone node's list of values, mixed kinds"),
        ("MATCH (n:V) WHERE n.i IN [1.0, 2, 3.5] RETURN count(*) AS c", [{"c": 2}], "a list of values with Floats"),
        ("MATCH (n:V) WHERE n.i IN $l RETURN count(*) AS c", [{"c": 2}], "a list of values as a parameter"),
        ("MATCH (n:V) RETURN min(n.i) AS lo, max(n.i) AS hi, avg(n.i) AS a, sum(n.v) AS s",
         [{"lo": 0, "hi": 99, "a": 49.5, "s": 4215}], "a lone node's extremes and sums"),
        ("MATCH (n:V) RETURN min(n.i) AS lo, max(n.i) AS hi, avg(n.i) AS a, sum(n.i) AS s, count(*) AS c",
         [{"lo": 0, "hi": 99, "a": 49.5, "s": 4950, "c": 100}], "a lone node's columns folded"),
        ("MATCH (n:V) WHERE n.i < 50 RETURN min(n.v) AS lo, max(n.v) AS hi, avg(n.v) AS a",
         [{"lo": 1, "hi": 48, "a": 24.5}], "a lone node's extremes over Nulls"),
    ]],
    *[c(q, want, (W_MIXED, q, q), id=id) for q, want, id in [
        ("MATCH (n:W) WHERE n.i >= 10 RETURN n.s AS s, count(*) AS c, sum(n.v) AS t, min(n.v) AS lo, avg(n.i) AS a",
         [{"s": 1, "c": 30, "t": 93, "lo": 0, "a": 53.5}, {"s": "1", "c": 30, "t": 88, "lo": 0, "a": 54.5},
          {"s": "x", "c": 30, "t": 90, "lo": 0, "a": 55.5}], "a lone node grouped on its columns"),
        ("MATCH (n:W) RETURN n.v AS v, count(n) AS c ORDER BY c DESC, v LIMIT 2", [{"v": 0, "c": 15}, {"v": 1, "c": 15}],
         "a lone node grouped by Integers on its columns"),
    ]],
    c("MATCH (n:V) RETURN n.g AS g, count(*) AS c, sum(n.i) AS s",
      [{"g": 1, "c": 17, "s": 816}, {"g": 1.0, "c": 17, "s": 833}, {"g": "1", "c": 17, "s": 850},
       {"g": None, "c": 17, "s": 867}, {"g": "b", "c": 16, "s": 784}, {"g": 2, "c": 16, "s": 800}], V_KINDS,
      id="a lone node grouped by a key of many kinds"),
    # A step whose far node is asked whether a relationship leads back
    # (a pattern of its own: the step's relationship may be the one, and
    # parallel ones count once), or that none does.
    c("MATCH (a)-[:T]->(b) WHERE (b)-[:T]->(a) RETURN count(*) AS n", [{"n": 2}], id="a way back"),
    c("MATCH (a:P)-[r:T]->(b) WHERE NOT (a)<-[:T]-(b) RETURN count(r) AS n, count(b) AS m", [{"n": 4, "m": 4}],
      id="no way back"),
    c("MATCH (a)-[:T]->(b:P) WHERE EXISTS { MATCH (b)-[:T|U]-(a) } AND a.k <> 2 RETURN count(*) AS n", [{"n": 5}],
      id="a way back of two types either way, as EXISTS"),
    c("MATCH (a)-[:U]->(b) WHERE NOT EXISTS { MATCH (b)-[:T]->(a) } RETURN count(*) AS n", [{"n": 0}],
      id="no way back, as EXISTS"),
    c("MATCH (a:P)-[:F]->(b:P) WHERE (b)-[:F|G]->(a) RETURN count(*) AS n", [{"n": 45}], CYCLES,
      id="ways back, parallel ones"),
    c("MATCH (a:P)-[:F]->(b:P) WHERE NOT (b)-[:F]->(a) AND b.c = 1 RETURN count(*) AS n", [{"n": 48}], CYCLES,
      id="no way back to a tested node"),
    # Centres of one step kept by their columns, not read one by one.
    *[c(q, want, V_PAIRS + (q, q), id=id) for q, want, id in [
        ("MATCH (a:V)-[:T]->(b:V) WHERE a.i < 30 RETURN count(*) AS c", [{"c": 273}], "centres kept by columns"),
        ("MATCH (a:V)-[:T]->(b:V) WHERE a.v < 30 AND a.i <> 3 RETURN count(*) AS c", [{"c": 218}],
         "centres kept by columns, Nulls"),
    ]],
    # Grouped by the far end's keys, the near end tested by a range: counted
    # from the near nodes that pass (1, 1.0 and '1' apart, Null a group).
    c("MATCH (a:V)-[:T]->(b:V) WHERE a.i < 20 RETURN b.g AS g, count(*) AS n ORDER BY n DESC, g",
      [{"g": "1", "n": 31}, {"g": 1, "n": 31}, {"g": None, "n": 31}, {"g": "b", "n": 30}, {"g": 1.0, "n": 30},
       {"g": 2, "n": 29}], V_Q, id="far keys from a tested near end"),
    c("MATCH (a:V)<-[:T]-(b:V) WHERE a.i < 20 RETURN b.g AS g, count(*) AS n ORDER BY g",
      [{"g": "1", "n": 31}, {"g": "b", "n": 29}, {"g": 1, "n": 31}, {"g": 1.0, "n": 31}, {"g": 2, "n": 29},
       {"g": None, "n": 31}], V_Q, id="far keys from a tested near end, backwards"),
    c("MATCH (a:V)-[:T]->(b:V) WHERE a.i >= 90 RETURN b.v AS v, count(b) AS n ORDER BY n DESC, v LIMIT 3",
      [{"v": None, "n": 14}, {"v": 1, "n": 1}, {"v": 2, "n": 1}], V_Q, id="far keys from a tested near end, a limit"),
    # Group keys computed from the centre's properties: first-seen order
    # without ORDER BY, 1 and 1.0 apart, an error as the written order has it.
    c("MATCH (n:V) RETURN n.i % 3 AS m, count(*) AS c, sum(n.v) AS s",
      [{"m": 0, "c": 34, "s": 1473}, {"m": 1, "c": 33, "s": 1372}, {"m": 2, "c": 33, "s": 1370}], V_KINDS,
      id="computed keys"),
    c("MATCH (n:V) RETURN n.g + 1 AS m, n.i % 2 AS k, count(*) AS c ORDER BY m, k",
      [{"m": 2, "k": 0, "c": 17}, {"m": 2.0, "k": 1, "c": 17}, {"m": 3, "k": 1, "c": 16}, {"m": None, "k": 0, "c": 33},
       {"m": None, "k": 1, "c": 17}], V_KINDS, id="computed keys, 1 and 1.0"),
    c("MATCH (n:V) WHERE n.i < 30 WITH toString(n.g) AS m, count(*) AS c RETURN m, c ORDER BY m",
      [{"m": "1", "c": 15}, {"m": "2", "c": 5}, {"m": "b", "c": 5}, {"m": None, "c": 5}], V_KINDS,
      id="computed keys in WITH, a WHERE"),
    c("MATCH (n:V) RETURN n.g * 2 AS m, count(*) AS c ORDER BY m",
      Error("Type error: Cannot multiply STRING and INTEGER"), V_KINDS, id="computed keys, an error"),
    # min and max of the centre: Integers or Strings of one kind; mixed
    # kinds and Floats as the written order compares them.
    c("MATCH (n:P) RETURN min(n.name) AS lo, max(n.name) AS hi", [{"lo": "a", "hi": "c"}], id="extremes of Strings"),
    c("MATCH (n) RETURN min(n.k) AS lo, max(n.v) AS hi", [{"lo": 1, "hi": 30}], id="extremes, 1 and 1.0, a Float"),
    c("MATCH (a)-[:T]->(b:Q) RETURN min(a.v) AS lo, max(a.v) AS hi", [{"lo": 20, "hi": 30}],
      id="extremes of the centres with a match only"),
    c("MATCH (n:P) WHERE n.k > 5 RETURN min(n.v) AS lo, avg(n.v) AS a, count(*) AS n",
      [{"lo": None, "a": None, "n": 0}], id="extremes of no row"),
    c("UNWIND [] AS x MATCH (n:P) RETURN min(n.k) AS lo", [{"lo": None}], id="extremes over no input row"),
    c("MATCH (n:V) RETURN min(n.v) AS lo, max(n.v) AS hi", [{"lo": 1, "hi": 99}], V_KINDS, id="extremes, Nulls"),
    c("MATCH (n:V) RETURN min(n.g) AS lo, max(n.g) AS hi", [{"lo": "1", "hi": 2}], V_KINDS, id="extremes of mixed kinds"),
    c("MATCH (n:V) WHERE n.i >= 50 RETURN sum(n.v) AS s, min(n.v) AS lo", [{"s": 3186, "lo": 50}], V_KINDS,
      id="lone node, WHERE, a sum and an extreme"),
    c("MATCH (n:V) WHERE n.g > 0 RETURN count(*) AS n, sum(n.i) AS s, max(n.i) AS hi", [{"n": 50, "s": 2449, "hi": 97}],
      V_KINDS, id="lone node, a WHERE on a column of many kinds"),
    c("MATCH (n:V) WHERE n.i > 50 RETURN n.g AS g, min(n.i) AS lo, max(n.v) AS hi ORDER BY lo",
      [{"g": None, "lo": 51, "hi": 99}, {"g": "b", "lo": 52, "hi": 94}, {"g": 2, "lo": 53, "hi": 95},
       {"g": 1, "lo": 54, "hi": 96}, {"g": 1.0, "lo": 55, "hi": 97}, {"g": "1", "lo": 56, "hi": 92}],
      V_KINDS, id="extremes grouped"),
    c("MATCH (a)-[:T]->(b)-[:T]->(c) WHERE b.name - 1 > 0 RETURN count(*) AS n",
      Error("Type error: Cannot subtract INTEGER from STRING"), id="failing conjunct"),
    c("MATCH (a)-[:T]->(b)-[:T]->(c) WHERE c.k > $missing RETURN count(*) AS n",
      Error("Variable not found: parameter $missing"), id="missing parameter"),
    # One step tested at its start only: counted around the start.
    c("MATCH (a)-[:T]->(b:P) WHERE a.k >= 2 RETURN count(*) AS n, sum(a.v) AS s", [{"n": 4, "s": 100}],
      id="one step, start tested"),
    c("MATCH (a:P)-[:T]->(b:P) WHERE a.k <> 1 RETURN count(*) AS n", [{"n": 2}], GP,
      id="one step, start tested, end by degree"),
    c("MATCH (a)-[:T]-(b:P) WHERE a.k = 3 RETURN count(*) AS n", [{"n": 3}],
      id="one undirected step, start tested"),
    # Sums: exact over Integers; a Float or a String is the written order's.
    c("MATCH (a:P)-[:T]->(b:P)-[:T]->(c:P) RETURN sum(a.v) AS a, sum(b.v) AS b, sum(c.v) AS c",
      [{"a": 190, "b": 210, "c": 220}], id="sums at each node"),
    c("MATCH (a)-[:T]->(b) RETURN sum(a.v) AS s", [{"s": 121.5}], id="a Float fed to sum"),
    c("MATCH (a)-[:T]->(b) RETURN sum(a.v) AS s",
      Error("Type error: sum() requires numeric values, got STRING"), "CREATE (x {v: 'a'}), (x)-[:T]->(x)",
      id="a String fed to sum"),
    c("MATCH (a)-[:T]->(b) RETURN sum(a.v) AS s", [{"s": 9223372036854775807}],
      "CREATE (x {v: 9223372036854775807}), (y {v: 9223372036854775807}), (x)-[:T]->(y), (y)-[:T]->(x)",
      id="sum past 64 bits"),
    # Groups, their order decided by ORDER BY without ties, or handed over.
    c("MATCH (a:P)-[:T]->(b:P)-[:T]->(c:P) RETURN b.k AS k, count(*) AS n, sum(c.v) AS s ORDER BY k",
      [{"k": 1, "n": 2, "s": 40}, {"k": 2, "n": 5, "s": 130}, {"k": 3, "n": 3, "s": 50}], id="by middle node"),
    c("MATCH (a)-[:T]->(b) RETURN b.name AS name, count(*) AS n ORDER BY n DESC, name LIMIT 2",
      [{"name": None, "n": 3}, {"name": "a", "n": 2}], id="by end node"),
    c("MATCH (a)-[:T]->(b) RETURN a.k AS k, count(*) AS n ORDER BY n, k SKIP 1 LIMIT 2",
      [{"k": 1, "n": 2}, {"k": 2, "n": 2}], id="by start node"),
    c("MATCH (a)-[:T]->(b) RETURN b.name AS name, count(*) AS n ORDER BY n LIMIT 1",
      [{"name": "c", "n": 2}], id="tie at the cut"),
    c("MATCH (a)-[:T]->(b) RETURN b.name AS name, count(*) AS n ORDER BY n SKIP 1 LIMIT 1",
      [{"name": "a", "n": 2}], id="tie at the skip"),
    c("MATCH (a)-[:T]->(b) RETURN b.k AS k, count(*) AS n", [{"k": 2, "n": 3}, {"k": 3, "n": 2}, {"k": 1, "n": 2}],
      id="no ORDER BY"),
    c("MATCH (a)-[:T]->(b) RETURN b.g AS g, count(*) AS n ORDER BY n", [{"g": 1, "n": 1}, {"g": 1.0, "n": 2}],
      KEYS, id="1 and 1.0 group apart"),
    c("MATCH (a)-[:T]->(b) RETURN b.g AS g, count(*) AS n ORDER BY g", [{"g": 1.0, "n": 2}, {"g": 1, "n": 1}],
      KEYS, id="1 and 1.0 as ORDER BY keys"),
    c("MATCH (a)-[:T]->(b) WITH b, count(*) AS n ORDER BY n DESC, b.k LIMIT 1 "
      "MATCH (b)-[:U]->(c) RETURN b.k AS k, n, c.k AS c", [{"k": 2, "n": 3, "c": 2}], id="by node, then a hop"),
    # Input rows: the count repeats per row, unless the rows bind the pattern.
    c("UNWIND [1, 2, 3] AS x MATCH (a)-[:T]->(b)-[:T]->(c) RETURN count(*) AS n", [{"n": 36}], id="per input row"),
    c("MATCH (x:P {k: 2}) WITH x MATCH (a)-[:T]->(x)-[:T]->(c) RETURN count(*) AS n", [{"n": 5}], id="bound node"),
    # Two keys: nodes with equal values (an absent one included) share a
    # group; 1 and 1.0 stay apart.
    c("MATCH (:S)-[:T]->(b) RETURN b.k AS k, b.name AS name, count(*) AS n ORDER BY n DESC",
      [{"k": 1, "name": None, "n": 13}, {"k": 1, "name": "a", "n": 5}, {"k": 1.0, "name": "a", "n": 4},
       {"k": 1, "name": "b", "n": 1}],
      ("CREATE (:S), ({k: 1, name: 'a', c: 2}), ({k: 1, name: 'a', c: 3}), ({k: 1, name: 'b', c: 1}), "
       "({k: 1, c: 6}), ({k: 1, c: 7}), ({k: 1.0, name: 'a', c: 4})",
       "MATCH (s:S), (x) WHERE x.c > 0 UNWIND range(1, x.c) AS i CREATE (s)-[:T]->(x)"),
      id="by two keys"),
    c("MATCH (a:Nothing)-[:T]->(b) RETURN b.k AS k, count(*) AS n ORDER BY n", [], id="no groups"),
    # Groups without ORDER BY come as the written walk first meets them
    # (more below, where the stores' orders differ).
    c("MATCH (a:P)-[:T]->(b:P) RETURN b.k AS k, count(*) AS n", [{"k": 2, "n": 3}, {"k": 3, "n": 2}, {"k": 1, "n": 1}],
      id="first seen, by the end"),
    c("MATCH (a:P)-[:T]->(b:P) WITH b, count(a) AS n RETURN b.k AS k, n",
      [{"k": 2, "n": 3}, {"k": 3, "n": 2}, {"k": 1, "n": 1}], id="first seen, by node into a WITH"),
    c("MATCH (z)-[:T]->(x) RETURN x.g AS g, count(*) AS n", [{"g": 1.0, "n": 2}, {"g": 1, "n": 1}], KEYS,
      id="first seen, keys 1 and 1.0"),
    c("MATCH (z)-[:T]->(x) RETURN x.g AS g, count(*) AS n ORDER BY g", [{"g": 1.0, "n": 2}, {"g": 1, "n": 1}], KEYS,
      id="keys 1 and 1.0 tied in ORDER BY"),
    # A WITH's WHERE on the counted rows, its error as written.
    c("MATCH (a:P)-[:T]->(b:P) WITH b, count(*) AS n WHERE n > 1 RETURN b.k AS k, n ORDER BY k",
      [{"k": 2, "n": 3}, {"k": 3, "n": 2}], id="a WITH's WHERE"),
    c("MATCH (a:P)-[:T]->(b:P) WITH b, count(*) AS n WHERE n.x > 0 RETURN b.k AS k, n",
      Error("Type error: Cannot access property 'x' on type INTEGER"), id="a WITH's WHERE that fails"),
    c("MATCH (a:P)-[:T]->(b:P) WITH b, count(*) AS n WHERE n.x > 0 RETURN b.k AS k, n ORDER BY k",
      Error("Type error: Cannot access property 'x' on type INTEGER"), id="a WITH's WHERE that fails, then ORDER BY"),
    c("MATCH (a:Nothing)-[:T]->(b)-[:T]->(c) RETURN count(*) AS n, sum(a.v) AS s", [{"n": 0, "s": 0}],
      id="no matches"),
    # A lone node: counted by its label, or grouped without a row per node.
    c("MATCH (n:P) RETURN count(*) AS n, count(n) AS m", [{"n": 3, "m": 3}], id="lone, a label's count"),
    c("MATCH (n) RETURN count(*) AS n", [{"n": 4}], id="lone, every node"),
    c("MATCH (n:P:Q) RETURN count(*) AS n", [{"n": 1}], id="lone, two labels"),
    c("UNWIND [1, 2] AS u MATCH (n:P) RETURN count(*) AS n", [{"n": 6}], id="lone, per input row"),
    c("MATCH (n:P) RETURN n.name AS name, count(*) AS c, sum(n.v) AS s ORDER BY name",
      [{"name": "a", "c": 1, "s": 10}, {"name": "c", "c": 1, "s": 30}, {"name": None, "c": 1, "s": 20}],
      id="lone, grouped"),
    c("MATCH (n) RETURN n.k AS k, count(*) AS c, sum(n.v) AS s ORDER BY c DESC, k",
      [{"k": 1, "c": 1, "s": 10}, {"k": 1.0, "c": 1, "s": 1.5}, {"k": 2, "c": 1, "s": 20}, {"k": 3, "c": 1, "s": 30}],
      id="lone, a Float sum and tied keys"),
    c("MATCH (n) WHERE toLower(n.k) = 'x' RETURN n.name AS name, count(*) AS c",
      Error("Type error: toLower() requires a string, got INTEGER"), id="lone, a failing conjunct"),
    # Averages of the centre's Integers, as the written order's float sum gives them.
    c("MATCH (n:P) RETURN n.name AS name, avg(n.v) AS a, avg(n.missing) AS m ORDER BY name",
      [{"name": "a", "a": 10.0, "m": None}, {"name": "c", "a": 30.0, "m": None}, {"name": None, "a": 20.0, "m": None}],
      id="lone, averages"),
    c("MATCH (n) RETURN n.k AS k, avg(n.v) AS a ORDER BY a",
      [{"k": 1.0, "a": 1.5}, {"k": 1, "a": 10.0}, {"k": 2, "a": 20.0}, {"k": 3, "a": 30.0}], id="lone, a Float averaged"),
    c("MATCH (n:B) RETURN n.g AS g, avg(n.v) AS a", [{"g": 1, "a": 9007199254740992.0}],
      "UNWIND [1, 2, 3] AS i CREATE (:B {g: 1, v: 9007199254740993})", id="lone, an average past 2^53"),
    c("MATCH (a:P)-[:T]->(b:P) RETURN b.k AS k, avg(b.v) AS a, avg(a.v) AS f ORDER BY k",
      [{"k": 1, "a": 10.0, "f": 30.0}, {"k": 2, "a": 20.0, "f": 40 / 3}, {"k": 3, "a": 30.0, "f": 25.0}],
      id="averages at the centre and the far end"),
    c("MATCH (a:P)-[:T]->(b:P) RETURN b.k AS k, avg(b.v) AS a ORDER BY k",
      [{"k": 1, "a": 10.0}, {"k": 2, "a": 20.0}, {"k": 3, "a": 30.0}], id="average at the centre"),
    # ... and through a WITH that passes the rows on.
    c("MATCH (n:P) WITH n AS m RETURN count(*) AS c", [{"c": 3}], id="lone, renamed by a WITH"),
    c("MATCH (n:P) WHERE n.v > 10 WITH n RETURN n.name AS name, count(*) AS c ORDER BY name",
      [{"name": "c", "c": 1}, {"name": None, "c": 1}], id="lone, a WHERE, a WITH"),
    c("MATCH (n) WITH n RETURN n.k AS k, sum(n.v) AS s ORDER BY k",
      [{"k": 1, "s": 10}, {"k": 1.0, "s": 1.5}, {"k": 2, "s": 20}, {"k": 3, "s": 30}], id="lone, a WITH, a Float sum"),
    # Centres tested: walked when few of them pass, else by a scan.
    c("MATCH (a:P)-[:T]->(b:P) WHERE a.k = 1 AND b.k = 2 RETURN count(*) AS n", [{"n": 2}], G_RARE,
      id="both ends tested, few centres pass"),
    c("MATCH (a:P)-[:T]->(b:P) WHERE a.k < 3 AND b.k > 1 RETURN count(*) AS n", [{"n": 4}],
      id="both ends tested, most centres pass"),
    # Two steps back to the first node: around each first node, the
    # relationships back counted by the node they come from, less one that
    # takes both steps; two clauses may use one twice.
    c("MATCH (a)-[:F]->(b)-[:F]->(a) RETURN count(*) AS n, count(b) AS m", [{"n": 32, "m": 32}], CYCLES,
      id="cycle, self-loops and parallel steps"),
    c("MATCH (a)-[:F]-(b)-[:F]-(a) RETURN count(*) AS n", [{"n": 66}], CYCLES, id="cycle, undirected"),
    c("MATCH (a)-[:F]->(b)<-[:F]-(a) RETURN count(*) AS n", [{"n": 4}], CYCLES, id="cycle, both steps one way"),
    c("MATCH (a)-[:F]-(b)<-[:F]-(a) RETURN count(*) AS n", [{"n": 34}], CYCLES, id="cycle, one step undirected"),
    c("MATCH (a)-[]->(b)-[]->(a) RETURN count(*) AS n", [{"n": 36}], CYCLES, id="cycle, any type"),
    c("MATCH (a:P)-[:F]->(b)-[:F]->(a) WHERE a.c = 1 AND b.c <> 1 RETURN count(*) AS n", [{"n": 8}], CYCLES,
      id="cycle, both nodes tested"),
    c("MATCH (a)-[:F]->(b) MATCH (b)-[:F]->(a) RETURN count(*) AS n", [{"n": 45}], CYCLES, id="cycle of two clauses"),
    c("MATCH (a)-[:T]-(b)-[:T]-(a) RETURN count(*) AS n", [{"n": 4}], id="cycle, T"),
    c("MATCH (a)-[:T]->(b)-[:T]->(a) WHERE toLower(b.name) = 'c' RETURN count(*) AS n", [{"n": 0}],
      id="cycle, a conjunct not taken"),
    # Two steps grouped by an end: each centre's matches on the other side
    # count at every end node it reaches, less a relationship that would
    # take both steps (a self-loop, or one listed the same way twice).
    c("MATCH (a)-[:T]->(b)-[:T]->(c) RETURN c.k AS k, count(*) AS n ORDER BY k",
      [{"k": 1, "n": 2}, {"k": 2, "n": 6}, {"k": 3, "n": 4}], id="by the far end, self-loops"),
    c("MATCH (a)<-[:T]-(b)-[:T|U]->(c) RETURN c.k AS k, count(*) AS n ORDER BY k",
      [{"k": 1, "n": 1}, {"k": 2, "n": 5}, {"k": 3, "n": 4}], id="by the far end, both steps one way"),
    c("MATCH (a)-[:T]-(b)-[:T]->(c) RETURN c.k AS k, count(*) AS n ORDER BY k",
      [{"k": 1, "n": 2}, {"k": 2, "n": 9}, {"k": 3, "n": 5}], id="by the far end, an undirected step"),
    c("MATCH (a)-[:T]->(b)<-[:T]-(c) RETURN a.k AS k, count(*) AS n ORDER BY k",
      [{"k": 1, "n": 4}, {"k": 1.0, "n": 1}, {"k": 2, "n": 3}, {"k": 3, "n": 2}], id="by the first node"),
    c("MATCH (a:P)-[:T]->(b)-[:T]->(c:P) WITH c, count(a) AS n ORDER BY n DESC, c.k LIMIT 2 RETURN c.k AS k, n",
      [{"k": 3, "n": 3}, {"k": 2, "n": 1}], GP, id="by the far node itself"),
    c("MATCH (a)<-[:T]-(b)<-[:T]-(c) RETURN count(DISTINCT c) AS n", [{"n": 4}], id="distinct far ends"),
    c("MATCH (a)-[:T]->(b), (b)-[:T]->(c) RETURN c.k AS k, count(*) AS n ORDER BY k",
      [{"k": 1, "n": 2}, {"k": 2, "n": 7}, {"k": 3, "n": 5}], id="by the far end, two parts share a self-loop"),
    c("MATCH (a:P)-[:T]->(b)-[:T]->(c:P) RETURN c.k AS k, count(a.k) AS n ORDER BY k",
      [{"k": 2, "n": 1}, {"k": 3, "n": 3}], GP, id="by the far end, a count of a key every node holds"),
    # count(DISTINCT x) counts the groups by x that have a value; DISTINCT
    # rows are the groups of the items.
    c("MATCH (a)-[:T]->(b) RETURN count(DISTINCT b) AS n", [{"n": 3}], id="distinct far nodes"),
    c("MATCH (a)-[:T]->(b) RETURN count(DISTINCT a.k) AS n", [{"n": 4}], id="distinct keys, 1 and 1.0 apart"),
    c("MATCH (a)-[:T]->(b)-[:T]->(c) RETURN count(DISTINCT b) AS n, count(DISTINCT b) AS m", [{"n": 3, "m": 3}],
      id="distinct centres of two steps"),
    c("MATCH (a)-[:T]-(b)-[:T]-(c) RETURN count(DISTINCT b) AS n", [{"n": 0}], LOOP,
      id="distinct centres, a self-loop takes one step"),
    c("MATCH (n) RETURN count(DISTINCT n.name) AS n", [{"n": 2}], id="lone, distinct values without Null"),
    c("UNWIND [] AS x MATCH (n:P) RETURN count(DISTINCT n.k) AS n", [{"n": 0}], id="distinct over no input row"),
    c("UNWIND [1, 2] AS x MATCH (n:P) RETURN count(DISTINCT n.k) AS n", [{"n": 3}], id="distinct over two input rows"),
    c("MATCH (n) WHERE toLower(n.k) = 'x' RETURN count(DISTINCT n.name) AS n",
      Error("Type error: toLower() requires a string, got INTEGER"), id="distinct, a failing conjunct"),
    c("MATCH (a)-[:T]->(b) RETURN count(DISTINCT b), count(*) AS n", [{"count(DISTINCT b)": 3, "n": 7}],
      id="distinct beside a count"),
    c("MATCH (n) RETURN DISTINCT n.k AS k ORDER BY k", [{"k": 1}, {"k": 1.0}, {"k": 2}, {"k": 3}],
      id="lone, DISTINCT keys tied in order"),
    c("MATCH (a:P)-[:T]->(b) RETURN DISTINCT b.name AS name ORDER BY name", [{"name": "a"}, {"name": "c"}, {"name": None}],
      id="DISTINCT far values, Null among them"),
    # A comparison of the two ends' keys: counted per pair of values, the
    # pairs it holds for added up (Null, and keys of other kinds, hold for
    # none; 1 equals 1.0).
    c("MATCH (a:V)-[:T]->(b:V) WHERE a.g = b.g RETURN count(*) AS n", [{"n": 176}], V_PAIRS, id="ends compared: ="),
    c("MATCH (a:V)-[:T]->(b:V) WHERE a.g <> b.g RETURN count(*) AS n, count(b) AS m", [{"n": 451, "m": 451}], V_PAIRS,
      id="ends compared: <>, two counts"),
    c("MATCH (a:V)-[:T]->(b:V) WHERE a.v < b.i AND b.i > 10 RETURN count(a) AS n", [{"n": 378}], V_PAIRS,
      id="ends compared: <, beside a test"),
    c("MATCH (a:V)-[:T]->(b:V) WHERE b.v >= a.v RETURN count(*) AS n", [{"n": 334}], V_PAIRS,
      id="ends compared: >=, Nulls"),
    c("MATCH (a:V)<-[:T]-(b:V) WHERE a.i % 2 = 0 AND a.i > b.i RETURN count(*) AS n", [{"n": 223}], V_PAIRS,
      id="ends compared: arrow turned, a computed test"),
    # ... and grouped by the key the conjunct reads.
    c("MATCH (a:X)-[:T]->(b:X) WHERE a.s = b.s RETURN a.s AS s, count(*) AS n ORDER BY s",
      [{"s": "a", "n": 36}, {"s": "b", "n": 36}, {"s": "c", "n": 37}], X_SUMS, id="ends compared, grouped: ="),
    c("MATCH (a:X)-[:T]->(b:X) WHERE b.v > a.v RETURN a.v AS v, count(*) AS n, sum(b.v) AS t ORDER BY v",
      [{"v": 0, "n": 37, "t": 93}, {"v": 1, "n": 29, "t": 86}, {"v": 2, "n": 20, "t": 70}, {"v": 3, "n": 10, "t": 40}],
      X_SUMS, id="ends compared, grouped: far sums"),
    c("MATCH (b:X)<-[:T]-(a:X) WHERE a.s - b.v > 0 RETURN a.s AS s, count(*) AS n ORDER BY s",
      Error("Type error: Cannot subtract INTEGER from STRING"), X_SUMS, id="ends compared, grouped: failing"),
    c("MATCH (a:X)-[:T]->(b:X) WHERE a.i < 0 AND a.s - b.v > 0 RETURN a.s AS s, count(*) AS n ORDER BY s", [],
      X_SUMS, id="ends compared, grouped: failing behind a false one"),
    c("MATCH (a:X)-[:T]->(b:X) WHERE b.v > a.v + 1 RETURN count(*) AS n, sum(b.v) AS s", [{"n": 57, "s": 190}],
      X_SUMS, id="ends compared: arithmetic"),
    c("MATCH (a:X)-[:T]->(b:X) WHERE abs(b.s - a.v) < 3 AND a.v > 1 RETURN count(*) AS n",
      Error("Type error: Cannot subtract INTEGER from STRING"), X_SUMS, id="ends compared: failing"),
    c("MATCH (a:X)-[:T]->(b:X) WHERE a.v > 1000 AND abs(b.s - a.v) < 3 RETURN count(*) AS n", [{"n": 0}], X_SUMS,
      id="ends compared: failing behind a false one"),
    c("MATCH (a:X)-[:T]->(b:X) WHERE a.s + b.s IN ['ab', 'ca'] RETURN count(*) AS n", [{"n": 73}], X_SUMS,
      id="ends compared: Strings joined"),
    # Tests of one node's properties through functions, arithmetic or OR:
    # one that may fail is taken only where every candidate reaches it.
    c("MATCH (n:W) WHERE toLower(n.s) = 'x' RETURN count(*) AS n",
      Error("Type error: toLower() requires a string, got INTEGER"), W_MIXED, id="computed test: fails"),
    c("MATCH (n:W) WHERE n.i > 200 AND toLower(n.s) = 'x' RETURN count(*) AS n", [{"n": 0}], W_MIXED,
      id="computed test: behind a false one"),
    c("MATCH (n:W) WHERE n.i % 3 = 1 OR n.s = 'x' RETURN count(*) AS n, sum(n.v) AS s", [{"n": 67, "s": 199}],
      W_MIXED, id="computed test: an OR of two keys"),
    c("MATCH (n:V) WHERE n.g + 1 = 2 RETURN count(*) AS n, avg(n.i) AS a", [{"n": 34, "a": 48.5}], V_KINDS[:1],
      id="computed test: values of many kinds"),
    # An equality that a third of the nodes meet: counted down the columns,
    # 1 and 1.0 equal, '1' and Null apart.
    c("MATCH (n:V) WHERE n.g = 1 RETURN count(*) AS n, sum(n.i) AS s", [{"n": 34, "s": 1649}], V_KINDS[:1],
      id="common equality: Integer meets Float"),
    c("MATCH (n:V {g: '1'}) RETURN count(*) AS n, avg(n.i) AS a", [{"n": 17, "a": 50.0}], V_KINDS[:1],
      id="common equality: a map, a String"),
    c("MATCH (n:W) WHERE n.s = 1 RETURN n.v AS v, count(*) AS c ORDER BY v LIMIT 2", [{"v": 0, "c": 5},
      {"v": 1, "c": 5}], W_MIXED, id="common equality: grouped"),
    c("MATCH (n:V) WHERE n.g = null RETURN count(*) AS n", [{"n": 0}], V_KINDS[:1], id="common equality: Null"),
    # Tests of one key decided down the label's columns: presence by the
    # kind held (a Float, a list, an uncoded String are there; a Null is
    # not), a test reading its key twice once per value.
    c("MATCH (n:V) WHERE n.g IS NULL RETURN count(*) AS n", [{"n": 17}], V_KINDS, id="column test: IS NULL"),
    c("MATCH (n:V) WHERE n.g IS NOT NULL AND n.v > 50 RETURN count(*) AS n", [{"n": 34}], V_KINDS,
      id="column test: IS NOT NULL and a range"),
    c("MATCH (n:S) WHERE n.s IS NOT NULL RETURN count(*) AS n", [{"n": 880}], S_PRESENT,
      id="column test: IS NOT NULL, uncoded values"),
    c("MATCH (n:S) WHERE n.s IS NULL RETURN count(n) AS n", [{"n": 220}], S_PRESENT,
      id="column test: IS NULL, uncoded values"),
    c("MATCH (n:V) WHERE n.g < 1 OR n.g > 1 RETURN count(*) AS n", [{"n": 16}], V_KINDS, id="column test: OR"),
    c("MATCH (n:V) WHERE n.v < 10 OR n.v > 90 RETURN n.g AS g, count(*) AS n",
      [{"g": 1.0, "n": 2}, {"g": "1", "n": 3}, {"g": None, "n": 4}, {"g": "b", "n": 2}, {"g": 2, "n": 2},
       {"g": 1, "n": 2}], V_KINDS, id="column test: OR, grouped"),
    c("MATCH (n:V) WHERE n.g * 2 > 1 OR n.g = 0 RETURN count(*) AS n",
      Error("Type error: Cannot multiply STRING and INTEGER"), V_KINDS, id="column test: OR, failing"),
    c("MATCH (n:V) WHERE n.v IN range(10, 20) RETURN count(*) AS n", [{"n": 10}], V_KINDS, id="column test: IN range"),
    c("MATCH (n:V) WHERE n.g IN [n.i % 3, 'b'] RETURN count(*) AS n", [{"n": 49}], V_KINDS,
      id="column test: IN a list of its keys"),
    c("MATCH (n:V) WHERE n.i IN range(0, n.g) RETURN count(*) AS n",
      Error("Type error: range() requires integers, got FLOAT"), V_KINDS, id="column test: IN range, failing"),
    c("MATCH (n:W) WHERE n.s <> 'x' RETURN count(*) AS n", [{"n": 66}], W_MIXED, id="column test: <> of few values"),
    c("MATCH (n:M) WHERE size(toString(n.s)) > 4 RETURN count(*) AS n", [{"n": 8100}], M_MANY,
      id="many values: a function"),
    c("MATCH (n:M) WHERE size(n.s) > 4 RETURN count(*) AS n",
      Error("Type error: size() requires a list or string, got INTEGER"), M_MANY, id="many values: failing"),
    # A NOT of a pattern from one node to an anonymous one: a test of that
    # node (self-loops, either direction, a type never made, a far map).
    c("MATCH (a:V)-[:T]->(b:V) WHERE NOT (a)<-[:T]-(:Q {i: 1}) RETURN count(*) AS n", [{"n": 300}], V_Q,
      id="not a pattern: a step"),
    c("MATCH (a:V) WHERE NOT (a)-[:T]-(:V {i: 0}) RETURN a.g AS g, count(*) AS n",
      [{"g": 1.0, "n": 16}, {"g": "1", "n": 16}, {"g": None, "n": 15}, {"g": "b", "n": 14}, {"g": 2, "n": 14},
       {"g": 1, "n": 15}], V_Q, id="not a pattern: grouped, either way"),
    c("MATCH (a:V)-[:T]->(b) WHERE NOT EXISTS { MATCH (b)-[:T]->(:Q) } RETURN count(*) AS n", [{"n": 910}], V_Q,
      id="not a pattern: NOT EXISTS, far end"),
    c("MATCH (a:V) WHERE NOT (a)-[:NOPE]->() RETURN count(*) AS n", [{"n": 100}], V_Q,
      id="not a pattern: no such type"),
    c("MATCH (a:V)-[:T]->(b:V) WHERE a.i > 50 AND NOT (b)-[:T]->(:V {i: 3}) RETURN sum(b.i) AS s, count(*) AS n",
      [{"s": 20205, "n": 410}], V_Q, id="not a pattern: with a range"),
    c("MATCH (a:V) WHERE NOT (a)-[:T]->(:V {g: $missing}) RETURN count(*) AS n",
      Error("Variable not found: parameter $missing"), V_Q, id="not a pattern: failing map"),
    # A lone node's properties as the projection's rows (no node values):
    # groups of many kinds in first-seen order, collect, DISTINCT, a WITH,
    # and errors as written.
    c("MATCH (n:V) RETURN n.g AS g, collect(n.v) AS vs, count(DISTINCT n.v % 3) AS d",
      [{"g": 1, "vs": [6, 12, 18, 24, 30, 36, 48, 54, 60, 66, 72, 78, 90, 96], "d": 1},
       {"g": 1.0, "vs": [1, 13, 19, 25, 31, 37, 43, 55, 61, 67, 73, 79, 85, 97], "d": 1},
       {"g": "1", "vs": [2, 8, 20, 26, 32, 38, 44, 50, 62, 68, 74, 80, 86, 92], "d": 1},
       {"g": None, "vs": [3, 9, 15, 27, 33, 39, 45, 51, 57, 69, 75, 81, 87, 93, 99], "d": 1},
       {"g": "b", "vs": [4, 10, 16, 22, 34, 40, 46, 52, 58, 64, 76, 82, 88, 94], "d": 1},
       {"g": 2, "vs": [5, 11, 17, 23, 29, 41, 47, 53, 59, 65, 71, 83, 89, 95], "d": 1}], V_KINDS,
      id="scan rows: collect by a key of many kinds"),
    c("MATCH (n:V) WHERE n.i % 4 = 1 RETURN toString(n.g) AS g, sum(n.v * 2) AS s ORDER BY s DESC, g",
      [{"g": "1", "s": 784}, {"g": None, "s": 774}, {"g": "2", "s": 598}], V_KINDS, id="scan rows: a WHERE, computed"),
    c("MATCH (n:V) WITH n.g AS g, max(n.v) AS m WHERE m > 95 RETURN g, m",
      [{"g": 1, "m": 96}, {"g": 1.0, "m": 97}, {"g": None, "m": 99}], V_KINDS, id="scan rows: into a WITH"),
    c("MATCH (n:V) RETURN DISTINCT n.i % 7 AS k, n.v IS NULL AS missing ORDER BY k, missing LIMIT 4",
      [{"k": 0, "missing": True}, {"k": 1, "missing": False}, {"k": 2, "missing": False}, {"k": 3, "missing": False}],
      V_KINDS, id="scan rows: DISTINCT"),
    c("MATCH (n:V) RETURN n.g, count(*) AS c",
      [{"n.g": 1, "c": 17}, {"n.g": 1.0, "c": 17}, {"n.g": "1", "c": 17}, {"n.g": None, "c": 17}, {"n.g": "b", "c": 16},
       {"n.g": 2, "c": 16}], V_KINDS, id="scan rows: a column named by its text"),
    c("MATCH (n:V) RETURN sum(n.g) AS s", Error("Type error: sum() requires numeric values, got STRING"), V_KINDS,
      id="scan rows: failing"),
    c("MATCH (n:S) RETURN size(n.s) % 3 AS k, count(*) AS c ORDER BY k",
      [{"k": 0, "c": 54}, {"k": 1, "c": 760}, {"k": 2, "c": 66}, {"k": None, "c": 220}], S_PRESENT,
      id="scan rows: lists, Strings and absent"),
    c("MATCH (n:W) RETURN DISTINCT n.s AS s ORDER BY n.v", Error("Variable not found: n"), W_MIXED,
      id="scan rows: an order by what DISTINCT left out"),
    # String tests with a constant, made on String values in place; other
    # kinds as written (=~ fails on an Integer or a list, and on a bad pattern).
    c("MATCH (a:W)-[:T]->(b:W) WHERE b.s ENDS WITH '1' RETURN count(*) AS n", [{"n": 6}], W_S, id="string test: ENDS WITH"),
    c("MATCH (a:W)-[:T]->(b:W) WHERE b.s STARTS WITH 'w1' RETURN a.i % 3 AS k, count(*) AS n ORDER BY k",
      [{"k": 0, "n": 8}, {"k": 1, "n": 5}, {"k": 2, "n": 7}], W_S, id="string test: STARTS WITH, grouped"),
    c("MATCH (a:W)-[:T]->(b:W) WHERE a.s CONTAINS '2' RETURN count(*) AS n", [{"n": 20}], W_S, id="string test: CONTAINS"),
    c("MATCH (a:W)-[:T]->(b:W) WHERE b.s =~ 'w1' RETURN count(*) AS n",
      Error("Type error: Cannot regex match INTEGER with STRING"), W_S, id="string test: regex of an Integer"),
    c("MATCH (n:S) WHERE n.s =~ 's1.*' RETURN count(*) AS n", Error("Type error: Cannot regex match LIST with STRING"),
      S_PRESENT, id="string test: regex of a list"),
    c("MATCH (n:S) WHERE n.i % 5 <> 1 AND n.s =~ '.*9$' RETURN count(*) AS n", [{"n": 110}], S_PRESENT,
      id="string test: regex behind a test"),
    c("MATCH (x:P)-[:K]->(y:P) WHERE x.name =~ '[a-c]' AND y.name STARTS WITH 'b' RETURN count(*) AS n", [{"n": 2}],
      TRAILS, id="string test: both ends of a step"),
    c("MATCH (x:P)-[:K]->(y:P) WHERE x.name =~ '(' RETURN count(*) AS n", Error("Invalid regex pattern: missing ): ("),
      TRAILS, id="string test: bad pattern"),
    # A pattern to any node, or to nodes of a label: each node's own lists
    # (a self-loop on N 3, N nodes without any T, Q nodes at far ends).
    c("MATCH (a:N) WHERE (a)-[:T]->() RETURN a.g AS g, count(*) AS n",
      [{"g": 0, "n": 6}, {"g": 1, "n": 4}, {"g": 2, "n": 4}], N_T, id="a pattern: any far node, grouped"),
    c("MATCH (a:N) WHERE NOT (a)<-[:T]-() RETURN count(*) AS n", [{"n": 21}], N_T, id="a pattern: NOT, incoming"),
    c("MATCH (a:N) WHERE NOT (a)-[:T]-() RETURN count(*) AS n", [{"n": 14}], N_T, id="a pattern: NOT, either way"),
    c("MATCH (a:N) WHERE (a)-[:T]->(:Q) RETURN count(*) AS n", [{"n": 6}], N_T, id="a pattern: far label"),
    c("MATCH (a:N) WHERE NOT (a)-[:T]->(:N) RETURN count(*) AS n", [{"n": 21}], N_T, id="a pattern: NOT, far label"),
    c("MATCH (a:N)-[:T]->(b) WHERE NOT EXISTS { (b)-[:T]->(:N) } RETURN count(*) AS n", [{"n": 9}], N_T,
      id="a pattern: NOT EXISTS of a pattern"),
    c("MATCH (a:N) WHERE EXISTS { (a)-[:T|U]-(:N) } RETURN count(*) AS n", [{"n": 12}], N_T,
      id="a pattern: EXISTS, two types"),
    # Tests that cannot fail on the far node of a step: coalesce, CASE.
    c("MATCH (a:V)-[:T]->(b:V) WHERE coalesce(b.v, 0) > 50 RETURN count(*) AS n", [{"n": 382}], V_PAIRS,
      id="far test: coalesce"),
    c("MATCH (a:V)-[:T]->(b:V) WHERE CASE WHEN b.v > 50 THEN a.v < 20 ELSE false END RETURN count(*) AS n",
      [{"n": 66}], V_PAIRS, id="far test: CASE of both ends"),
    # Few far nodes pass (an IN list): counted from their lists.
    c("MATCH (a:V)<-[:T]-(b:V) WHERE b.i IN [1, 2, 3, 50] RETURN a.i % 4 AS k, count(*) AS n ORDER BY k",
      [{"k": 0, "n": 10}, {"k": 1, "n": 9}, {"k": 2, "n": 9}, {"k": 3, "n": 8}], V_PAIRS, id="few far nodes pass"),
    # Items computing over aggregates, and ungrouped items reading both
    # ends (each end counted on its own).
    c("MATCH (a:V)-[:T]->(b:V) RETURN avg(b.v) - avg(a.i) AS d, count(*) * 2 AS n",
      [{"d": 0.1157826649417828, "n": 1820}], V_PAIRS, id="over aggregates: both ends"),
    c("MATCH (a:X) RETURN a.s AS s, sum(a.v) * 10 / count(*) AS r, count(*) AS n",
      [{"s": "a", "r": 18, "n": 20}, {"s": "b", "r": 15, "n": 20}, {"s": "c", "r": 17, "n": 20}], X_SUMS,
      id="over aggregates: grouped"),
    c("MATCH (a:X)-[:T]->(b:X) RETURN toLower(count(*)) AS r",
      Error("Type error: toLower() requires a string, got INTEGER"), X_SUMS, id="over aggregates: failing"),
    c("MATCH (a:V)-[:T]->(b:V) RETURN avg(a.i) AS x, sum(b.v) AS y, count(*) AS n, avg(b.v) AS z",
      [{"x": 49.5, "y": 38353, "n": 910, "z": 49.61578266494178}], V_PAIRS, id="each end: plain"),
    c("MATCH (a:V)-[:T]->(b:V) WHERE a.i > 50 RETURN min(a.v) AS lo, max(b.v) AS hi, sum(b.i) AS s, avg(a.v) AS m",
      [{"lo": 51, "hi": 99, "s": 22113, "m": 74.69109947643979}], V_PAIRS, id="each end: Nulls, a test"),
    c("MATCH (a:V)-[:T]->(b:V) RETURN min(a.g) AS lo, max(b.g) AS hi", [{"lo": "1", "hi": 2}], V_PAIRS,
      id="each end: values of many kinds"),
    c("MATCH (x:P)-[:K]->(y:P) RETURN avg(x.age) AS a, avg(y.age) AS b",
      Error("Type error: avg() requires numeric values, got STRING"), TRAILS, id="each end: failing"),
    c("MATCH (a:V)-[:T]->(b:V) WHERE a.i % 4 = 1 RETURN count(*) AS n, sum(b.i) AS s", [{"n": 227, "s": 11232}],
      V_PAIRS, id="computed test: arithmetic of numbers, a step"),
    c("MATCH (x:P)-[:K]->(y:P) WHERE toUpper(x.name) IN ['A', 'E'] RETURN count(*) AS n, count(y) AS m",
      [{"n": 3, "m": 3}], TRAILS, id="computed test: a function of Strings, a step"),
    c("MATCH (x:P)-[:K]->(y:P) WHERE x.age * 2 > 70 RETURN count(*) AS n",
      Error("Type error: Cannot multiply STRING and INTEGER"), TRAILS, id="computed test: arithmetic of a String"),
    # Sums over one end grouped by the other end's key: Nulls held by no
    # average, a Float among the values, and a tie the ORDER BY leaves.
    c("MATCH (a:X)-[:T]->(b:X) RETURN a.s AS s, sum(b.v) AS t, avg(b.v) AS m, count(*) AS n, count(b) AS k ORDER BY s",
      [{"s": "a", "t": 189, "m": 2.0106382978723403, "n": 110, "k": 110},
       {"s": "b", "t": 185, "m": 2.010869565217391, "n": 108, "k": 108},
       {"s": "c", "t": 191, "m": 2.0319148936170213, "n": 110, "k": 110}], X_SUMS, id="far sums by key"),
    c("MATCH (a:X)<-[:T]-(b:X) WHERE a.i > 10 RETURN avg(b.v) AS m, a.s AS s ORDER BY m DESC LIMIT 2",
      [{"m": 2.0533333333333332, "s": "b"}, {"m": 2.0, "s": "a"}], X_SUMS, id="far sums by key, arrow turned"),
    c("MATCH (a:X)-[:T]->(b:X) RETURN a.s AS s, sum(b.v) AS t ORDER BY s",
      [{"s": "a", "t": 194.0}, {"s": "b", "t": 190.0}, {"s": "c", "t": 196.0}],
      X_SUMS + ("MATCH (n:X {i: 5}) SET n.v = 2.5",), id="far sums by key, a Float"),
    # Aggregates of what both ends hold, per pair of values: a count of an
    # expression skips its Nulls, a Float hands over, a failing one fails.
    c("MATCH (a:X)-[:T]->(b:X) RETURN sum(b.v - a.v) AS s, avg(b.v - a.v) AS m, "
      "count(CASE WHEN b.v > a.v THEN 1 END) AS up, count(*) AS n",
      [{"s": -1, "m": -0.004219409282700422, "up": 96, "n": 328}], X_SUMS, id="both ends read"),
    c("MATCH (a:X)-[:T]->(b:X) WHERE a.v < b.v RETURN avg(b.v * 10 - a.v) AS m, count(a) AS n",
      [{"m": 29.072916666666668, "n": 96}], X_SUMS, id="both ends read, ends compared"),
    c("MATCH (a:X)-[:T]->(b:X) RETURN sum(b.v - a.v) AS s", [{"s": 4.0}],
      X_SUMS + ("MATCH (n:X {i: 5}) SET n.v = 2.5",), id="both ends read, a Float"),
    c("MATCH (a:X)-[:T]->(b:X) RETURN sum(b.s - a.v) AS s", Error("Type error: Cannot subtract INTEGER from STRING"),
      X_SUMS, id="both ends read, failing"),
    c("MATCH (a:X)-[:T]->(b:X) RETURN a.s AS s, count(*) AS n, sum(b.v) AS t ORDER BY n DESC LIMIT 1",
      [{"s": "a", "n": 110, "t": 189}], X_SUMS, id="far sums by key, tied at the cut"),
]

# An OPTIONAL MATCH of one step from every P: a reaches x twice and is
# reached from it; z (a J) and w (no n) are not x. OPT_MANY adds P nodes
# enough that the counts come from the I nodes' lists.
OPT = ("CREATE (a:P {k: 1}), (b:P {k: 2}), (c:P {k: 3}), (d:P {k: 4}), (x:I {n: 'x', v: 5}), (y:I {n: 'y'}), "
       "(z:J {n: 'x'}), (w:I), (a)-[:H]->(x), (a)-[:H]->(x), (b)-[:H]->(x), (b)-[:H]->(y), (c)-[:H]->(z), "
       "(d)-[:H]->(w), (x)-[:H]->(a)")
OPT_MANY = (OPT, "UNWIND range(1, 29) AS k CREATE (:P {k: 10 + k})")
COUNTS = "RETURN count(*) AS n, count(i) AS m"


def opt(pattern, expected, tail=COUNTS, setup=OPT, params=None, first="MATCH (p:P)", id=""):
    return c(f"{first} OPTIONAL MATCH {pattern} {tail}", expected, setup, params, id)


OPTIONAL_CASES = [
    opt("(p)-[:H]->(i:I {n: 'x'})", [{"n": 5, "m": 3}], id="out"),
    opt("(p)-[:H]->(i:I {n: 'x'})", [{"n": 34, "m": 3}], setup=OPT_MANY, id="out, from the far lists"),
    opt("(i:I {n: 'x'})<-[:H]-(p)", [{"n": 34, "m": 3}], setup=OPT_MANY, id="written from the far end"),
    opt("(p)<-[:H]-(i:I)", [{"n": 33, "m": 1}], setup=OPT_MANY, id="in"),
    opt("(p)-[:H]-(i:I {n: 'x'})", [{"n": 6, "m": 4}], id="undirected"),
    opt("(p)-[:H]-(i:I {n: 'x'})", [{"n": 35, "m": 4}], setup=OPT_MANY, id="undirected, from the far lists"),
    opt("(p)-[r:H]->(i) WHERE i.n = 'x'", [{"n": 5, "m": 4}], "RETURN count(p) AS n, count(r) AS m",
        id="WHERE on an unlabelled far node"),
    opt("(p)-[:H]->(i:I {n: $n})", [{"n": 34, "m": 3}], setup=OPT_MANY, params={"n": "x"}, id="parameter in the map"),
    opt("(p)-[:H]->(i:I $m)", [{"n": 34, "m": 3}], setup=OPT_MANY, params={"m": {"n": "x"}}, id="parameter map"),
    opt("(p)-[:H]->(i:I {n: null})", [{"n": 4, "m": 1}], id="{n: null} keeps a node without n"),
    opt("(p)-[:H]->(i:I {n: 'x'})", [{"k": 1, "m": 2}, {"k": 2, "m": 1}, {"k": 3, "m": 0}, {"k": 4, "m": 0}],
        "RETURN p.k AS k, count(i) AS m ORDER BY k", id="grouped by the matched node"),
    opt("(p)-[:H]->(i:I {n: 'x'})", [{"s": 11, "t": 15}], "RETURN sum(p.k) AS s, sum(i.v) AS t",
        id="sums on both sides"),
    opt("(p)-[:H]->(i:I)", Error("Type error: sum() requires numeric values, got STRING"),
        "RETURN sum(i.n) AS s", id="a String fed to sum"),
    opt("(p)-[:H]->(i:I {n: 'x'})", [{"m": 1}], "WITH count(i) AS m RETURN m", first="MATCH (p:P) WHERE p.k > 1",
        id="MATCH WHERE, into a WITH"),
    opt("(p:P)-[:H]->(i:I {n: 'x'})", [{"n": 5, "m": 3}], id="label repeated on the matched node"),
    opt("(p)-[:H]->(i) WHERE i:I AND i.n IS NULL", [{"n": 1, "m": 1}], first="MATCH (p:P {k: 4}), (q:P {k: 1})",
        id="two parts in the MATCH"),
    opt("(p)-[:H]->(i) WHERE i:I", [{"n": 2, "m": 2}], first="MATCH (p:P {k: $k})", params={"k": 2},
        id="map on the matched node"),
    opt("(p)-[:H]->(i:I {n: 'x'})", [{"n": 10, "m": 6}], first="UNWIND [1, 2] AS u MATCH (p:P)",
        id="per input row"),
    # WITHs passing the rows on around the OPTIONAL MATCH; one that drops
    # p frees it, so the OPTIONAL MATCH matches it anew.
    opt("(p)-[:H]->(i:I {n: 'x'})", [{"n": 5, "m": 3}], "WITH * WITH p, i " + COUNTS, first="MATCH (p:P) WITH p",
        id="passed on by WITHs"),
    opt("(p)-[:H]->(i:I {n: 'x'})", [{"n": 5}], "WITH p RETURN count(*) AS n", id="i left out after"),
    opt("(p)-[:H]->(i:I {n: 'x'})", [{"n": 12, "m": 12}], first="UNWIND [1] AS u MATCH (p:P) WITH u",
        id="p left out before"),
]


@pytest.mark.parametrize("case", OPTIONAL_CASES, ids=lambda c: c.id)
def test_optional_counts(graph_class, case):
    run_case(graph_class(), case)


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.id)
def test_counts(graph_class, case):
    run_case(graph_class(), case)


@pytest.mark.parametrize("failing", [
    "MATCH ()-[r:T]->() DELETE r WITH count(*) AS x RETURN 'a' - x AS y",
    "MATCH (n:P) CREATE (n)-[:T]->(n), (n)-[:T]->(:R) WITH count(*) AS x RETURN 'a' - x AS y",
], ids=["deleted", "created"])
def test_counts_after_a_rolled_back_query(graph_class, failing):
    """The self-loops and relationships a failed query deleted or made are
    back as they were when the count reads the degrees."""
    g = graph_class()
    g.execute("CREATE (n:P)-[:T]->(n), (n)-[:T]->(m:P)")
    with pytest.raises(RuntimeError):
        g.execute(failing)
    assert g.execute("MATCH (a:P)-[:T]->(b)-[:T]->(c:P) RETURN count(*) AS n") == [{"n": 1}]
    assert g.execute("MATCH (a:P)-[:T]-(b:P) RETURN count(*) AS n") == [{"n": 3}]


# The written walk's order of the groups depends on the store's label and
# list orders: each store against its own written order. Two P nodes are
# moved to the end of P; a:P:Q starts from Q, the smaller label, whose
# order is not P's.
MOVED = (G, "MATCH (n:P) WHERE n.k = 1 REMOVE n:P SET n:P", "MATCH (n:P) WHERE n.k = 2 REMOVE n:P SET n:P",
         "MATCH (n:P {k: 1}) SET n:Q", "MATCH (n:Q {k: 3}) REMOVE n:Q SET n:Q")
FIRST_SEEN = [
    "MATCH (a:P)-[:T]->(b:P) RETURN b.k AS k, count(*) AS n",
    "MATCH (a:P)-[:T]->(b) RETURN a.k AS k, count(*) AS n",
    "MATCH (a:P:Q)<-[:T]-(b) RETURN b.k AS k, count(*) AS n",
    "MATCH (a:P)-[:T]-(b:P) WITH b.k AS k, count(*) AS n RETURN k, n",
    "MATCH (a)-[]-(b) WITH b, count(*) AS n RETURN b.k AS k, n",
    "MATCH (a)<-[:T|U]-(b) WITH b, count(*) AS n RETURN b.k AS k, n",
    # Ties among the ORDER BY keys keep the written order's.
    "MATCH (a:P)-[:T]-(b:P) RETURN b.k AS k, count(*) AS n ORDER BY n",
    "MATCH (a:P)-[:T]-(b:P) WITH b, count(*) AS n ORDER BY n DESC SKIP 1 LIMIT 1 RETURN b.k AS k, n",
    # Groups of a WITH the RETURN orders: counted again in the written order on a tie.
    "MATCH (a:P)-[:T]-(b:P) WITH b, count(*) AS n RETURN b.k AS k, n ORDER BY n DESC LIMIT 2",
    "MATCH (a:P)-[:T]-(b:P) WITH b, count(*) AS n WHERE n > 1 RETURN b.k AS k, n ORDER BY n DESC, k",
    # The groups' nodes hold what later clauses read, and whole where returned.
    "MATCH (a:P)-[:T]->(b:P) WITH b, count(*) AS n RETURN b, n",
    "MATCH (a:P)-[:T]->(b:P) WITH b AS x, count(*) AS n WITH x, n WHERE n > 1 RETURN x.k AS k, properties(x) AS p",
    "MATCH (a:P)-[:T]->(b:P) WITH b, count(*) AS n SET b.seen = n RETURN b.k AS k, b.v AS v, b.seen AS s",
    "MATCH (a:P)-[:T]->(b:P) WHERE a.k > 1 RETURN b.k AS k, count(*) AS n",
    "MATCH (a:P)<-[:T]-(b:P) RETURN a.k AS k, sum(b.v) AS s",
    "MATCH (a:P)-[:T]->(b:P) WITH b, count(*) AS n RETURN collect(b.k) AS ks",
    # A lone node's groups as its scan meets them; two labels scan another's order.
    "MATCH (a:P) RETURN a.name AS n, count(*) AS c, sum(a.k) AS s",
    "MATCH (a:P:Q) RETURN a.k AS k, count(*) AS n",
    "MATCH (a) WHERE a.v > 5 RETURN a.name AS n, count(a) AS c",
    "MATCH (a:P) WITH a, count(*) AS n RETURN a.k AS k, n",
    "MATCH (a:P) WITH a RETURN a.name AS n, count(*) AS c",
    "MATCH (a:P)-[:T]->(b:P) WITH a, b RETURN b.k AS k, count(*) AS n",
    # DISTINCT rows, grouped, come as their first matches.
    "MATCH (a:P)-[:T]->(b:P) RETURN DISTINCT b.k AS k",
    "MATCH (a:P)-[:T]-(b) RETURN DISTINCT b",
    "MATCH (a:P) RETURN DISTINCT a.name AS n, a.k AS k",
    "MATCH (a:P)-[:T]->(b:P) WITH DISTINCT b RETURN b.k AS k",
]


def planned_as_written(graph_class, setup, query, monkeypatch):
    def run(mode):
        monkeypatch.delenv("QUARL_PLANS", raising=False)
        if mode:
            monkeypatch.setenv("QUARL_PLANS", mode)
        g = graph_class()
        for s in setup:
            g.execute(s)
        return g.execute(query)
    assert run(None) == run("written")


@pytest.mark.parametrize("query", FIRST_SEEN)
def test_groups_first_seen(graph_class, query, monkeypatch):
    planned_as_written(graph_class, MOVED, query, monkeypatch)


# Projections over one step made from the properties of its two ends:
# lists, groups and errors in the order the written matches give them (each
# store lists relationships its own way), run twice so columns serve too.
SCAN_STEPS = [
    (V_PAIRS, "MATCH (a:V)-[:T]->(b:V) RETURN a.g AS g, collect(b.i) AS bs"),
    (V_PAIRS, "MATCH (a:V)<-[:T]-(b:V) WHERE b.v > 50 RETURN a.i % 5 AS k, collect(b.g) AS gs, "
              "count(DISTINCT b.v % 4) AS d ORDER BY k"),
    (TRAILS, "MATCH (x:P)-[:K]-(y:P) RETURN x.name AS n, collect(y.name) AS ys"),
    (TRAILS, "MATCH (x:P)-[:K|L]->(y:P) RETURN DISTINCT y.age AS a"),
    (TRAILS, "MATCH (x:P)-[:K]->(y:Q) RETURN collect(x.name) AS xs"),
    (TRAILS, "MATCH (x:P)-[:K]->(y:P) WHERE x.name <> 'c' AND y.name <> 'c' RETURN sum(y.age) AS s, avg(x.age) AS m"),
    (W_S, "MATCH (a:W)-[:T]->(b:W) WITH a.i % 4 AS k, collect(b.s) AS ss RETURN k, size(ss) AS n, ss[0] AS first "
          "ORDER BY k"),
    (W_S, "MATCH (a:W)-[:T]->(b:W) WITH b.i AS a, collect(a.s) AS ss RETURN a, ss ORDER BY a DESC LIMIT 3"),
    # Nodes as items: whole nodes in the rows that come out.
    (V_PAIRS, "MATCH (a:V)-[:T]->(b:V) WITH a, collect(b.i) AS bs RETURN a.i AS i, a.g AS g, a, size(bs) AS n "
              "ORDER BY i LIMIT 5"),
    (TRAILS, "MATCH (x:P)-[:K]->(y:P) RETURN DISTINCT y"),
    (TRAILS, "MATCH (x:P)-[:K]-(y:P) RETURN x, collect(y.name) AS ys"),
    (V_KINDS, "MATCH (n:V) WHERE n.i < 5 RETURN DISTINCT n, n.g AS g"),
]


@pytest.mark.parametrize("setup,query", SCAN_STEPS)
def test_scan_rows_over_a_step(graph_class, setup, query, monkeypatch):
    planned_as_written(graph_class, setup + (query, query), query, monkeypatch)


def test_groups_first_seen_of_few_far_nodes(graph_class, monkeypatch):
    planned_as_written(graph_class, V_PAIRS,
                       "MATCH (a:V)-[:T]->(b:V) WHERE a.i IN [1, 2, 3, 50] RETURN b.g AS g, count(*) AS n",
                       monkeypatch)


# 400 P nodes keyed 0..4 and some 1,600 T relationships among them: the
# groups of a far end are met by walking a few starts' lists. With LATE, a
# sixth group is met only from the last start (the walk gives way to
# reading every relationship).
WIDE = ("UNWIND range(0, 399) AS i CREATE (:P {k: (i * 7) % 5, v: i})",
        "MATCH (a:P), (b:P) WHERE (a.v * 13 + b.v) % 97 = 0 CREATE (a)-[:T]->(b)")
LATE = WIDE + ("MATCH (a:P {v: 399}) CREATE (a)-[:T]->(:P {k: 9, v: 1000})",)
FIRST_SEEN_WIDE = [
    "MATCH (a:P)-[:T]->(b:P) RETURN b.k AS k, count(*) AS n",
    "MATCH (a:P)<-[:T]-(b:P) RETURN b.k AS k, count(*) AS n",
    "MATCH (a:P)-[:T]-(b:P) WHERE a.v > 100 RETURN b.k AS k, count(*) AS n",
    "MATCH (a:P)-[:T]->(b:P) RETURN b.k AS k, sum(a.k) AS s, avg(a.k) AS m",
    "MATCH (a:P)-[:T]->(b:P) RETURN a.k AS k, avg(b.k) AS m SKIP 1 LIMIT 3",
    "MATCH (a:P)-[:T]->(b:P) RETURN b.k AS k, round(avg(a.k) * 10) AS m",
]


@pytest.mark.parametrize("setup", [WIDE, LATE], ids=["wide", "late"])
@pytest.mark.parametrize("query", FIRST_SEEN_WIDE)
def test_far_groups_first_seen(graph_class, setup, query, monkeypatch):
    planned_as_written(graph_class, setup, query, monkeypatch)
