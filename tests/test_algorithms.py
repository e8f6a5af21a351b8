"""Graph algorithms I: centralities and shortest paths on the four classes.

Each case: node names (made in that order), edges, the call, the result with
ids replaced by names. Weighted cases run on the three classes that read the
"weight" property; NetworKitGraph counts every edge as 1.0."""

import math
import signal

import pytest

import quarl
from algorithm_util import WEIGHTED_CLASSES, build, names, short_doc

INF = math.inf
PATH = (["a", "b", "c"], [("a", "b"), ("b", "c")])

CASES = [
    # centralities
    ("degree: parallel edges and a self-loop", ["a", "b"], [("a", "b"), ("a", "b"), ("a", "a")],
     lambda g, n: g.degree_centrality(), {"a": 3.0, "b": 0.0}),
    ("closeness of a path, normalized", *PATH,
     lambda g, n: g.closeness_centrality(), {"a": 1.5, "b": 2.0, "c": 0.0}),
    ("closeness of a path, raw", *PATH,
     lambda g, n: g.closeness_centrality(normalized=False), {"a": 1.0, "b": 2.0, "c": 0.0}),
    ("closeness of isolated nodes", ["a", "b"], [],
     lambda g, n: g.closeness_centrality(), {"a": 0.0, "b": 0.0}),
    ("betweenness of a path", *PATH,
     lambda g, n: g.betweenness_centrality(False), {"a": 0.0, "b": 1.0, "c": 0.0}),
    ("betweenness of a path, normalized", *PATH,
     lambda g, n: g.betweenness_centrality(), {"a": 0.0, "b": 0.5, "c": 0.0}),
    ("betweenness of two nodes is not divided", ["a", "b"], [("a", "b"), ("b", "a")],
     lambda g, n: g.betweenness_centrality(True), {"a": 0.0, "b": 0.0}),
    ("betweenness counts parallel routes", ["a", "b", "c"], [("a", "b"), ("a", "b"), ("b", "c")],
     lambda g, n: g.betweenness_centrality(False), {"a": 0.0, "b": 1.0, "c": 0.0}),
    ("pagerank of nothing", [], [], lambda g, n: g.pagerank(), {}),
    ("pagerank of a lone node", ["a"], [], lambda g, n: g.pagerank(), {"a": pytest.approx(0.15)}),
    ("pagerank of a self-loop", ["a"], [("a", "a")], lambda g, n: g.pagerank(), {"a": 1.0}),
    ("pagerank of a 2-cycle", ["a", "b"], [("a", "b"), ("b", "a")],
     lambda g, n: g.pagerank(), {"a": 0.5, "b": 0.5}),
    ("pagerank with no rounds", ["a", "b", "c", "d"], [("a", "b")],
     lambda g, n: g.pagerank(max_iter=0), {x: 0.25 for x in "abcd"}),
    ("pagerank, one round", *PATH, lambda g, n: g.pagerank(0.5, 1),
     {"a": 0.5 / 3, "b": 0.5 / 3 + 0.5 / 3, "c": 0.5 / 3 + 0.5 / 3}),
    ("pagerank, int damping", ["a"], [], lambda g, n: g.pagerank(damping=1), {"a": 0.0}),
    # searches
    ("bfs to itself", ["a"], [], lambda g, n: g.bfs_path(n["a"], n["a"]), ["a"]),
    ("bfs against the direction", ["a", "b"], [("b", "a")],
     lambda g, n: g.bfs_path(n["a"], n["b"]), None),
    ("bfs keeps the first discoverer", ["s", "x", "y", "t"],
     [("s", "y"), ("s", "x"), ("x", "t"), ("y", "t")],
     lambda g, n: g.bfs_path(n["s"], n["t"]), ["s", "y", "t"]),
    ("unknown ids", ["a"], [], lambda g, n: [
        g.bfs_path(n["a"], 99), g.bfs_path(99, n["a"]), g.dijkstra_path(n["a"], 99),
        g.astar_path(99, n["a"], lambda x: 1 / 0), g.bellman_ford_distances(99)],
     [None] * 5),
    ("astar to itself does not call the heuristic", ["a"], [],
     lambda g, n: g.astar_path(n["a"], n["a"], lambda x: 1 / 0), (0.0, ["a"])),
    ("dijkstra, equal routes: the first one found", ["s", "x", "y", "t"],
     [("s", "y"), ("s", "x"), ("x", "t"), ("y", "t")],
     lambda g, n: g.dijkstra_path(n["s"], n["t"]), (2.0, ["s", "y", "t"])),
    ("bellman-ford on one node", ["a"], [], lambda g, n: g.bellman_ford_distances(n["a"]),
     {"a": 0.0}),
    ("bellman-ford keeps unreachable nodes", ["a", "b"], [("b", "a")],
     lambda g, n: g.bellman_ford_distances(n["a"]), {"a": 0.0, "b": INF}),
    ("floyd-warshall of nothing", [], [], lambda g, n: g.floyd_warshall_distances(), {}),
    ("floyd-warshall", ["a", "b"], [("a", "b"), ("a", "a")],
     lambda g, n: g.floyd_warshall_distances(),
     {("a", "a"): 0.0, ("a", "b"): 1.0, ("b", "a"): INF, ("b", "b"): 0.0}),
    ("all pairs", ["a", "b", "c"], [("a", "b"), ("b", "c"), ("b", "c")],
     lambda g, n: g.all_pairs_distances(),
     {"a": {"a": 0.0, "b": 1.0, "c": 2.0}, "b": {"b": 0.0, "c": 1.0}, "c": {"c": 0.0}}),
]

