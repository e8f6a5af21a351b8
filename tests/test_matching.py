"""MATCH and OPTIONAL MATCH as data: each case names a small graph (built
with create_node / create_relationship, entities carrying a `name`), a query
and the expected rows or error, run over the four classes. Where the stores
list relationships in different orders (NetworKitGraph oldest first, the
others newest first), a case gives one expectation per class name.
"""
import pytest

from query_table import Case, Error, case_id, run_case

TYPE_MINUS = Error("Type error: Cannot subtract STRING from INTEGER")


def build(g, nodes, rels):
    """nodes: name -> (labels, extra properties); rels: (name, start, end, type, extra)."""
    ids = {}
    for name, (labels, props) in nodes.items():
        ids[name] = g.create_node(labels, {"name": name, **props})
    for name, a, b, t, props in rels:
        g.create_relationship(ids[a], ids[b], t, {"name": name, **props})


GRAPHS = {
    # a -R-> b -R-> c, a -S-> d; all Person.
    "people": lambda g: build(
        g, {n: (["Person"], {}) for n in "abcd"},
        [("ab", "a", "b", "R", {}), ("bc", "b", "c", "R", {}), ("ad", "a", "d", "S", {})]),
    # The diamond A->B, A->C (newer), B->D, C->D, and D -X-> A.
    "diamond": lambda g: build(
        g, {n: (["N"], {}) for n in "ABCD"},
        [("ab", "A", "B", "R", {}), ("ac", "A", "C", "R", {}), ("bd", "B", "D", "R", {}),
         ("cd", "C", "D", "R", {}), ("da", "D", "A", "X", {})]),
    # s -r1-> p, s -r2-> q (newer), p -r3-> t; and a chain a->b->c->d with weights.
    "order": lambda g: build(
        g, {n: ([], {}) for n in ["s", "p", "q", "t", "a", "b", "c", "d"]},
        [("r1", "s", "p", "R", {}), ("r2", "s", "q", "R", {}), ("r3", "p", "t", "R", {}),
         ("ab", "a", "b", "C", {"w": 1.0}), ("bc", "b", "c", "C", {"w": 1}), ("cd", "c", "d", "C", {"w": 2})]),
    # The triangle x->y->z->x.
    "triangle": lambda g: build(
        g, {n: ([], {}) for n in "xyz"},
        [("xy", "x", "y", "T", {}), ("yz", "y", "z", "T", {}), ("zx", "z", "x", "T", {})]),
    # a <-R- b <-R- c, and a loop on c.
    "paths": lambda g: build(
        g, {n: ([], {}) for n in "abc"},
        [("ba", "b", "a", "R", {}), ("cb", "c", "b", "R", {}), ("cc", "c", "c", "L", {})]),
    # One node h meeting three types, interleaved, with self-loops (S, T) and
    # parallel relationships (r1, r3); in creation order r1 s1 t1 r2 s2 t2 r3 s3.
    "mixed": lambda g: build(
        g, {n: ([], {}) for n in "hab"},
        [("r1", "h", "a", "R", {}), ("s1", "h", "h", "S", {}), ("t1", "a", "h", "T", {}),
         ("r2", "h", "b", "R", {}), ("s2", "h", "a", "S", {}), ("t2", "h", "h", "T", {}),
         ("r3", "h", "a", "R", {}), ("s3", "b", "h", "S", {})]),
    # Property forms under one key, for the node test and the index.
    "ids": lambda g: build(
        g, {"i1": (["P"], {"id": 1}), "f1": (["P"], {"id": 1.0}), "s1": (["P"], {"id": "1"}),
            "z": (["P"], {"id": 0.0}), "nz": (["P"], {"id": -0.0}), "i0": (["P"], {"id": 0}),
            "age": (["L"], {"age": 30.0}), "none": (["L"], {}), "q": (["Q"], {"id": 1})},
        []),
}


def names(key, *values):
    return [{key: v} for v in values]


