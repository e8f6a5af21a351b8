"""Running out of memory: every allocation failure in a query is MemoryError
"out of memory", the query is undone, and the process goes on.

Under an address-space cap in a child process (not under the sanitizers,
whose shadow memory cannot live under one), and with the failing allocator
the test build carries (`_quarl._fail_allocations(after, count=1)` lets
`after` allocations of the engine succeed, then fails the next `count`): once
for the two queries that used to end the process, and as a sweep that fails
the allocations of every query of the behaviour tables in turn, each on a
fresh graph, and checks the query either answers as the table says or raises
MemoryError with the graph as it was.
"""
import os
import subprocess
import sys
import textwrap

import pytest

import quarl
from query_table import Case
from quarl import _quarl

import test_aggregation
import test_dialect
import test_exists
import test_expressions
import test_matching
import test_own_writes
import test_queries
import test_shared_values
import test_temporal_functions
import test_updates

HAS_HOOK = hasattr(_quarl, "_fail_allocations")
SANITIZED = os.environ.get("QUARL_SANITIZED") == "1"
CLASSES = [quarl.Graph, quarl.NetworKitGraph, quarl.RustworkxGraph, quarl.GraphrsGraph]

# A billion rows collected: memory runs out while the maps are made, and the
# query's values are freed while there is none left.
COLLECT = "UNWIND range(1, 100) AS i UNWIND range(0, 9999999) AS x RETURN size(collect({k: [x]})) AS n"
# 2^60 elements in 61 lists: refused as too large when made.
SHARED = "CREATE ({p: reduce(a = [1], x IN range(1, 60) | [a, a])})"
TOO_LARGE = "Query execution error: Invalid argument: Value too large: more than 100000000 elements"


@pytest.mark.skipif(SANITIZED, reason="address-space cap under AddressSanitizer (the failing allocator covers it)")
def test_out_of_memory_under_an_address_space_cap():
    code = textwrap.dedent(f"""
        import resource, quarl
        resource.setrlimit(resource.RLIMIT_AS, (512 << 20, resource.getrlimit(resource.RLIMIT_AS)[1]))
        g = quarl.Graph()
        g.execute("CREATE (:Keep {{k: [1, 2]}})")
        for q in [{COLLECT!r}, {SHARED!r}]:
            try:
                g.execute(q)
            except (MemoryError, RuntimeError) as e:
                print(type(e).__name__, e)
        print(g.execute("MATCH (n) RETURN labels(n) AS l, n.k AS k"))
    """)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "MemoryError out of memory",
        "RuntimeError " + TOO_LARGE,
        "[{'l': ['Keep'], 'k': [1, 2]}]",
    ]


def disarmed():
    _quarl._fail_allocations(1 << 62)


@pytest.mark.skipif(not HAS_HOOK, reason="the module was built without the failing allocator")
def test_out_of_memory_with_a_failing_allocator(graph_class):
    g = graph_class()
    g.execute("CREATE (:Keep {k: [1, 2]})")
    try:
        # Well into the rows; then every allocation fails, as in a real
        # shortage, until the query has given up.
        _quarl._fail_allocations(5000, 1 << 40)
        with pytest.raises(MemoryError, match="^out of memory$"):
            g.execute(COLLECT)
    finally:
        disarmed()
    with pytest.raises(RuntimeError) as info:
        g.execute(SHARED)
    assert str(info.value) == TOO_LARGE
    assert g.execute("MATCH (n) RETURN labels(n) AS l, n.k AS k") == [{"l": ["Keep"], "k": [1, 2]}]


# ---- the sweep --------------------------------------------------------------------------

# Failure points per query, spread over its allocations (None: every one).
SWEEP_POINTS = 12


