"""Graph algorithm benchmark: quarl against networkx, rustworkx and igraph.

One seeded graph of 100,000 nodes plus one isolated node and 1,000,000
relationships with a "weight" in [1, 10) is loaded, untimed, into each
library; every library runs in its own process, each row once. quarl's
`Graph` is timed including the algorithm graph it builds on every call;
`NetworKitGraph` (which runs on its store's own graph) is printed beside it
without a goal. Betweenness runs on a 10,000-node, 100,000-relationship
graph (networkx on 200 sources, its time scaled by n / 200).

Goals, for each row: at least 20x faster than networkx, and at most 1.5x the
time of the faster of rustworkx and igraph. degree_centrality has its own
goal: the time at 100,000/1,000,000 at most 20x the time at 10,000/100,000.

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


# ---- one library per process -------------------------------------------------------


def load_quarl(cls_name, n, edges):
    import quarl

    src, dst, w = edges
    g = getattr(quarl, cls_name)()
    if cls_name == "Graph":
        ids = g.bulk_create_nodes([([], {})] * (n + 1))
        g.bulk_create_relationships(
            [(ids[a], ids[b], "R", {"weight": x}) for a, b, x in zip(src, dst, w)])
    else:
        ids = [g.create_node([]) for _ in range(n + 1)]
        for a, b, x in zip(src, dst, w):
            g.create_relationship(ids[a], ids[b], "R", {"weight": x})
    return g, ids


def run_quarl(cls_name, a):
    out = {}
    big = make_graph(a.nodes, a.rels, 1)
    small = make_graph(a.small_nodes, a.small_rels, 2)
    g, ids = load_quarl(cls_name, a.nodes, big)
    s, iso, t = ids[0], ids[a.nodes], ids[1]
    out["pagerank"], _ = timed(lambda: g.pagerank())
    out["dijkstra"], r = timed(lambda: g.dijkstra_path(s, iso))
    assert r is None
    out["degree_big"], _ = timed(lambda: g.degree_centrality())
    if hasattr(g, "max_flow"):
        out["scc"], r = timed(lambda: g.strongly_connected_components())
        out["scc_count"] = len(r)
        out["wcc"], r = timed(lambda: g.connected_components())
        out["wcc_count"] = len(r)
        out["louvain"], r = timed(lambda: g.louvain_communities())
        out["louvain_modularity"] = r["modularity"]
        out["max_flow"], r = timed(lambda: g.max_flow(s, t))
        out["max_flow_value"] = r[0]
    del g
    g, ids = load_quarl(cls_name, a.small_nodes, small)
    out["betweenness"], _ = timed(lambda: g.betweenness_centrality())
    out["degree_small"], _ = timed(lambda: g.degree_centrality())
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
    del M, D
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
    del g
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

ROWS = [
    ("pagerank", "pagerank()"),
    ("dijkstra", "dijkstra_path(s, isolated) / single-source lengths"),
    ("betweenness", "betweenness_centrality() on 10k/100k"),
    ("scc", "strongly_connected_components()"),
    ("wcc", "connected_components() (weak)"),
    ("louvain", "louvain_communities() (one level)"),
    ("max_flow", "max_flow(s, t), weight capacities"),
]


def fmt(x):
    return "-" if x is None else f"{x:8.3f}s"


def report(res):
    q = res.get("quarl") or {}
    print(f"{'row':52} {'quarl':>9} {'NetworKit':>9} {'networkx':>9} {'rustworkx':>9} {'igraph':>9}"
          "   nx/quarl  quarl/best  goals (>=20x nx, <=1.5x best)")
    for key, label in ROWS:
        vals = {lib: (res.get(lib) or {}).get(key) for lib in LIBS}
        qt = vals["quarl"]
        fast = [v for v in (vals["rustworkx"], vals["igraph"]) if v is not None]
        best = min(fast) if fast else None
        vs_nx = vals["networkx"] / qt if qt and vals["networkx"] else None
        vs_best = qt / best if qt and best else None
        goal = []
        if vs_nx is not None:
            goal.append("nx " + ("met" if vs_nx >= 20 else "MISSED"))
        if vs_best is not None:
            goal.append("best " + ("met" if vs_best <= 1.5 else "MISSED"))
        print(f"{label:52} " + " ".join(f"{fmt(vals[lib]):>9}" for lib in LIBS)
              + f"   {'-' if vs_nx is None else f'{vs_nx:7.1f}x':>8}"
              + f"  {'-' if vs_best is None else f'{vs_best:8.2f}x':>10}  {', '.join(goal)}")
    ig = res.get("igraph") or {}
    if "louvain_printed" in ig:
        print(f"igraph community_multilevel on an undirected copy (printed only): "
              f"{ig['louvain_printed']:.3f}s, modularity {ig['louvain_printed_modularity']:.4f}")
    for lib in ("quarl", "networkit", "networkx"):
        r = res.get(lib) or {}
        if "louvain_modularity" in r:
            print(f"louvain modularity, {lib}: {r['louvain_modularity']:.4f}")
    for lib in LIBS:
        r = res.get(lib) or {}
        if "max_flow_value" in r:
            print(f"max flow value, {lib}: {r['max_flow_value']:.6f}")
    if q.get("degree_small"):
        ratio = q["degree_big"] / q["degree_small"]
        print(f"Graph.degree_centrality(): {q['degree_big']:.4f}s at 100k/1M, "
              f"{q['degree_small']:.4f}s at 10k/100k, ratio {ratio:.1f} "
              f"(goal < 20: {'met' if ratio < 20 else 'MISSED'})")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--nodes", type=int, default=100_000)
    p.add_argument("--rels", type=int, default=1_000_000)
    p.add_argument("--small-nodes", type=int, default=10_000)
    p.add_argument("--small-rels", type=int, default=100_000)
    p.add_argument("--lib", choices=LIBS)
    p.add_argument("--only", nargs="*", choices=LIBS, default=LIBS)
    a = p.parse_args()
    if a.lib:
        print(json.dumps(child(a.lib, a)))
        return
    res = {}
    for lib in a.only:
        args = [sys.executable, __file__, "--lib", lib, "--nodes", str(a.nodes), "--rels",
                str(a.rels), "--small-nodes", str(a.small_nodes), "--small-rels", str(a.small_rels)]
        r = subprocess.run(args, capture_output=True, text=True)
        if r.returncode != 0:
            last = (r.stderr.strip().splitlines() or ["?"])[-1]
            print(f"({lib}: not run: {last})")
            continue
        res[lib] = json.loads(r.stdout.strip().splitlines()[-1])
    report(res)


if __name__ == "__main__":
    main()