OPTIONAL = [
    ("people", Case("OPTIONAL MATCH (a:Person), (x:Missing) RETURN a, x", [{"a": None, "x": None}])),
    ("people", Case("MATCH (a {name: 'a'}) OPTIONAL MATCH (a)-[:R]->(b), (c:Missing) RETURN a.name AS a, b, c",
                    [{"a": "a", "b": None, "c": None}])),
    ("people", Case("OPTIONAL MATCH (a:Missing), (b {k: 1 - 'a'}) RETURN a, b", [{"a": None, "b": None}])),
    ("people", Case("OPTIONAL MATCH (a:Person), (b {k: 1 - 'a'}) RETURN a, b", TYPE_MINUS)),
    ("people", Case("MATCH (a {name: 'a'}) OPTIONAL MATCH (a)-[r]->(b) WHERE b.name = 'z' RETURN a.name AS a, r, b",
                    [{"a": "a", "r": None, "b": None}])),
    ("people", Case("MATCH (a:Person) OPTIONAL MATCH p = (a)-[:R]->(b) RETURN a.name AS a, b.name AS b, length(p) AS l "
                    "ORDER BY a",
                    [{"a": "a", "b": "b", "l": 1}, {"a": "b", "b": "c", "l": 1}, {"a": "c", "b": None, "l": None},
                     {"a": "d", "b": None, "l": None}])),
]

NO_WILDCARD_AND_JOIN = [
    ("people", Case("OPTIONAL MATCH (x:Missing) MATCH (a)-->(x) RETURN a", [])),
    ("people", Case("WITH 1 AS b MATCH (a)-->(b) RETURN a", [])),
    ("people", Case("MATCH (a)-[r]->() WITH r, null AS n MATCH (x)-[r]->(n) RETURN x", [])),
    ("people", Case("MATCH (a)-->(b), (b)-->(c) RETURN a.name AS a, b.name AS b, c.name AS c",
                    [{"a": "a", "b": "b", "c": "c"}])),
    ("people", Case("MATCH (b)-->(c), (a)-->(b) RETURN a.name AS a, b.name AS b, c.name AS c",
                    [{"a": "a", "b": "b", "c": "c"}])),
    # Two parts with rows that do not join: nothing, whatever the third finds.
    ("people", Case("MATCH (x)-[:R]->(y), (y)-[:R]->(x), (z) RETURN z", [])),
    ("people", Case("MATCH (x)-[:S]->(y), (x)-[:R]->(y), (z:Person) RETURN z", [])),
    ("people", Case("MATCH (a {name: 'a'}) MATCH (a)-[:R]->(b) RETURN b.name AS b", names("b", "b"))),
]

SHORTEST = [
    ("diamond", Case("MATCH p = shortestPath((a {name: 'A'})-[*]->(d {name: 'D'})) "
                     "RETURN [n IN nodes(p) | n.name] AS p",
                     {"Graph": [{"p": ["A", "C", "D"]}], "NetworKitGraph": [{"p": ["A", "B", "D"]}]})),
    ("diamond", Case("MATCH p = allShortestPaths((a {name: 'A'})-[*]->(d {name: 'D'})) "
                     "RETURN [n IN nodes(p) | n.name] AS p",
                     {"Graph": [{"p": ["A", "C", "D"]}, {"p": ["A", "B", "D"]}],
                      "NetworKitGraph": [{"p": ["A", "B", "D"]}, {"p": ["A", "C", "D"]}]})),
    ("diamond", Case("MATCH p = shortestPath((a {name: 'A'})-[:X*]->(d {name: 'D'})) RETURN p", [])),
    ("diamond", Case("MATCH p = shortestPath((a {name: 'A'})-[*..1]->(d {name: 'D'})) RETURN p", [])),
    ("diamond", Case("MATCH p = shortestPath((a {name: 'A'})<-[*]-(d {name: 'D'})) "
                     "RETURN [e IN relationships(p) | e.name] AS p", [{"p": ["da"]}])),
    ("diamond", Case("MATCH shortestPath((a {name: 'A'})-[r:R*]->(b {name: 'B'})) RETURN [e IN r | e.name] AS r",
                     [{"r": ["ab"]}])),
    ("diamond", Case("MATCH shortestPath((a {name: 'A'})-[r]->(b {name: 'C'})) RETURN r.name AS r", [{"r": "ac"}])),
    ("diamond", Case("MATCH p = shortestPath((a {name: 'A'})-[*]->(a)) RETURN p", [])),
    ("diamond", Case("MATCH p = shortestPath((a {name: 'A'})-[*0..]->(a)) RETURN length(p) AS l", [{"l": 0}])),
    ("diamond", Case("MATCH p = shortestPath((a)) RETURN p",
                     Error("Path error: shortestPath requires at least one relationship"))),
    ("diamond", Case("MATCH p = shortestPath((a)-->(b)-->(c)) RETURN p",
                     Error("Path error: shortestPath requires exactly one relationship, got 2"))),
    ("diamond", Case("MATCH p = allShortestPaths((a)-[*2..]->(b)) RETURN p",
                     Error("Path error: shortestPath requires a minimum length of 0 or 1, got 2"))),
    ("diamond", Case("MATCH (a {name: 'A'}), (d {name: 'D'}) MATCH p = allShortestPaths((a)-[*]->(d)) "
                     "RETURN length(p) AS l", [{"l": 2}, {"l": 2}])),
]

