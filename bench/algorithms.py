"""Graph algorithm benchmark: quarl against networkx, rustworkx and igraph.

One seeded graph of 100,000 nodes plus one isolated node and 1,000,000
relationships with a "weight" in [1, 10) is loaded, untimed, into each
library; every library runs in its own process. Betweenness runs on a
10,000-node, 100,000-relationship graph (networkx on 200 sources, its time
scaled by n / 200). Three more graphs: a bipartite one for the matching
(50,000 + 50,000 nodes, 500,000 relationships from the first half to the
second), and for the topological sort the big graph with every relationship
turned from the lower node number to the higher (self-loops left out), so
that it has no cycle.

quarl's `Graph` keeps the algorithm graph it builds from its store until the
store changes: each row shows its first call, which builds that graph (the
first call after loading, or after a write that makes the kept graph
stale), and its warm call (the best of three calls that find it built).
`NetworKitGraph` (which runs on its store's own graph) is printed beside it
without a goal. rustworkx and igraph take the best of three calls, networkx
one.

Goals, judged on the warm calls: at least 20x faster than networkx, and at
most 1.5x the time of the faster of rustworkx and igraph (1.0x for the
matching, spanning tree and topological sort rows). degree_centrality has
its own goal: the first-call time at 100,000/1,000,000 at most 20x the time
at 10,000/100,000.

    python bench/algorithms.py [--nodes N --rels M --small-nodes n --small-rels m]
"""

import argparse
import json
import subprocess
import sys
import time

LIBS = ["quarl", "networkit", "networkx", "rustworkx", "igraph"]


def make_graph(n, m, seed):
    import numpy as np

    rng = np.random.default_rng(seed)
    src = rng.integers(0, n, m).tolist()
    dst = rng.integers(0, n, m).tolist()
    w = rng.uniform(1.0, 10.0, m).tolist()
    return src, dst, w


def timed(f):
    t = time.perf_counter()
    r = f()
    return time.perf_counter() - t, r


def best(f, reps=3):
    """The best time of `reps` calls, and the last result."""
    times = []
    for _ in range(reps):
        t, r = timed(f)
        times.append(t)
    return min(times), r


def bipartite(n, m, seed):
    """m edges from nodes 0..n/2-1 to nodes n/2..n-1."""
    import numpy as np

    rng = np.random.default_rng(seed)
    half = n // 2
    return half, rng.integers(0, half, m).tolist(), (half + rng.integers(0, n - half, m)).tolist()


def acyclic(edges):
    """The edges turned from the lower node number to the higher, self-loops left out."""
    src, dst, w = edges
    keep = [(min(a, b), max(a, b), x) for a, b, x in zip(src, dst, w) if a != b]
    return [e[0] for e in keep], [e[1] for e in keep], [e[2] for e in keep]


# ---- one library per process -------------------------------------------------------


def load_quarl(cls_name, n, edges, weights=True):
    import quarl

    src, dst, w = edges
    g = getattr(quarl, cls_name)()
    if cls_name == "Graph":
        ids = g.bulk_create_nodes([([], {})] * (n + 1))
        g.bulk_create_relationships(
            [(ids[a], ids[b], "R", {"weight": x} if weights else {})
             for a, b, x in zip(src, dst, w)])
    else:
        ids = [g.create_node([]) for _ in range(n + 1)]
        for a, b, x in zip(src, dst, w):
            g.create_relationship(ids[a], ids[b], "R", {"weight": x} if weights else {})
    return g, ids


