"""The updating clauses over the four classes, as tables of cases (see
query_table.py) that also say what the graph holds afterwards.

The graph is compared through save(): nodes in the saved order as
"id:Label{key: value}", then the relationships, sorted, as "start-TYPE->end";
"" is the empty graph.
"""
import json
from dataclasses import dataclass

import pytest

import quarl
from query_table import Case, Error, case_id, run_case


@dataclass
class Update(Case):
    graph: str = None  # the saved graph afterwards; None: not compared


# Where the classes differ: the refusal of a plain DELETE of a node that
# still has relationships.
REFUSAL = {
    "NetworKitGraph": "Query execution error: Delete error: Cannot delete node {} because it still "
    "has relationships. Use DETACH DELETE.",
}
DEFAULT_REFUSAL = (
    "Query execution error: Constraint violation: Cannot delete node {} because it still has "
    "relationships. Use DETACH DELETE to remove relationships."
)


def refusal(graph_class, node_id):
    return REFUSAL.get(graph_class.__name__, DEFAULT_REFUSAL).format(node_id)


# The refusal for node 2, per class, as a table expectation.
REFUSED_2 = {name: Error(text.format(2)[len("Query execution error: "):])
             for name, text in [("Graph", DEFAULT_REFUSAL), *REFUSAL.items()]}


def show(v):
    """A stored value in its saved JSON form, shown compactly."""
    if v == "Null":
        return "null"
    (kind, x), = v.items()
    if kind == "String":
        return repr(x)
    if kind == "Bool":
        return "true" if x else "false"
    if kind == "List":
        return "[" + ", ".join(show(e) for e in x) + "]"
    if kind == "Map":
        return "{" + ", ".join(f"{k}: {show(e)}" for k, e in x.items()) + "}"
    return str(x)


def props(p):
    return "{" + ", ".join(f"{k}: {show(v)}" for k, v in p.items()) + "}" if p else ""


def graph_text(g, tmp_path):
    path = tmp_path / "g.json"
    g.save(str(path))
    doc = json.loads(path.read_text())
    nodes = [f"{n['id']}" + "".join(":" + l for l in n["labels"]) + props(n["properties"])
             for n in doc["nodes"]]
    edges = sorted(f"{e['start_id']}-{e['edge']['rel_type']}{props(e['edge']['properties'])}->{e['end_id']}"
                   for e in doc["edges"])
    return " ".join(nodes) + (" | " + " ".join(edges) if edges else "")


def check(graph_class, tmp_path, c):
    g = graph_class()
    run_case(g, c)
    if c.graph is not None:
        assert graph_text(g, tmp_path) == c.graph