VAR_LENGTH = [
    ("order", Case("MATCH (a {name: 's'})-[r:R*1..2]->(b) RETURN [e IN r | e.name] AS r",
                   {"Graph": [{"r": ["r1"]}, {"r": ["r1", "r3"]}, {"r": ["r2"]}],
                    "NetworKitGraph": [{"r": ["r2"]}, {"r": ["r1"]}, {"r": ["r1", "r3"]}]})),
    ("order", Case("MATCH (a {name: 's'})-[*0..1]->(b) RETURN b.name AS b",
                   {"Graph": names("b", "s", "p", "q"), "NetworKitGraph": names("b", "s", "q", "p")})),
    ("order", Case("MATCH (a {name: 'a'})-[*]->(x) RETURN x.name AS x", names("x", "b", "c", "d"))),
    ("order", Case("MATCH (a {name: 'a'})-[*2]->(x) RETURN x.name AS x", names("x", "c"))),
    ("order", Case("MATCH (a {name: 'a'})-[*2..]->(x) RETURN x.name AS x", names("x", "c", "d"))),
    ("order", Case("MATCH (a {name: 'a'})-[*..0]->(x) RETURN x", [])),
    ("order", Case("MATCH (a {name: 'a'})-[*1..3 {w: 1}]->(x) RETURN x.name AS x", names("x", "b", "c"))),
    ("order", Case("MATCH (a {name: 'a'})-[*1..3 $p]->(x) RETURN x.name AS x", names("x", "b", "c"),
                   params={"p": {"w": 1}})),
    ("triangle", Case("MATCH (x {name: 'x'})-[r*3]-(x) RETURN [e IN r | e.name] AS r", [{"r": ["zx", "yz", "xy"]}])),
    ("order", Case("MATCH (a {name: 'a'})-[r*2]->(c) MATCH (x)-[r*5..9]->(y) RETURN x.name AS x, y.name AS y",
                   [{"x": "a", "y": "c"}])),
    ("order", Case("MATCH (a {name: 'a'})-[r*2]->(c) MATCH (x)-[r*]->(y {name: 'b'}) RETURN x", [])),
    ("order", Case("WITH [] AS r MATCH (x {name: 'a'})-[r*]->(y) RETURN y.name AS y", names("y", "a"))),
    ("order", Case("MATCH (a {name: 'a'})-[r]->() MATCH (x)-[r*]->(y) RETURN y", [])),
]

NODE_TEST = [
    ("ids", Case("MATCH (n:L {age: 30}) RETURN n.name AS n", names("n", "age"))),
    ("ids", Case("MATCH (n:L {age: null}) RETURN n.name AS n", names("n", "none"))),
    ("ids", Case("MATCH (n:L $p) RETURN n.name AS n ORDER BY n", names("n", "age", "none"), params={"p": 5})),
    ("ids", Case("MATCH (n:L {k: $q}) RETURN n", Error("Variable not found: parameter $q"))),
    ("ids", Case("MATCH (n:Missing {k: $q}) RETURN n", [])),
    ("people", Case("MATCH (a)-->(b {x: a.x}) RETURN a", Error("Variable not found: a"))),
]
for q, found in [("{id: 1}", ["f1", "i1"]), ("{id: 1.0}", ["f1", "i1"]), ("{id: '1'}", ["s1"]),
                 ("{id: -0.0}", ["i0", "nz", "z"]), ("{id: 0}", ["i0", "nz", "z"])]:
    for setup in [(), ("CREATE INDEX ON :P(id)",)]:
        NODE_TEST.append(("ids", Case(f"MATCH (n:P {q}) RETURN n.name AS n ORDER BY n", names("n", *found),
                                      setup=setup, id=f"{q} {'indexed' if setup else 'scanned'}")))
    NODE_TEST.append(("ids", Case(f"CREATE INDEX ON :P(id); MATCH (n:Q:P {q}) RETURN n.name AS n", [])))
for setup in [(), ("CREATE INDEX ON :P(id)",)]:
    NODE_TEST.append(("ids", Case("MATCH (n:P {x: 1 - 'a', id: 9}) RETURN n", TYPE_MINUS, setup=setup,
                                  id=f"entry in error {'indexed' if setup else 'scanned'}")))

