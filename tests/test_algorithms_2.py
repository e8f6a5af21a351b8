"""Graph algorithms II: spanning trees, DAG functions and cycles, flow,
colouring, matching, communities and components on the four classes.

Results whose order is not promised (dicts, pair lists, component lists) are
compared as sets; ids are replaced by the names of the table."""

import math
import threading

import pytest

import quarl
from algorithm_util import WEIGHTED_CLASSES, build, names, short_doc


def pairs(x):
    return set(map(tuple, x))


def groups(x):
    return {frozenset(g) for g in x}


def colours(x):
    """Colours as floats, so that they are not taken for node ids."""
    if isinstance(x, dict):
        return {k: float(v) for k, v in x.items()}
    if isinstance(x, list):
        return [colours(y) for y in x]
    return float(x)


TRIANGLES = (["1", "2", "3", "4", "5", "6"],
             [(a, b) for a, b in [("1", "2"), ("2", "3"), ("3", "1"), ("4", "5"), ("5", "6"),
                                  ("6", "4"), ("3", "4")] for a, b in ((a, b), (b, a))])

CASES = [
    # spanning trees
    ("a self-loop is never taken", ["a", "b"], [("a", "a"), ("a", "b"), ("b", "a")],
     lambda g, n: g.minimum_spanning_tree(), [("a", "b", 1.0)]),
    ("two parts: a forest", ["a", "b", "c", "d"], [("a", "b"), ("c", "d")],
     lambda g, n: g.maximum_spanning_tree(), [("a", "b", 1.0), ("c", "d", 1.0)]),
    ("nothing", [], [], lambda g, n: [g.minimum_spanning_tree(), g.find_cycles(),
                                      g.connected_components(), g.strongly_connected_components(),
                                      g.transitive_closure(), g.max_weight_matching(),
                                      g.max_cardinality_matching(), g.topological_sort(),
                                      g.is_dag(), g.dag_longest_path(),
                                      g.dag_longest_path_weighted(), g.node_coloring(),
                                      g.edge_coloring(), str(g.chromatic_number())],
     [[], [], [], [], [], [], [], [], True, None, None, {}, {}, "1"]),
    # DAG functions
    ("topological order: start nodes ascending", ["a", "b", "c"], [("b", "c"), ("a", "c")],
     lambda g, n: g.topological_sort(), ["a", "b", "c"]),
    ("topological order: neighbours ascending", ["a", "b", "c"], [("a", "c"), ("a", "b")],
     lambda g, n: g.topological_sort(), ["a", "b", "c"]),
    ("is_dag", ["a", "b", "c"], [("a", "b"), ("b", "c"), ("c", "b")],
     lambda g, n: g.is_dag(), False),
    ("longest path by edges", ["a", "b", "c"], [("a", "b"), ("b", "c"), ("a", "c")],
     lambda g, n: (lambda r: [float(r[0]), r[1]])(g.dag_longest_path()), [2.0, ["a", "b", "c"]]),
    ("longest path on a cycle", ["a", "b"], [("a", "b"), ("b", "a")],
     lambda g, n: [g.dag_longest_path(), g.dag_longest_path_weighted()], [None, None]),
    ("closure never pairs a node with itself", ["a", "b"], [("a", "b"), ("b", "a")],
     lambda g, n: pairs(g.transitive_closure()), {("a", "b"), ("b", "a")}),
    ("closure of a chain", ["a", "b", "c"], [("a", "b"), ("b", "c")],
     lambda g, n: pairs(g.transitive_closure()), {("a", "b"), ("a", "c"), ("b", "c")}),
    ("a cycle once per member", ["a", "b"], [("a", "b"), ("b", "a")],
     lambda g, n: g.find_cycles(), [["a", "b", "a"], ["b", "a", "b"]]),
    ("a self-loop cycle", ["a"], [("a", "a")], lambda g, n: g.find_cycles(), [["a", "a"]]),
    ("no cycle", ["a", "b"], [("a", "b")], lambda g, n: g.find_cycles(), []),
    # flow
    ("single edge", ["s", "t"], [("s", "t")],
     lambda g, n: [g.max_flow(n["s"], n["t"]), g.min_cut_capacity(n["s"], n["t"])],
     [(1.0, {("s", "t"): 1.0}), 1.0]),
    ("two paths, one unit", ["s", "a", "b", "t", "c"],
     [("s", "a"), ("a", "b"), ("b", "t"), ("s", "c"), ("c", "b")],
     lambda g, n: [g.max_flow(n["s"], n["t"])[0], g.min_cut_capacity(n["s"], n["t"])], [1.0, 1.0]),
    ("unreachable sink", ["s", "t"], [("t", "s")],
     lambda g, n: [g.max_flow(n["s"], n["t"]), g.min_cut_capacity(n["s"], n["t"])],
     [(0.0, {}), 0.0]),
    ("source is sink", ["s", "t"], [("s", "t")],
     lambda g, n: [g.max_flow(n["s"], n["s"]), g.min_cut_capacity(n["s"], n["s"])], [(0.0, {}), 0.0]),
    ("unknown ids", ["s"], [],
     lambda g, n: [g.max_flow(n["s"], 99), g.max_flow(99, n["s"]), g.min_cut_capacity(99, 98)],
     [None, None, None]),
    # colouring
    ("no edges", ["a", "b"], [],
     lambda g, n: colours([g.node_coloring(), g.edge_coloring(), g.chromatic_number()]),
     [{"a": 0.0, "b": 0.0}, {}, 1.0]),
    ("self-loop", ["a"], [("a", "a")],
     lambda g, n: colours([g.node_coloring(), g.edge_coloring(), g.chromatic_number()]),
     [{"a": 0.0}, {("a", "a"): 0.0}, 1.0]),
    ("directed triangle", ["a", "b", "c"], [("a", "b"), ("b", "c"), ("c", "a")],
     lambda g, n: colours([g.node_coloring(), g.chromatic_number()]),
     [{"a": 0.0, "b": 1.0, "c": 2.0}, 3.0]),
    ("both ways", ["u", "v"], [("u", "v"), ("v", "u")],
     lambda g, n: colours([g.node_coloring(), g.edge_coloring()]),
     [{"u": 0.0, "v": 1.0}, {("u", "v"): 0.0, ("v", "u"): 1.0}]),
    ("parallel edges share a pair", ["u", "v"], [("u", "v"), ("u", "v")],
     lambda g, n: colours(g.edge_coloring()), {("u", "v"): 1.0}),
    ("a star needs two colours", ["a", "b", "c", "hub"], [("hub", "a"), ("hub", "b"), ("hub", "c")],
     lambda g, n: float(g.chromatic_number()), 2.0),
    # matching
    ("greedy matching on a path", ["0", "1", "2", "3", "4"],
     [("0", "1"), ("1", "2"), ("2", "3"), ("3", "4")],
     lambda g, n: pairs(g.max_weight_matching()), {("0", "1"), ("2", "3")}),
    ("lone self-loops pair with themselves", ["a", "b"], [("a", "a"), ("b", "b")],
     lambda g, n: [pairs(g.max_weight_matching()), pairs(g.max_cardinality_matching())],
     [{("a", "a"), ("b", "b")}, {("a", "a"), ("b", "b")}]),
    # components
    ("weak components follow edges both ways", ["0", "1"], [("1", "0")],
     lambda g, n: [g.connected_components(), groups(g.strongly_connected_components())],
     [[["0", "1"]], {frozenset({"0"}), frozenset({"1"})}]),
    ("strong components", ["0", "1", "2"], [("0", "1"), ("1", "0"), ("1", "2")],
     lambda g, n: groups(g.strongly_connected_components()),
     {frozenset({"0", "1"}), frozenset({"2"})}),
    ("isolated nodes", ["a", "b"], [],
     lambda g, n: groups(g.connected_components()), {frozenset({"a"}), frozenset({"b"})}),
    # communities
    ("girvan-newman splits the bridge", *TRIANGLES,
     lambda g, n: groups(g.girvan_newman_communities(2)["communities"]),
     {frozenset("123"), frozenset("456")}),
    ("girvan-newman k=1: weak components", ["a", "b", "c"], [("a", "b")],
     lambda g, n: groups(g.girvan_newman_communities(1)["communities"]),
     {frozenset("ab"), frozenset("c")}),
    ("girvan-newman: k above the node count", ["a", "b"], [("a", "b")],
     lambda g, n: g.girvan_newman_communities(3),
     {"node_to_community": {}, "communities": [], "modularity": 0.0, "num_communities": 0}),
    # Every partition of a directed star has modularity 0: no move gains.
    ("louvain on a star into its centre", ["c", "x", "y", "z"], [("x", "c"), ("y", "c"), ("z", "c")],
     lambda g, n: groups(g.louvain_communities()["communities"]), {frozenset(x) for x in "cxyz"}),
    ("louvain with no edges", ["a", "b"], [],
     lambda g, n: (lambda r: [colours(r["node_to_community"]), r["communities"], r["modularity"],
                              str(r["num_communities"])])(g.louvain_communities()),
     [{"a": 0.0, "b": 1.0}, [["a"], ["b"]], 0.0, "2"]),
    ("communities of nothing", [], [],
     lambda g, n: [g.louvain_communities(), g.girvan_newman_communities(0),
                   g.label_propagation_communities()],
     [{"node_to_community": {}, "communities": [], "modularity": 0.0, "num_communities": 0},
      {"node_to_community": {}, "communities": [], "modularity": 0.0, "num_communities": 0},
      {"node_to_community": {}, "communities": [[]], "modularity": 0.0, "num_communities": 1}]),
    ("label propagation: the smaller label of a tie", ["a", "b", "c"], [("b", "a"), ("c", "a")],
     lambda g, n: groups(g.label_propagation_communities()["communities"]), {frozenset("abc")}),
]

