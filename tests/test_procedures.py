"""CALL, YIELD and the built-in procedures over the four classes. Graphs are
built with create_node and create_relationship; a case names its graph.
"""

import pytest

import quarl

from query_table import Case, Error, case_id, run_case

# name -> (nodes as (labels, properties), relationships as (from, to, type, properties))
GRAPHS = {
    "empty": ([], []),
    "abc": ([(["A", "B"], {"name": "x"}), (["B", "C"], {"age": 3})], [(1, 2, "KNOWS", {"name": "r", "since": 1})]),
    "bytes": ([(["b"], {}), (["B"], {}), (["a"], {}), (["PersonX"], {}), (["Person"], {})],
              [(1, 2, "t", {}), (2, 3, "T", {}), (3, 1, "t", {"z": None})]),
}

PROCEDURES = [
    ("dbms.procedures", "List all registered procedures", "Dbms"),
    ("db.labels", "List all node labels in use", "Read"),
    ("db.relationshipTypes", "List all relationship types in use", "Read"),
    ("db.propertyKeys", "List all property keys in use", "Read"),
]
LISTING = [{"name": n, "description": d, "mode": m} for n, d, m in sorted(PROCEDURES, key=lambda p: p[0].encode())]

def labels(*names):
    return [{"label": n} for n in names]

CASES = [
    ("empty", Case("CALL db.labels()", [])),
    ("empty", Case("CALL db.relationshipTypes()", [])),
    ("empty", Case("CALL db.propertyKeys()", [])),
    ("empty", Case("CALL dbms.procedures()", LISTING)),
    ("abc", Case("CALL dbms.procedures() YIELD name, mode RETURN name, mode",
                 [{"name": r["name"], "mode": r["mode"]} for r in LISTING])),
    ("abc", Case("CALL db.labels()", labels("A", "B", "C"))),
    ("abc", Case("CALL db.labels() YIELD label", labels("A", "B", "C"))),
    ("abc", Case("CALL db.labels(1, 'x') YIELD label", labels("A", "B", "C"), id="arguments are ignored")),
    ("abc", Case("CALL db.propertyKeys()", [{"propertyKey": k} for k in ("age", "name", "since")])),
    ("abc", Case("CALL db.relationshipTypes() YIELD relationshipType AS t RETURN t", [{"t": "KNOWS"}])),
    ("bytes", Case("CALL db.labels()", labels("B", "Person", "PersonX", "a", "b"))),
    ("bytes", Case("CALL db.relationshipTypes()", [{"relationshipType": "T"}, {"relationshipType": "t"}])),
    ("bytes", Case("CALL db.propertyKeys()", [{"propertyKey": "z"}])),
    ("abc", Case("CALL db.labels() YIELD label AS l", [{"l": n} for n in ("A", "B", "C")])),
    ("abc", Case("CALL dbms.procedures() YIELD * RETURN * LIMIT 1", LISTING[:1])),
    ("abc", Case("CALL db.labels() YIELD label, label AS again, label", [{"label": n, "again": n} for n in "ABC"])),
    ("abc", Case("CALL db.labels() YIELD nosuch", Error("Variable not found: nosuch"))),
    ("empty", Case("CALL db.labels() YIELD nosuch", [])),
    ("abc", Case("CALL db.labels() YIELD label WHERE label = 'B'", labels("B"))),
    ("abc", Case("CALL db.labels() YIELD label WHERE null", [])),
    ("abc", Case("CALL db.labels() YIELD label WHERE 1", [])),
    ("abc", Case("CALL db.labels() YIELD label AS l WHERE label = 'A' RETURN l", Error("Variable not found: label"))),
    ("abc", Case("UNWIND [1, 2] AS i CALL db.labels() YIELD label WHERE label <> 'C' RETURN i, label",
                 [{"i": 1, "label": "A"}, {"i": 1, "label": "B"}, {"i": 2, "label": "A"}, {"i": 2, "label": "B"}])),
    ("abc", Case("UNWIND ['C', 'X', 'A'] AS want CALL db.labels() YIELD label WHERE label = want RETURN want, label",
                 [{"want": "C", "label": "C"}, {"want": "A", "label": "A"}])),
    # An input row whose call yields nothing is dropped; no rows, no call.
    ("empty", Case("UNWIND [1, 2] AS i CALL db.labels() YIELD label RETURN i", [])),
    ("abc", Case("UNWIND [] AS x CALL db.labels() YIELD label RETURN label", [])),
    ("abc", Case("WITH 'old' AS label, 1 AS k CALL db.labels() YIELD label RETURN *",
                 [{"label": n, "k": 1} for n in "ABC"], id="a yielded name replaces the row's in place")),
    ("abc", Case("CALL db.labels() YIELD label RETURN count(*) AS n, collect(label) AS all",
                 [{"n": 3, "all": ["A", "B", "C"]}])),
    ("abc", Case("CALL db.labels() YIELD label CALL db.relationshipTypes() YIELD relationshipType AS t "
                 "RETURN label, t", [{"label": n, "t": "KNOWS"} for n in "ABC"])),
    ("abc", Case("CALL db.labels() YIELD label WITH label CALL db.labels()", [])),
    ("abc", Case("CALL DB.LABELS()", Error("Procedure not found: DB.LABELS"))),
    ("abc", Case("CALL nosuch.proc()", Error("Procedure not found: nosuch.proc"))),
    ("abc", Case("UNWIND [1] AS i CALL nosuch.proc()", Error("Procedure not found: nosuch.proc"))),
    ("abc", Case("UNWIND [] AS i CALL nosuch.proc() YIELD x RETURN x", Error("Procedure not found: nosuch.proc"),
                 id="the name is resolved before any row")),
    ("abc", Case("UNWIND [1] AS i CALL db.labels(i.x) YIELD label RETURN label",
                 Error("Type error: Cannot access property 'x' on type INTEGER"))),
]