PATHS = [
    ("paths", Case("MATCH p = (a {name: 'a'})<-[:R*2]-(b) RETURN [n IN nodes(p) | n.name] AS p",
                   [{"p": ["a", "b", "c"]}])),
    ("paths", Case("MATCH p = (a {name: 'a'})<--()<-[:R]-() RETURN [n IN nodes(p) | n.name] AS p, "
                   "[e IN relationships(p) | e.name] AS r", [{"p": ["a", "b", "c"], "r": ["ba", "cb"]}])),
    ("paths", Case("MATCH p = (a {name: 'c'})-[:L]->() RETURN [n IN nodes(p) | n.name] AS p", [{"p": ["c", "c"]}])),
    ("paths", Case("MATCH p = (a {name: 'a'})<-[*0..]-() RETURN [n IN nodes(p) | n.name] AS p",
                   [{"p": ["a"]}, {"p": ["a", "b"]}, {"p": ["a", "b", "c"]}, {"p": ["a", "b", "c", "c"]}])),
    ("paths", Case("MATCH p = (a {name: 'b'}) RETURN length(p) AS l", [{"l": 0}])),
]

# A MATCH builds only what the rest of its query reads (nothing, whether a
# value is Null, which node it is, or all of it): the results stay the same.
READS = [
    ("people", Case("MATCH (a)-->(b) RETURN count(b) AS n, count(*) AS m", [{"n": 3, "m": 3}])),
    ("people", Case("MATCH (a)-[r]->(b) RETURN count(r) AS n, count(a) AS m", [{"n": 3, "m": 3}])),
    ("people", Case("MATCH (a), (b) RETURN count(*) AS n", [{"n": 16}])),
    ("people", Case("MATCH p = (a)-[:R*]->(b) RETURN count(p) AS n", [{"n": 3}])),
    ("people", Case("MATCH (a)-[r:R*]->(b) RETURN count(r) AS n, count(DISTINCT b) AS d", [{"n": 3, "d": 2}])),
    ("people", Case("MATCH (a:Person) OPTIONAL MATCH (a)-[:R]->(b) RETURN a.name AS a, count(b) AS n ORDER BY a",
                    [{"a": "a", "n": 1}, {"a": "b", "n": 1}, {"a": "c", "n": 0}, {"a": "d", "n": 0}])),
    ("people", Case("MATCH (a:Person) OPTIONAL MATCH (a)-[:R]->(b) RETURN a.name AS a, b IS NULL AS none ORDER BY a",
                    [{"a": "a", "none": False}, {"a": "b", "none": False}, {"a": "c", "none": True},
                     {"a": "d", "none": True}])),
    ("people", Case("MATCH (a)-[:R]->(b), (b)-[:R]->(c) RETURN count(*) AS n", [{"n": 1}])),
    ("people", Case("MATCH (a)-->(b) WHERE b.name = 'c' RETURN count(a) AS n", [{"n": 1}])),
    ("people", Case("MATCH (a {name: 'a'})-[:S]->(d) WITH * RETURN a.name AS a, d.name AS d", [{"a": "a", "d": "d"}])),
    ("people", Case("MATCH (a)-->(b) RETURN count(b) AS n UNION ALL MATCH (a)-[:R]->(b) RETURN count(*) AS n",
                    [{"n": 3}, {"n": 2}])),
    # A CREATE reads which nodes it links; later clauses see them whole.
    ("people", Case("MATCH (x {name: 'a'}), (y:Person {name: 'c'}) CREATE (x)-[:T]->(y) WITH count(*) AS n "
                    "MATCH (p)-[:T]->(q) RETURN p.name AS p, q.name AS q, n", [{"p": "a", "q": "c", "n": 1}])),
    ("people", Case("MATCH (x {name: 'b'}) FOREACH (i IN [1, 2] | CREATE (x)-[:T]->(:New)) WITH count(*) AS n "
                    "MATCH (:Person {name: 'b'})-[:T]->(m:New) RETURN count(m) AS m", [{"m": 2}])),
    ("people", Case("MATCH (x {name: 'a'}), (y {name: 'd'}) CREATE (x)-[:T]->(y) RETURN x.name AS x, labels(y) AS y",
                    [{"x": "a", "y": ["Person"]}])),
    ("people", Case("CREATE INDEX ON :Person(name); MATCH (x:Person {name: 'a'}), (y:Person {name: 'c'}) "
                    "CREATE (x)-[:T]->(y) WITH count(*) AS n MATCH (p)-[:T]->(q) RETURN p.name AS p, q.name AS q",
                    [{"p": "a", "q": "c"}])),
    # A node a later pattern only meets again is held to its id; one whose
    # labels or properties that pattern tests, or that a path holds, is whole.
    ("people", Case("MATCH (a) WHERE EXISTS { MATCH (a:Person)-[:R]->() } RETURN count(*) AS n", [{"n": 2}])),
    ("people", Case("MATCH (a) WHERE EXISTS { MATCH (a {name: 'b'})-->() } RETURN count(*) AS n", [{"n": 1}])),
    ("people", Case("MATCH (a)-[:R]->(b) MATCH (b:Person)-[:R]->(c) RETURN count(*) AS n", [{"n": 1}])),
    ("people", Case("MATCH (a {name: 'a'}) MATCH p = (a)-[:R]->() RETURN [n IN nodes(p) | n.name] AS p",
                    [{"p": ["a", "b"]}])),
    ("people", Case("MATCH (a {name: 'a'}) RETURN [p = (a)-[:S]->() | nodes(p)[0].name] AS p", [{"p": ["a"]}])),
    ("people", Case("MATCH (a {name: 'a'}), (c {name: 'c'}) MATCH p = shortestPath((a)-[*]->(c)) "
                    "RETURN [n IN nodes(p) | n.name] AS p", [{"p": ["a", "b", "c"]}])),
    ("people", Case("MATCH (a:Person) OPTIONAL MATCH (a)-[:R]->(b) MATCH (b)-->(c) RETURN count(*) AS n", [{"n": 1}])),
    ("people", Case("MATCH (a)-->(b) WHERE EXISTS { (b)-->() } AND (b)<--() RETURN b.name AS b, labels(b) AS l",
                    [{"b": "b", "l": ["Person"]}])),
    # id(v) reads which node v is; any other read of v sees it whole.
    ("people", Case("MATCH (a)-[:R]->(b) WHERE id(a) >= 0 RETURN count(*) AS n, min(id(b)) >= 0 AS i",
                    [{"n": 2, "i": True}])),
    ("people", Case("MATCH (a)-[:R]->(b) WHERE id(b) >= 0 WITH a, b ORDER BY id(a) RETURN a.name AS a, labels(b) AS l",
                    [{"a": "a", "l": ["Person"]}, {"a": "b", "l": ["Person"]}])),
    # MERGE tests a bound node's labels on its value: it is built whole.
    ("people", Case("MATCH (a {name: 'a'}) MERGE (a:Person)-[:R]->(b:Person {name: 'b'}) WITH count(*) AS n "
                    "MATCH (x) RETURN n, count(x) AS nodes", [{"n": 1, "nodes": 4}])),
    ("ids", Case("CREATE INDEX ON :P(id); MATCH (n:P {id: 1}) RETURN count(n) AS n", [{"n": 2}])),
    ("ids", Case("CREATE INDEX ON :P(id); MATCH (n:P {id: 1, name: 'f1'}) RETURN count(n) AS n", [{"n": 1}])),
    ("ids", Case("CREATE INDEX ON :P(id); MATCH (n:P {name: 'f1'}) SET n.id = 2 WITH count(*) AS x "
                 "MATCH (m:P {id: 1}) RETURN m.name AS m", names("m", "i1"))),
]