CREATE = [
    Update("CREATE (a:A {x: 1})-[r:R {w: 1}]->(b:B) RETURN a.x AS x, type(r) AS t, r.w AS w, labels(b) AS l",
           [{"x": 1, "t": "R", "w": 1, "l": ["B"]}], graph="1:A{x: 1} 2:B | 1-R{w: 1}->2"),
    # Direction: written to the left, the relationship starts at the right
    # node; without an arrow head it points the way it is written.
    Update("CREATE (a {n: 'a'})<-[r:R]-(b {n: 'b'}) RETURN startNode(r).n AS s, endNode(r).n AS e",
           [{"s": "b", "e": "a"}], graph="1{n: 'a'} 2{n: 'b'} | 2-R->1"),
    Update("CREATE (a {n: 'a'})-[r:R]-(b {n: 'b'}) RETURN startNode(r).n AS s", [{"s": "a"}]),
    Update("CREATE ()-[r]->() RETURN type(r) AS t", [{"t": "RELATED"}], graph="1 2 | 1-RELATED->2"),
    Update("CREATE ()-[r:X|Y]->() RETURN type(r) AS t", [{"t": "X"}]),
    Update("CREATE (a)-[:R*2..3]->(b)", [], graph="1 2 | 1-R->2"),
    Update("CREATE (a)-[:R]->(a)", [], graph="1 | 1-R->1"),
    # A relationship variable is bound for later clauses only; a node's at once.
    Update("CREATE (a)-[r:R {w: 1}]->(b), (c {x: r.w})", Error("Variable not found: r"), graph=""),
    Update("CREATE (a)-[:R]->(b {name: 'b'}), (c {x: b.name}) RETURN c.x AS x", [{"x": "b"}]),
    Update("CREATE (a {x: 1}), (b {y: a.x}) RETURN b.y AS y", [{"y": 1}], graph="1{x: 1} 2{y: 1}"),
    Update("CREATE p = (a)-[:R]->(b) RETURN p", Error("Variable not found: p"), graph=""),
    # Bound nodes are reused as they are; anything else bound is replaced.
    Update("CREATE (a:A) CREATE (a:Extra {x: 1})-[:R]->(b) RETURN labels(a) AS l, a.x AS x",
           [{"l": ["A"], "x": None}], graph="1:A 2 | 1-R->2"),
    Update("UNWIND [1, null] AS a CREATE (a)-[:R]->(a) RETURN labels(a) AS l",
           [{"l": []}, {"l": []}], graph="1 2 | 1-R->1 2-R->2"),
    Update("CREATE (n {p: null, q: 2}) RETURN properties(n) AS p",
           [{"p": {"p": None, "q": 2}}], graph="1{p: null, q: 2}"),
    Update("UNWIND [1, 2, 3] AS i CREATE (:P {id: i})", [], graph="1:P{id: 1} 2:P{id: 2} 3:P{id: 3}"),
    Update("RETURN 1 AS x CREATE (n)", [{"x": 1}], graph="1"),
]

SET = [
    # Every item sees the graph as it was when the clause began.
    Update("CREATE (n {a: 1, b: 2}) SET n.a = n.b, n.b = n.a RETURN n.a AS a, n.b AS b", [{"a": 2, "b": 1}]),
    Update("CREATE (n {c: 0}) WITH n UNWIND [1, 2] AS x SET n.c = n.c + 1 RETURN n.c AS c",
           [{"c": 1}, {"c": 1}], graph="1{c: 1}"),
    Update("CREATE (a {p: 1}), (b {q: 2}) SET b.x = 1, a = b RETURN properties(a) AS a, properties(b) AS b",
           [{"a": {"q": 2}, "b": {"q": 2, "x": 1}}]),
    Update("CREATE (n) SET n.p = 1, n.p = 2 RETURN n.p AS p", [{"p": 2}]),
    Update("CREATE (n) SET n.p = {a: 1}", Error("Type error: Cannot store map as property value"), graph=""),
    Update("CREATE (n) SET n.p = [1, [2, n]]",
           Error("Type error: Cannot store NODE as property value"), graph=""),
    Update("CREATE ()-[r:R]->() SET r.p = [r]",
           Error("Type error: Cannot store RELATIONSHIP as property value"), graph=""),
    Update("CREATE (n) SET n.p = [1, null, 'x'] RETURN n.p AS p",
           [{"p": [1, None, "x"]}], graph="1{p: [1, null, 'x']}"),
    Update("CREATE (n) SET n = {a: {b: 1}}, n += {m: [{c: 2}]}", [], graph="1{a: {b: 1}, m: [{c: 2}]}"),
    Update("CREATE (n {a: 1, b: 2, c: 3}) SET n = {} RETURN properties(n) AS p", [{"p": {}}], graph="1"),
    Update("CREATE (n {a: 1, b: 2}) SET n = {c: 3, a: 4}", [], graph="1{c: 3, a: 4}"),
    Update("CREATE (n {a: 1, b: 2}) SET n += {b: 3, c: 4}", [], graph="1{a: 1, b: 3, c: 4}"),
    Update("CREATE (n {a: 1}) SET n += {}, n = null, n += 5 RETURN n.a AS a", [{"a": 1}], graph="1{a: 1}"),
    Update("CREATE (n {a: 1}) SET n.a = null, n.b = null", [], graph="1{a: null, b: null}"),
    Update("CREATE (n:N {a: 1}), (m:M {b: 2}) SET n = m", [], graph="1:N{b: 2} 2:M{b: 2}"),
    Update("CREATE (n:A) SET n:B:A, n:C RETURN labels(n) AS l", [{"l": ["A", "B", "C"]}], graph="1:A:B:C"),
    Update("CREATE ()-[r:R {w: 1}]->() SET r.w = 5, r:X, r += {v: 1} RETURN r.w AS w, type(r) AS t",
           [{"w": 5, "t": "R"}], graph="1 2 | 1-R{w: 5, v: 1}->2"),
    # Unbound or null targets plan nothing; only a read of an unbound name fails.
    Update("UNWIND [null] AS n SET n.p = 1, n = {a: 1}, n:A, x = {a: 1}, x:A RETURN n",
           [{"n": None}], graph=""),
    Update("UNWIND [null] AS n SET n.p = {a: 1}",
           Error("Type error: Cannot store map as property value"), graph=""),
    Update("UNWIND [1] AS i SET x.p = 1", Error("Variable not found: x"), graph=""),
    Update("CREATE (n) DELETE n SET n.p = 1", Error("Node not found: 1"), graph=""),
    Update("CREATE (n) DELETE n SET n = {p: 1}", [], graph=""),
    # Nothing changes when the third row is refused.
    Update("UNWIND [1, 2, {k: 1}] AS v CREATE (n) SET n.a = 1, n.b = v",
           Error("Type error: Cannot store map as property value"), setup=("CREATE (:K {v: 1})",),
           graph="1:K{v: 1}"),
]

