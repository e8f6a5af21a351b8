"""The updating clauses over the four classes, as tables of
(set-up, query, expected rows or error, graph afterwards).

The graph is compared through save(): nodes in the saved order as
"id:Label{key: value}", then the relationships, sorted, as "start-TYPE->end".
"""
import json

import pytest

import quarl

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


def check(graph_class, tmp_path, setup, query, expected, graph, params=None):
    g = graph_class()
    if setup:
        g.execute(setup)
    if isinstance(expected, str):
        with pytest.raises(RuntimeError) as e:
            g.execute(query, params)
        assert str(e.value) == "Query execution error: " + expected
    else:
        assert g.execute(query, params) == expected
    if graph is not None:
        assert graph_text(g, tmp_path) == graph


CREATE = [
    ("", "CREATE (a:A {x: 1})-[r:R {w: 1}]->(b:B) RETURN a.x AS x, type(r) AS t, r.w AS w, labels(b) AS l",
     [{"x": 1, "t": "R", "w": 1, "l": ["B"]}], "1:A{x: 1} 2:B | 1-R{w: 1}->2"),
    # Direction: written to the left, the relationship starts at the right
    # node; without an arrow head it points the way it is written.
    ("", "CREATE (a {n: 'a'})<-[r:R]-(b {n: 'b'}) RETURN startNode(r).n AS s, endNode(r).n AS e",
     [{"s": "b", "e": "a"}], "1{n: 'a'} 2{n: 'b'} | 2-R->1"),
    ("", "CREATE (a {n: 'a'})-[r:R]-(b {n: 'b'}) RETURN startNode(r).n AS s", [{"s": "a"}], None),
    ("", "CREATE ()-[r]->() RETURN type(r) AS t", [{"t": "RELATED"}], "1 2 | 1-RELATED->2"),
    ("", "CREATE ()-[r:X|Y]->() RETURN type(r) AS t", [{"t": "X"}], None),
    ("", "CREATE (a)-[:R*2..3]->(b)", [], "1 2 | 1-R->2"),
    ("", "CREATE (a)-[:R]->(a)", [], "1 | 1-R->1"),
    # A relationship variable is bound for later clauses only; a node's at once.
    ("", "CREATE (a)-[r:R {w: 1}]->(b), (c {x: r.w})", "Variable not found: r", ""),
    ("", "CREATE (a)-[:R]->(b {name: 'b'}), (c {x: b.name}) RETURN c.x AS x", [{"x": "b"}], None),
    ("", "CREATE (a {x: 1}), (b {y: a.x}) RETURN b.y AS y", [{"y": 1}], "1{x: 1} 2{y: 1}"),
    ("", "CREATE p = (a)-[:R]->(b) RETURN p", "Variable not found: p", ""),
    # Bound nodes are reused as they are; anything else bound is replaced.
    ("", "CREATE (a:A) CREATE (a:Extra {x: 1})-[:R]->(b) RETURN labels(a) AS l, a.x AS x",
     [{"l": ["A"], "x": None}], "1:A 2 | 1-R->2"),
    ("", "UNWIND [1, null] AS a CREATE (a)-[:R]->(a) RETURN labels(a) AS l", [{"l": []}, {"l": []}],
     "1 2 | 1-R->1 2-R->2"),
    ("", "CREATE (n {p: null, q: 2}) RETURN properties(n) AS p", [{"p": {"p": None, "q": 2}}],
     "1{p: null, q: 2}"),
    ("", "UNWIND [1, 2, 3] AS i CREATE (:P {id: i})", [], "1:P{id: 1} 2:P{id: 2} 3:P{id: 3}"),
    ("", "RETURN 1 AS x CREATE (n)", [{"x": 1}], "1"),
]

