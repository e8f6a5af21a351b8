"""Helpers for the algorithm tests: graphs made from edge lists, results
translated from node ids back to the names used in the tables."""

import random

import quarl

WEIGHTED_CLASSES = [quarl.Graph, quarl.RustworkxGraph, quarl.GraphrsGraph]

# The methods that read relationship weights, and what NetworKitGraph's
# docstrings of them say (its other algorithm methods carry none).
WEIGHTED_METHODS = {
    "dijkstra_path", "astar_path", "bellman_ford_distances", "floyd_warshall_distances",
    "all_pairs_distances", "minimum_spanning_tree", "maximum_spanning_tree",
    "dag_longest_path_weighted", "max_flow", "min_cut_capacity", "max_weight_matching",
    "louvain_communities", "label_propagation_communities", "girvan_newman_communities",
}
NETWORKIT_WEIGHTS_NOTE = ("Reads every relationship's weight as 1.0: the NetworKitGraph store "
                          "keeps no weights.")


def short_doc(cls, name):
    """The docstring of an algorithm method on a class other than Graph."""
    if cls is quarl.NetworKitGraph and name in WEIGHTED_METHODS:
        return NETWORKIT_WEIGHTS_NOTE
    return None


def build(cls, nodes, edges):
    """nodes: names made in this order; edges: (u, v) or (u, v, weight) or
    (u, v, properties dict). Returns the graph and {name: id}."""
    g = cls()
    ids = {n: g.create_node([]) for n in nodes}
    for e in edges:
        props = {}
        if len(e) == 3:
            props = e[2] if isinstance(e[2], dict) else {"weight": e[2]}
        g.create_relationship(ids[e[0]], ids[e[1]], "R", props)
    return g, ids


def names(ids, value):
    """Replaces node ids by names throughout a result."""
    back = {v: k for k, v in ids.items()}

    def tr(x):
        if isinstance(x, bool) or x is None or isinstance(x, float):
            return x
        if isinstance(x, int):
            return back.get(x, x)
        if isinstance(x, tuple):
            return tuple(tr(y) for y in x)
        if isinstance(x, list):
            return [tr(y) for y in x]
        if isinstance(x, dict):
            return {tr(k): tr(v) for k, v in x.items()}
        if isinstance(x, (set, frozenset)):
            return type(x)(tr(y) for y in x)
        return x

    return tr(value)


def random_multigraph(seed, weights=None):
    """(n, edges) with 2-25 nodes, parallel edges and self-loops; weights is
    None, 'nonneg' (floats >= 0), 'int' (integers, some negative)."""
    rng = random.Random(seed)
    n = rng.randint(2, 25)
    m = rng.randint(0, 3 * n)
    edges = []
    for _ in range(m):
        u, v = rng.randrange(n), rng.randrange(n)
        if weights == "nonneg":
            edges.append((u, v, rng.choice([0.0, 0.5, 1.0, 2.5, 7.0, rng.uniform(0, 10)])))
        elif weights == "int":
            edges.append((u, v, rng.randint(-3, 9)))
        else:
            edges.append((u, v))
    for _ in range(rng.randint(0, 2)):
        u = rng.randrange(n)
        edges.append((u, u) if weights is None else (u, u, 1 if weights == "int" else 1.0))
        if rng.random() < 0.5:
            edges.append(edges[rng.randrange(len(edges))])
    return n, edges
