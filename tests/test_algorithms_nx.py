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


# ---- part two ------------------------------------------------------------------------


def undirected_total(n, edges):
    u = nx.MultiGraph()
    u.add_nodes_from(range(n))
    for e in edges:
        if e[0] != e[1]:
            u.add_edge(e[0], e[1], weight=e[2] if len(e) == 3 else 1.0)
    forest = nx.minimum_spanning_edges(u, data=True)
    return u, sum(d["weight"] for _, _, _, d in forest)


@pytest.mark.parametrize("cls", WEIGHTED_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("seed", SEEDS)
def test_spanning_trees(cls, seed):
    n, edges = random_multigraph(seed, "nonneg")
    g, ids, back = load(cls, n, edges)
    u, total = undirected_total(n, edges)
    c = nx.number_connected_components(u)
    mst = g.minimum_spanning_tree()
    assert len(mst) == n - c
    assert sum(w for _, _, w in mst) == pytest.approx(total, rel=1e-9, abs=1e-9)
    neg = [(a, b, -w) for a, b, w in edges]
    _, max_total = undirected_total(n, neg)
    xst = g.maximum_spanning_tree()
    assert len(xst) == n - c
    assert sum(w for _, _, w in xst) == pytest.approx(-max_total, rel=1e-9, abs=1e-9)


def random_dag(seed, weights=False):
    import random

    rng = random.Random(seed)
    n = rng.randint(2, 25)
    edges = []
    for _ in range(rng.randint(0, 3 * n)):
        a, b = sorted(rng.sample(range(n), 2))
        edges.append((a, b, rng.uniform(0, 5)) if weights else (a, b))
    return n, edges


@pytest.mark.parametrize("seed", SEEDS)
def test_dag_functions(graph_class, seed):
    n, edges = random_dag(seed, weights=graph_class is not quarl.NetworKitGraph)
    if seed % 3 == 0:
        n, edges = random_multigraph(seed)
    g, ids, back = load(graph_class, n, edges)
    m = nx_graph(n, [e[:2] for e in edges])
    assert g.is_dag() == nx.is_directed_acyclic_graph(m)
    if not g.is_dag():
        assert g.dag_longest_path() is None
        return
    order = [back[i] for i in g.topological_sort()]
    pos = {v: i for i, v in enumerate(order)}
    assert sorted(order) == list(range(n)) and all(pos[a] < pos[b] for a, b, *_ in edges)
    length, path = g.dag_longest_path()
    assert length == nx.dag_longest_path_length(m) and len(path) == length + 1
    if edges and len(edges[0]) == 3:
        w = nx.DiGraph()
        w.add_nodes_from(range(n))
        for a, b, x in edges:  # the heavier of parallel edges
            if not w.has_edge(a, b) or w[a][b]["weight"] < x:
                w.add_edge(a, b, weight=x)
        cost, path = g.dag_longest_path_weighted()
        assert cost == pytest.approx(nx.dag_longest_path_length(w), rel=1e-9)


@pytest.mark.parametrize("seed", SEEDS)
def test_closure_and_cycles(graph_class, seed):
    n, edges = random_multigraph(seed)
    if n > 12:
        n, edges = n // 2, [(a, b) for a, b in edges if a < n // 2 and b < n // 2]
    simple = list(dict.fromkeys(edges))
    g, ids, back = load(graph_class, n, simple)
    m = nx_graph(n, simple, multi=False)
    want = {(a, b) for a, b in nx.transitive_closure(m, reflexive=False).edges() if a != b}
    assert {(back[a], back[b]) for a, b in g.transitive_closure()} == want
    cycles = [[back[x] for x in c] for c in g.find_cycles()]
    assert all(c[0] == c[-1] for c in cycles)
    rotations = set()
    for c in nx.simple_cycles(m):
        for i in range(len(c)):
            r = c[i:] + c[:i]
            rotations.add(tuple(r + [r[0]]))
    assert {tuple(c) for c in cycles} == rotations
    assert len(cycles) == sum(len(c) for c in nx.simple_cycles(m))


@pytest.mark.parametrize("cls", WEIGHTED_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("seed", SEEDS)
def test_flow(cls, seed):
    n, edges = random_multigraph(seed, "nonneg")
    g, ids, back = load(cls, n, edges)
    d = nx.DiGraph()
    d.add_nodes_from(range(n))
    for a, b, w in edges:
        if a == b:
            continue
        if d.has_edge(a, b):
            d[a][b]["capacity"] += w
        else:
            d.add_edge(a, b, capacity=w)
    for s, t in [(0, n - 1), (n - 1, 0), (0, n // 2)]:
        if s == t:
            continue
        want = nx.maximum_flow_value(d, s, t)
        value, flows = g.max_flow(ids[s], ids[t])
        assert value == pytest.approx(want, rel=1e-9, abs=1e-9)
        assert g.min_cut_capacity(ids[s], ids[t]) == pytest.approx(want, rel=1e-9, abs=1e-9)
        assert all(f > 0 for f in flows.values())


@pytest.mark.parametrize("seed", SEEDS)
def test_colouring_and_components(graph_class, seed):
    n, edges = random_multigraph(seed)
    g, ids, back = load(graph_class, n, edges)
    u = nx.Graph()
    u.add_nodes_from(range(n))
    u.add_edges_from(edges)
    want = nx.greedy_color(u, strategy=lambda graph, colors: sorted(graph))
    assert by_index(g.node_coloring(), back) == want
    m = nx_graph(n, edges)
    weak = {frozenset(back[i] for i in c) for c in g.connected_components()}
    assert weak == {frozenset(c) for c in nx.weakly_connected_components(m)}
    strong = {frozenset(back[i] for i in c) for c in g.strongly_connected_components()}
    assert strong == {frozenset(c) for c in nx.strongly_connected_components(m)}
    chromatic = g.chromatic_number()
    assert 1 <= chromatic <= max(want.values(), default=0) + 1


def check_matching(pairs, edges, back):
    """A matching (no node twice, each pair an edge or a self-loop), and
    maximal: no edge has both ends free."""
    used = [x for p in pairs for x in set(p)]
    assert len(used) == len(set(used))
    joined = {(a, b) for a, b, *_ in edges} | {(b, a) for a, b, *_ in edges}
    assert all((back[a], back[b]) in joined for a, b in pairs)
    matched = {back[x] for x in used}
    assert all(a in matched or b in matched for a, b, *_ in edges)


def random_bipartite(rng, a, b, m):
    """m edges from nodes 0..a-1 to nodes a..a+b-1 (parallel ones too)."""
    return [(rng.randrange(a), a + rng.randrange(b)) for _ in range(m)]


def nx_matching_size(n, edges, top):
    u = nx.Graph()
    u.add_nodes_from(range(n))
    u.add_edges_from(edges)
    return len(nx.bipartite.hopcroft_karp_matching(u, top_nodes=top)) // 2


@pytest.mark.parametrize("seed", SEEDS)
def test_matchings(graph_class, seed):
    n, edges = random_multigraph(seed)
    g, ids, back = load(graph_class, n, edges)
    check_matching(g.max_weight_matching(), edges, back)
    check_matching(g.max_cardinality_matching(), edges, back)
    # All edges from one set to another: the matching is maximum.
    import random

    rng = random.Random(seed)
    a = rng.randint(1, 12)
    b = rng.randint(1, 12)
    bip = random_bipartite(rng, a, b, rng.randint(0, 3 * (a + b)))
    g, ids, back = load(graph_class, a + b, bip)
    got = g.max_cardinality_matching()
    check_matching(got, bip, back)
    assert len(got) == nx_matching_size(a + b, bip, range(a))


@pytest.mark.parametrize("seed", range(6))
def test_larger_matchings(seed):
    # Sizes where the search runs several phases: maximum on bipartite
    # graphs of every density, a maximal matching on general ones.
    import random

    rng = random.Random(seed)
    a, b = rng.randint(50, 400), rng.randint(50, 400)
    m = int((a + b) * rng.choice([0.5, 1, 2, 4]))
    bip = random_bipartite(rng, a, b, m)
    g, ids, back = load(quarl.Graph, a + b, bip)
    got = g.max_cardinality_matching()
    check_matching(got, bip, back)
    assert len(got) == nx_matching_size(a + b, bip, range(a))
    n = a + b
    general = [(rng.randrange(n), rng.randrange(n)) for _ in range(m)]
    for cls in (quarl.Graph, quarl.NetworKitGraph):
        g, ids, back = load(cls, n, general)
        check_matching(g.max_cardinality_matching(), general, back)


# ---- modularity and Louvain against networkx ----------------------------------------


def nx_partition(result, back):
    return [{back[i] for i in c} for c in result["communities"]]


@pytest.mark.parametrize("method", ["louvain_communities", "label_propagation_communities",
                                    "girvan_newman_communities"])
@pytest.mark.parametrize("seed", range(10))
def test_modularity_equals_networkx(graph_class, method, seed):
    # Weighted on the classes that read weights (some negative on odd
    # seeds: the formula as it stands); every weight 1.0 on NetworKitGraph.
    weighted = graph_class is not quarl.NetworKitGraph
    n, edges = random_multigraph(seed, "int" if seed % 2 else "nonneg")
    g, ids, back = load(graph_class, n, edges)
    m = nx_graph(n, edges if weighted else [e[:2] for e in edges])
    args = (3,) if method == "girvan_newman_communities" else ()
    r = getattr(g, method)(*args)
    part = nx_partition(r, back)
    if not part or m.size(weight="weight") == 0:
        assert r["modularity"] == 0.0
    else:
        assert r["modularity"] == pytest.approx(nx.community.modularity(m, part), abs=1e-9)


@pytest.mark.slow
@pytest.mark.parametrize("d", [3, 10])
def test_louvain_quality(d):
    # Against networkx's first level on random directed graphs: the mean
    # ratio of the modularities at least 0.97, none below 0.90 (CI-sized:
    # five seeds of 1,000 nodes; the same holds for ten seeds and 10,000).
    ratios = []
    for seed in range(5):
        graph = nx.gnm_random_graph(1000, 1000 * d, seed=seed, directed=True)
        g = quarl.Graph()
        ids = g.bulk_create_nodes([([], {})] * 1000)
        g.bulk_create_relationships([(ids[a], ids[b], "R", {}) for a, b in graph.edges()])
        r = g.louvain_communities()
        q = nx.community.modularity(graph, nx_partition(r, {v: i for i, v in enumerate(ids)}))
        assert r["modularity"] == pytest.approx(q, abs=1e-9)
        first = next(iter(nx.community.louvain_partitions(graph, seed=1)))
        ratios.append(q / nx.community.modularity(graph, first))
    assert sum(ratios) / len(ratios) >= 0.97 and min(ratios) >= 0.90
