"""Ctrl-C latency: how long a call takes to stop after SIGINT, for the shapes
of tests/test_interrupts.py (run by tests/interrupt_child.py) and the
algorithms, over the four classes; then for large queries on a large graph.

For each shape the child starts its call, the parent sends SIGINT `delay`
seconds later and reads back when the child's handler ran and when the call
had ended (one clock, time.monotonic, for both processes). Printed per
shape and class: the median and worst, over the repeats, of signal ->
handler (the engine's poll) and signal -> end (the poll, then freeing and
rolling back what the call had made). Goal: signal -> end within 0.1 s.
There is no baseline: before the polls existed these calls ran to their end
(tens of seconds to hours).

The large queries run on a Graph of 300,000 :N nodes with {i} and 3,000,000
relationships between nodes drawn with a fixed seed (--quick: a tenth of
both). Each is first timed to its end (T); then it is stopped `--stops`
times, the signal sent at 10%, 50% and 90% of T in turn. Read queries:
goal signal -> end within 0.1 s (freeing what they built included). Write
calls: goal signal -> start of the rollback within 0.1 s (for a query, the
WARN event that announces the rollback; for a bulk call, its DEBUG event);
the rollback's own time is printed, as is the signal -> end.

    python bench/interrupt_latency.py [--quick] [--repeat N] [--stops N] [--only large]
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import quarl

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "tests")
CHILD = os.path.join(TESTS, "interrupt_child.py")
sys.path.insert(0, TESTS)
from interrupt_child import interrupt  # noqa: E402
CLASSES = ["Graph", "NetworKitGraph", "RustworkxGraph", "GraphrsGraph"]
# shape: (classes, delay before SIGINT): the sort's later signal lands in
# the sort itself, after its keys are made.
SHAPES = {
    "cross product": (CLASSES, 0.3),
    "variable length": (CLASSES, 0.3),
    "unwind create": (CLASSES, 0.3),
    "grouping": (CLASSES, 0.3),
    "sort": (CLASSES, 0.8),
    "reduce": (CLASSES, 0.3),
    "bulk build": (["Graph"], 0.05),
    "checkpoint": (["Graph"], 0.05),
    "automatic checkpoint": (["Graph"], 0.05),
}
# Algorithms on a graph of 3,000 nodes and 6,000 relationships, each of
# which would run for seconds or more (find_cycles until memory runs low).
ALGORITHMS = ["floyd_warshall_distances", "all_pairs_distances", "transitive_closure", "find_cycles"]
for name in ALGORITHMS:
    SHAPES[name] = (CLASSES, 0.3)

ALGORITHM_CHILD = """
import signal, sys, time, quarl
g = getattr(quarl, sys.argv[1])()
method = getattr(g, sys.argv[2])
g.execute("UNWIND range(1, 3000) AS i CREATE ({id: i})")
g.execute("MATCH (a), (b) WHERE b.id = a.id + 1 OR b.id = (a.id * 7) % 3000 CREATE (a)-[:R]->(b)")
called = []
def on_sigint(s, f):
    called.append(time.monotonic())
    raise KeyboardInterrupt()
signal.signal(signal.SIGINT, on_sigint)
print("started", flush=True)
try:
    method()
    outcome = "returned"
except KeyboardInterrupt:
    outcome = "KeyboardInterrupt"
