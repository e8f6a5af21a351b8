"""Graph algorithms I against networkx on seeded random multigraphs
(2-25 nodes, parallel edges, self-loops)."""

import math

import networkx as nx
import pytest

import quarl
from algorithm_util import WEIGHTED_CLASSES, random_multigraph

SEEDS = range(25)

try:
    import scipy  # noqa: F401

    nx_pagerank = nx.pagerank
except ImportError:  # networkx's own pure-Python power iteration, same parameters
    from networkx.algorithms.link_analysis.pagerank_alg import _pagerank_python as nx_pagerank


def load(cls, n, edges):
    g = cls()
    ids = [g.create_node([]) for _ in range(n)]
    for e in edges:
        g.create_relationship(ids[e[0]], ids[e[1]], "R", {"weight": e[2]} if len(e) == 3 else {})
    back = {v: i for i, v in enumerate(ids)}
    return g, ids, back


def nx_graph(n, edges, multi=True):
    m = nx.MultiDiGraph() if multi else nx.DiGraph()
    m.add_nodes_from(range(n))
    for e in edges:
        m.add_edge(e[0], e[1], **({"weight": e[2]} if len(e) == 3 else {}))
    return m


def by_index(result, back):
    return {back[k]: v for k, v in result.items()}


@pytest.mark.parametrize("seed", SEEDS)
def test_degree_and_bfs(graph_class, seed):
    n, edges = random_multigraph(seed)
    g, ids, back = load(graph_class, n, edges)
    m = nx_graph(n, edges)
    assert by_index(g.degree_centrality(), back) == {i: float(d) for i, d in m.out_degree()}
    lengths = dict(nx.all_pairs_shortest_path_length(m))
    for s in range(n):
        for t in range(n):
            path = g.bfs_path(ids[s], ids[t])
            if t in lengths[s]:
                assert len(path) == lengths[s][t] + 1 and path[0] == ids[s] and path[-1] == ids[t]
            else:
                assert path is None


@pytest.mark.parametrize("normalized", [True, False])
@pytest.mark.parametrize("seed", SEEDS)
def test_betweenness(graph_class, seed, normalized):
    n, edges = random_multigraph(seed)
    simple = list(dict.fromkeys(edges))  # no parallel edges
    g, ids, back = load(graph_class, n, simple)
    want = nx.betweenness_centrality(nx_graph(n, simple, multi=False), normalized=normalized)
    got = by_index(g.betweenness_centrality(normalized), back)
    assert got == pytest.approx(want, rel=1e-9, abs=1e-9)


@pytest.mark.parametrize("seed", SEEDS)
def test_pagerank(graph_class, seed):
    n, edges = random_multigraph(seed)
    edges = edges + [(i, (i + 1) % n) for i in range(n)]  # every node has an out-edge
    g, ids, back = load(graph_class, n, edges)
    want = nx_pagerank(nx_graph(n, edges), weight=None, tol=1e-13, max_iter=10000)
    assert by_index(g.pagerank(), back) == pytest.approx(want, abs=1e-6)


@pytest.mark.parametrize("cls", WEIGHTED_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("seed", SEEDS)
def test_weighted_paths(cls, seed):
    n, edges = random_multigraph(seed, "nonneg")
    g, ids, back = load(cls, n, edges)
    m = nx_graph(n, edges)
    want = dict(nx.all_pairs_dijkstra_path_length(m))
    got = {back[s]: by_index(d, back) for s, d in g.all_pairs_distances().items()}
    assert got.keys() == want.keys()
    for s in want:
        assert got[s] == pytest.approx(want[s], rel=1e-9)
    fw = g.floyd_warshall_distances()
    nx_fw = nx.floyd_warshall(m)
    assert {(back[a], back[b]): d for (a, b), d in fw.items()} == pytest.approx(
        {(a, b): d for a in range(n) for b, d in nx_fw[a].items()}, rel=1e-9)
    for s in range(n):
        for t in range(0, n, 3):
            d = want[s].get(t)
            for r in (g.dijkstra_path(ids[s], ids[t]), g.astar_path(ids[s], ids[t])):
                if d is None:
                    assert r is None
                    continue
                cost, path = r
                assert cost == pytest.approx(d, rel=1e-9)
                assert path[0] == ids[s] and path[-1] == ids[t]


@pytest.mark.parametrize("cls", WEIGHTED_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("seed", range(40))
def test_bellman_ford(cls, seed):
    n, edges = random_multigraph(seed, "int")
    g, ids, back = load(cls, n, edges)
    m = nx_graph(n, edges)
    for s in range(0, n, 2):
        got = g.bellman_ford_distances(ids[s])
        try:
            want = nx.single_source_bellman_ford_path_length(m, s)
        except nx.NetworkXUnbounded:
            assert got is None
            continue
        got = by_index(got, back)
        assert {k: v for k, v in got.items() if not math.isinf(v)} == want
        assert all(math.isinf(v) for k, v in got.items() if k not in want)
        assert len(got) == n
