"""Bulk graph building: quarl's bulk methods against a networkx MultiDiGraph.

Each side runs in its own process. The Python input lists are built before
timing starts; the time covers the build only, and memory is the process RSS
after the build minus the RSS before it (what the graph itself retains).

    python bench/bulk_build.py [--nodes N] [--rels M] [--chunk C]
"""
import argparse
import json
import subprocess
import sys
import time


def rss_bytes():
    with open("/proc/self/statm") as f:
        pages = int(f.read().split()[1])
    import resource

    return pages * resource.getpagesize()


def make_inputs(n_nodes, n_rels):
    nodes = [(["Person"], {"name": f"p{i}", "age": i % 100}) for i in range(n_nodes)]
    # Deterministic pseudo-random end points (ids are 1-based in quarl).
    rels = []
    x = 12345
    for _ in range(n_rels):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        a = x % n_nodes
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        b = x % n_nodes
        rels.append((a, b))
    return nodes, rels


def run_quarl(n_nodes, n_rels, chunk):
    import quarl

    nodes, pairs = make_inputs(n_nodes, n_rels)
    rels = [(a + 1, b + 1, "KNOWS", {}) for a, b in pairs]
    del pairs
    before = rss_bytes()
    t0 = time.perf_counter()
    g = quarl.Graph()
    for i in range(0, len(nodes), chunk):
        g.bulk_create_nodes(nodes[i : i + chunk])
    for i in range(0, len(rels), chunk):
        g.bulk_create_relationships(rels[i : i + chunk])
    elapsed = time.perf_counter() - t0
    # The inputs stay alive: only what the graph retains is counted.
    after = rss_bytes()
    assert g.node_count() == n_nodes and g.edge_count() == n_rels
    return {"seconds": elapsed, "bytes": after - before}


def run_networkx(n_nodes, n_rels, chunk):
    import networkx as nx

    nodes, pairs = make_inputs(n_nodes, n_rels)
    node_items = [(i, {"labels": labels, **props}) for i, (labels, props) in enumerate(nodes)]
    edge_items = [(a, b, {"type": "KNOWS"}) for a, b in pairs]
    del nodes, pairs
    before = rss_bytes()
    t0 = time.perf_counter()
    g = nx.MultiDiGraph()
    for i in range(0, len(node_items), chunk):
        g.add_nodes_from(node_items[i : i + chunk])
    for i in range(0, len(edge_items), chunk):
        g.add_edges_from(edge_items[i : i + chunk])
    elapsed = time.perf_counter() - t0
    after = rss_bytes()
    assert g.number_of_nodes() == n_nodes and g.number_of_edges() == n_rels
    return {"seconds": elapsed, "bytes": after - before}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodes", type=int, default=1_000_000)
    ap.add_argument("--rels", type=int, default=2_000_000)
    ap.add_argument("--chunk", type=int, default=100_000)
    ap.add_argument("--side", choices=["quarl", "networkx"])
    args = ap.parse_args()
    if args.side:
        fn = run_quarl if args.side == "quarl" else run_networkx
        print(json.dumps(fn(args.nodes, args.rels, args.chunk)))
        return
    results = {}
    for side in ("networkx", "quarl"):
        out = subprocess.run(
            [sys.executable, __file__, "--side", side, "--nodes", str(args.nodes),
             "--rels", str(args.rels), "--chunk", str(args.chunk)],
            check=True, capture_output=True, text=True,
        ).stdout
        results[side] = json.loads(out.strip().splitlines()[-1])
    q, n = results["quarl"], results["networkx"]
    print(f"bulk build: {args.nodes} nodes, {args.rels} relationships, chunks of {args.chunk}")
    print(f"  networkx: {n['seconds']:.2f} s, {n['bytes'] / 2**20:.1f} MiB")
    print(f"  quarl:    {q['seconds']:.2f} s, {q['bytes'] / 2**20:.1f} MiB")
    print(f"  speed-up {n['seconds'] / q['seconds']:.1f}x (goal >= 5x); "
          f"memory {q['bytes'] / max(n['bytes'], 1):.2f} of networkx (goal <= 0.33)")


if __name__ == "__main__":
    main()
