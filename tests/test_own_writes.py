"""What a query reads of its own names and writes, over the four classes: a
bound variable wins over a column named like a property read ("n.name"),
and MERGE refuses to reuse a bound node it cannot make match its pattern.
Cases are Update rows of test_updates.py (a graph text afterwards).
"""
import pytest

from query_table import Error, case_id
from test_updates import Update, check

PQ = ("CREATE (:P {name: 'x'})-[:R]->(:Q {name: 'q'})",)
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
]


@pytest.mark.parametrize("c", OWN_WRITES, ids=case_id)
def test_own_writes(graph_class, tmp_path, c):
    check(graph_class, tmp_path, c)