# A step naming types lists them in the order of the whole list: newest
# first across types (NetworKitGraph: oldest first); undirected, the
# outgoing ones, then the incoming ones that are no self-loop.
def by_store(table, networkit):
    return {"Graph": names("r", *table), "NetworKitGraph": names("r", *networkit)}


TYPED = [
    ("mixed", Case("MATCH ({name: 'h'})-[r:R|T]->() RETURN r.name AS r",
                   by_store(["r3", "t2", "r2", "r1"], ["r1", "r2", "t2", "r3"]))),
    ("mixed", Case("MATCH ({name: 'h'})-[r:T|R|T]->() RETURN r.name AS r",
                   by_store(["r3", "t2", "r2", "r1"], ["r1", "r2", "t2", "r3"]))),
    ("mixed", Case("MATCH ({name: 'h'})-[r:S]-() RETURN r.name AS r",
                   by_store(["s2", "s1", "s3"], ["s1", "s2", "s3"]))),
    ("mixed", Case("MATCH ({name: 'h'})<-[r:T|S]-() RETURN r.name AS r",
                   by_store(["s3", "t2", "t1", "s1"], ["s1", "t1", "t2", "s3"]))),
    ("mixed", Case("MATCH ({name: 'h'})-[r:R|Missing]->({name: 'a'}) RETURN r.name AS r",
                   by_store(["r3", "r1"], ["r1", "r3"]))),
    ("mixed", Case("MATCH ({name: 'h'})-[r:Missing]-() RETURN r.name AS r", [])),
    ("mixed", Case("MATCH ({name: 'h'})-[:T|S*2]->(x) RETURN x.name AS r",
                   names("r", "a", "h", "h", "h", "a"))),
    ("mixed", Case("MATCH (x {name: 'h'}) RETURN size([(x)-[:S]-() | 1]) AS r", names("r", 3))),
]

