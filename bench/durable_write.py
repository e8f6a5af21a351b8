"""Durable writes: a graph opened with Graph.open (every committed query's
records written and fdatasync'ed before execute returns) against Python's
sqlite3 in WAL mode with synchronous=FULL and =NORMAL, all on the same disk
directory (a tmpfs directory is refused: it would time no disk at all).

  (1) 2,000 queries CREATE (:P {id: $id, name: $name})
      vs an INSERT and a commit each
  (2) 20 queries UNWIND $rows AS r CREATE (:P {id: r.id, name: r.name}) of
      10,000 rows vs executemany and a commit each. Each query fills the log
      to its checkpoint threshold, so each also writes a snapshot of the
      whole graph: its log cost is its time minus a checkpoint() timed right
      after it.

Goal: within 2x of SQLite FULL per committed query, for (1) and for (2)'s
log cost.

    python bench/durable_write.py [--dir DIR] [--small N] [--batches N]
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
        assert os.path.getsize(os.path.join(d, "wal.ndjson")) == 0, "the query did not checkpoint"
        g.checkpoint()
        t2 = time.perf_counter()
        queries.append(t1 - t0)
        checkpoints.append(t2 - t1)
    return one, queries, checkpoints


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
    return 0


if __name__ == "__main__":
    sys.exit(main())
