"""Ctrl-C latency: how long a call takes to stop after SIGINT, for the shapes
of tests/test_interrupts.py (run by tests/interrupt_child.py) and the
algorithms, over the four classes.

For each shape the child starts its call, the parent sends SIGINT `delay`
seconds later and reads back when the child's handler ran and when the call
had ended (one clock, time.monotonic, for both processes). Printed per
shape and class: the median and worst, over the repeats, of signal ->
handler (the engine's poll) and signal -> end (the poll, then freeing and
rolling back what the call had made). Goal: signal -> end within 0.1 s.
There is no baseline: before the polls existed these calls ran to their end
(tens of seconds to hours).

    python bench/interrupt_latency.py [--quick] [--repeat N]
"""
import argparse
import os
import statistics
import sys
import tempfile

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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--repeat", type=int, default=5)
    a = ap.parse_args()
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


if __name__ == "__main__":
    main()