TABLE = OPTIONAL + NO_WILDCARD_AND_JOIN + SHORTEST + VAR_LENGTH + NODE_TEST + PATHS + READS + TYPED


@pytest.mark.parametrize("graph,case", TABLE, ids=[f"{g}: {case_id(c)}" for g, c in TABLE])
def test_matching(graph_class, graph, case):
    g = graph_class()
    GRAPHS[graph](g)
    run_case(g, case)


# A step between two bound nodes may walk the far node's list, or keep it
# while the far node recurs row after row: rows, order and relationship
# uniqueness must stay those of walking the near node's list, which a
# bound-by-id() form below still does. Parallel relationships (both
# directions too) and a node with a long list to short-listed targets.
def build_bound_ends(g):
    h = g.create_node(["H"], {"name": "h"})
    ns = [g.create_node(["N"], {"i": i}) for i in range(40)]
    for i, n in enumerate(ns):
        g.create_relationship(n, h, "T", {"k": i})
        if i % 5 == 0:
            g.create_relationship(n, h, "T", {"k": 100 + i})
        if i % 7 == 0:
            g.create_relationship(h, n, "U", {"k": 200 + i})
        g.create_relationship(n, ns[(i + 1) % 40], "T", {"k": 300 + i})
    m = g.create_node(["M"], {"name": "m"})
    ts = [g.create_node(["Tgt"], {"j": j}) for j in range(30)]
    for j, t in enumerate(ts):
        g.create_relationship(m, t, "T", {"k": 400 + j})
        if j % 4 == 0:
            g.create_relationship(t, m, "T", {"k": 500 + j})
        if j == 9:
            g.create_relationship(m, t, "T", {"k": 600})


R = " RETURN n.i AS i, r.k AS k"
BOUND_ENDS = [
    ("MATCH (h:H), (n:N) MATCH (n)-[r]->(h)" + R,
     "MATCH (h:H), (n:N) MATCH (n)-[r]->(x) WHERE id(x) = id(h)" + R),
    ("MATCH (h:H), (n:N) MATCH (n)<-[r]-(h)" + R,
     "MATCH (h:H), (n:N) MATCH (n)<-[r]-(x) WHERE id(x) = id(h)" + R),
    ("MATCH (h:H), (n:N) MATCH (n)-[r:T|U]-(h)" + R,
     "MATCH (h:H), (n:N) MATCH (n)-[r:T|U]-(x) WHERE id(x) = id(h)" + R),
    ("MATCH (m:M), (t:Tgt) MATCH (m)-[r]-(t) RETURN t.j AS j, r.k AS k",
     "MATCH (m:M), (t:Tgt) MATCH (m)-[r]-(x) WHERE id(x) = id(t) RETURN t.j AS j, r.k AS k"),
    ("MATCH (m:M), (t:Tgt) MATCH (m)-[r]->(t) RETURN t.j AS j, r.k AS k",
     "MATCH (m:M), (t:Tgt) MATCH (m)-[r]->(x) WHERE id(x) = id(t) RETURN t.j AS j, r.k AS k"),
    ("MATCH (h:H), (n:N) MATCH (n)-[r1]->(h)-[r2]-(n) RETURN n.i AS i, r1.k AS k1, r2.k AS k2",
     "MATCH (h:H), (n:N) MATCH (n)-[r1]->(h)-[r2]-(x) WHERE id(x) = id(n) RETURN n.i AS i, r1.k AS k1, r2.k AS k2"),
    ("MATCH (h:H), (n:N) WHERE NOT (n)<-[:U]-(h) RETURN n.i AS i",
     "MATCH (h:H), (n:N) WHERE NOT EXISTS { MATCH (n)<-[:U]-(x) WHERE id(x) = id(h) } RETURN n.i AS i"),
    ("MATCH (h:H), (n:N) WHERE EXISTS { MATCH (n)-[:T]-(h) } RETURN n.i AS i",
     "MATCH (h:H), (n:N) WHERE EXISTS { MATCH (n)-[:T]-(x) WHERE id(x) = id(h) } RETURN n.i AS i"),
    # The store changes between the rows' matches.
    ("MATCH (h:H), (n:N) CREATE (n)-[:V {k: n.i}]->(h) WITH h, n MATCH (n)-[r:V]->(h)" + R,
     "MATCH (h:H), (n:N) CREATE (n)-[:V {k: n.i}]->(h) WITH h, n MATCH (n)-[r:V]->(x) WHERE id(x) = id(h)" + R),
]