def run_quarl(cls_name, a):
    out = {}
    warm = cls_name == "Graph"
    big = make_graph(a.nodes, a.rels, 1)
    small = make_graph(a.small_nodes, a.small_rels, 2)
    g, ids = load_quarl(cls_name, a.nodes, big)
    s, iso, t = ids[0], ids[a.nodes], ids[1]

    def row(key, f, first=True):
        """The first call (building the kept graph, made stale by a node
        created and deleted when an earlier row built it), then on Graph the
        warm calls; returns the last result."""
        if first and warm and out:
            g.execute("CREATE (n) DELETE n")
        out[key], r = timed(f)
        if warm:
            out[key + "_warm"], r = best(f)
        return r

    row("pagerank", lambda: g.pagerank())
    assert row("dijkstra", lambda: g.dijkstra_path(s, iso)) is None
    row("degree_big", lambda: g.degree_centrality())
    if hasattr(g, "max_flow"):
        out["scc_count"] = len(row("scc", lambda: g.strongly_connected_components()))
        out["wcc_count"] = len(row("wcc", lambda: g.connected_components()))
        out["louvain_modularity"] = row("louvain", lambda: g.louvain_communities())["modularity"]
        out["max_flow_value"] = row("max_flow", lambda: g.max_flow(s, t))[0]
    r = row("mst", lambda: g.minimum_spanning_tree())
    out["mst_weight"] = sum(x for _, _, x in r)
    del g
    g, ids = load_quarl(cls_name, a.nodes, acyclic(big))
    out["topo_count"] = len(row("topo", lambda: g.topological_sort(), first=False))
    del g
    half, src, dst = bipartite(a.match_nodes, a.match_rels, 3)
    g, ids = load_quarl(cls_name, a.match_nodes - 1, (src, dst, src), weights=False)
    out["matching_size"] = len(row("matching", lambda: g.max_cardinality_matching(), first=False))
    del g
    g, ids = load_quarl(cls_name, a.small_nodes, small)
    row("betweenness", lambda: g.betweenness_centrality(), first=False)
    row("degree_small", lambda: g.degree_centrality())
    return out


def run_networkx(a):
    import networkx as nx

    out = {}
    src, dst, w = make_graph(a.nodes, a.rels, 1)
    M = nx.MultiDiGraph()
    M.add_nodes_from(range(a.nodes + 1))
    M.add_weighted_edges_from(zip(src, dst, w))

    def pagerank():
        try:
            nx.pagerank(M, weight=None, tol=1e-14, max_iter=100)
        except nx.PowerIterationFailedConvergence:
            pass

    out["pagerank"], _ = timed(pagerank)
    out["dijkstra"], _ = timed(lambda: nx.single_source_dijkstra_path_length(M, 0))
    out["scc"], r = timed(lambda: list(nx.strongly_connected_components(M)))
    out["scc_count"] = len(r)
    out["wcc"], r = timed(lambda: list(nx.weakly_connected_components(M)))
    out["wcc_count"] = len(r)
    out["louvain"], r = timed(lambda: next(iter(nx.community.louvain_partitions(M, seed=1))))
    out["louvain_modularity"] = nx.community.modularity(M, r)
    D = nx.DiGraph()
    D.add_nodes_from(range(a.nodes + 1))
    for u, v, x in zip(src, dst, w):
        if D.has_edge(u, v):
            D[u][v]["capacity"] += x
        else:
            D.add_edge(u, v, capacity=x)
    out["max_flow"], r = timed(lambda: nx.maximum_flow_value(D, 0, 1))
    out["max_flow_value"] = r
    del D
    # to_undirected() would merge u -> v and v -> u (same key): built anew.
    U = nx.MultiGraph()
    U.add_nodes_from(range(a.nodes + 1))
    U.add_weighted_edges_from(zip(src, dst, w))
    out["mst"], r = timed(lambda: list(nx.minimum_spanning_edges(U, data=True)))
    out["mst_weight"] = sum(d["weight"] for *_, d in r)
    del M, U
    asrc, adst, _ = acyclic((src, dst, w))
    A = nx.MultiDiGraph()
    A.add_nodes_from(range(a.nodes + 1))
    A.add_edges_from(zip(asrc, adst))
    out["topo"], r = timed(lambda: list(nx.topological_sort(A)))
    out["topo_count"] = len(r)
    del A
    half, bsrc, bdst = bipartite(a.match_nodes, a.match_rels, 3)
    B = nx.Graph()
    B.add_nodes_from(range(a.match_nodes))
    B.add_edges_from(zip(bsrc, bdst))
    out["matching"], r = timed(lambda: nx.bipartite.hopcroft_karp_matching(B, top_nodes=range(half)))
    out["matching_size"] = len(r) // 2
    del B
    src, dst, w = make_graph(a.small_nodes, a.small_rels, 2)
    S = nx.MultiDiGraph()
    S.add_nodes_from(range(a.small_nodes))
    S.add_edges_from(zip(src, dst))
    k = 200
    t, _ = timed(lambda: nx.betweenness_centrality(S, k=k, seed=1))
    out["betweenness"] = t * a.small_nodes / k
    return out