REMOVE = [
    Update("CREATE (n:A {p: 1, q: 2}) REMOVE n.p, n.missing, n:A:B RETURN properties(n) AS p, labels(n) AS l",
           [{"p": {"q": 2}, "l": []}], graph="1{q: 2}"),
    Update("CREATE ()-[r:R {w: 1, v: 2}]->() REMOVE r.w, r:L RETURN properties(r) AS p, type(r) AS t",
           [{"p": {"v": 2}, "t": "R"}], graph="1 2 | 1-R{v: 2}->2"),
    Update("UNWIND [null, 1] AS n REMOVE n.p, n:L RETURN n", [{"n": None}, {"n": 1}], graph=""),
    Update("UNWIND [1] AS i REMOVE x.p", Error("Variable not found: x"), graph=""),
    Update("CREATE (n {p: 1}) DELETE n REMOVE n.p", Error("Node not found: 1"), graph=""),
    Update("CREATE (n {p: 1}) WITH n UNWIND [1, 2] AS x REMOVE n.p RETURN n.p AS p",
           [{"p": None}] * 2, graph="1"),
]

DELETE = [
    Update("CREATE (n:A {x: 1}) DELETE n RETURN n.x AS x", Error("Node not found: 1"), graph=""),
    Update("CREATE (n:A {x: 1}) DELETE n RETURN labels(n) AS l", Error("Node not found: 1"), graph=""),
    Update("CREATE (n) WITH n UNWIND [1, 2] AS x DELETE n RETURN x", [{"x": 1}, {"x": 2}], graph=""),
    Update("UNWIND [null] AS x DELETE x RETURN x", [{"x": None}], graph=""),
    Update("CREATE (a)-[r:R]->(b) DELETE r, a, b", [], graph=""),
    Update("CREATE (a)-[:R]->(b), (a)-[:S]->(c), (c)-[:T]->(c) DETACH DELETE a", [], graph="2 3 | 3-T->3"),
    Update("CREATE (n) DELETE n DELETE n", Error("Node not found: 1"), graph=""),
    Update("CREATE (a:A)-[:R]->(b:B) DETACH DELETE a, b", [], setup=("CREATE (k:K)",), graph="1:K"),
]

