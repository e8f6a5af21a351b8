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
    # Rows pass on unchanged: both see n as it was when the clause began.
    Update("CREATE (n {c: 1}) WITH n UNWIND [1, 2] AS r FOREACH (x IN range(1, n.c) | SET n.c = n.c + 1) "
         "RETURN r, n.c AS c", [{"r": 1, "c": 1}, {"r": 2, "c": 1}], graph="1{c: 2}"),
    Update("CREATE (n) FOREACH (x IN [1, 2] | SET n.v = x, n:L) RETURN n.v AS v",
           [{"v": None}], graph="1:L{v: 2}"),
    Update("FOREACH (x IN [1] | CREATE (:N)) RETURN x", Error("Variable not found: x"), graph=""),
    Update("CREATE (a) FOREACH (x IN [1, 2] | CREATE (a)-[:R {x: x}]->(:B))",
           [], graph="1 2:B 3:B | 1-R{x: 1}->2 1-R{x: 2}->3"),
    Update("CREATE (a), (b) FOREACH (n IN [a, b] | DELETE n)", [], graph=""),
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
