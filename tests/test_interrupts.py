"""Stopping work with a signal, and the signals and exceptions that must
never be swallowed.

Ctrl-C in a child process (tests/interrupt_child.py) over the four classes:
long queries, a bulk build and checkpoints stop with the handler's
exception and leave graph and files as they were. In this process: a
handler that returns lets the query go on, a handler that runs a query
(on another graph, or on the same one), exceptions from parameter
conversion hooks, and deep values on small thread stacks.
"""

import logging
import os
import signal
import subprocess
import sys
import time

import pytest

import quarl
from interrupt_child import interrupt

HERE = os.path.dirname(os.path.abspath(__file__))
CHILD = os.path.join(HERE, "interrupt_child.py")
ENV = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(quarl.__path__[0]), HERE]))

SETUP_STATE = {"cross product": "nodes=3000 rels=0", "variable length": "nodes=100 rels=400",
               "unwind create": "nodes=1 rels=0", "grouping": "nodes=0 rels=0", "sort": "nodes=0 rels=0",
               "reduce": "nodes=0 rels=0"}


def interrupt_child(tmp_path, shape, cls, *flags, delay=0.05):
    """Runs the child, sends SIGINT `delay` seconds after it started its call;
    its output lines, by their first word."""
    out, err, status, _ = interrupt([sys.executable, CHILD, shape, cls.__name__, str(tmp_path), *flags], delay, ENV)
    assert status == 0, err
    lines = {}
    for line in out.splitlines():
        word, _, rest = line.partition(" ")
        lines.setdefault(word, []).append(rest)
    return lines


def ended(lines):
    return lines["ended"][0].split()[0]


@pytest.mark.parametrize("shape", list(SETUP_STATE))
def test_ctrl_c_stops_a_long_query(graph_class, shape, tmp_path):
    lines = interrupt_child(tmp_path, shape, graph_class)
    assert ended(lines) == "KeyboardInterrupt"
    assert lines["state"] == [SETUP_STATE[shape]]
    if "files" in lines:  # Graph.open: nothing of the query was logged
        assert lines["files"] == ["wal.ndjson:same"]
        assert lines["reopened"] == [SETUP_STATE[shape]]


@pytest.mark.parametrize("shape", ["cross product", "unwind create"])
def test_ctrl_c_with_debug_logging(graph_class, shape, tmp_path):
    lines = interrupt_child(tmp_path, shape, graph_class, "--debug")
    assert ended(lines) == "KeyboardInterrupt"
    assert lines["warn"] == ["interrupted"]
    assert lines["state"] == [SETUP_STATE[shape]]
    assert lines.get("files", ["wal.ndjson:same"]) == ["wal.ndjson:same"]


def test_a_custom_handler_raises_its_own_exception(graph_class, tmp_path):
    lines = interrupt_child(tmp_path, "grouping", graph_class, "--handler", "raise")
    assert ended(lines) == "Stop"
    assert lines["state"] == ["nodes=0 rels=0"]


def test_a_signal_while_a_logging_handler_runs_is_kept(graph_class, tmp_path):
    # The query's first event reaches a handler that sleeps: SIGINT raises
    # KeyboardInterrupt inside it, which must stop the query, not vanish.
    lines = interrupt_child(tmp_path, "cross product", graph_class, "--handler", "sleep")
    assert ended(lines) == "KeyboardInterrupt"
    assert lines["state"] == [SETUP_STATE["cross product"]]


def test_a_bulk_build_rolls_back(tmp_path):
    lines = interrupt_child(tmp_path, "bulk build", quarl.Graph, delay=0.02)
    assert ended(lines) == "KeyboardInterrupt"
    assert lines["state"] == ["nodes=0 rels=0"]


@pytest.mark.parametrize("delay", [0.1, 0.3, 0.4])
def test_a_durable_bulk_build_stopped_while_it_is_logged(tmp_path, delay):
    # Later signals land while the records are written: the call gives its
    # batch up, and the log must go on without a gap. (Later still, in the
    # automatic checkpoint after it, the call stands.)
    lines = interrupt_child(tmp_path, "durable bulk build", quarl.Graph, delay=delay)
    assert ended(lines) == "KeyboardInterrupt"
    assert lines["reopened"] == lines["state"]
    if lines["state"] == ["nodes=0 rels=0"]:
        assert lines["files"] == ["wal.ndjson:same"]


def test_checkpoints_stopped(tmp_path):
    # An explicit checkpoint raises and leaves the old snapshot and log.
    lines = interrupt_child(tmp_path / "a", "checkpoint", quarl.Graph, delay=0.05)
    assert ended(lines) == "KeyboardInterrupt"
    assert lines["files"] == ["snapshot.json:same wal.ndjson:same"]
    assert lines["reopened"] == ["nodes=200000 rels=0"]
    # The automatic one is abandoned: the query stands and is logged, the
    # snapshot stays, and Python raises KeyboardInterrupt once execute has
    # returned.
    lines = interrupt_child(tmp_path / "b", "automatic checkpoint", quarl.Graph, delay=0.05)
    assert ended(lines) == "KeyboardInterrupt"
    assert lines["files"] == ["snapshot.json:same wal.ndjson:changed"]
    assert lines["state"] == lines["reopened"] == ["nodes=10001 rels=0"]