@pytest.mark.parametrize("bound,walked", BOUND_ENDS, ids=[b for b, _ in BOUND_ENDS])
def test_bound_ends_keep_near_order(graph_class, bound, walked):
    g1, g2 = graph_class(), graph_class()
    build_bound_ends(g1)
    build_bound_ends(g2)
    got = g1.execute(bound)
    assert got and got == g2.execute(walked)


# Many calls from bound starts to a far node of constant tests end at once
# for starts that no relationship joins to a passing node (the set of those
# is found from the far nodes after enough calls): rows and order stay the
# matcher's, against a far node without labels (which it never does).
def build_rare_far(g):
    i1 = g.create_node(["I"], {"k": 1, "name": "i1"})
    i2 = g.create_node(["I"], {"k": 1, "name": "i2"})
    i3 = g.create_node(["I"], {"k": 2, "name": "i3"})
    g.create_relationship(i1, i1, "T", {})
    for j in range(300):
        p = g.create_node(["P"], {"n": j})
        if j % 7 == 0:
            g.create_relationship(p, i1, "T", {})
        if j % 11 == 0:
            g.create_relationship(p, i2, "T", {})
        if j % 77 == 0:
            g.create_relationship(p, i1, "T", {})
        if j % 13 == 0:
            g.create_relationship(i1, p, "T", {})
        if j % 5 == 0:
            g.create_relationship(p, i3, "T", {})


RET = " RETURN p.n AS p, id(r) AS r, i.name AS i"
RARE_FAR = [
    ("MATCH (p:P) OPTIONAL MATCH (p)-[r:T]->(i:I {k: 1})" + RET,
     "MATCH (p:P) OPTIONAL MATCH (p)-[r:T]->(i) WHERE i:I AND i.k = 1" + RET),
    ("MATCH (p:P) OPTIONAL MATCH (p)<-[r:T]-(i:I {k: $k})" + RET,
     "MATCH (p:P) OPTIONAL MATCH (p)<-[r:T]-(i) WHERE i:I AND i.k = $k" + RET),
    ("MATCH (p:P) OPTIONAL MATCH (p)-[r]-(i:I {k: 1})" + RET,
     "MATCH (p:P) OPTIONAL MATCH (p)-[r]-(i) WHERE i:I AND i.k = 1" + RET),
    ("MATCH (p) OPTIONAL MATCH (p)-[r:T]->(i:I)" + RET,
     "MATCH (p) OPTIONAL MATCH (p)-[r:T]->(i) WHERE i:I" + RET),
    ("MATCH (p:P) WHERE EXISTS { MATCH (p)-[:T]->(:I {k: 1}) } RETURN p.n AS p",
     "MATCH (p:P) WHERE EXISTS { MATCH (p)-[:T]->(i) WHERE i:I AND i.k = 1 } RETURN p.n AS p"),
    # A WHERE's tests of a node's relationships to nodes of constant tests,
    # beside comparisons and negated, from either end, or at a hop's node.
    ("MATCH (p:P) WHERE p.n > 20 AND (p)-[:T]->(:I {k: 1}) RETURN p.n AS p",
     "MATCH (p:P) WHERE p.n > 20 AND EXISTS { MATCH (p)-[:T]->(i) WHERE i:I AND i.k = 1 } RETURN p.n AS p"),
    ("MATCH (p:P) WHERE NOT (p)-[:T]-(:I {k: $k}) AND p.n < 250 RETURN p.n AS p",
     "MATCH (p:P) WHERE NOT EXISTS { MATCH (p)-[:T]-(i) WHERE i:I AND i.k = $k } AND p.n < 250 RETURN p.n AS p"),
    ("MATCH (p:P) WHERE (:I)-[:T]->(p) RETURN p.n AS p",
     "MATCH (p:P) WHERE EXISTS { MATCH (i)-[:T]->(p) WHERE i:I } RETURN p.n AS p"),
    ("MATCH (p:P) WHERE (p)-->(:I {missing: null}) RETURN p.n AS p",
     "MATCH (p:P) WHERE EXISTS { MATCH (p)-->(i) WHERE i:I AND i.missing IS NULL } RETURN p.n AS p"),
    ("MATCH (i:I {k: 1})<-[:T]-(p) WHERE NOT (p)-[:T]->(:I {k: 2}) RETURN p.n AS p",
     "MATCH (i:I {k: 1})<-[:T]-(p) WHERE NOT EXISTS { MATCH (p)-[:T]->(x) WHERE x:I AND x.k = 2 } RETURN p.n AS p"),
    # Any node at the far end: the near node's degree answers.
    ("MATCH (p:P) WHERE NOT (p)-[:T]->() RETURN p.n AS p",
     "MATCH (p:P) WHERE NOT EXISTS { MATCH (p)-[:T]->(x) } RETURN p.n AS p"),
    ("MATCH (p:P) WHERE (p)<-[:T|U]-() RETURN p.n AS p",
     "MATCH (p:P) WHERE EXISTS { MATCH (p)<-[:T|U]-(x) } RETURN p.n AS p"),
    ("MATCH (p:P) WHERE (p)-->() AND NOT (p)-[:U]->() RETURN p.n AS p",
     "MATCH (p:P) WHERE EXISTS { MATCH (p)-->(x) } RETURN p.n AS p"),
]


