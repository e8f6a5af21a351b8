"""The tail of a chain whose relationship types differ from those before it
may be matched once per node where it begins and joined to every row that
reaches that node. Rows and their order must be the written order's, a
relationship variable of the tail keeps its list, a node bound by an earlier
clause still holds, and the node where the chain is cut never shows as a
column. The differential test replays this table with every plan off.
"""
import pytest

from query_table import Case, run_case
from test_reversed_starts import G

# One more country level: k2 is reached from c2 through k in two steps.
DEEP = G + ("MATCH (k:K) CREATE (k)-[:PART]->(:K {name: 'k2'})",)


def c(query, expected, setup=DEEP, id=""):
    return Case(query, expected, {}, setup, id)


CASES = [
    c("MATCH (p:P)-[:IN]->(:C)-[:PART*1..2]->(k:K) WHERE p.v = 0 RETURN p.name AS p, k.name AS k",
      [{"p": "p5", "k": "k"}, {"p": "p5", "k": "k2"}, {"p": "p10", "k": "k"}, {"p": "p10", "k": "k2"},
       {"p": "p15", "k": "k"}, {"p": "p15", "k": "k2"}, {"p": "p20", "k": "k"}, {"p": "p20", "k": "k2"}],
      id="rows in the written order"),
    c("MATCH (p:P {name: 'p3'})-[:IN]->(c)-[r:PART*1..2]->(k) RETURN c.name AS c, k.name AS k, size(r) AS n",
      [{"c": "c1", "k": "k", "n": 1}, {"c": "c1", "k": "k2", "n": 2}], id="a relationship list in the tail"),
    c("MATCH (c:C {name: 'c1'}) MATCH (p:P)-[:IN]->(c)-[:PART*2]->(k) WHERE p.k = 3 RETURN p.name AS p, k.name AS k",
      [{"p": "p3", "k": "k2"}, {"p": "p24", "k": "k2"}], id="the cut node bound before"),
    c("MATCH (p:P {name: 'p1'})-[:IN]->(:D)-[:PART*1..2]->(k) RETURN k.name AS k", [], id="the cut node's label"),
    # 1,500 start nodes met once each: their rows stop being kept after the
    # first 1,024 (the rows around the switch and at the end must follow on).
    c("MATCH (a:A), (a)-[:R]->(b) WITH collect(a.i) AS x, collect(b.i) AS y "
      "RETURN size(x) AS n, x[2044..2052] AS xs, y[2044..2052] AS ys, y[-3..] AS last",
      {"Graph": [{"n": 3000, "xs": [1023, 1023, 1024, 1024, 1025, 1025, 1026, 1026],
                  "ys": [-1023, 1023, -1024, 1024, -1025, 1025, -1026, 1026], "last": [1499, -1500, 1500]}],
       "NetworKitGraph": [{"n": 3000, "xs": [1023, 1023, 1024, 1024, 1025, 1025, 1026, 1026],
                           "ys": [1023, -1023, 1024, -1024, 1025, -1025, 1026, -1026], "last": [-1499, 1500, -1500]}]},
      ("UNWIND range(1, 1500) AS i CREATE (a:A {i: i}), (a)-[:R]->(:B {i: i}), (a)-[:R]->(:B {i: -i})",),
      id="start nodes met once"),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.id)
def test_chain_tails(graph_class, case):
    run_case(graph_class(), case)


def test_the_cut_is_not_seen(graph_class):
    g = graph_class()
    for q in DEEP:
        g.execute(q)
    rows = list(g.execute("MATCH (p:P {name: 'p1'})-[:IN]->(:C)-[:PART*1..2]->(k) RETURN *"))
    assert [sorted(r) for r in rows] == [["k", "p"], ["k", "p"]]
    rows = list(g.execute("MATCH (p:P {name: 'p1'})-[:IN]->(:C)-[:PART*1..2]->(k) WITH * RETURN *"))
    assert [sorted(r) for r in rows] == [["k", "p"], ["k", "p"]]


def test_the_tail_is_walked_once_per_node(graph_class, monkeypatch):
    g = graph_class()
    for q in DEEP:
        g.execute(q)
    q = "MATCH (p:P)-[:IN]->(:C)-[:PART*1..2]->(k:K) RETURN p.name AS p, k.name AS k"
    seen = {}
    for mode in ("written", "all"):
        monkeypatch.setenv("QUARL_PLANS", mode)
        seen[mode] = (list(g.execute(q)), g._walked_relationships())
    assert seen["all"][0] == seen["written"][0]
    # The persons' 24 IN relationships, then the tail's 2 from each person's
    # city (written order) or from each of the 2 cities once.
    assert (seen["written"][1], seen["all"][1]) == (72, 28)