# ---- handlers in this process (SIGALRM from a timer) ------------------------------------------


class Alarm:
    """Calls `handler` from SIGALRM `after` seconds from now, once."""

    def __init__(self, handler, after=0.01):
        self.handler, self.after = handler, after

    def __enter__(self):
        self.old = signal.signal(signal.SIGALRM, lambda s, f: self.handler())
        signal.setitimer(signal.ITIMER_REAL, self.after)
        return self

    def __exit__(self, *exc):
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, self.old)


def test_a_handler_that_returns_lets_the_query_go_on(graph_class):
    g = graph_class()
    seen = []

    def handler():
        try:
            g.node_count()
        except RuntimeError as e:  # proves it ran during the query
            seen.append(str(e))

    with Alarm(handler):
        rows = g.execute("UNWIND range(1, 1500000) AS x WITH x WHERE x % 3 = 0 RETURN count(*) AS n")
    assert rows == [{"n": 500000}]
    assert seen == ["Already mutably borrowed"]


def test_a_handler_may_query_another_graph(graph_class):
    g, other = graph_class(), quarl.Graph()
    records = []

    class Keep(logging.Handler):
        def emit(self, record):
            records.append(record)

    def handler():
        with pytest.raises(RuntimeError, match="mutably borrowed"):
            g.node_count()  # g's query is running
        records.append(other.execute("RETURN size(toString(datetime())) > 0 AS ok"))
        time.sleep(0.002)  # the clock moves on

    logger = logging.getLogger("quarl")
    keep, level = Keep(), logger.level
    logger.addHandler(keep)
    logger.setLevel(logging.DEBUG)
    query = "UNWIND range(1, 1000000) AS x RETURN count(DISTINCT datetime()) AS n"
    try:
        with Alarm(handler):
            rows = g.execute(query)
    finally:
        logger.removeHandler(keep)
        logger.setLevel(level)
    # One statement, one instant, and its own span after the nested query's.
    assert rows == [{"n": 1}]
    assert [{"ok": True}] in records
    done = [r for r in records if isinstance(r, logging.LogRecord) and r.getMessage() == "Query completed"]
    assert len(done) == 2
    assert (done[0].query_length, done[1].query_length) == (len("RETURN size(toString(datetime())) > 0 AS ok"),
                                                             len(query))


def test_a_handler_querying_the_same_graph_fails_the_query(graph_class):
    g = graph_class()
    g.execute("CREATE (:Keep)")

    def handler():
        g.execute("RETURN 1")

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        with Alarm(handler):
            g.execute("UNWIND range(1, 10000000) AS x CREATE (:N {x: x})")
    assert (g.node_count(), g.execute("MATCH (n) RETURN labels(n) AS l")) == (1, [{"l": ["Keep"]}])


def test_floyd_warshall_stops_without_converting(graph_class):
    g = graph_class()
    ids = [g.create_node([]) for _ in range(2000)]
    for i, a in enumerate(ids):
        g.create_relationship(a, ids[(i + 1) % 2000], "R")
        g.create_relationship(a, ids[(i * 7) % 2000], "R")

    class Stop(Exception):
        pass

    def handler():
        raise Stop()

    with pytest.raises(Stop):
        with Alarm(handler, 0.05):
            g.floyd_warshall_distances()


# ---- large work stopped by a signal from another process ------------------------------

# Each stops while it holds much: a cache of node values, a DISTINCT set,
# rows waiting for their sort, converted rows, changes to undo. What a stop leaves is freed
# by the next call, which must then see the graph as it was.
STOPPED_WORK = {
    "top rows": "MATCH (a)-->(b)-->(c) RETURN a.i AS a, c.i AS c ORDER BY c DESC, a LIMIT 10",
    "distinct pairs": "MATCH (a)-->(b)-->(c) RETURN count(DISTINCT [a.i, c.i]) AS c",
    "comprehension": "MATCH (a:N) RETURN sum(size([(a)-->()-->(c) | c.i])) AS s",
    "sort": "MATCH (a)-->(b)-->(c) RETURN a.i AS a, c.i AS c ORDER BY c DESC, a",
    "rows": "MATCH (a)-->(b)-->(c) RETURN c.i AS c",
    "detach delete": "MATCH (a)-->(b)-->(c) DETACH DELETE c",
    "set": "MATCH (a)-->(b)-->(c) SET c.x = a.i",
}


