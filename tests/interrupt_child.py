"""A long call that a parent stops with SIGINT: the child sets up a graph,
prints "started" once the call is under way (from a parameter's conversion
hook, so the engine is about to run), and reports how the call ended and
what the graph holds afterwards.

    python tests/interrupt_child.py SHAPE CLASS DIR [--debug] [--handler raise|sleep]

SHAPE is one of SHAPES; CLASS a graph class name; DIR a scratch directory
(the durable shapes open their graph there). --debug turns on DEBUG logging
to stderr; --handler raise installs a SIGINT handler raising Stop, sleep a
logging handler that sleeps in the query's first event, so that the signal
comes while Python logging code runs.

Output lines: "started", then "ended <exception name or 'returned'>
<time.monotonic() when the SIGINT handler ran, or -1> <the same when the
call had ended>" and "state <what the graph holds>" (with --debug first "warn <error field>" for each WARN event). For
a durable graph then "files <name>:same|changed ..." (the directory
against before the call) and "reopened <state>". Used by tests/test_interrupts.py
and bench/interrupt_latency.py.
"""

import logging
import os
import signal
import subprocess
import sys
import time

import quarl


class Stop(Exception):
    pass


class Started:
    """A parameter or property whose conversion says that the call has begun."""

    def __index__(self):
        print("started", flush=True)
        return 0


def bulk_build(g, started):
    # The hook is in the last item: the nodes are made once it is read.
    g.bulk_create_nodes([(["P"], {"i": 1})] * 1_000_000 + [([], {"hook": started})])


def checkpoint(g, started):
    started.__index__()
    g.checkpoint()


def automatic_checkpoint(g, started):
    # The log holds 9,999 records: this query's one makes the checkpoint due.
    g.execute("CREATE (:Last)", {"started": started})


def small_snapshot(g):
    # The automatic checkpoint waits for as many records as the snapshot
    # holds entities, at least 10,000: these take a tenth of a second or
    # more to write out.
    g.execute("CREATE (:First)")
    g.checkpoint()
    g.execute("UNWIND range(1, 9999) AS i CREATE ({p: [x IN range(1, 120) | 'abcdef']})")


def populate(g):
    # Enough for a checkpoint of a few tenths of a second; written out whole.
    g.bulk_create_nodes([(["P"], {"i": i, "name": "abcdef"}) for i in range(200_000)])
    g.checkpoint()


# name: (set-up queries or callables(graph), query or callable(graph,
# started), durable).
# The queries would run for minutes; their rows are filtered or counted,
# so none grows without bound while it runs.
SHAPES = {
    "cross product": (["UNWIND range(1, 3000) AS i CREATE ({id: i})"],
                      "MATCH (a), (b), (c) WHERE a.id + b.id = c.id + 100000 RETURN count(*) AS n", False),
    "variable length": (["UNWIND range(0, 99) AS i CREATE ({id: i})",
                         "MATCH (a), (b) WHERE (b.id - a.id + 100) % 100 IN [1, 2, 3, 4] CREATE (a)-[:R]->(b)"],
                        "MATCH (a)-[*1..30]->(b) WHERE a.id + b.id < 0 RETURN count(*) AS n", False),
    "unwind create": (["CREATE (:Seed {k: 1})"],
                      "UNWIND range(1, 100000) AS i UNWIND range(1, 1000) AS j CREATE (:N {i: i, j: j})", True),
    "grouping": ([], "UNWIND range(1, 100000) AS x UNWIND range(1, 10000000) AS y RETURN y % 7 AS k, count(*) AS n",
                 False),
    "sort": ([], "UNWIND range(1, 2000000) AS x RETURN x ORDER BY toString(x) DESC", False),
    "reduce": ([], "RETURN reduce(s = 0, x IN range(1, 10000000) | s + reduce(t = 0, y IN range(1, 1000) | t + y)) AS s",
               False),
    "bulk build": ([], bulk_build, False),
    "durable bulk build": ([], bulk_build, True),
    "checkpoint": ([populate], checkpoint, True),
    "automatic checkpoint": ([small_snapshot], automatic_checkpoint, True),
}


def interrupt(args, delay, env):
    """The parent's side: runs `args`, waits for "started", sends SIGINT
    `delay` seconds later. (stdout, stderr, exit status, time.monotonic()
    when the signal was sent)."""
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    try:
        first = p.stdout.readline()
        if first != "started\n":
            raise RuntimeError(first + p.stderr.read())
        time.sleep(delay)
        sent = time.monotonic()
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=120)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    return out, err, p.returncode, sent


def state(g):
    return f"nodes={g.node_count()} rels={g.edge_count()}"


def files(d):
    out = {}
    for name in sorted(os.listdir(d)):
        with open(os.path.join(d, name), "rb") as f:
            out[name] = f.read()
    return out


def main():
    shape, cls_name, d = sys.argv[1:4]
    flags = sys.argv[4:]
    cls = getattr(quarl, cls_name)
    if "--debug" in flags:
        logging.basicConfig(level=logging.DEBUG, stream=sys.stderr)

        class Warnings(logging.Handler):
            def emit(self, record):
                if record.levelno == logging.WARNING:
                    print(f"warn {getattr(record, 'error', '')}", flush=True)
        logging.getLogger("quarl").addHandler(Warnings())
    handler = flags[flags.index("--handler") + 1] if "--handler" in flags else None
    called = []

    def on_sigint(signum, frame):
        called.append(time.monotonic())
        raise Stop() if handler == "raise" else KeyboardInterrupt()

    signal.signal(signal.SIGINT, on_sigint)

    setups, action, durable = SHAPES[shape]
    durable = durable and cls is quarl.Graph
    g = quarl.Graph.open(d) if durable else cls()
    for q in setups:
        if callable(q):
            q(g)
        else:
            g.execute(q)
    before = files(d) if durable else None
    if handler == "sleep":
        class Sleepy(logging.Handler):
            def emit(self, record):
                if record.getMessage() == "Executing statements":
                    print("started", flush=True)
                    time.sleep(60)
        logging.getLogger("quarl").addHandler(Sleepy())
        logging.getLogger("quarl").setLevel(logging.DEBUG)
    try:
        if callable(action):
            action(g, Started())
        else:
            g.execute(action, {} if handler == "sleep" else {"started": Started()})
        outcome = "returned"
    except BaseException as e:  # KeyboardInterrupt, Stop
        outcome = type(e).__name__
    end = time.monotonic()
    print(f"ended {outcome} {called[0] if called else -1:.6f} {end:.6f}", flush=True)
    print(f"state {state(g)}", flush=True)
    if durable:
        after = files(d)
        names = sorted(set(before) | set(after))
        print("files " + " ".join(f"{n}:{'same' if before.get(n) == after.get(n) else 'changed'}" for n in names),
              flush=True)
        del g
        print(f"reopened {state(quarl.Graph.open(d))}", flush=True)


if __name__ == "__main__":
    main()