WEIGHTED_CASES = [
    ("integer weight", ["a", "b"], [("a", "b", 3)],
     lambda g, n: g.dijkstra_path(n["a"], n["b"]), (3.0, ["a", "b"])),
    ("integer weight beyond 2^53", ["a", "b"], [("a", "b", 2**53 + 1)],
     lambda g, n: g.dijkstra_path(n["a"], n["b"]), (float(2**53), ["a", "b"])),
    ("string weight counts 1", ["a", "b"], [("a", "b", "2")],
     lambda g, n: g.dijkstra_path(n["a"], n["b"]), (1.0, ["a", "b"])),
    ("bool weight counts 1", ["a", "b"], [("a", "b", True)],
     lambda g, n: g.dijkstra_path(n["a"], n["b"]), (1.0, ["a", "b"])),
    ("only the exact key is read", ["a", "b"], [("a", "b", {"Weight": 5})],
     lambda g, n: g.dijkstra_path(n["a"], n["b"]), (1.0, ["a", "b"])),
    ("parallel edges: the cheaper", ["a", "b"], [("a", "b", 5), ("a", "b", 2.0)],
     lambda g, n: [g.dijkstra_path(n["a"], n["b"]), g.bellman_ford_distances(n["a"]),
                   g.floyd_warshall_distances()[(n["a"], n["b"])]],
     [(2.0, ["a", "b"]), {"a": 0.0, "b": 2.0}, 2.0]),
    ("negative edge without a cycle", ["s", "t", "a"], [("s", "t", 1), ("s", "a", 2), ("a", "t", -5)],
     lambda g, n: [g.dijkstra_path(n["s"], n["t"]), g.bellman_ford_distances(n["s"]),
                   g.all_pairs_distances()[n["s"]]],
     [(1.0, ["s", "t"]), {"s": 0.0, "t": -3.0, "a": 2.0}, {"s": 0.0, "t": -3.0, "a": 2.0}]),
    ("negative cycle met after the target", ["s", "t", "a", "b"],
     [("s", "t", 5), ("s", "a", 1), ("a", "b", -3), ("b", "a", 1)],
     lambda g, n: [g.dijkstra_path(n["s"], n["t"]), g.all_pairs_distances(),
                   g.bellman_ford_distances(n["s"]), g.floyd_warshall_distances()[(n["a"], n["a"])]],
     [(5.0, ["s", "t"]), {"s": {"s": 0.0, "t": 5.0}, "a": {}, "b": {}, "t": {"t": 0.0}}, None, -2.0]),
    ("negative cycle before the target", ["s", "a", "b", "t"],
     [("s", "a", 1), ("a", "b", -3), ("b", "a", 1), ("b", "t", 1)],
     lambda g, n: [g.dijkstra_path(n["s"], n["t"]), g.dijkstra_path(n["a"], n["a"])],
     [None, (0.0, ["a"])]),
    ("negative self-loop on a lone node", ["a"], [("a", "a", -1)],
     lambda g, n: [g.bellman_ford_distances(n["a"]), g.all_pairs_distances()], [None, {"a": {}}]),
    ("infinite weight", ["a", "b"], [("a", "b", INF)],
     lambda g, n: [g.dijkstra_path(n["a"], n["b"]), g.all_pairs_distances()[n["a"]],
                   g.astar_path(n["a"], n["b"])],
     [(INF, ["a", "b"]), {"a": 0.0}, None]),
    ("nan weight", ["a", "b"], [("a", "b", math.nan)],
     lambda g, n: [g.all_pairs_distances()[n["a"]], g.bellman_ford_distances(n["a"])],
     [{"a": 0.0}, {"a": 0.0, "b": INF}]),
    ("astar with a negative edge closes nodes for good", ["s", "a", "b", "t"],
     [("s", "a", 1), ("s", "b", 3), ("b", "a", -5), ("a", "t", 1)],
     lambda g, n: g.astar_path(n["s"], n["t"]), (2.0, ["s", "a", "t"])),
    ("astar with a heuristic", ["s", "a", "b", "t"],
     [("s", "a", 1), ("s", "b", 2), ("a", "t", 5), ("b", "t", 1)],
     lambda g, n: g.astar_path(n["s"], n["t"], lambda x: 0.5), (3.0, ["s", "b", "t"])),
]


