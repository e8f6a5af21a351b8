"""Durable writes: a graph opened with Graph.open (every committed query's
records written and fdatasync'ed before execute returns) against Python's
sqlite3 in WAL mode with synchronous=FULL and =NORMAL, all on the same disk
directory (a tmpfs directory is refused: it would time no disk at all).

  (1) 2,000 queries CREATE (:P {id: $id, name: $name})
      vs an INSERT and a commit each
  (2) 20 queries UNWIND $rows AS r CREATE (:P {id: r.id, name: r.name}) of
      10,000 rows vs executemany and a commit each, the log emptied by a
      checkpoint() after each. A query that filled the log to its
      checkpoint threshold also wrote a snapshot of the whole graph: its log
      cost is its time minus the checkpoint() timed right after it.
  (3) a load of 1,000,000 nodes in batches of 10,000 rows through
      UNWIND $rows AS r CREATE (:N {id: r.id, v: r.v}) into Graph.open
      (automatic checkpoints included), into an in-memory Graph, and into
      SQLite FULL by executemany and a commit per batch.

Goals: within 2x of SQLite FULL per committed query, for (1) and for (2)'s
log cost; (3) within 3x of SQLite FULL's time and within 10x of the
in-memory load.

    python bench/durable_write.py [--dir DIR] [--small N] [--batches N] [--load N]
"""
import argparse
import os
import shutil
import sqlite3
import statistics
import sys
import tempfile
import time

import quarl

ROWS = 10_000
NOT_DISK = {"tmpfs", "ramfs", "devtmpfs", "hugetlbfs"}


def file_system_type(path):
    """The type of the file system holding `path`, from the mount table."""
    path = os.path.realpath(path)
    best, kind = "", None
    with open("/proc/self/mountinfo") as f:
        for line in f:
            left, right = line.split(" - ", 1)
            mount = left.split()[4].replace("\\040", " ")
            if (path == mount or path.startswith(mount.rstrip("/") + "/")) and len(mount) >= len(best):
                best, kind = mount, right.split()[0]
    return kind


def sqlite_side(directory, sync, small, batches):
    path = os.path.join(directory, f"sqlite-{sync}.db")
    con = sqlite3.connect(path)
    con.execute("PRAGMA journal_mode=WAL")
    con.execute(f"PRAGMA synchronous={sync}")
    con.execute("CREATE TABLE P (id INTEGER, name TEXT)")
    con.commit()
    t0 = time.perf_counter()
    for i in range(small):
        con.execute("INSERT INTO P VALUES (?, ?)", (i, f"p{i}"))
        con.commit()
    one = time.perf_counter() - t0
    many = []
    for b in range(batches):
        rows = [(b * ROWS + i, f"p{b * ROWS + i}") for i in range(ROWS)]
        t0 = time.perf_counter()
        con.executemany("INSERT INTO P VALUES (?, ?)", rows)
        con.commit()
        many.append(time.perf_counter() - t0)
    con.close()
    return one, many


def quarl_side(directory, small, batches):
    d = os.path.join(directory, "graph")
    g = quarl.Graph.open(d)
    t0 = time.perf_counter()
    for i in range(small):
        g.execute("CREATE (:P {id: $id, name: $name})", {"id": i, "name": f"p{i}"})
    one = time.perf_counter() - t0
    g.checkpoint()
    queries, checkpoints = [], []
    for b in range(batches):
        rows = [{"id": b * ROWS + i, "name": f"p{b * ROWS + i}"} for i in range(ROWS)]
        t0 = time.perf_counter()
        g.execute("UNWIND $rows AS r CREATE (:P {id: r.id, name: r.name})", {"rows": rows})
        t1 = time.perf_counter()
        checkpointed = os.path.getsize(os.path.join(d, "wal.ndjson")) == 0
        g.checkpoint()
        t2 = time.perf_counter()
        queries.append(t1 - t0)
        checkpoints.append(t2 - t1 if checkpointed else 0.0)
    return one, queries, checkpoints


def load_batches(total):
    for start in range(0, total, ROWS):
        yield [{"id": i, "v": i * 0.5} for i in range(start, min(start + ROWS, total))]


LOAD_QUERY = "UNWIND $rows AS r CREATE (:N {id: r.id, v: r.v})"


def load_graph(g, total):
    """Loads `total` nodes into `g` in batches; the time of the queries alone."""
    spent = 0.0
    for rows in load_batches(total):
        t0 = time.perf_counter()
        g.execute(LOAD_QUERY, {"rows": rows})
        spent += time.perf_counter() - t0
    assert g.node_count() == total
    return spent


def load_sqlite(directory, total):
    con = sqlite3.connect(os.path.join(directory, "sqlite-load.db"))
    con.execute("PRAGMA journal_mode=WAL")
    con.execute("PRAGMA synchronous=FULL")
    con.execute("CREATE TABLE N (id INTEGER, v REAL)")
    con.commit()
    spent = 0.0
    for rows in load_batches(total):
        tuples = [(r["id"], r["v"]) for r in rows]
        t0 = time.perf_counter()
        con.executemany("INSERT INTO N VALUES (?, ?)", tuples)
        con.commit()
        spent += time.perf_counter() - t0
    con.close()
    return spent


