"""What a query reads of its own names and writes, over the four classes: a
bound variable wins over a column named like a property read ("n.name"),
MERGE refuses to reuse a bound node it cannot make match its pattern, and
after an update every row shows the entities it changed as stored, at any
depth of lists, maps and paths.
Cases are Update rows of test_updates.py (a graph text afterwards).
"""
import pytest

from query_table import Error, case_id
from test_updates import Update, check

PQ = ("CREATE (:P {name: 'x'})-[:R]->(:Q {name: 'q'})",)
AB = ("CREATE (:A {k: 0})-[:R {w: 0}]->(:B)",)
C0 = ("CREATE (:C {n: 0})",)
REFUSED_A = Error("Constraint violation: MERGE cannot add labels or properties to the bound node a")

OWN_WRITES = [
    # Every form that binds n hides the column "n.name" that WITH made.
    Update("MATCH (n:P) WITH n.name RETURN [n IN [{name: 'm'}] | n.name] AS r", [{"r": ["m"]}], setup=PQ),
    Update("MATCH (n:P) WITH n.name MATCH (n:Q) RETURN n.name AS r", [{"r": "q"}], setup=PQ),
    Update("MATCH (n:P) WITH n.name UNWIND [{name: 'z'}] AS n RETURN n.name AS r", [{"r": "z"}], setup=PQ),
    Update("MATCH (n:P) WITH n.name FOREACH (n IN [{name: 'f'}] | CREATE (:T {v: n.name}))", [],
           setup=PQ, graph="1:P{name: 'x'} 2:Q{name: 'q'} 3:T{v: 'f'} | 1-R->2"),
    Update("MATCH (n:P) WITH n.name FOREACH (n IN [1] | CREATE (:T {v: n.name}))",
           Error("Type error: Cannot access property 'name' on type INTEGER"), setup=PQ,
           graph="1:P{name: 'x'} 2:Q{name: 'q'} | 1-R->2"),
    Update("MATCH (n:P) WITH n.name RETURN EXISTS { MATCH (n:Q) WHERE n.name = 'q' } AS a, "
           "EXISTS { MATCH (n:Q) WHERE n.name STARTS WITH 'q' } AS b, "
           "EXISTS { MATCH (n:Q) WITH n WHERE n.name = 'q' RETURN n } AS c", [{"a": True, "b": True, "c": True}],
           setup=PQ),
    Update("MATCH (n:P) WITH n.name RETURN reduce(s = '', n IN [{name: 'a'}, {name: 'b'}] | s + n.name) AS r, "
           "reduce(n = {name: 'a'}, i IN [1, 2] | {name: n.name + toString(i)}).name AS acc", [{"r": "ab", "acc": "a12"}],
           setup=PQ),
    Update("MATCH (n:P) WITH n.name RETURN any(n IN [{name: 'm'}] WHERE n.name = 'm') AS a, "
           "[(:P)-->(n) | n.name] AS c", [{"a": True, "c": ["q"]}], setup=PQ),
    Update("MATCH (n:P) WITH n, n.name SET n.name = 'new' RETURN n.name AS v", [{"v": "new"}], setup=PQ),
    # Where n is bound nowhere, the column is read: after WITH, inside a form
    # binding another name, and in ORDER BY over grouped or distinct rows.
    Update("MATCH (n:P) WITH n.name RETURN n.name, [i IN [1] | n.name] AS r", [{"n.name": "x", "r": ["x"]}],
           setup=PQ),
    Update("MATCH (n) WITH n.name, count(*) AS c ORDER BY n.name DESC RETURN n.name, c",
           [{"n.name": "x", "c": 1}, {"n.name": "q", "c": 1}], setup=PQ),
    Update("MATCH (n) RETURN DISTINCT n.name ORDER BY n.name DESC", [{"n.name": "x"}, {"n.name": "q"}], setup=PQ),

    # MERGE on a bound node: a node that passes its pattern is reused.
    Update("MATCH (a:A) MERGE (a:A {k: 1.0}) RETURN a.k AS k", [{"k": 1}], setup=("CREATE (:A {k: 1})",),
           graph="1:A{k: 1}"),
    Update("MATCH (a:A) MERGE (a)-[:R]->(b:B) RETURN labels(b) AS b", [{"b": ["B"]}], setup=("CREATE (:A)",),
           graph="1:A 2:B | 1-R->2"),
    Update("MATCH (a:A), (b:B) MERGE (a)-[:R]->(b {k: 1})", [], setup=("CREATE (:A), (:B {k: 1})",),
           graph="1:A 2:B{k: 1} | 1-R->2"),
    Update("MATCH (a:A) MERGE (a $m) RETURN a.k AS k", [{"k": 1}], params={"m": {"k": 1, "j": None}},
           setup=("CREATE (:A {k: 1})",), graph="1:A{k: 1}"),
    # Null counts as unbound: a new node is made.
    Update("OPTIONAL MATCH (a:Missing) MERGE (a {k: 1}) RETURN a.k AS k", [{"k": 1}], graph="1{k: 1}"),
    # One it cannot satisfy fails the query, which is undone.
    Update("MATCH (a:A) CREATE (:X) MERGE (a {k: 1}) RETURN a", REFUSED_A, setup=("CREATE (:A)",), graph="1:A"),
    Update("MATCH (a:A) MERGE (a {k: 2})", REFUSED_A, setup=("CREATE (:A {k: 1})",), graph="1:A{k: 1}"),
    Update("MATCH (a:A) MERGE (a:B)", REFUSED_A, setup=("CREATE (:A)",), graph="1:A"),
    Update("MATCH (a:A) MERGE (a $m)", REFUSED_A, params={"m": {"k": 3}}, setup=("CREATE (:A {k: 1})",),
           graph="1:A{k: 1}"),
    Update("MATCH (a:A), (b:B) MERGE (a)-[:R]->(b {k: 1})",
           Error("Constraint violation: MERGE cannot add labels or properties to the bound node b"),
           setup=("CREATE (:A), (:B)",), graph="1:A 2:B"),
    Update("MATCH (a:A) FOREACH (x IN [1, 2] | MERGE (a {k: x}))", REFUSED_A, setup=("CREATE (:A {k: 1})",),
           graph="1:A{k: 1}"),
    # A node the pattern itself made is reused under the same rule.
    Update("MERGE (a:A)-[:R]->(a:B)", REFUSED_A, graph=""),
    Update("MERGE (a:A)-[:R]->(a) RETURN labels(a) AS l", [{"l": ["A"]}], graph="1:A | 1-R->1"),

    # Refresh: through a path, a list, a map, nested lists and maps; labels.
    Update("MATCH p = (a:A)-->(b) SET a.w = 1 RETURN nodes(p)[0].w AS w, a.w AS aw", [{"w": 1, "aw": 1}],
           setup=AB),
    Update("MATCH (a:A) WITH a, [a] AS l SET a.w = 2 RETURN l[0].w AS w", [{"w": 2}], setup=AB),
    Update("MATCH (a:A) SET a.w = 3 WITH a, {k: a} AS m REMOVE a.w RETURN m.k.w AS w", [{"w": None}], setup=AB),
    Update("MATCH (a:A) WITH a, [[1, [a]], {k: [a], j: 2}] AS l SET a.w = 4 "
           "RETURN l[0][1][0].w AS x, l[1].k[0].w AS y", [{"x": 4, "y": 4}], setup=AB),
    Update("MATCH p = (a:A)-[r]->() SET a:L, r.w = 5 REMOVE a:A "
           "RETURN labels(nodes(p)[0]) AS l, relationships(p)[0].w AS w", [{"l": ["L"], "w": 5}], setup=AB),
    Update("MATCH ()-[r]->() WITH r, {m: {r: r}} AS m SET r += {z: 1} RETURN m.m.r.z AS z", [{"z": 1}], setup=AB),
    # Deeper than any stack of calls would like.
    Update("MATCH (a:A) WITH a, reduce(l = [a], i IN range(1, 900) | [l]) AS deep SET a.w = 1 "
           "RETURN reduce(x = deep, i IN range(1, 900) | x[0])[0].w AS w", [{"w": 1}], setup=AB),
    # One list shared by every row.
    Update("MATCH (n) WITH collect(n) AS ns UNWIND ns AS n SET n.v = id(n) RETURN [m IN ns | m.v] AS vs",
           [{"vs": [1, 2]}, {"vs": [1, 2]}], setup=AB),
    # A deleted node stays as the row held it.
    Update("MATCH (a:A), (b:B) WITH a, b, [a, b] AS l DETACH DELETE a SET b.w = 7 RETURN l",
           [{"l": [{"id": 1, "labels": ["A"], "properties": {"k": 0}},
                   {"id": 2, "labels": ["B"], "properties": {"w": 7}}]}], setup=AB, graph="2:B{w: 7}"),
    # MERGE: each row reads what earlier rows set, and all show the end.
    Update("UNWIND [1, 2, 3] AS i MERGE (c:C) ON MATCH SET c.n = i RETURN i, c.n AS n",
           [{"i": 1, "n": 3}, {"i": 2, "n": 3}, {"i": 3, "n": 3}], setup=C0, graph="1:C{n: 3}"),
    Update("UNWIND [1, 2] AS i MERGE (c:C {k: 1}) ON CREATE SET c.n = i ON MATCH SET c.n = c.n + 10 "
           "RETURN i, c.n AS n", [{"i": 1, "n": 11}, {"i": 2, "n": 11}], graph="1:C{k: 1, n: 11}"),
    Update("MATCH (a:A) UNWIND [1, 2] AS i WITH a, [a] AS l MERGE (a)-[:R]->(:B) ON MATCH SET a.k = a.k + 1 "
           "RETURN l[0].k AS k", [{"k": 2}, {"k": 2}], setup=AB),
    # FOREACH: an element repeating an entity, a later clause, nested runs,
    # and the rows' lists at the end.
    Update("MATCH (c:C) FOREACH (x IN [c, c, c] | SET x.n = x.n + 1) RETURN c.n AS n", [{"n": 3}], setup=C0),
    Update("MATCH (c:C) FOREACH (x IN [[c]] | SET c.n = 1 SET c.m = x[0].n) RETURN c.m AS m", [{"m": 1}],
           setup=C0),
    Update("MATCH (c:C) FOREACH (i IN [1, 2] | FOREACH (x IN [c] | SET x.n = x.n + 1)) RETURN c.n AS n",
           [{"n": 2}], setup=C0),
    Update("MATCH (c:C) WITH c, [c] AS l FOREACH (x IN [1] | SET c.n = 5 REMOVE c:C) "
           "RETURN l[0].n AS n, labels(l[0]) AS ls", [{"n": 5, "ls": []}], setup=C0),
]


@pytest.mark.parametrize("c", OWN_WRITES, ids=case_id)
def test_own_writes(graph_class, tmp_path, c):
    check(graph_class, tmp_path, c)