WEIGHTED_CASES = [
    ("minimum and maximum trees", ["a", "b", "c"], [("a", "b", 3), ("b", "c", 1), ("a", "c", 2)],
     lambda g, n: [g.minimum_spanning_tree(), g.maximum_spanning_tree()],
     [[("b", "c", 1.0), ("a", "c", 2.0)], [("a", "b", 3.0), ("a", "c", 2.0)]]),
    ("equal weights: the lower relationship id", ["a", "b"], [("b", "a", 2), ("a", "b", 2)],
     lambda g, n: [g.minimum_spanning_tree(), g.maximum_spanning_tree()],
     [[("b", "a", 2.0)], [("b", "a", 2.0)]]),
    ("nan weights go last", ["a", "b", "c"], [("a", "b", float("nan")), ("b", "c", 5), ("a", "c", 9)],
     lambda g, n: [e[:2] for e in g.minimum_spanning_tree()], [("b", "c"), ("a", "c")]),
    ("longest weighted path", ["a", "b", "c"], [("a", "b", 2.5), ("a", "c", {})],
     lambda g, n: g.dag_longest_path_weighted(), (2.5, ["a", "b"])),
    ("parallel capacities add up", ["s", "t"], [("s", "t", 2), ("s", "t", 3)],
     lambda g, n: [g.max_flow(n["s"], n["t"]), g.min_cut_capacity(n["s"], n["t"])],
     [(5.0, {("s", "t"): 5.0}), 5.0]),
    ("backward edge is not cut", ["s", "t"], [("s", "t", 1), ("t", "s", 4)],
     lambda g, n: [g.max_flow(n["s"], n["t"]), g.min_cut_capacity(n["s"], n["t"])],
     [(1.0, {("s", "t"): 1.0}), 1.0]),
    ("zero and negative capacities", ["s", "t", "u"], [("s", "t", 0), ("s", "u", -2.5)],
     lambda g, n: [g.max_flow(n["s"], n["t"]), g.min_cut_capacity(n["s"], n["t"])],
     [(0.0, {}), -2.5]),
    ("a path of capacities", ["s", "a", "t"], [("s", "a", 5), ("a", "t", 2)],
     lambda g, n: [g.max_flow(n["s"], n["t"]), g.min_cut_capacity(n["s"], n["t"])],
     [(2.0, {("s", "a"): 2.0, ("a", "t"): 2.0}), 2.0]),
    ("greedy matching: the heavier edge", ["0", "1", "2"], [("0", "1", 1.0), ("1", "2", 5.0)],
     lambda g, n: g.max_weight_matching(), [("1", "2")]),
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


@pytest.mark.parametrize(
    "edges,cycle",
    [([("a", "b"), ("b", "c"), ("c", "b")], ["b", "c"]), ([("a", "a"), ("b", "a")], ["a"])],
)
def test_topological_sort_cycle_error(graph_class, edges, cycle):
    g, n = build(graph_class, ["a", "b", "c"], edges)
    with pytest.raises(RuntimeError) as info:
        g.topological_sort()
    text = str(info.value)
    prefix = "Graph has cycles involving nodes: "
    assert text.startswith(prefix)
    listed = [int(x) for x in text[len(prefix):].strip("[]").split(", ")]
    assert sorted(names(n, listed)) == cycle


# Sizes where the rules fix them (None: any maximal matching will do).
MATCHINGS = [
    ("triangle", ["0", "1", "2"], [("0", "1"), ("1", "2"), ("2", "0")], 1),
    ("out of the middle", ["0", "1", "2"], [("1", "0"), ("1", "2")], 1),
    ("a self-loop on a matched node", ["0", "1"], [("0", "0"), ("0", "1")], 1),
    ("a self-loop beside a star", ["0", "1", "2", "3"],
     [("0", "1"), ("0", "3"), ("1", "1"), ("2", "0")], None),
    ("augmenting: one set to another", ["a", "b", "x", "y"],
     [("a", "x"), ("a", "y"), ("b", "x")], 2),
    ("a path both ways", ["0", "1", "2", "3"],
     [("0", "1"), ("1", "0"), ("1", "2"), ("2", "1"), ("2", "3"), ("3", "2")], None),
    ("a lone self-loop pairs with itself", ["a", "b", "c"], [("a", "a"), ("b", "c")], 2),
]


@pytest.mark.parametrize("nodes,edges,size", [m[1:] for m in MATCHINGS],
                         ids=[m[0] for m in MATCHINGS])
def test_cardinality_matching_small(graph_class, nodes, edges, size):
    # Which pairs come back is not promised: a matching (no node twice, each
    # pair an edge or a lone self-loop) and maximal (no edge with both ends
    # free).
    g, n = build(graph_class, nodes, edges)
    got = names(n, g.max_cardinality_matching())
    used = [x for p in got for x in set(p)]
    assert len(used) == len(set(used))
    joined = {(a, b) for a, b in edges} | {(b, a) for a, b in edges}
    assert all(p in joined for p in got)
    assert all(a in used or b in used for a, b in edges)
    if size is not None:
        assert len(got) == size


def test_spanning_tree_ties_follow_relationship_ids(graph_class):
    # The relationship made last takes the slot of a deleted one, so it
    # comes first in slot order but last by id: equal weights go by id.
    g, n = build(graph_class, ["a", "b", "c"], [("a", "b"), ("b", "c"), ("a", "c")])
    g.execute("MATCH (x)-[r]->(y) WHERE id(x) = $a AND id(y) = $b DELETE r",
              {"a": n["a"], "b": n["b"]})
    g.create_relationship(n["a"], n["b"], "R")
    want = [("b", "c", 1.0), ("a", "c", 1.0)]
    assert names(n, g.minimum_spanning_tree()) == want
    assert names(n, g.maximum_spanning_tree()) == want


@pytest.mark.parametrize("cls", WEIGHTED_CLASSES, ids=lambda c: c.__name__)
def test_spanning_tree_weights_kept_exactly(cls):
    # -0.0 and 0.0 are one weight (ties by relationship id) and keep their
    # signs; a NaN weight goes last in both trees and comes back as NaN.
    g, n = build(cls, ["a", "b", "c"], [("a", "b", -0.0), ("b", "c", 0.0), ("a", "c", 0.0)])
    for tree in (g.minimum_spanning_tree(), g.maximum_spanning_tree()):
        assert names(n, tree) == [("a", "b", 0.0), ("b", "c", 0.0)]
        assert [math.copysign(1.0, w) for _, _, w in tree] == [-1.0, 1.0]
    g, n = build(cls, ["a", "b", "c"], [("a", "b", float("nan")), ("b", "c", -1.5)])
    for tree in (g.minimum_spanning_tree(), g.maximum_spanning_tree()):
        assert [e[:2] for e in names(n, tree)] == [("b", "c"), ("a", "b")]
        assert tree[0][2] == -1.5 and math.isnan(tree[1][2])


def test_longest_path_single_nodes(graph_class):
    # Without edges, or with weights that never lengthen a path: one node.
    g, n = build(graph_class, ["a", "b"], [])
    length, path = g.dag_longest_path()
    assert length == 0 and len(path) == 1
    if graph_class is not quarl.NetworKitGraph:
        g, n = build(graph_class, ["a", "b"], [("a", "b", -1.0)])
        length, path = g.dag_longest_path_weighted()
        assert length == 0.0 and len(path) == 1


# Two triangles and a bridge: every edge both ways, or each edge one way.
ONE_WAY = (TRIANGLES[0], [("1", "2"), ("2", "3"), ("3", "1"), ("4", "5"), ("5", "6"),
                          ("6", "4"), ("3", "4")])
PAIR = [set("123"), set("456")]
LOUVAIN = [(TRIANGLES, None, PAIR, 5 / 14), (TRIANGLES, 1, PAIR, 5 / 14),
           (TRIANGLES, 2, PAIR, 5 / 14), (TRIANGLES, 5, [set(x) for x in "123456"], None),
           (TRIANGLES, 10, [set(x) for x in "123456"], None),
           (TRIANGLES, -1, [set("123456")], 0.0), (ONE_WAY, None, PAIR, 18 / 49)]


@pytest.mark.parametrize("graph,resolution,want,q", LOUVAIN,
                         ids=["both ways " + str(r) for _, r, _, _ in LOUVAIN[:-1]] + ["one way"])
def test_louvain_resolution(graph_class, graph, resolution, want, q):
    g, n = build(graph_class, *graph)
    r = g.louvain_communities(resolution)
    assert list(r) == ["node_to_community", "communities", "modularity", "num_communities"]
    assert r["num_communities"] == len(r["communities"])
    got = [set(names(n, c)) for c in r["communities"]]
    assert sorted(map(sorted, got)) == sorted(map(sorted, want))
    if q is not None:
        # The modularity at resolution 1, whatever the resolution.
        assert r["modularity"] == pytest.approx(q, abs=1e-12)
    assert g.louvain_communities(resolution=None) == g.louvain_communities()


def test_modularity_of_the_trivial_partition(graph_class):
    # Everything in one community (label propagation on a strongly
    # connected graph): Q is 0, weights or not.
    g, n = build(graph_class, ["a", "b", "c"],
                 [("a", "b", 0.3), ("b", "c", 7), ("c", "a", 1.1), ("a", "a", 2.5)])
    r = g.label_propagation_communities()
    assert r["num_communities"] == 1
    assert abs(r["modularity"]) <= 1e-12


@pytest.mark.parametrize("cls", WEIGHTED_CLASSES, ids=lambda c: c.__name__)
def test_modularity_of_zero_total_weight(cls):
    # W = 0 gives 0.0, whether every weight is 0 or they cancel out.
    for weights in ([0, 0.0, 0], [2, -2, 0]):
        g, n = build(cls, ["a", "b", "c"],
                     [(a, b, w) for (a, b), w in zip([("a", "b"), ("b", "c"), ("c", "a")], weights)])
        for r in (g.label_propagation_communities(), g.louvain_communities(),
                  g.girvan_newman_communities(2)):
            assert r["modularity"] == 0.0


@pytest.mark.parametrize("method", ["louvain_communities", "label_propagation_communities",
                                    "girvan_newman_communities"])
def test_community_dicts(graph_class, method):
    from algorithm_util import random_multigraph

    for seed in range(8):
        n, edges = random_multigraph(seed)
        g = graph_class()
        ids = [g.create_node([]) for _ in range(n)]
        for u, v in edges:
            g.create_relationship(ids[u], ids[v], "R")
        args = (3,) if method == "girvan_newman_communities" else ()
        r = getattr(g, method)(*args)
        assert list(r) == ["node_to_community", "communities", "modularity", "num_communities"]
        assert r["num_communities"] == len(r["communities"])
        for c, members in enumerate(r["communities"]):
            assert all(r["node_to_community"][i] == c for i in members)


ARG_ERRORS = [
    (lambda g: g.louvain_communities("x"), TypeError,
     "argument 'resolution': must be real number, not str"),
    (lambda g: g.girvan_newman_communities(), TypeError,
     "{c}.girvan_newman_communities() missing 1 required positional argument: 'k'"),
    (lambda g: g.girvan_newman_communities(2**32), OverflowError, "int too big to convert"),
    (lambda g: g.girvan_newman_communities(-1), OverflowError,
     "can't convert negative int to unsigned"),
    (lambda g: g.max_flow(1), TypeError, "{c}.max_flow() missing 1 required positional argument: 'sink'"),
    (lambda g: g.min_cut_capacity(1, "2"), TypeError,
     "argument 'sink': 'str' object cannot be interpreted as an integer"),
]


@pytest.mark.parametrize("call,exc,text", ARG_ERRORS, ids=range(len(ARG_ERRORS)))
def test_argument_errors(graph_class, call, exc, text):
    g = graph_class()
    g.create_node([])
    with pytest.raises(exc) as info:
        call(g)
    assert str(info.value) == text.format(c=graph_class.__name__)


DOCS = {
    "louvain_communities": "Louvain community detection.\n\nArgs:\n"
    "    resolution: Resolution parameter (default None \u2192 1.0).\n"
    "                Higher values produce more, smaller communities.\n\n"
    "Returns: dict with keys:\n"
    '    "node_to_community": {node_id: community_id}\n'
    '    "communities":       [[node_ids], ...]\n'
    '    "modularity":        float  (quality score, higher is better)',
    "is_dag": "Return True if the graph has no directed cycles.",
    "max_flow": "Edmonds-Karp maximum flow.\n\n"
    "Returns: (max_flow: float, edge_flows: dict[(src, tgt) \u2192 flow])\n"
    "         or None if source/sink not in graph.",
    "transitive_closure": "Transitive closure \u2014 all (src, tgt) pairs where tgt is reachable "
    "from src.\n\nReturns: list of (src_id, tgt_id) tuples.\n"
    "Note: O(n\u00b2 + nm) \u2014 use on small graphs only.",
    "girvan_newman_communities": "Girvan-Newman community detection (edge betweenness removal)."
    "\n\nArgs:\n    k: Number of communities to produce.\n\n"
    "Returns: same dict structure as louvain_communities().",
}

SIGNATURES = {
    "minimum_spanning_tree": "($self)", "maximum_spanning_tree": "($self)",
    "topological_sort": "($self)", "is_dag": "($self)", "find_cycles": "($self)",
    "dag_longest_path": "($self)", "dag_longest_path_weighted": "($self)",
    "transitive_closure": "($self)", "max_flow": "($self, source, sink)",
    "min_cut_capacity": "($self, source, sink)", "node_coloring": "($self)",
    "edge_coloring": "($self)", "chromatic_number": "($self)", "max_weight_matching": "($self)",
    "max_cardinality_matching": "($self)", "louvain_communities": "($self, resolution=None)",
    "label_propagation_communities": "($self)", "girvan_newman_communities": "($self, k)",
    "connected_components": "($self)", "strongly_connected_components": "($self)",
}


@pytest.mark.parametrize("name", sorted(SIGNATURES))
def test_signatures_and_docs(graph_class, name):
    method = getattr(graph_class, name)
    assert method.__text_signature__ == SIGNATURES[name]
    if graph_class is quarl.Graph:
        if name in DOCS:
            assert method.__doc__ == DOCS[name]
    else:
        assert method.__doc__ == short_doc(graph_class, name)


def bulk_graph(n, edges):
    g = quarl.Graph()
    ids = g.bulk_create_nodes([([], {})] * n)
    g.bulk_create_relationships([(ids[a], ids[b], "R", {}) for a, b in edges])
    return g, ids


def test_deep_strong_components():
    n = 1_000_000
    g, ids = bulk_graph(n, [(i, (i + 1) % n) for i in range(n)])
    (scc,) = g.strongly_connected_components()
    assert len(scc) == n


def test_deep_augmenting_path():
    # Left nodes 0..k, right nodes k+1..2k+1 and a spare right node: every left
    # node but the last takes its own right node; the last one's augmenting
    # path then runs through all k pairs to the spare.
    k = 500_000
    left = list(range(k + 1))
    right = list(range(k + 1, 2 * k + 1))
    spare = 2 * k + 1
    edges = []
    for i in range(k):
        edges.append((left[i], right[i]))
        edges.append((left[i], right[i - 1] if i > 0 else spare))
    edges.append((left[k], right[k - 1]))
    g, ids = bulk_graph(2 * k + 2, edges)
    m = g.max_cardinality_matching()
    assert len(m) == k + 1
    assert len({x for p in m for x in p}) == 2 * (k + 1)


def test_find_cycles_on_a_long_chain_with_a_small_stack():
    g, ids = bulk_graph(5000, [(i, i + 1) for i in range(4999)])
    out = {}
    old = threading.stack_size(64 * 1024)
    try:
        t = threading.Thread(target=lambda: out.setdefault("cycles", g.find_cycles()))
        t.start()
        t.join()
    finally:
        threading.stack_size(old)
    assert out["cycles"] == []



def test_networkit_class_doc_says_weights_are_one():
    assert "read every weight as 1.0" in " ".join(quarl.NetworKitGraph.__doc__.split())