CANNOT_DELETE = [
    ("5", "INTEGER"), ("1.5", "FLOAT"), ("true", "BOOLEAN"), ("'a'", "STRING"), ("[1]", "LIST"),
    ("{a: 1}", "MAP"), ("date('2020-01-01')", "DATE"), ("datetime('2020-01-01T00:00Z')", "DATE TIME"),
    ("duration('P1D')", "DURATION"),
    ("localtime('12:00')", "LOCAL TIME"),
]

FOREACH = [
    Update("FOREACH (x IN [1, 2, 3] | CREATE (:N {v: x}))", [], graph="1:N{v: 1} 2:N{v: 2} 3:N{v: 3}"),
    Update("UNWIND ['a', 'b'] AS r FOREACH (x IN [1, 2] | CREATE (:N {v: x, r: r})) RETURN r",
           [{"r": "a"}, {"r": "b"}],
           graph="1:N{v: 1, r: 'a'} 2:N{v: 2, r: 'a'} 3:N{v: 1, r: 'b'} 4:N{v: 2, r: 'b'}"),
    Update("UNWIND [1] AS r FOREACH (x IN [] | CREATE ()) FOREACH (x IN null | CREATE ()) "
         "FOREACH (x IN 5 | CREATE ()) RETURN r", [{"r": 1}], graph=""),
    # A node made by one nested clause is not visible to the next.
    Update("FOREACH (x IN [1, 2] | CREATE (n:N) SET n.v = x)", Error("Variable not found: n"), graph=""),
    # The nested FOREACH's variable hides the outer one inside it only.
    Update("FOREACH (x IN [1] | FOREACH (x IN [2] | CREATE (:I {v: x})) CREATE (:O {v: x}))",
           [], graph="1:I{v: 2} 2:O{v: 1}"),
    # Every list is evaluated before any nested clause runs (both rows'
    # range ends at 1); the rows pass on holding n as the store has it after.
    Update("CREATE (n {c: 1}) WITH n UNWIND [1, 2] AS r FOREACH (x IN range(1, n.c) | SET n.c = n.c + 1) "
         "RETURN r, n.c AS c", [{"r": 1, "c": 3}, {"r": 2, "c": 3}], graph="1{c: 3}"),
    Update("CREATE (n) FOREACH (x IN [1, 2] | SET n.v = x, n:L) RETURN n.v AS v, labels(n) AS l",
           [{"v": 2, "l": ["L"]}], graph="1:L{v: 2}"),
    # Each nested update reads what the one before stored, nested FOREACH too.
    Update("CREATE (n {c: 0}) FOREACH (x IN [1, 2] | FOREACH (y IN [1, 2] | SET n.c = n.c + 1) "
           "SET n.c = n.c * 10) RETURN n.c AS c", [{"c": 220}], graph="1{c: 220}"),
    Update("CREATE (n {v: 1, w: 2}) FOREACH (x IN [1] | REMOVE n.v, n.w) RETURN n",
           [{"n": {"id": 1, "labels": [], "properties": {}}}], graph="1"),
    Update("CREATE (n {v: 1}) FOREACH (x IN [1] | MERGE (m:M) ON CREATE SET n.v = 5) RETURN n.v AS v",
           [{"v": 5}], graph="1{v: 5} 2:M"),
    Update("FOREACH (x IN [1] | CREATE (:N)) RETURN x", Error("Variable not found: x"), graph=""),
    Update("CREATE (a) FOREACH (x IN [1, 2] | CREATE (a)-[:R {x: x}]->(:B))",
           [], graph="1 2:B 3:B | 1-R{x: 1}->2 1-R{x: 2}->3"),
    Update("CREATE (a), (b) FOREACH (n IN [a, b] | DELETE n)", [], graph=""),
]


