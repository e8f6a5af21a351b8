"""Snapshot throughput: save() and load() of a graph of 1,000,000 nodes and
2,000,000 relationships (one label, two properties per node, one property per
relationship), for each of the four classes or one.

MB/s is file bytes / wall seconds of save(), and of load() including the
building of the new store. Peak memory is the process's maximum resident
size after each step. Baseline, measured in the same run on the same file:
Python's json module (json.load of the saved document, json.dump of what it
read, compact). Goal: at least 100 MB/s each way on a local disk.

Graph is built with its bulk methods; the other classes have none, so they
are built with create_node and create_relationship (the build is not timed
against anything). Each class and the baseline run in their own process.

    python bench/snapshot_bench.py [--nodes N] [--rels M] [--cls Graph] [--dir DIR]

The C++ counterpart bench/snapshot_bench.cpp measures the same calls without
the Python layer.
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

CLASSES = ("Graph", "NetworKitGraph", "RustworkxGraph", "GraphrsGraph")
GOAL_MB_S = 100


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def node_items(start, stop):
    return [(["Person"], {"name": f"person {i}", "age": i % 100}) for i in range(start, stop)]


def rel_items(n_nodes, n_rels):
    """(start index, end index, properties), deterministic."""
    x = 12345
    for _ in range(n_rels):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        a = x % n_nodes
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        b = x % n_nodes
        yield a, b, {"weight": (x % 1000) / 7.0}


def build(cls, n_nodes, n_rels, chunk=100_000):
    g = cls()
    if hasattr(g, "bulk_create_nodes"):
        for start in range(0, n_nodes, chunk):
            g.bulk_create_nodes(node_items(start, min(start + chunk, n_nodes)))
        batch = []
        for a, b, props in rel_items(n_nodes, n_rels):
            # Node ids of a fresh store are 1..n.
            batch.append((a + 1, b + 1, "KNOWS", props))
            if len(batch) == chunk:
                g.bulk_create_relationships(batch)
                batch = []
        if batch:
            g.bulk_create_relationships(batch)
        return g
    ids = []
    for start in range(0, n_nodes, chunk):
        ids.extend(g.create_node(labels, props) for labels, props in node_items(start, min(start + chunk, n_nodes)))
    for a, b, props in rel_items(n_nodes, n_rels):
        g.create_relationship(ids[a], ids[b], "KNOWS", props)
    return g


def run_class(cls_name, n_nodes, n_rels, directory):
    import quarl

    cls = getattr(quarl, cls_name)
    t0 = time.perf_counter()
    g = build(cls, n_nodes, n_rels)
    build_s = time.perf_counter() - t0
    path = os.path.join(directory, f"snapshot_bench_{cls_name}.json")
    try:
        t0 = time.perf_counter()
        g.save(path)
        save_s = time.perf_counter() - t0
        size = os.path.getsize(path)
        save_peak = peak_mb()
        del g
        t0 = time.perf_counter()
        loaded = cls.load(path)
        load_s = time.perf_counter() - t0
        assert loaded.node_count() == n_nodes and loaded.edge_count() == n_rels
    finally:
        if os.path.exists(path):
            os.unlink(path)
    return {"build_s": build_s, "bytes": size, "save_s": save_s, "load_s": load_s,
            "save_peak_mb": save_peak, "load_peak_mb": peak_mb()}


def run_baseline(n_nodes, n_rels, directory):
    """Python's json module on the document Graph saves."""
    import quarl

    g = build(quarl.Graph, n_nodes, n_rels)
    path = os.path.join(directory, "snapshot_bench_baseline.json")
    copy = path + ".json-module"
    try:
        g.save(path)
        del g
        size = os.path.getsize(path)
        t0 = time.perf_counter()
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        load_s = time.perf_counter() - t0
        t0 = time.perf_counter()
        with open(copy, "w", encoding="utf-8") as f:
            json.dump(doc, f)
            f.flush()
            os.fsync(f.fileno())
        save_s = time.perf_counter() - t0
    finally:
        for p in (path, copy):
            if os.path.exists(p):
                os.unlink(p)
    return {"bytes": size, "save_s": save_s, "load_s": load_s}


def in_child(args, directory, side):
    out = subprocess.run(
        [sys.executable, __file__, "--side", side, "--nodes", str(args.nodes), "--rels", str(args.rels),
         "--dir", directory], check=True, capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodes", type=int, default=1_000_000)
    ap.add_argument("--rels", type=int, default=2_000_000)
    ap.add_argument("--cls", choices=CLASSES, help="one class only (default: all four)")
    ap.add_argument("--dir", default=None, help="directory for the files (default: a temporary one)")
    ap.add_argument("--side", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.side:
        if args.side == "baseline":
            result = run_baseline(args.nodes, args.rels, args.dir)
        else:
            result = run_class(args.side, args.nodes, args.rels, args.dir)
        print(json.dumps(result))
        return 0

    with tempfile.TemporaryDirectory(prefix="quarl-snapshot-bench-", dir=args.dir) as directory:
        base = in_child(args, directory, "baseline")
        mb = base["bytes"] / 1e6
        base_save, base_load = mb / base["save_s"], mb / base["load_s"]
        print(f"{args.nodes} nodes, {args.rels} relationships; goal: at least {GOAL_MB_S} MB/s each way")
        print(f"baseline (json module): {base['bytes']} bytes, dump {base_save:.1f} MB/s, load {base_load:.1f} MB/s")
        for name in [args.cls] if args.cls else CLASSES:
            r = in_child(args, directory, name)
            mb = r["bytes"] / 1e6
            save, load = mb / r["save_s"], mb / r["load_s"]
            ok = save >= GOAL_MB_S and load >= GOAL_MB_S
            print(f"{name}: built in {r['build_s']:.2f} s; {r['bytes']} bytes")
            print(f"  save {save:7.1f} MB/s ({r['save_s']:.2f} s, peak {r['save_peak_mb']:.0f} MB)   "
                  f"speed ratio to json.dump {save / base_save:.2f}")
            print(f"  load {load:7.1f} MB/s ({r['load_s']:.2f} s, peak {r['load_peak_mb']:.0f} MB)   "
                  f"speed ratio to json.load {load / base_load:.2f}   goal: {'met' if ok else 'MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