def run_case(cls, nodes, edges, call, expected):
    g, ids = build(cls, nodes, edges)
    assert names(ids, call(g, ids)) == expected


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_examples(graph_class, case):
    run_case(graph_class, *case[1:])


@pytest.mark.parametrize("cls", WEIGHTED_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("case", WEIGHTED_CASES, ids=[c[0] for c in WEIGHTED_CASES])
def test_weighted_examples(cls, case):
    run_case(cls, *case[1:])


def test_networkit_counts_edges_whatever_the_weights():
    g, n = build(quarl.NetworKitGraph, ["a", "b", "c"], [("a", "b", 7), ("b", "c", -2), ("a", "c", 100)])
    assert names(n, g.dijkstra_path(n["a"], n["c"])) == (1.0, ["a", "c"])
    assert names(n, g.bellman_ford_distances(n["a"])) == {"a": 0.0, "b": 1.0, "c": 1.0}


def test_astar_heuristic_calls(graph_class):
    # The estimate is asked once per push, in push order.
    edges = [("s", "a", 1), ("s", "b", 2), ("a", "t", 5), ("b", "t", 1)]
    g, n = build(graph_class, ["s", "a", "b", "t"], edges)
    for h, want in [({"a": 10, "b": 0.5}, ["s", "a", "b", "t"]), ({}, ["s", "a", "b", "t", "t"])]:
        calls = []

        def est(x, h=h):
            calls.append(x)
            return h.get(names(n, x), 0)

        g.astar_path(n["s"], n["t"], est)
        if graph_class is quarl.NetworKitGraph:
            continue  # equal weights: another order of pushes
        assert names(n, calls) == want


class Boom(Exception):
    pass


def raise_boom(x):
    raise Boom("no estimate")


@pytest.mark.parametrize(
    "heuristic,exc,text",
    [
        (raise_boom, Boom, "no estimate"),
        (5, TypeError, "'int' object is not callable"),
        (lambda x: "1", TypeError, "must be real number, not str"),
        (lambda x: (_ for _ in ()).throw(KeyboardInterrupt), KeyboardInterrupt, ""),
    ],
    ids=["raises", "not callable", "str result", "KeyboardInterrupt"],
)
def test_heuristic_errors_propagate(graph_class, heuristic, exc, text):
    g, n = build(graph_class, ["a", "b"], [("a", "b")])
    with pytest.raises(exc) as info:
        g.astar_path(n["a"], n["b"], heuristic)
    assert str(info.value) == text
    # the object is usable again: the borrow was released
    assert g.astar_path(n["a"], n["b"], lambda x: 1) == (1.0, [n["a"], n["b"]])


def test_heuristic_number_kinds(graph_class):
    import fractions

    g, n = build(graph_class, ["a", "b"], [("a", "b")])
    for h in (lambda x: 2, lambda x: fractions.Fraction(1, 3), lambda x: True):
        assert g.astar_path(n["a"], n["b"], h) == (1.0, [n["a"], n["b"]])


def test_heuristic_borrowing(graph_class):
    g, n = build(graph_class, ["a", "b"], [("a", "b")])
    counts = []

    def reads(x):
        counts.append(g.node_count())
        return 0.0

    assert g.astar_path(n["a"], n["b"], reads) == (1.0, [n["a"], n["b"]])
    assert counts == [2, 2]
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        g.astar_path(n["a"], n["b"], lambda x: g.create_node([]))
    assert g.node_count() == 2


ARG_ERRORS = [
    (lambda g: g.bfs_path("1", 1), TypeError,
     "argument 'source': 'str' object cannot be interpreted as an integer"),
    (lambda g: g.dijkstra_path(1, -1), OverflowError, "can't convert negative int to unsigned"),
    (lambda g: g.astar_path(1, 2**64), OverflowError, "int too big to convert"),
    (lambda g: g.bellman_ford_distances(1.0), TypeError,
     "argument 'source': 'float' object cannot be interpreted as an integer"),
    (lambda g: g.betweenness_centrality(1), TypeError,
     "argument 'normalized': 'int' object is not an instance of 'bool'"),
    (lambda g: g.closeness_centrality(normalized=None), TypeError,
     "argument 'normalized': 'NoneType' object is not an instance of 'bool'"),
    (lambda g: g.pagerank("x", -1), TypeError, "argument 'damping': must be real number, not str"),
    (lambda g: g.pagerank(max_iter=2**32), OverflowError, "int too big to convert"),
    (lambda g: g.pagerank(max_iter=-1), OverflowError, "can't convert negative int to unsigned"),
    (lambda g: g.pagerank(max_iter=1.5), TypeError,
     "argument 'max_iter': 'float' object cannot be interpreted as an integer"),
    (lambda g: g.bfs_path(1), TypeError,
     "{c}.bfs_path() missing 1 required positional argument: 'target'"),
    (lambda g: g.bfs_path(1, 2, 3), TypeError,
     "{c}.bfs_path() takes 2 positional arguments but 3 were given"),
    (lambda g: g.astar_path(1, 2, None, 4), TypeError,
     "{c}.astar_path() takes from 2 to 3 positional arguments but 4 were given"),
    (lambda g: g.pagerank(alpha=1), TypeError,
     "{c}.pagerank() got an unexpected keyword argument 'alpha'"),
    (lambda g: g.pagerank(0.5, damping=0.5), TypeError,
     "{c}.pagerank() got multiple values for argument 'damping'"),
    (lambda g: g.degree_centrality(1), TypeError, "{c}.degree_centrality() takes no arguments (1 given)"),
]


@pytest.mark.parametrize("call,exc,text", ARG_ERRORS, ids=range(len(ARG_ERRORS)))
def test_argument_errors(graph_class, call, exc, text):
    g = graph_class()
    g.create_node([])
    with pytest.raises(exc) as info:
        call(g)
    assert str(info.value) == text.format(c=graph_class.__name__)


def test_index_arguments(graph_class):
    class Ix:
        def __init__(self, v):
            self.v = v

        def __index__(self):
            return self.v

    g, n = build(graph_class, ["a", "b"], [("a", "b")])
    assert g.bfs_path(Ix(n["a"]), target=Ix(n["b"])) == [n["a"], n["b"]]
    assert g.pagerank(max_iter=Ix(0)) == {n["a"]: 0.5, n["b"]: 0.5}


DOCS = {
    "degree_centrality": "degree_centrality($self)\n--\n\nDegree centrality for every node.\n\n"
    "Returns: dict mapping node_id \u2192 score (float)",
    "pagerank": "pagerank($self, damping=0.85, max_iter=100)\n--\n\nPageRank importance score.\n\n"
    "Args:\n    damping:  Damping factor (default 0.85).\n"
    "    max_iter: Maximum iterations (default 100).\n\n"
    "Returns: dict mapping node_id \u2192 score (float)",
    "astar_path": "astar_path($self, source, target, heuristic=None)\n--\n\n"
    "A* shortest path with optional Python heuristic callable.\n\nArgs:\n"
    "    source:    Source node id.\n    target:    Target node id.\n"
    "    heuristic: Optional callable(node_id: int) -> float estimating\n"
    "               remaining distance.  Defaults to zero (same as Dijkstra).\n\n"
    "Returns: (cost: float, path: list[int]) or None if unreachable.",
    "floyd_warshall_distances": "floyd_warshall_distances($self)\n--\n\n"
    "Floyd-Warshall all-pairs shortest distances.\n\n"
    "Returns: dict mapping (src_id, tgt_id) \u2192 distance (float).\n"
    "Note: O(n\u00b3) \u2014 use on small graphs only.",
}

SIGNATURES = {
    "degree_centrality": "($self)", "betweenness_centrality": "($self, normalized=True)",
    "closeness_centrality": "($self, normalized=True)",
    "pagerank": "($self, damping=0.85, max_iter=100)", "bfs_path": "($self, source, target)",
    "dijkstra_path": "($self, source, target)",
    "astar_path": "($self, source, target, heuristic=None)",
    "bellman_ford_distances": "($self, source)", "floyd_warshall_distances": "($self)",
    "all_pairs_distances": "($self)",
}


@pytest.mark.parametrize("name", sorted(SIGNATURES))
def test_signatures_and_docs(graph_class, name):
    method = getattr(graph_class, name)
    assert method.__text_signature__ == SIGNATURES[name]
    if graph_class is quarl.Graph:
        if name in DOCS:
            want = DOCS[name]
            assert method.__doc__ == want[want.index("--\n\n") + 4:]
        assert method.__doc__ and not method.__doc__.endswith("\n")
    else:
        # The signature line only, and on NetworKitGraph's weighted methods
        # that its weights are all 1.0.
        assert method.__doc__ == short_doc(graph_class, name)


def test_ids_after_deletions_are_store_ids(graph_class):
    g = graph_class()
    ids = [g.create_node([]) for _ in range(10)]
    for a, b in zip(ids, ids[1:]):
        g.create_relationship(a, b, "R")
    assert g.bfs_path(ids[0], ids[-1]) == ids
    assert set(g.pagerank()) == set(ids)


@pytest.mark.parametrize("cls", [quarl.Graph, quarl.NetworKitGraph], ids=lambda c: c.__name__)
def test_long_chain(cls):
    n = 1_000_000
    g = cls()
    if cls is quarl.Graph:
        ids = g.bulk_create_nodes([([], {})] * n)
        g.bulk_create_relationships([(a, b, "R", {}) for a, b in zip(ids, ids[1:])])
    else:
        ids = [g.create_node([]) for _ in range(n)]
        for a, b in zip(ids, ids[1:]):
            g.create_relationship(a, b, "R")
    path = g.bfs_path(ids[0], ids[-1])
    assert len(path) == n and path[0] == ids[0] and path[-1] == ids[-1]
    cost, path = g.dijkstra_path(ids[0], ids[-1])
    assert cost == n - 1 and len(path) == n


def test_floyd_warshall_too_big_is_memory_error():
    g = quarl.Graph()
    g.bulk_create_nodes([([], {})] * 400_000)
    with pytest.raises(MemoryError):
        g.floyd_warshall_distances()


class Stop(Exception):
    pass


def test_long_runs_can_be_interrupted():
    # A signal handler that raises stops the search at its next poll.
    g = quarl.Graph()
    ids = g.bulk_create_nodes([([], {})] * 3000)
    g.bulk_create_relationships([(ids[i], ids[(i * 7 + 1) % 3000], "R", {}) for i in range(3000)]
                                + [(ids[i], ids[(i * 13 + 5) % 3000], "R", {}) for i in range(3000)])

    def handler(signum, frame):
        raise Stop()

    old = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        with pytest.raises(Stop):
            for _ in range(1000):
                g.all_pairs_distances()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    assert g.node_count() == 3000