MERGE = [
    Update("MERGE (n:Person {name: 'Ann'}) ON CREATE SET n.c = 1 ON MATCH SET n.m = 1 RETURN n.c AS c, n.m AS m",
           [{"c": 1, "m": None}], graph="1:Person{name: 'Ann', c: 1}"),
    Update("MERGE (n:Person {name: 'Ann'}) ON CREATE SET n.c = 1 ON MATCH SET n.m = 1 RETURN n.c AS c, n.m AS m",
           [{"c": None, "m": 1}], setup=("CREATE (:Person {name: 'Ann'})",), graph="1:Person{name: 'Ann', m: 1}"),
    Update("MATCH (x:Missing) MERGE (n:N) RETURN n", [], graph=""),
    # A later row matches what an earlier row of the same clause created.
    Update("UNWIND [1, 1] AS x MERGE (n:N {v: x}) RETURN id(n) AS i", [{"i": 1}, {"i": 1}], graph="1:N{v: 1}"),
    Update("FOREACH (x IN [1, 2, 1] | MERGE (:N {v: x}))", [], graph="1:N{v: 1} 2:N{v: 2}"),
    Update("MERGE (n:P) ON MATCH SET n.seen = n.i RETURN n.seen AS s ORDER BY s", [{"s": 1}, {"s": 2}],
           setup=("CREATE (:P {i: 1}), (:P {i: 2})",), graph="1:P{i: 1, seen: 1} 2:P{i: 2, seen: 2}"),
    Update("CREATE (:C {n: 0})", [], graph="1:C{n: 0}"),
    # Each row reads what the earlier rows set; every row shows the end state.
    Update("UNWIND [1, 2, 3] AS i MERGE (c:C) ON MATCH SET c.n = c.n + 1 RETURN c.n AS n",
           [{"n": 3}, {"n": 3}, {"n": 3}], setup=("CREATE (:C {n: 0})",), graph="1:C{n: 3}"),
    # The null checks: the start node, a relationship, a later node (no prefix).
    Update("MERGE (n:Person {name: null})",
           Error("Constraint violation: Semantic error: Cannot merge node with null property value for key 'name'"),
           graph=""),
    Update("MERGE (a:A {x: 1})-[:R {w: null}]->(b:B)",
           Error("Constraint violation: Semantic error: Cannot merge relationship with null property value for key 'w'"),
           graph=""),
    Update("MERGE (a:A {x: 1})-[:R]->(b:B {y: null})",
           Error("Constraint violation: Cannot merge node with null property value for key 'y'"), graph=""),
    Update("MERGE (n:N {v: $p})", Error("Constraint violation: Semantic error: Cannot merge node with null "
                                          "property value for key 'v'"), params={"p": None}, graph=""),
    Update("MERGE (n:N $props)", [], params={"props": {"a": None}}, graph="1:N{a: null}"),
    # A null in a later row comes after the earlier rows merged: all undone.
    Update("UNWIND [1, null] AS x MERGE (:N {v: x})",
           Error("Constraint violation: Semantic error: Cannot merge node with null property value for key 'v'"),
           graph=""),
    # Bound ends are reused; an unbound end is created even when one exists.
    Update("MATCH (a:A), (b:B) MERGE (a)-[:KNOWS]->(b)", [], setup=("CREATE (:A), (:B)",),
           graph="1:A 2:B | 1-KNOWS->2"),
    Update("MATCH (a:A), (b:B) MERGE (a)-[:KNOWS]->(b)", [], setup=("CREATE (:A)-[:KNOWS]->(:B)",),
           graph="1:A 2:B | 1-KNOWS->2"),
    Update("MATCH (a:A) MERGE (a)-[:KNOWS]->(b:B)", [], setup=("CREATE (:A), (:B)",),
           graph="1:A 2:B 3:B | 1-KNOWS->3"),
    Update("OPTIONAL MATCH (a:Missing) MERGE (a)-[:R]->(b:B) RETURN labels(a) AS a, labels(b) AS b",
           [{"a": [], "b": ["B"]}], setup=("CREATE (:X)-[:R]->(:B)",), graph="1:X 2:B 3 4:B | 1-R->2 3-R->4"),
    Update("MERGE p = (a:A)-[:R]->(b:B) RETURN [x IN nodes(p) | labels(x)] AS n, [r IN relationships(p) | type(r)] AS r",
           [{"n": [["A"], ["B"]], "r": ["R"]}], graph="1:A 2:B | 1-R->2"),
    Update("MERGE p = (a:A)-[:R]->(b:B) RETURN [x IN nodes(p) | id(x)] AS n, [r IN relationships(p) | type(r)] AS r",
           [{"n": [1, 2], "r": ["R"]}], setup=("CREATE (:A)-[:R]->(:B)",), graph="1:A 2:B | 1-R->2"),
    Update("MATCH (a:A), (b:B) MERGE p = (a)<-[:R]-(b) RETURN [x IN nodes(p) | id(x)] AS n, size(relationships(p)) AS r",
           [{"n": [1, 2], "r": 1}], setup=("CREATE (:A), (:B)",), graph="1:A 2:B | 2-R->1"),
]