def run_rustworkx(a):
    import rustworkx as rx

    out = {}
    src, dst, w = make_graph(a.nodes, a.rels, 1)
    g = rx.PyDiGraph(multigraph=True)
    g.add_nodes_from(range(a.nodes + 1))
    g.add_edges_from(list(zip(src, dst, w)))

    def pagerank():
        try:
            rx.pagerank(g, tol=1e-14, max_iter=100)
        except rx.FailedToConverge:
            pass

    out["pagerank"], _ = timed(pagerank)
    out["dijkstra"], _ = timed(lambda: rx.digraph_dijkstra_shortest_path_lengths(g, 0, float))
    out["scc"], r = timed(lambda: rx.strongly_connected_components(g))
    out["scc_count"] = len(r)
    out["wcc"], r = timed(lambda: rx.weakly_connected_components(g))
    out["wcc_count"] = len(r)
    u = g.to_undirected(multigraph=True)
    out["mst"], r = best(lambda: rx.minimum_spanning_edges(u, weight_fn=float))
    out["mst_weight"] = sum(x for _, _, x in r)
    del g, u
    asrc, adst, _ = acyclic((src, dst, w))
    d = rx.PyDiGraph(multigraph=True)
    d.add_nodes_from(range(a.nodes + 1))
    d.add_edges_from_no_data(list(zip(asrc, adst)))
    out["topo"], r = best(lambda: rx.topological_sort(d))
    out["topo_count"] = len(r)
    del d
    src, dst, w = make_graph(a.small_nodes, a.small_rels, 2)
    s = rx.PyDiGraph(multigraph=True)
    s.add_nodes_from(range(a.small_nodes))
    s.add_edges_from_no_data(list(zip(src, dst)))
    out["betweenness"], _ = timed(
        lambda: rx.digraph_betweenness_centrality(s, normalized=True, parallel_threshold=10**9))
    return out


def run_igraph(a):
    import igraph as ig

    out = {}
    src, dst, w = make_graph(a.nodes, a.rels, 1)
    g = ig.Graph(n=a.nodes + 1, edges=list(zip(src, dst)), directed=True)
    g.es["weight"] = w
    out["pagerank"], _ = timed(lambda: g.pagerank())
    out["dijkstra"], _ = timed(lambda: g.distances(source=[0], weights="weight"))
    out["scc"], r = timed(lambda: g.connected_components(mode="strong"))
    out["scc_count"] = len(r)
    out["wcc"], r = timed(lambda: g.connected_components(mode="weak"))
    out["wcc_count"] = len(r)
    out["max_flow"], r = timed(lambda: g.maxflow_value(0, 1, capacity="weight"))
    out["max_flow_value"] = r
    out["mst"], r = best(lambda: g.spanning_tree(weights="weight", return_tree=False))
    out["mst_weight"] = sum(g.es[r]["weight"])
    asrc, adst, _ = acyclic((src, dst, w))
    d = ig.Graph(n=a.nodes + 1, edges=list(zip(asrc, adst)), directed=True)
    out["topo"], r = best(lambda: d.topological_sorting())
    out["topo_count"] = len(r)
    del d
    half, bsrc, bdst = bipartite(a.match_nodes, a.match_rels, 3)
    b = ig.Graph(n=a.match_nodes, edges=list(zip(bsrc, bdst)), directed=False)
    types = [i >= half for i in range(a.match_nodes)]
    out["matching"], r = best(lambda: b.maximum_bipartite_matching(types))
    out["matching_size"] = len(r)
    del b
    u = g.as_undirected(mode="each")
    t, r = timed(lambda: u.community_multilevel(return_levels=False))
    out["louvain_printed"] = t
    out["louvain_printed_modularity"] = r.modularity
    del g, u
    src, dst, w = make_graph(a.small_nodes, a.small_rels, 2)
    s = ig.Graph(n=a.small_nodes, edges=list(zip(src, dst)), directed=True)
    out["betweenness"], _ = timed(lambda: s.betweenness(directed=True))
    return out


def child(lib, a):
    if lib == "quarl":
        return run_quarl("Graph", a)
    if lib == "networkit":
        return run_quarl("NetworKitGraph", a)
    return {"networkx": run_networkx, "rustworkx": run_rustworkx, "igraph": run_igraph}[lib](a)


# ---- the report --------------------------------------------------------------------

# (key, label, the goal's factor over the faster of rustworkx and igraph)
ROWS = [
    ("pagerank", "pagerank()", 1.5),
    ("dijkstra", "dijkstra_path(s, isolated) / single-source lengths", 1.5),
    ("betweenness", "betweenness_centrality() on 10k/100k", 1.5),
    ("scc", "strongly_connected_components()", 1.5),
    ("wcc", "connected_components() (weak)", 1.5),
    ("louvain", "louvain_communities() (one level)", 1.5),
    ("max_flow", "max_flow(s, t), weight capacities", 1.5),
    ("matching", "max_cardinality_matching(), bipartite 100k/500k", 1.0),
    ("mst", "minimum_spanning_tree()", 1.0),
    ("topo", "topological_sort() (acyclic copy)", 1.0),
]


