"""Crash trials of durable graphs: a seeded workload run in a child process on
Graph.open(dir), killed with SIGKILL at a random moment; the directory must
then open to the graph as it was after the last acknowledged query, or after
the one that was under way.

    python tests/wal_workload.py child DIR SEED   # runs the workload, one line per acknowledged step
    python tests/wal_workload.py trial DIR SEED   # one whole trial; prints "ok ..." or what differs

Used by tests/test_durable.py (a CI-sized number of trials) and
bench/wal_soak.py (many more).
"""

import logging
import os
import random
import signal
import subprocess
import sys
import time

import quarl

MAX_NODES = 20_000
MAX_STEPS = 30


def workload(seed):
    """The steps of one trial: (kind, query or rows, params), deterministic in the seed."""
    rnd = random.Random(seed)
    steps = []
    nodes = 0
    next_id = 1
    for _ in range(rnd.randint(5, MAX_STEPS)):
        roll = rnd.random()
        r = rnd.randrange(5)
        if nodes < 2 or roll < 0.3:
            n = rnd.randint(1, 3000)
            pairs = rnd.random() < 0.5
            if nodes + n * (2 if pairs else 1) > MAX_NODES:
                n = (MAX_NODES - nodes) // 2
                if n < 1:
                    continue
            if pairs:
                q = ("UNWIND range($base, $base + $n - 1) AS i "
                     "CREATE (:P {id: i, s: 'p' + i})-[:R {w: i}]->(:Q {id: i, k: i % 3})")
                nodes += 2 * n
            else:
                q = "UNWIND range($base, $base + $n - 1) AS i CREATE (:P {id: i, s: 'p' + i})"
                nodes += n
            steps.append(("query", q, {"base": next_id, "n": n}))
            next_id += n
        elif roll < 0.4:
            steps.append(("query", "MATCH (n:P) WHERE n.id % 5 = $r SET n.fresh = n.id * 2, n.z = $r",
                          {"r": r}))
        elif roll < 0.5:
            steps.append(("query", "MATCH (n:P) WHERE n.id % 3 = $r SET n:A", {"r": r % 3}))
        elif roll < 0.58:
            steps.append(("query", "MATCH (n:A) WHERE n.id % 2 = $r REMOVE n:A SET n:A, n.s = 'again'",
                          {"r": r % 2}))
        elif roll < 0.66:
            steps.append(("query", "MATCH (n:P) WHERE n.id % 7 = $r REMOVE n.s SET n.s = 'moved'",
                          {"r": r}))
        elif roll < 0.74:
            steps.append(("query", "MATCH ()-[e:R]->() WHERE e.w % 4 = $r SET e.v = e.w, e += {u: $r}",
                          {"r": r % 4}))
        elif roll < 0.82:
            steps.append(("query", "MATCH (n:P) WHERE n.id % 11 = $r DETACH DELETE n", {"r": r}))
        elif roll < 0.88:
            steps.append(("query", "MATCH ()-[e:R]->() WHERE e.w % 13 = $r DELETE e", {"r": r}))
        elif roll < 0.94 and nodes + 50 <= MAX_NODES:
            rows = [(["B"], {"id": next_id + i, "b": i}) for i in range(50)]
            steps.append(("bulk", rows, None))
            nodes += 50
            next_id += 50
        else:
            steps.append(("query", "MATCH (n:Q) WHERE n.k = $r SET n = {k: n.k, id: n.id, m: $r}",
                          {"r": r % 3}))
    return steps


def run_step(g, step):
    kind, what, params = step
    if kind == "bulk":
        g.bulk_create_nodes(what)
    else:
        g.execute(what, params)


def state(g):
    """Ids, labels (as sets), properties in order; relationships by id, ends, type and properties."""
    nodes = [(r["id"], sorted(r["labels"]), list(r["props"].items()))
             for r in g.execute("MATCH (n) RETURN id(n) AS id, labels(n) AS labels, properties(n) AS props "
                                "ORDER BY id")]
    rels = [(r["id"], r["s"], r["e"], r["t"], list(r["p"].items()))
            for r in g.execute("MATCH (a)-[r]->(b) RETURN id(r) AS id, id(a) AS s, id(b) AS e, type(r) AS t, "
                               "properties(r) AS p ORDER BY id")]
    return nodes, rels


def child(directory, seed):
    g = quarl.Graph.open(directory)
    print("ready", flush=True)
    for i, step in enumerate(workload(seed), 1):
        run_step(g, step)
        print(i, flush=True)
    print("done", flush=True)
    # Stay until killed, so the kill always finds a live process.
    time.sleep(60)


def trial(directory, seed):
    """One crash trial; returns (ok, text)."""
    rnd = random.Random(seed * 7919 + 1)
    steps = workload(seed)
    kill_after = rnd.randint(0, len(steps))  # acknowledgements to wait for (0: just opened)
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "child", directory, str(seed)],
                            stdout=subprocess.PIPE, text=True)
    acked = 0
    started = time.monotonic()
    last = started
    durations = []
    try:
        for line in proc.stdout:
            line = line.strip()
            now = time.monotonic()
            if line.isdigit():
                acked = int(line)
                durations.append(now - last)
            last = now
            if line == "done" or (line == "ready" and kill_after == 0) or (line.isdigit() and acked == kill_after):
                break
        # A random moment within about one query's time.
        time.sleep(rnd.uniform(0, max(durations[-3:], default=0.01)))
    finally:
        proc.send_signal(signal.SIGKILL)
        rest, _ = proc.communicate()
    for line in rest.split():
        if line.isdigit():
            acked = max(acked, int(line))
    torn = []
    handler = logging.Handler()
    handler.emit = lambda record: torn.append(record.getMessage())
    logger = logging.getLogger("quarl")
    logger.addHandler(handler)
    logger.setLevel(logging.WARNING)
    try:
        g = quarl.Graph.open(directory)
    finally:
        logger.removeHandler(handler)
    got = state(g)
    del g
    notes = (" snapshot" if os.path.exists(os.path.join(directory, "snapshot.json")) else "") + \
            (" torn-tail" if torn else "")
    ref = quarl.Graph()
    for step in steps[:acked]:
        run_step(ref, step)
    if got == state(ref):
        return True, f"ok seed={seed} acked={acked} (state after {acked}){notes}"
    if acked < len(steps):
        run_step(ref, steps[acked])
        if got == state(ref):
            return True, f"ok seed={seed} acked={acked} (state after {acked + 1}){notes}"
    return False, f"seed={seed} acked={acked}: reopened graph matches neither state ({len(got[0])} nodes, " \
                  f"{len(got[1])} relationships)"


def main(argv):
    mode, directory, seed = argv[1], argv[2], int(argv[3])
    if mode == "child":
        child(directory, seed)
        return 0
    ok, text = trial(directory, seed)
    print(text)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