def sweep_entries():
    """(area, graph builder or None, case) for every query of the tables."""
    out = [("queries", None, c) for c in test_queries.STATEMENTS + test_queries.CLAUSES + test_queries.PROJECTION
           + test_queries.ORDERING + test_queries.STREAMED]
    out += [("aggregation", None, c) for c in test_aggregation.AGGREGATES + test_aggregation.GROUPING
            + test_aggregation.AROUND_AGGREGATES + test_aggregation.ORDERING + test_aggregation.WITH_GRAPH]
    out += [("expressions", None, c) for c in test_expressions.EXPRESSIONS]
    out += [("matching", test_matching.GRAPHS[name], c) for name, c in test_matching.TABLE]
    out += [("exists", test_exists.build, c) for _, c in test_exists.TABLE]
    out += [("updates", None, c) for c in test_updates.CREATE + test_updates.SET + test_updates.REMOVE
            + test_updates.DELETE + test_updates.MERGE + test_updates.MATCHED + test_updates.FOREACH
            + test_own_writes.OWN_WRITES]
    out += [("other", None, c) for c in test_dialect.REFUSED + test_dialect.READ_DIFFERENTLY
            + test_temporal_functions.CONSTRUCTORS + test_temporal_functions.DURATIONS
            + test_temporal_functions.TRUNCATION]
    # The values that share parts, small enough to fail at every step.
    out += [("other", None, c) for c in test_shared_values.SHARED if "range(1, 2" not in c.query]
    return out


def prepared(cls, builder, case):
    g = cls()
    if builder:
        builder(g)
    for q in case.setup:
        g.execute(q)
    return g


def contents(g):
    return g.execute("MATCH (n) RETURN n"), g.execute("MATCH ()-[r]->() RETURN r")


def outcome(g, case):
    try:
        return "rows", g.execute(case.query, case.params)
    except MemoryError as e:
        return "memory", str(e)
    except RuntimeError as e:
        return "error", str(e)


def points(n):
    if SWEEP_POINTS is None or n <= SWEEP_POINTS:
        return range(n + 1)
    return sorted({round(i * n / (SWEEP_POINTS - 1)) for i in range(SWEEP_POINTS)})


@pytest.mark.slow
@pytest.mark.skipif(not HAS_HOOK, reason="the module was built without the failing allocator")
@pytest.mark.parametrize("area", ["queries", "aggregation", "expressions", "matching", "exists", "updates", "other"])
def test_every_allocation_of_the_tables_may_fail(area):
    faults = []
    for i, (a, builder, case) in enumerate(sweep_entries()):
        if a != area:
            continue
        cls = CLASSES[i % len(CLASSES)]
        g = prepared(cls, builder, case)
        before = _quarl._allocation_count()
        expected = outcome(g, case)
        made = _quarl._allocation_count() - before
        for k in points(made):
            g = prepared(cls, builder, case)
            start = contents(g)
            try:
                _quarl._fail_allocations(k)
                got = outcome(g, case)
            finally:
                disarmed()
            if got[0] == "memory":
                if got[1] != "out of memory" or contents(g) != start:
                    faults.append((cls.__name__, k, case.query, got))
            elif got != expected:
                faults.append((cls.__name__, k, case.query, got, expected))
    assert faults == []


@pytest.mark.skipif(not HAS_HOOK, reason="the module was built without the failing allocator")
def test_a_write_that_runs_out_of_memory_is_not_logged(tmp_path):
    # Allocations of a logged write fail, spread over all it makes: the write
    # is undone and its log batch never written, so reopening shows the
    # graph as it was.
    query = "UNWIND range(1, 3) AS i CREATE (:A {i: i, l: [i, 'x']})-[:R {w: i}]->(:B)"

    def opened(k):
        g = quarl.Graph.open(str(tmp_path / str(k)))
        g.execute("CREATE (:Keep)")
        return g

    g = opened("count")
    before = _quarl._allocation_count()
    g.execute(query)
    made = _quarl._allocation_count() - before
    faults = []
    for k in points(made):
        g = opened(k)
        start = contents(g)
        try:
            _quarl._fail_allocations(k)
            got = outcome(g, Case(query, None))
        finally:
            disarmed()
        now = contents(g)
        del g
        again = contents(quarl.Graph.open(str(tmp_path / str(k))))
        if got[0] == "rows":
            if again != now:
                faults.append((k, "logged differently"))
        elif got != ("memory", "out of memory") or now != start or again != start:
            faults.append((k, got))
    assert faults == []