def build(graph, name):
    nodes, rels = GRAPHS[name]
    ids = [graph.create_node(labels, props) for labels, props in nodes]
    for a, b, t, props in rels:
        graph.create_relationship(ids[a - 1], ids[b - 1], t, props)
    return graph

@pytest.mark.parametrize("graph_name,case", CASES, ids=[f"{g}: {case_id(c)}" for g, c in CASES])
def test_call_table(graph_class, graph_name, case):
    run_case(build(graph_class(), graph_name), case)

def test_listing_reads_the_graph_at_call_time(graph_class):
    g = build(graph_class(), "abc")
    assert g.execute("CALL db.labels()") == labels("A", "B", "C")
    g.create_node(["D"], {"k": 1})
    assert g.execute("CALL db.labels() YIELD label RETURN collect(label) AS l") == [{"l": ["A", "B", "C", "D"]}]
    assert g.execute("CALL db.propertyKeys()")[1] == {"propertyKey": "k"}


def runs(query):
    try:
        quarl.execute(query)
        return True
    except RuntimeError:
        return False


@pytest.mark.skipif(not runs("CREATE (n:A) REMOVE n:A WITH n MATCH (m) DELETE m"),
                    reason="MATCH and the updating clauses are not part of the engine yet")
def test_call_after_matches_and_changes(graph_class):
    g = build(graph_class(), "abc")
    # No match: no input rows, so no call and no rows.
    assert g.execute("MATCH (n:Missing) CALL db.labels() YIELD label RETURN label") == []
    g.execute("MATCH (n:C) REMOVE n:C")
    assert g.execute("CALL db.labels()") == labels("A", "B")
    g.execute("MATCH (n:A) DETACH DELETE n")
    assert g.execute("CALL db.labels()") == labels("B")
    assert g.execute("CALL db.relationshipTypes()") == []
    assert g.execute("CALL db.propertyKeys()") == [{"propertyKey": "age"}]