def fmt(x):
    return "-" if x is None else f"{x:8.3f}s"


def report(res):
    q = res.get("quarl") or {}
    print(f"{'row':50} {'first':>9} {'warm':>9} {'NetworKit':>9} {'networkx':>9} {'rustworkx':>9}"
          f" {'igraph':>9}   nx/warm  warm/best  first/best  goals (warm: >=20x nx, <=f x best)")
    for key, label, factor in ROWS:
        vals = {lib: (res.get(lib) or {}).get(key) for lib in LIBS}
        first = vals["quarl"]
        qt = q.get(key + "_warm", first)
        fast = [v for v in (vals["rustworkx"], vals["igraph"]) if v is not None]
        best_time = min(fast) if fast else None
        vs_nx = vals["networkx"] / qt if qt and vals["networkx"] else None
        vs_best = qt / best_time if qt and best_time else None
        first_best = first / best_time if first and best_time else None
        goal = []
        if vs_nx is not None:
            goal.append("nx " + ("met" if vs_nx >= 20 else "MISSED"))
        if vs_best is not None:
            goal.append(f"<={factor}x best " + ("met" if vs_best <= factor else "MISSED"))
        cells = [first, q.get(key + "_warm"), vals["networkit"], vals["networkx"],
                 vals["rustworkx"], vals["igraph"]]
        print(f"{label:50} " + " ".join(f"{fmt(v):>9}" for v in cells)
              + f"   {'-' if vs_nx is None else f'{vs_nx:7.1f}x':>7}"
              + f"  {'-' if vs_best is None else f'{vs_best:7.2f}x':>9}"
              + f"  {'-' if first_best is None else f'{first_best:8.2f}x':>10}  {', '.join(goal)}")
    ig = res.get("igraph") or {}
    if "louvain_printed" in ig:
        print(f"igraph community_multilevel on an undirected copy (printed only): "
              f"{ig['louvain_printed']:.3f}s, modularity {ig['louvain_printed_modularity']:.4f}")
    for lib in ("quarl", "networkit", "networkx"):
        r = res.get(lib) or {}
        if "louvain_modularity" in r:
            print(f"louvain modularity, {lib}: {r['louvain_modularity']:.4f}")
    for what, key, form in [("max flow value", "max_flow_value", "{:.6f}"),
                            ("matching size", "matching_size", "{}"),
                            ("spanning tree weight", "mst_weight", "{:.6f}"),
                            ("nodes in topological order", "topo_count", "{}")]:
        got = [f"{lib} " + form.format((res.get(lib) or {})[key])
               for lib in LIBS if key in (res.get(lib) or {})]
        if got:
            print(f"{what}: " + ", ".join(got))
    if q.get("degree_small"):
        ratio = q["degree_big"] / q["degree_small"]
        print(f"Graph.degree_centrality() first calls: {q['degree_big']:.4f}s at 100k/1M, "
              f"{q['degree_small']:.4f}s at 10k/100k, ratio {ratio:.1f} "
              f"(goal < 20: {'met' if ratio < 20 else 'MISSED'})")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--nodes", type=int, default=100_000)
    p.add_argument("--rels", type=int, default=1_000_000)
    p.add_argument("--small-nodes", type=int, default=10_000)
    p.add_argument("--small-rels", type=int, default=100_000)
    p.add_argument("--match-nodes", type=int, default=100_000)
    p.add_argument("--match-rels", type=int, default=500_000)
    p.add_argument("--lib", choices=LIBS)
    p.add_argument("--only", nargs="*", choices=LIBS, default=LIBS)
    a = p.parse_args()
    if a.lib:
        print(json.dumps(child(a.lib, a)))
        return
    res = {}
    for lib in a.only:
        args = [sys.executable, __file__, "--lib", lib, "--nodes", str(a.nodes), "--rels",
                str(a.rels), "--small-nodes", str(a.small_nodes), "--small-rels", str(a.small_rels),
                "--match-nodes", str(a.match_nodes), "--match-rels", str(a.match_rels)]
        r = subprocess.run(args, capture_output=True, text=True)
        if r.returncode != 0:
            last = (r.stderr.strip().splitlines() or ["?"])[-1]
            print(f"({lib}: not run: {last})")
            continue
        res[lib] = json.loads(r.stdout.strip().splitlines()[-1])
    report(res)


if __name__ == "__main__":
    main()