def load_side(directory, total):
    """(3): durable, in memory and SQLite FULL, one after the other."""
    durable_dir = os.path.join(directory, "load")
    g = quarl.Graph.open(durable_dir)
    durable = load_graph(g, total)
    del g
    memory = load_graph(quarl.Graph(), total)
    sqlite = load_sqlite(directory, total)
    return durable, memory, sqlite


def memory_side(batches):
    """The same queries on a graph without a log: what the engine alone costs."""
    g = quarl.Graph()
    times = []
    for b in range(batches):
        rows = [{"id": b * ROWS + i, "name": f"p{b * ROWS + i}"} for i in range(ROWS)]
        t0 = time.perf_counter()
        g.execute("UNWIND $rows AS r CREATE (:P {id: r.id, name: r.name})", {"rows": rows})
        times.append(time.perf_counter() - t0)
    return times


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", help="directory on the disk to time (default: a new one under build/)")
    ap.add_argument("--small", type=int, default=2000)
    ap.add_argument("--batches", type=int, default=20)
    ap.add_argument("--load", type=int, default=1_000_000)
    args = ap.parse_args()
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build")
    os.makedirs(root, exist_ok=True)
    parent = args.dir or root
    kind = file_system_type(parent)
    if kind in NOT_DISK:
        print(f"refused: {parent} is on {kind}, not a disk; pass --dir on a disk file system")
        return 2
    work = tempfile.mkdtemp(prefix="durable-write-", dir=parent)
    try:
        print(f"directory: {work} ({kind})")
        full = sqlite_side(work, "FULL", args.small, args.batches)
        normal = sqlite_side(work, "NORMAL", args.small, args.batches)
        one, queries, ckpts = quarl_side(work, args.small, args.batches)
        memory = memory_side(args.batches)
        load = load_side(work, args.load)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    many, ckpt = sum(queries), sum(ckpts)
    log_cost = many - ckpt
    # Per committed query: medians, which the disk's sync times disturb least.
    med_log = statistics.median(q - c for q, c in zip(queries, ckpts))
    med_full, med_normal = statistics.median(full[1]), statistics.median(normal[1])

    def rate(n, s):
        return f"{n / s:10.0f} queries/s"

    print(f"(1) {args.small} single-node CREATE queries, one commit each")
    print(f"    quarl Graph.open        {one:8.3f} s {rate(args.small, one)}")
    print(f"    sqlite3 WAL FULL        {full[0]:8.3f} s {rate(args.small, full[0])}")
    print(f"    sqlite3 WAL NORMAL      {normal[0]:8.3f} s {rate(args.small, normal[0])}")
    print(f"    ratio quarl / FULL {one / full[0]:.2f}x, quarl / NORMAL {one / normal[0]:.2f}x")
    print(f"(2) {args.batches} queries of {ROWS} rows, one commit each")
    print(f"    quarl total             {many:8.3f} s {rate(args.batches, many)}")
    print(f"      of which checkpoints  {ckpt:8.3f} s")
    print(f"      log cost              {log_cost:8.3f} s {rate(args.batches, log_cost)}")
    print(f"    sqlite3 WAL FULL        {sum(full[1]):8.3f} s {rate(args.batches, sum(full[1]))}")
    print(f"    sqlite3 WAL NORMAL      {sum(normal[1]):8.3f} s {rate(args.batches, sum(normal[1]))}")
    print(f"    totals: ratio quarl log cost / FULL {log_cost / sum(full[1]):.2f}x, "
          f"/ NORMAL {log_cost / sum(normal[1]):.2f}x")
    print(f"    per query (medians): quarl log cost {med_log * 1000:.1f} ms (the same query without a log "
          f"{statistics.median(memory) * 1000:.1f} ms), FULL {med_full * 1000:.1f} ms, "
          f"NORMAL {med_normal * 1000:.1f} ms; ratio / FULL {med_log / med_full:.2f}x, "
          f"/ NORMAL {med_log / med_normal:.2f}x")
    ok1, ok2 = one <= 2 * full[0], med_log <= 2 * med_full
    print(f"goal (within 2x of SQLite FULL per committed query): (1) {'met' if ok1 else 'NOT met'}, "
          f"(2) log cost (median) {'met' if ok2 else 'NOT met'}")
    durable, in_memory, sqlite = load
    print(f"(3) a load of {args.load} nodes in batches of {ROWS} rows")
    print(f"    quarl Graph.open        {durable:8.3f} s")
    print(f"    quarl Graph (memory)    {in_memory:8.3f} s")
    print(f"    sqlite3 WAL FULL        {sqlite:8.3f} s")
    print(f"    ratio Graph.open / FULL {durable / sqlite:.2f}x, Graph.open / memory {durable / in_memory:.2f}x")
    ok3a, ok3b = durable <= 3 * sqlite, durable <= 10 * in_memory
    print(f"goal (3) within 3x of SQLite FULL: {'met' if ok3a else 'NOT met'}; "
          f"within 10x of the in-memory load: {'met' if ok3b else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