@pytest.mark.parametrize("rare,control", RARE_FAR, ids=[r for r, _ in RARE_FAR])
def test_rare_far_nodes(graph_class, rare, control):
    g1, g2 = graph_class(), graph_class()
    build_rare_far(g1)
    build_rare_far(g2)
    got = g1.execute(rare, {"k": 1})
    assert len(got) > 20 and got == g2.execute(control, {"k": 1})


@pytest.mark.parametrize("test", ["(p)-[:T]->(:I {k: 3})", "EXISTS { MATCH (p)-[:T]->(:I {k: $k}) }"])
def test_few_starts_keep_the_label_order(graph_class, test):
    # Few P reach the rare I {k: 3}: only they are visited, in the label's
    # order (some moved to its end, so not the order of their ids).
    def build(g):
        build_rare_far(g)
        g.execute("MATCH (p:P) WHERE p.n % 100 = 0 REMOVE p:P SET p:P")
        g.execute("CREATE (:I {k: 3})")
        g.execute("MATCH (p:P), (i:I {k: 3}) WHERE p.n % 50 = 0 CREATE (p)-[:T]->(i)")
    g1, g2 = graph_class(), graph_class()
    build(g1)
    build(g2)
    text = "MATCH (p:P) WHERE p.n > 20 AND {} RETURN p.n AS p"
    got = g1.execute(text.format(test), {"k": 3})
    control = g2.execute(text.format("EXISTS { MATCH (p)-[:T]->(i) WHERE i:I AND i.k = 3 }"))
    assert got == control == [{"p": n} for n in (50, 150, 250, 100, 200)]


def test_rare_far_nodes_follow_changes(graph_class):
    # MERGE matches and creates row after row: after 190 rows without a
    # change, the next starts need their own relationship, made once each.
    g = graph_class()
    g.execute("UNWIND range(0, 19) AS n CREATE (:P {n: n})")
    rows = g.execute("UNWIND range(0, 299) AS x MATCH (p:P {n: CASE WHEN x < 200 THEN x % 10 ELSE 10 + x % 10 END}) "
                     "MERGE (p)-[:T]->(:I {k: 1}) RETURN count(*) AS n")
    assert rows == [{"n": 300}]
    assert g.execute("MATCH (i:I) RETURN count(i) AS n") == [{"n": 20}]


def test_rare_far_nodes_with_filters_of_the_row(graph_class):
    # The far node's WHERE reads the row: the set of starts is made from
    # the node's own test, never from one row's filter.
    def build(g):
        g.execute("UNWIND range(0, 2) AS k CREATE (:I {k: k})")
        g.execute("UNWIND range(0, 99) AS n MATCH (i:I {k: n % 3}) CREATE (:P {n: n})-[:T]->(i)")
    g1, g2 = graph_class(), graph_class()
    build(g1)
    build(g2)
    text = ("UNWIND range(0, 299) AS x WITH x, x % 3 AS m MATCH (p:P {n: x % 100}) "
            "MATCH (p)-[:T]->(i{}) WHERE {}i.k = m RETURN x, p.n AS n")
    got = g1.execute(text.replace("{}", ":I", 1).replace("{}", "", 1))
    assert len(got) == 100 and got == g2.execute(text.replace("{}", "", 1).replace("{}", "i:I AND ", 1))