@pytest.fixture(scope="module")
def two_hop_graph():
    # 40,000 nodes and 400,000 relationships: 4,000,000 paths of two steps,
    # a second or more of work for each query above.
    g = quarl.Graph()
    ids = g.bulk_create_nodes([(["N"], {"i": i}) for i in range(40000)])
    g.bulk_create_relationships([(ids[i % 40000], ids[(i * 7919 + 13) % 40000], "R", {}) for i in range(400000)])
    return g


def graph_digest(g):
    return g.execute("MATCH (n) OPTIONAL MATCH (n)-[r]->() "
                     "RETURN count(DISTINCT n) AS n, count(r) AS r, sum(n.i) AS i, count(n.x) AS x")


@pytest.mark.parametrize("shape", list(STOPPED_WORK))
def test_large_work_stopped_from_another_process_rolls_back(two_hop_graph, shape):
    g = two_hop_graph
    before = graph_digest(g)
    armed = []

    def handler(signum, frame):
        if armed:
            raise KeyboardInterrupt()

    old = signal.signal(signal.SIGINT, handler)
    # (The query holds the GIL: a thread of this process could not send it.)
    killer = None
    try:
        armed.append(True)
        killer = subprocess.Popen(["sh", "-c", f"sleep 0.15; kill -INT {os.getpid()}"])
        with pytest.raises(KeyboardInterrupt):
            g.execute(STOPPED_WORK[shape])
    finally:
        if killer:
            killer.wait()
        armed.clear()
        signal.signal(signal.SIGINT, old)
    # The next calls free what the stop left, and see the graph unchanged.
    assert graph_digest(g) == before
    assert g.execute("MATCH (a {i: 7})-->(b) RETURN count(b) AS n") == [{"n": 10}]


# ---- exceptions from conversion hooks ------------------------------------------------


class Hook:
    """An object whose __index__ (and __float__) runs `f`."""

    def __init__(self, f, float_value=None):
        self.f, self.float_value = f, float_value

    def __index__(self):
        return self.f()

    def __float__(self):
        if self.float_value is None:
            return self.f()
        return self.float_value


def raiser(exc):
    def f():
        raise exc
    return f


UNSUPPORTED = "Unsupported Python type for Cypher value: <class 'test_interrupts.Hook'>"


@pytest.mark.parametrize("exc, expected", [
    (KeyboardInterrupt(), KeyboardInterrupt),  # not an Exception: unchanged
    (SystemExit(3), SystemExit),
    (MemoryError("big"), MemoryError),
    (RuntimeError("Already borrowed"), ValueError),  # not ours: the next conversion is tried
    (ZeroDivisionError("x"), ValueError),
], ids=["KeyboardInterrupt", "SystemExit", "MemoryError", "other RuntimeError", "ZeroDivisionError"])
@pytest.mark.parametrize("call", ["execute", "create_node"])
def test_hook_exceptions(graph_class, call, exc, expected):
    g = graph_class()
    value = Hook(raiser(exc))
    with pytest.raises(expected) as info:
        if call == "execute":
            g.execute("RETURN $p AS p", {"p": [1, {"k": value}]})
        else:
            g.create_node(["A"], {"p": value})
    if expected is ValueError:
        assert str(info.value) == UNSUPPORTED
    else:
        assert info.value is exc
    assert g.node_count() == 0


def test_our_borrow_error_passes_through_a_hook(graph_class):
    g = graph_class()
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        g.execute("RETURN $p AS p", {"p": Hook(lambda: g.execute("RETURN 1"))})
    # A later conversion succeeds where the first fails for another reason.
    assert g.execute("RETURN $p AS p", {"p": Hook(raiser(ValueError()), 1.5)}) == [{"p": 1.5}]


# ---- deep values on small stacks ------------------------------------------------------

DEEP_VALUES = """
import threading, quarl
def nested(depth):
    p = []
    for _ in range(depth - 1):
        p = [p]
    return p
# Smaller stacks first: a thread may be given a cached stack that is larger.
for stack, depth in [(64 * 1024, 250), (256 * 1024, 999)]:
    threading.stack_size(stack)
    for cls in [quarl.Graph, quarl.NetworKitGraph, quarl.RustworkxGraph, quarl.GraphrsGraph]:
        g, p = cls(), nested(depth)
        calls = [lambda: g.execute("RETURN 1 AS x", {"p": p}), lambda: g.create_node(["A"], {"p": p})]
        for call in calls:
            def attempt():
                try:
                    call()
                    print("ok", g.node_count())
                except RecursionError as e:
                    print(e, g.node_count())
            t = threading.Thread(target=attempt)
            t.start()
            t.join()
        assert g.execute("RETURN 1 AS x", {"p": p}) == [{"x": 1}]  # fine on the main thread
"""


def test_deep_values_on_small_stacks():
    # In a child: a crash must not take the test runner along.
    r = subprocess.run([sys.executable, "-c", DEEP_VALUES], capture_output=True, text=True, env=ENV, timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["value nested too deeply to convert 0"] * 16
