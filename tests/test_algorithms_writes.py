"""Algorithm results follow every write: the graph the algorithms run on is
kept between calls and must be rebuilt after any change (queries, failed
queries undone, direct and bulk building), while calls in between, nested
ones included, share it.

After each step of one sequence of writes, the results are compared with
networkx on the graph as MATCH lists it."""

import networkx as nx
import pytest

import quarl

# Node names 0..4; weighted relationships.
START = [(0, 1, 5.0), (1, 2, 1.0), (0, 2, 10.0), (2, 3, 2.0), (3, 4, 1.0)]


def build(cls):
    g = cls()
    ids = [g.create_node([]) for _ in range(5)]
    for a, b, w in START:
        g.create_relationship(ids[a], ids[b], "R", {"weight": w})
    return g, ids


def q(text):
    return lambda g, ids: g.execute(text, {"ids": ids})


def fail(text):
    def run(g, ids):
        with pytest.raises(RuntimeError):
            g.execute(text, {"ids": ids})
    return run


WRITES = [
    ("create a node", lambda g, ids: ids.append(g.create_node([]))),
    ("create a relationship", lambda g, ids: g.create_relationship(ids[4], ids[5], "R",
                                                                   {"weight": 0.5})),
    ("set a weight", q("MATCH ()-[r]->() WHERE r.weight = 10.0 SET r.weight = 0.25")),
    ("remove a weight", q("MATCH ()-[r]->() WHERE r.weight = 5.0 REMOVE r.weight")),
    ("replace the properties", q("MATCH ()-[r]->() WHERE r.weight = 2.0 SET r = {weight: 7}")),
    ("add to the properties", q("MATCH ()-[r]->() WHERE r.weight = 7 SET r += {weight: 3}")),
    ("a failed query is undone",
     fail("MATCH ()-[r]->() SET r.weight = 100 WITH count(*) AS c MATCH (n) "
          "WHERE id(n) = $ids[0] DETACH DELETE n WITH 1 AS x UNWIND [1] AS y SET y.p = {k: 1}")),
    ("delete a relationship", q("MATCH ()-[r]->() WHERE r.weight = 0.25 DELETE r")),
    ("create in a query", q("MATCH (a), (b) WHERE id(a) = $ids[5] AND id(b) = $ids[0] "
                            "CREATE (a)-[:R {weight: 1.5}]->(b)")),
    ("detach delete a node", q("MATCH (n) WHERE id(n) = $ids[2] DETACH DELETE n")),
    ("merge a node and a relationship",
     q("MATCH (a) WHERE id(a) = $ids[3] MERGE (a)-[:M {weight: 4}]->(:New)")),
]


def expected(g, weighted):
    """networkx's view of the graph as MATCH lists it."""
    m = nx.MultiDiGraph()
    m.add_nodes_from(r["i"] for r in g.execute("MATCH (n) RETURN id(n) AS i"))
    for r in g.execute("MATCH (a)-[r]->(b) RETURN id(a) AS a, id(b) AS b, r.weight AS w"):
        w = r["w"] if weighted and isinstance(r["w"], (int, float)) else 1.0
        m.add_edge(r["a"], r["b"], weight=float(w))
    return m


def check(g, weighted):
    m = expected(g, weighted)
    assert g.degree_centrality() == {v: float(d) for v, d in m.out_degree()}
    want = {s: dict(d) for s, d in nx.all_pairs_dijkstra_path_length(m)}
    assert g.all_pairs_distances() == want  # sums of these weights are exact
    total = sum(d["weight"] for *_, d in nx.minimum_spanning_edges(m.to_undirected(), data=True))
    assert sum(w for _, _, w in g.minimum_spanning_tree()) == pytest.approx(total)


def test_results_follow_every_write(graph_class):
    weighted = graph_class is not quarl.NetworKitGraph
    g, ids = build(graph_class)
    check(g, weighted)
    for name, write in WRITES:
        write(g, ids)
        check(g, weighted)


def test_bulk_building_between_calls():
    g = quarl.Graph()
    ids = g.bulk_create_nodes([([], {})] * 3)
    assert sorted(g.connected_components()) == [[i] for i in ids]
    g.bulk_create_relationships([(ids[0], ids[1], "R", {}), (ids[1], ids[2], "R", {})])
    assert g.connected_components() == [ids]
    more = g.bulk_create_nodes([([], {})])
    assert sorted(map(sorted, g.connected_components())) == [ids, more]


def test_loaded_and_reopened_graphs(tmp_path, graph_class):
    g, ids = build(graph_class)
    before = g.all_pairs_distances()
    g.save(str(tmp_path / "g.json"))
    assert graph_class.load(str(tmp_path / "g.json")).all_pairs_distances() == before
    if graph_class is quarl.Graph:
        d = tmp_path / "durable"
        h = quarl.Graph.open(str(d))
        h.execute("CREATE (:A)-[:R {weight: 2}]->(:B)")
        h.pagerank()
        h.execute("MATCH (a:A), (b:B) CREATE (b)-[:R {weight: 3}]->(a)")
        costs = sorted(c for row in h.all_pairs_distances().values() for c in row.values())
        del h
        reopened = quarl.Graph.open(str(d))
        assert sorted(c for row in reopened.all_pairs_distances().values()
                      for c in row.values()) == costs == [0.0, 0.0, 2.0, 3.0]


def test_nested_calls_share_the_graph(graph_class):
    # An A* heuristic that runs other algorithms on the same graph, the
    # first of them on a graph not built yet.
    g, ids = build(graph_class)
    seen = []

    def estimate(node):
        seen.append((len(g.pagerank()), g.dijkstra_path(ids[0], ids[4])))
        return 0.0

    path = g.astar_path(ids[0], ids[4], estimate)
    assert path == g.dijkstra_path(ids[0], ids[4])
    assert seen and all(s == (5, path) for s in seen)