SET = [
    # Every item sees the graph as it was when the clause began.
    ("", "CREATE (n {a: 1, b: 2}) SET n.a = n.b, n.b = n.a RETURN n.a AS a, n.b AS b",
     [{"a": 2, "b": 1}], None),
    ("", "CREATE (n {c: 0}) WITH n UNWIND [1, 2] AS x SET n.c = n.c + 1 RETURN n.c AS c",
     [{"c": 1}, {"c": 1}], "1{c: 1}"),
    ("", "CREATE (a {p: 1}), (b {q: 2}) SET b.x = 1, a = b RETURN properties(a) AS a, properties(b) AS b",
     [{"a": {"q": 2}, "b": {"q": 2, "x": 1}}], None),
    ("", "CREATE (n) SET n.p = 1, n.p = 2 RETURN n.p AS p", [{"p": 2}], None),
    ("", "CREATE (n) SET n.p = {a: 1}", "Type error: Cannot store map as property value", ""),
    ("", "CREATE (n) SET n.p = [1, [2, n]]", "Type error: Cannot store NODE as property value", ""),
    ("", "CREATE ()-[r:R]->() SET r.p = [r]", "Type error: Cannot store RELATIONSHIP as property value", ""),
    ("", "CREATE (n) SET n.p = [1, null, 'x'] RETURN n.p AS p", [{"p": [1, None, "x"]}], "1{p: [1, null, 'x']}"),
    ("", "CREATE (n) SET n = {a: {b: 1}}, n += {m: [{c: 2}]}", [], "1{a: {b: 1}, m: [{c: 2}]}"),
    ("", "CREATE (n {a: 1, b: 2, c: 3}) SET n = {} RETURN properties(n) AS p", [{"p": {}}], "1"),
    ("", "CREATE (n {a: 1, b: 2}) SET n = {c: 3, a: 4}", [], "1{c: 3, a: 4}"),
    ("", "CREATE (n {a: 1, b: 2}) SET n += {b: 3, c: 4}", [], "1{a: 1, b: 3, c: 4}"),
    ("", "CREATE (n {a: 1}) SET n += {}, n = null, n += 5 RETURN n.a AS a", [{"a": 1}], "1{a: 1}"),
    ("", "CREATE (n {a: 1}) SET n.a = null, n.b = null", [], "1{a: null, b: null}"),
    ("", "CREATE (n:N {a: 1}), (m:M {b: 2}) SET n = m", [], "1:N{b: 2} 2:M{b: 2}"),
    ("", "CREATE (n:A) SET n:B:A, n:C RETURN labels(n) AS l", [{"l": ["A", "B", "C"]}], "1:A:B:C"),
    ("", "CREATE ()-[r:R {w: 1}]->() SET r.w = 5, r:X, r += {v: 1} RETURN r.w AS w, type(r) AS t",
     [{"w": 5, "t": "R"}], "1 2 | 1-R{w: 5, v: 1}->2"),
    # Unbound or null targets plan nothing; only a read of an unbound name fails.
    ("", "UNWIND [null] AS n SET n.p = 1, n = {a: 1}, n:A, x = {a: 1}, x:A RETURN n", [{"n": None}], ""),
    ("", "UNWIND [null] AS n SET n.p = {a: 1}", "Type error: Cannot store map as property value", ""),
    ("", "UNWIND [1] AS i SET x.p = 1", "Variable not found: x", ""),
    ("", "CREATE (n) DELETE n SET n.p = 1", "Node not found: 1", ""),
    ("", "CREATE (n) DELETE n SET n = {p: 1}", [], ""),
    # Nothing changes when the third row is refused.
    ("CREATE (:K {v: 1})", "UNWIND [1, 2, {k: 1}] AS v CREATE (n) SET n.a = 1, n.b = v",
     "Type error: Cannot store map as property value", "1:K{v: 1}"),
]

REMOVE = [
    ("", "CREATE (n:A {p: 1, q: 2}) REMOVE n.p, n.missing, n:A:B RETURN properties(n) AS p, labels(n) AS l",
     [{"p": {"q": 2}, "l": []}], "1{q: 2}"),
    ("", "CREATE ()-[r:R {w: 1, v: 2}]->() REMOVE r.w, r:L RETURN properties(r) AS p, type(r) AS t",
     [{"p": {"v": 2}, "t": "R"}], "1 2 | 1-R{v: 2}->2"),
    ("", "UNWIND [null, 1] AS n REMOVE n.p, n:L RETURN n", [{"n": None}, {"n": 1}], ""),
    ("", "UNWIND [1] AS i REMOVE x.p", "Variable not found: x", ""),
    ("", "CREATE (n {p: 1}) DELETE n REMOVE n.p", "Node not found: 1", ""),
    ("", "CREATE (n {p: 1}) WITH n UNWIND [1, 2] AS x REMOVE n.p RETURN n.p AS p", [{"p": None}] * 2, "1"),
]

DELETE = [
    ("", "CREATE (n:A {x: 1}) DELETE n RETURN n.x AS x", "Node not found: 1", ""),
    ("", "CREATE (n:A {x: 1}) DELETE n RETURN labels(n) AS l", "Node not found: 1", ""),
    ("", "CREATE (n) WITH n UNWIND [1, 2] AS x DELETE n RETURN x", [{"x": 1}, {"x": 2}], ""),
    ("", "UNWIND [null] AS x DELETE x RETURN x", [{"x": None}], ""),
    ("", "CREATE (a)-[r:R]->(b) DELETE r, a, b", [], ""),
    ("", "CREATE (a)-[:R]->(b), (a)-[:S]->(c), (c)-[:T]->(c) DETACH DELETE a", [], "2 3 | 3-T->3"),
    ("", "CREATE (n) DELETE n DELETE n", "Node not found: 1", ""),
    ("CREATE (k:K)", "CREATE (a:A)-[:R]->(b:B) DETACH DELETE a, b", [], "1:K"),
]

