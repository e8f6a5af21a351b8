"""Snapshot throughput: save() and load() of a graph of 1,000,000 nodes and
2,000,000 relationships (one label, two properties per node, one property per
relationship), for one class or all four.

MB/s is file bytes / wall seconds of save(), and of load() including the
building of the new store. Peak memory is the process's maximum resident
size after each step. Goal: at least 100 MB/s each way on a local disk.

    python bench/snapshot_bench.py [--nodes N] [--rels M] [--cls Graph] [--dir DIR]

The C++ counterpart bench/snapshot_bench.cpp measures the same calls without
the Python layer.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def build(cls, n_nodes, n_rels, chunk=100_000):
    g = cls()
    for start in range(0, n_nodes, chunk):
        stop = min(start + chunk, n_nodes)
        g.bulk_create_nodes([(["Person"], {"name": f"person {i}", "age": i % 100}) for i in range(start, stop)])
    x = 12345
    for start in range(0, n_rels, chunk):
        batch = []
        for _ in range(start, min(start + chunk, n_rels)):
            x = (x * 1103515245 + 12345) & 0x7FFFFFFF
            a = x % n_nodes
            x = (x * 1103515245 + 12345) & 0x7FFFFFFF
            b = x % n_nodes
            # Node ids of a fresh store are 1..n.
            batch.append((a + 1, b + 1, "KNOWS", {"weight": (x % 1000) / 7.0}))
        g.bulk_create_relationships(batch)
    return g


def run_one(cls_name, n_nodes, n_rels, directory):
    import quarl

    cls = getattr(quarl, cls_name)
    t0 = time.perf_counter()
    g = build(cls, n_nodes, n_rels)
    print(f"{cls_name}: built {n_nodes} nodes, {n_rels} relationships in "
          f"{time.perf_counter() - t0:.2f} s (peak {peak_mb():.0f} MB)")
    path = os.path.join(directory, f"snapshot_bench_{cls_name}.json")
    t0 = time.perf_counter()
    g.save(path)
    save_s = time.perf_counter() - t0
    size = os.path.getsize(path)
    print(f"  save: {size} bytes in {save_s:.2f} s = {size / 1e6 / save_s:.1f} MB/s "
          f"(peak {peak_mb():.0f} MB)")
    del g
    t0 = time.perf_counter()
    loaded = cls.load(path)
    load_s = time.perf_counter() - t0
    print(f"  load: {size} bytes in {load_s:.2f} s = {size / 1e6 / load_s:.1f} MB/s "
          f"(peak {peak_mb():.0f} MB)")
    assert loaded.node_count() == n_nodes and loaded.edge_count() == n_rels
    os.unlink(path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodes", type=int, default=1_000_000)
    ap.add_argument("--rels", type=int, default=2_000_000)
    ap.add_argument("--cls", default=None, help="Graph, NetworKitGraph, RustworkxGraph or GraphrsGraph")
    ap.add_argument("--dir", default=None, help="directory for the file (default: a temporary one)")
    args = ap.parse_args()
    directory = args.dir or tempfile.mkdtemp(prefix="quarl-snapshot-bench-")
    if args.cls:
        run_one(args.cls, args.nodes, args.rels, directory)
        return
    # One process per class, so each peak memory is its own.
    for name in ("Graph", "NetworKitGraph", "RustworkxGraph", "GraphrsGraph"):
        subprocess.run([sys.executable, __file__, "--cls", name, "--nodes", str(args.nodes),
                        "--rels", str(args.rels), "--dir", directory], check=True)


if __name__ == "__main__":
    main()