# Clauses over matched rows.
MATCHED = [
    Update("MATCH (n) SET n.a = n.b, n.b = n.a", [], setup=("CREATE ({a: 1, b: 2}), ({a: 3, b: 4})",),
           graph="1{a: 2, b: 1} 2{a: 4, b: 3}"),
    Update("MATCH (n) UNWIND [1, 2] AS x SET n.c = n.c + 1", [], setup=("CREATE ({c: 0})",), graph="1{c: 1}"),
    Update("MATCH (a:A), (b:B) SET b.x = 1, a = b", [], setup=("CREATE (:A {p: 1}), (:B {q: 2})",),
           graph="1:A{q: 2} 2:B{q: 2, x: 1}"),
    Update("OPTIONAL MATCH (n:Missing) SET n.p = 1 RETURN n", [{"n": None}]),
    Update("OPTIONAL MATCH (n:Missing) SET n.p = {a: 1}", Error("Type error: Cannot store map as property value")),
    Update("MATCH (n) SET n.p = 1 RETURN n.p AS p, properties(n) AS q", [{"p": 1, "q": {"k": 0, "p": 1}}],
           setup=("CREATE ({k: 0})",)),
    Update("MATCH (n) DELETE n SET n.p = 1", Error("Node not found: 1"), setup=("CREATE ({k: 0})",), graph="1{k: 0}"),
    Update("MATCH (a)-[r]->(b) DELETE r, a, b", [], setup=("CREATE ()-[:R]->()",), graph=""),
    Update("MATCH (a)-[r:R]->(b) DETACH DELETE a RETURN id(b) AS b", [{"b": 2}],
           setup=("CREATE (a)-[:R]->(b), (a)-[:S]->(b), (b)-[:T]->(c)",), graph="2 3 | 2-T->3"),
    Update("MATCH p = (a:A)-[:R]->(b) DELETE p", [], setup=("CREATE (:A)-[:R]->(:B)",), graph=""),
    # Refused after the path's relationship went: undone with the rest.
    Update("MATCH p = (a:A)-[:R]->(b) DELETE p", REFUSED_2, setup=("CREATE (:A)-[:R]->(:B)-[:S]->(:C)",),
           graph="1:A 2:B 3:C | 1-R->2 2-S->3"),
    Update("OPTIONAL MATCH (n:Missing) DELETE n RETURN n", [{"n": None}]),
    Update("MATCH (n) DELETE n RETURN n.k AS k", Error("Node not found: 1"), setup=("CREATE ({k: 0})",)),
    Update("MATCH (n) DELETE n RETURN n", [{"n": {"id": 1, "labels": ["A"], "properties": {"k": 0}}}],
           setup=("CREATE (:A {k: 0})",), graph=""),
    Update("MATCH (n) DELETE n CREATE (n)-[:R]->(b)", Error("Node not found: 1"), setup=("CREATE ()",), graph="1"),
    Update("MATCH (n:A)-->(m) REMOVE n.age RETURN m.i AS i ORDER BY i", [{"i": 1}, {"i": 2}, {"i": 3}],
           setup=("CREATE (a:A {age: 3}), (a)-[:R]->({i: 1}), (a)-[:R]->({i: 2}), (a)-[:R]->({i: 3})",),
           graph="1:A 2{i: 1} 3{i: 2} 4{i: 3} | 1-R->2 1-R->3 1-R->4"),
    Update("MATCH (n)-[r]->(m) SET r.w = 2, m.k = 1 REMOVE n.p RETURN n, r.w AS w, m.k AS k",
           [{"n": {"id": 1, "labels": [], "properties": {}}, "w": 2, "k": 1}],
           setup=("CREATE ({p: 1})-[:R]->()",)),
    Update("MATCH ()-[r]->() REMOVE r.w RETURN properties(r) AS p", [{"p": {}}, {"p": {"v": 1}}],
           setup=("CREATE ()-[:R {w: 1}]->()", "CREATE ()-[:R {w: 2, v: 1}]->()"),
           ),
]