CANNOT_DELETE = [
    ("5", "INTEGER"), ("1.5", "FLOAT"), ("true", "BOOLEAN"), ("'a'", "STRING"), ("[1]", "LIST"),
    ("{a: 1}", "MAP"), ("date('2020-01-01')", "DATE"), ("datetime('2020-01-01T00:00Z')", "DATE TIME"),
    ("localtime('12:00')", "LOCAL TIME"),
]

FOREACH = [
    ("", "FOREACH (x IN [1, 2, 3] | CREATE (:N {v: x}))", [], "1:N{v: 1} 2:N{v: 2} 3:N{v: 3}"),
    ("", "UNWIND ['a', 'b'] AS r FOREACH (x IN [1, 2] | CREATE (:N {v: x, r: r})) RETURN r",
     [{"r": "a"}, {"r": "b"}], "1:N{v: 1, r: 'a'} 2:N{v: 2, r: 'a'} 3:N{v: 1, r: 'b'} 4:N{v: 2, r: 'b'}"),
    ("", "UNWIND [1] AS r FOREACH (x IN [] | CREATE ()) FOREACH (x IN null | CREATE ()) "
         "FOREACH (x IN 5 | CREATE ()) RETURN r", [{"r": 1}], ""),
    # A node made by one nested clause is not visible to the next.
    ("", "FOREACH (x IN [1, 2] | CREATE (n:N) SET n.v = x)", "Variable not found: n", ""),
    # The nested FOREACH's variable hides the outer one inside it only.
    ("", "FOREACH (x IN [1] | FOREACH (x IN [2] | CREATE (:I {v: x})) CREATE (:O {v: x}))", [],
     "1:I{v: 2} 2:O{v: 1}"),
    # Rows pass on unchanged: both see n as it was when the clause began.
    ("", "CREATE (n {c: 1}) WITH n UNWIND [1, 2] AS r FOREACH (x IN range(1, n.c) | SET n.c = n.c + 1) "
         "RETURN r, n.c AS c", [{"r": 1, "c": 1}, {"r": 2, "c": 1}], "1{c: 2}"),
    ("", "CREATE (n) FOREACH (x IN [1, 2] | SET n.v = x, n:L) RETURN n.v AS v", [{"v": None}], "1:L{v: 2}"),
    ("", "FOREACH (x IN [1] | CREATE (:N)) RETURN x", "Variable not found: x", ""),
    ("", "CREATE (a) FOREACH (x IN [1, 2] | CREATE (a)-[:R {x: x}]->(:B))", [],
     "1 2:B 3:B | 1-R{x: 1}->2 1-R{x: 2}->3"),
    ("", "CREATE (a), (b) FOREACH (n IN [a, b] | DELETE n)", [], ""),
]


def ids(cases):
    return [c[1][:60] for c in cases]


@pytest.mark.parametrize("setup,query,expected,graph", CREATE, ids=ids(CREATE))
def test_create(graph_class, tmp_path, setup, query, expected, graph):
    check(graph_class, tmp_path, setup, query, expected, graph)


@pytest.mark.parametrize("setup,query,expected,graph", SET, ids=ids(SET))
def test_set(graph_class, tmp_path, setup, query, expected, graph):
    check(graph_class, tmp_path, setup, query, expected, graph)


@pytest.mark.parametrize("setup,query,expected,graph", REMOVE, ids=ids(REMOVE))
def test_remove(graph_class, tmp_path, setup, query, expected, graph):
    check(graph_class, tmp_path, setup, query, expected, graph)


@pytest.mark.parametrize("setup,query,expected,graph", DELETE, ids=ids(DELETE))
def test_delete(graph_class, tmp_path, setup, query, expected, graph):
    check(graph_class, tmp_path, setup, query, expected, graph)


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


@pytest.mark.parametrize("setup,query,expected,graph", FOREACH, ids=ids(FOREACH))
def test_foreach(graph_class, tmp_path, setup, query, expected, graph):
    check(graph_class, tmp_path, setup, query, expected, graph)


@pytest.mark.parametrize("props,expected", [
    (None, {}), (5, {}), ({}, {}), ({"a": 1, "b": [1, 2]}, {"a": 1, "b": [1, 2]}),
])
def test_parameter_property_map(graph_class, props, expected):
    g = graph_class()
    params = {} if props is None else {"props": props}
    assert g.execute("CREATE (n $props) RETURN properties(n) AS p", params) == [{"p": expected}]
