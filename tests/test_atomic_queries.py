"""A failed query leaves the graph exactly as it was: every change of every
statement, the failing one's included, is undone.

Each case runs a query that changes a seeded graph (one with a freed slot)
and then fails, and compares everything observable with the graph before:
the saved text (but its time stamp), the counts, what MATCH lists and in
which order, and, on Graph with an index, what index lookups find. A later
CREATE gets an id the failed query never used: ids move on by exactly the
number of nodes the failed query created.
"""
import json
import re

import pytest

import quarl

SEED = [
    "CREATE (a:P:Q {id: 1, name: 'a'}), (b:P {id: 2}), (c:P {id: 3, tag: 'x'}), (d:Q {id: 4}), "
    "(e:P {id: 5}), (a)-[:R {w: 1}]->(b), (b)-[:R]->(c), (c)-[:S]->(a), (d)-[:R]->(d), (a)-[:T]->(d)",
    # A freed slot: the next node created takes it.
    "MATCH (e:P {id: 5}) DELETE e",
]

FAIL = "; UNWIND [1] AS x SET x.p = {k: 1}"
MAP_REFUSED = "Query execution error: Type error: Cannot store map as property value"

# (query, error text or exception type, nodes the query created before failing)
CASES = [
    ("CREATE (:P {id: 10}); CREATE (:P {id: 11})-[:R]->(:Q)" + FAIL, MAP_REFUSED, 3),
    ("MATCH (n:P {id: 1}) DETACH DELETE n" + FAIL, MAP_REFUSED, 0),
    ("MATCH (n:P {id: 3}) SET n = {id: 30, z: 1}" + FAIL, MAP_REFUSED, 0),
    ("MATCH (n:P) SET n:L, n.id = n.id + 100 REMOVE n:P, n.name" + FAIL, MAP_REFUSED, 0),
    ("MATCH (n:Q) REMOVE n:Q SET n:P, n += {id: 11}" + FAIL, MAP_REFUSED, 0),
    ("MERGE (m:M {id: 1})-[:R]->(n:P {id: 2})" + FAIL, MAP_REFUSED, 2),
    # The second element creates its node, then its SET is refused.
    ("MATCH (n:P {id: 1}) FOREACH (x IN [1, {k: 1}] | CREATE (:F {id: 10}) SET n.id = x)", MAP_REFUSED, 2),
    # The path's relationship goes before node 1, which still has others, is refused.
    ("MATCH (n:P {id: 1}) SET n.id = 10 WITH n MATCH p = (n)-[:R]->() DELETE p", "refusal", 0),
    # The rows are converted before the query commits.
    ("MATCH (n:P {id: 2}) SET n.id = 20 CREATE (:Z {id: 10}) RETURN date('0000-01-01') AS d", ValueError, 1),
    # Rows converted while the query ran are dropped with it.
    ("MATCH (n:P {id: 2}) SET n.id = 20 CREATE (:Z {id: 10}) WITH n UNWIND [1, 2, 3] AS i "
     "RETURN CASE i WHEN 3 THEN date('0000-01-01') ELSE i END AS d", ValueError, 1),
    ("MATCH (n:P {id: 2}) SET n.id = 20 CREATE (:Z {id: 10}) WITH n UNWIND [1, 2, 'a'] AS i RETURN -i AS v",
     "Query execution error: Type error: Cannot negate STRING", 1),
]

CREATED_AT = re.compile(r'^  "created_at": .*$', re.M)
LOOKUPS = [1, 2, 3, 4, 5, 10, 11, 20, 30, 101, 102, 103]


def observe(g, tmp_path):
    path = tmp_path / "g.json"
    g.save(str(path))
    return {
        "saved": CREATED_AT.sub("", path.read_text()),
        "counts": (g.node_count(), g.edge_count()),
        "nodes": g.execute("MATCH (n) RETURN n"),
        "labelled": [g.execute(f"MATCH (n:{l}) RETURN id(n) AS i") for l in "PQLMFZ"],
        "rels": g.execute("MATCH (a)-[r]->(b) RETURN id(a) AS a, r, id(b) AS b"),
        "adjacent": g.execute("MATCH (a) OPTIONAL MATCH (a)-[r]-(b) RETURN id(a) AS a, id(r) AS r, id(b) AS b"),
        "lookups": [g.execute(f"MATCH (n:P {{id: {v}}}) RETURN id(n) AS i") for v in LOOKUPS],
    }


def seeded(graph_class, index):
    g = graph_class()
    if index:
        g.execute("CREATE INDEX ON :P(id)")
    for q in SEED:
        g.execute(q)
    return g


def next_id(g):
    return g.execute("CREATE (n) RETURN id(n) AS i")[0]["i"]


@pytest.mark.parametrize("query,error,created", CASES, ids=[c[0][:50] for c in CASES])
def test_failed_query_leaves_graph_as_it_was(graph_class, tmp_path, query, error, created):
    for index in ([False, True] if graph_class is quarl.Graph else [False]):
        g = seeded(graph_class, index)
        before = observe(g, tmp_path)
        if error == "refusal":
            end = "Use DETACH DELETE." if graph_class is quarl.NetworKitGraph else \
                "Use DETACH DELETE to remove relationships."
            with pytest.raises(RuntimeError, match=r"Cannot delete node 1 because it still has relationships\. "
                                                   + re.escape(end) + "$"):
                g.execute(query)
        elif isinstance(error, str):
            with pytest.raises(RuntimeError) as e:
                g.execute(query)
            assert str(e.value) == error
        else:
            with pytest.raises(error):
                g.execute(query)
        assert observe(g, tmp_path) == before
        # Ids are never reused: they moved on by what the failed query created.
        assert next_id(g) == next_id(seeded(graph_class, index)) + created


def test_failed_statement_after_committed_query(graph_class, tmp_path):
    # Only the failed query is undone: an earlier query's changes stay.
    g = seeded(graph_class, False)
    g.execute("MATCH (n:P {id: 2}) SET n.kept = true")
    before = observe(g, tmp_path)
    with pytest.raises(RuntimeError):
        g.execute("MATCH (n:P {id: 2}) SET n.kept = false" + FAIL)
    assert observe(g, tmp_path) == before
    assert g.execute("MATCH (n:P {id: 2}) RETURN n.kept AS k") == [{"k": True}]