print(f"ended {outcome} {called[0] if called else -1:.6f} {time.monotonic():.6f}", flush=True)
"""


def once(shape, cls, delay):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(quarl.__path__[0]),
                                                       os.environ.get("PYTHONPATH", "")]))
    with tempfile.TemporaryDirectory() as d:
        args = [sys.executable, "-c", ALGORITHM_CHILD, cls, shape] if shape in ALGORITHMS else \
               [sys.executable, CHILD, shape, cls, d]
        out, err, _, sent = interrupt(args, delay, env)
    for line in out.splitlines():
        if line.startswith("ended "):
            outcome, handler, end = line.split()[1:4]
            if outcome != "KeyboardInterrupt" or float(handler) < 0:
                return None
            return float(handler) - sent, float(end) - sent
    raise RuntimeError(f"{shape} {cls}: no result\n{err}")


# ---- large queries on a large graph -------------------------------------------------

LARGE_READS = {
    "two hops, top 10": "MATCH (a)-->(b)-->(c) RETURN a.i AS a, c.i AS c ORDER BY c DESC, a LIMIT 10",
    "two hops, count distinct": "MATCH (a)-->(b)-->(c) RETURN count(DISTINCT [a.i, c.i]) AS c",
    "comprehension sum": "MATCH (a:N) RETURN sum(size([(a)-->()-->(c) | c.i])) AS s",
}
LARGE_WRITES = {
    "detach delete": "MATCH (n:N) WHERE n.i % 3 = 0 DETACH DELETE n",
    "set all": "MATCH (n) SET n.x = n.i * 2",
    "durable bulk build": None,
}

LARGE_CHILD = """
import logging, random, signal, sys, tempfile, time, quarl
shape, query, nodes, rels, mode, stops = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], int(sys.argv[6])
if shape == "durable bulk build":
    # A snapshot larger than the call, so that no automatic checkpoint
    # follows it.
    g = quarl.Graph.open(tempfile.mkdtemp(dir=sys.argv[7]))
    count = nodes * 10 // 3
    g.bulk_create_nodes([(["Q"], {}) for _ in range(count + 1)])
    g.checkpoint()
    items = [(["P"], {"i": i, "name": "abcdef"}) for i in range(count)]
    call = lambda: g.bulk_create_nodes(items)
else:
    g = quarl.Graph()
    g.bulk_create_nodes([(["N"], {"i": i}) for i in range(nodes)])
    ids = [r["id"] for r in g.execute("MATCH (n) RETURN id(n) AS id")]
    rnd = random.Random(42)
    g.bulk_create_relationships([(ids[rnd.randrange(nodes)], ids[rnd.randrange(nodes)], "R", {}) for _ in range(rels)])
    call = lambda: g.execute(query)
marks = []
class Mark(logging.Handler):
    def emit(self, record):
        if "rolling back" in record.getMessage() or "removing what it made" in record.getMessage():
            marks.append(time.monotonic())
logger = logging.getLogger("quarl")
logger.addHandler(Mark())
logger.setLevel(logging.DEBUG if shape == "durable bulk build" else logging.WARNING)
called = []
def on_sigint(s, f):
    called.append(time.monotonic())
    raise KeyboardInterrupt()
signal.signal(signal.SIGINT, on_sigint)
if mode == "time":
    start = time.monotonic()
    call()
    print("took", time.monotonic() - start, flush=True)
    sys.exit(0)
state = (g.node_count(), g.edge_count())
for _ in range(stops):
    outcome = "late"
    took = -1.0
    try:
        g.execute("RETURN 1")  # frees what the last stopped call left
        marks.clear(); called.clear()
        print("started", flush=True)
        start = time.monotonic()
        try:
            call()
            outcome = "returned"
            took = time.monotonic() - start
        except KeyboardInterrupt:
            outcome = "KeyboardInterrupt"
        end = time.monotonic()
        time.sleep(0.2)  # a signal that comes after the call lands here
    except KeyboardInterrupt:
        pass
    if outcome != "KeyboardInterrupt":
        # The graph changed: the later stops need a fresh one.
        print(f"ended late {took:.6f}", flush=True)
        sys.exit(0)
    same = (g.node_count(), g.edge_count()) == state
    print(f"ended {outcome} {called[0] if called else -1:.6f} {marks[0] if marks else -1:.6f} {end:.6f} {same}", flush=True)
    sys.stdin.readline()