@pytest.mark.parametrize("c", CREATE, ids=case_id)
def test_create(graph_class, tmp_path, c):
    check(graph_class, tmp_path, c)


@pytest.mark.parametrize("c", SET, ids=case_id)
def test_set(graph_class, tmp_path, c):
    check(graph_class, tmp_path, c)


@pytest.mark.parametrize("c", REMOVE, ids=case_id)
def test_remove(graph_class, tmp_path, c):
    check(graph_class, tmp_path, c)


@pytest.mark.parametrize("c", DELETE, ids=case_id)
def test_delete(graph_class, tmp_path, c):
    check(graph_class, tmp_path, c)


@pytest.mark.parametrize("c", MERGE, ids=case_id)
def test_merge(graph_class, tmp_path, c):
    check(graph_class, tmp_path, c)


@pytest.mark.parametrize("c", MATCHED, ids=case_id)
def test_over_matched_rows(graph_class, tmp_path, c):
    check(graph_class, tmp_path, c)


@pytest.mark.parametrize("c", FOREACH, ids=case_id)
def test_foreach(graph_class, tmp_path, c):
    check(graph_class, tmp_path, c)


@pytest.mark.parametrize("value,name", CANNOT_DELETE)
def test_cannot_delete(value, name):
    # Refused before anything is deleted, even when earlier rows named nodes.
    g = quarl.Graph()
    with pytest.raises(RuntimeError, match=f"^Query execution error: Delete error: Cannot delete {name}$"):
        g.execute(f"CREATE (n) WITH n UNWIND [n, {value}] AS x DELETE x")
    assert g.node_count() == 0


def test_plain_delete_refused(graph_class, tmp_path):
    g = graph_class()
    g.execute("CREATE (:K)")
    with pytest.raises(RuntimeError) as e:
        g.execute("CREATE (a)-[:R]->(b) DELETE a")
    assert str(e.value) == refusal(graph_class, 2)
    assert graph_text(g, tmp_path) == "1:K"


@pytest.mark.parametrize("props,expected", [
    (None, {}), (5, {}), ({}, {}), ({"a": 1, "b": [1, 2]}, {"a": 1, "b": [1, 2]}),
])
def test_parameter_property_map(graph_class, props, expected):
    g = graph_class()
    params = {} if props is None else {"props": props}
    assert g.execute("CREATE (n $props) RETURN properties(n) AS p", params) == [{"p": expected}]