"""


def large_shape(shape, query, nodes, rels, stops, env, tmp):
    """Times `shape` to its end, then stops it `stops` times: (T, list of
    (fraction, signal->handler, signal->rollback start or None, signal->end,
    graph unchanged), stops that came after the call had ended). A call
    that ends before its signal gives T anew (the first run of a fresh
    process is the slowest), and a fresh child goes on."""
    base = [sys.executable, "-c", LARGE_CHILD, shape, query or "", str(nodes), str(rels)]
    done = subprocess.run(base + ["time", "0", tmp], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        raise RuntimeError(done.stderr)
    took = float(done.stdout.split()[-1])
    out = []
    late = 0
    k = 0
    while k < stops and late < stops:
        p = subprocess.Popen(base + ["stop", str(stops - k), tmp], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True, env=env)
        try:
            while k < stops:
                fraction = (0.1, 0.5, 0.9)[k % 3]
                if p.stdout.readline() != "started\n":
                    raise RuntimeError("the child did not start its call")
                time.sleep(took * fraction)
                sent = time.monotonic()
                p.send_signal(signal.SIGINT)
                words = p.stdout.readline().split()
                if words[1] == "late":
                    late += 1
                    if float(words[2]) > 0:
                        took = float(words[2])
                    break
                handler, mark, end = float(words[2]), float(words[3]), float(words[4])
                out.append((fraction, handler - sent, mark - sent if mark > 0 else None, end - sent,
                            words[5] == "True"))
                k += 1
                p.stdin.write("\n")
                p.stdin.flush()
            p.stdin.close()
            p.wait(timeout=600)
        finally:
            if p.poll() is None:
                p.kill()
    return took, out, late


def run_large(quick, stops):
    nodes, rels = (30_000, 300_000) if quick else (300_000, 3_000_000)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(quarl.__path__[0]),
                                                       os.environ.get("PYTHONPATH", "")]))
    print(f"\nLarge queries: {nodes:,} nodes, {rels:,} relationships; {stops} stops each at 10/50/90% of T "
          "(seconds; median / worst)")
    print(f"{'shape':26} {'T':>8} {'signal->end':>20} {'signal->rollback':>20} {'rollback':>20}")
    worst_read = worst_write = 0.0
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        for shape, query in list(LARGE_READS.items()) + list(LARGE_WRITES.items()):
            took, done, late = large_shape(shape, query, nodes, rels, stops, env, tmp)
            if late:
                problems.append(f"{shape}: {late} signal(s) came after the call had ended (T taken anew)")
            if any(not r[4] for r in done):
                problems.append(f"{shape}: a stopped call changed the graph")
            if not done:
                continue
            ends = [r[3] for r in done]
            line = f"{shape:26} {took:8.2f} {statistics.median(ends):9.4f} / {max(ends):8.4f}"
            if shape in LARGE_READS:
                worst_read = max(worst_read, max(ends))
            else:
                # A call stopped before it made anything has nothing to roll
                # back: its end counts instead.
                marks = [r[2] if r[2] is not None else r[3] for r in done]
                rollbacks = [r[3] - r[2] for r in done if r[2] is not None] or [0.0]
                worst_write = max(worst_write, max(marks))
                line += (f" {statistics.median(marks):9.4f} / {max(marks):8.4f}"
                         f" {statistics.median(rollbacks):9.4f} / {max(rollbacks):8.4f}")
            print(line)
    for m in problems:
        print("    note:", m)
    print(f"worst read signal->end {worst_read:.4f} s (goal <= 0.1 s) {'ok' if worst_read <= 0.1 else 'MISSED'}")
    print(f"worst write signal->rollback {worst_write:.4f} s (goal <= 0.1 s) {'ok' if worst_write <= 0.1 else 'MISSED'}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--stops", type=int, default=None)
    ap.add_argument("--only", choices=["large"], default=None)
    a = ap.parse_args()
    stops = a.stops or (3 if a.quick else 10)
    if a.only == "large":
        run_large(a.quick, stops)
        return
    repeat = 1 if a.quick else a.repeat
    print(f"{'shape':24} {'class':15} {'signal->handler':>22} {'signal->end':>22}   (median / worst of {repeat}, seconds)")
    worst_all = 0.0
    missed = []
    for shape, (classes, delay) in SHAPES.items():
        for cls in classes:
            runs = [once(shape, cls, delay) for _ in range(repeat)]
            done = [r for r in runs if r]
            if len(done) < len(runs):
                missed.append(f"{shape}/{cls}: {len(runs) - len(done)} run(s) ended before the signal")
            if not done:
                continue
            h = [x for x, _ in done]
            e = [y for _, y in done]
            worst_all = max(worst_all, max(e))
            print(f"{shape:24} {cls:15} {statistics.median(h):10.4f} / {max(h):8.4f} "
                  f"{statistics.median(e):10.4f} / {max(e):8.4f}")
    for m in missed:
        print("    note:", m)
    print(f"worst signal->end {worst_all:.4f} s (goal <= 0.1 s) {'ok' if worst_all <= 0.1 else 'MISSED'}")
    run_large(a.quick, stops)


if __name__ == "__main__":
    main()
