"""Faster plans against the written order: every query runs on fresh graphs
of each class with QUARL_PLANS unset, set to `stream` (streaming only), set
to `legacy` (the clause loop's own plans) and set to `written` (the
planner's written plan), and the runs must give the same rows in the same
order, the same error, and the same graph afterwards.

Two sources of queries:
- the whole query table: every table test of the other modules (a test
  parametrized over `Case`s and run through query_table.run_case) is replayed
  in both modes, its graph built by its own code;
- seeded random graphs (ties in sort and group keys; 1, 1.0, 0.0, -0.0 and
  Nulls; self-loops, parallel relationships, undirected steps) and random
  queries shaped like whole-graph analytics: group counts with ORDER BY and
  LIMIT, a hop after an aggregating WITH, variable-length steps, filtered
  multi-hop counts, joined pattern parts, OPTIONAL MATCH and UNWIND, with
  conjuncts and property maps that fail on some rows, the ten aggregates,
  SKIP and LIMIT (some failing) and updating clauses after the reads.

Comparisons are exact: Integer 1 and Float 1.0, 0.0 and -0.0 differ, keys
are compared in column order. The random run is marked slow and sized for
CI; QUARL_DIFF_QUERIES sets its number of queries for a longer soak.
"""
import contextlib
import importlib
import inspect
import itertools
import math
import os
import pathlib
import random

import pytest

import quarl
import query_table
from conftest import CLASSES

# `legacy`: the clause loop choosing its own plans; `written`: the planner's
# written plan, run clause by clause.
MODES = (None, "stream", "legacy", "written")  # the last is the reference
# CI-sized; under the sanitizers (ten times slower) fewer: that run looks for memory faults.
RANDOM_QUERIES = int(os.environ.get("QUARL_DIFF_QUERIES", "200" if os.environ.get("QUARL_SANITIZED") else "800"))
RANDOM_SEED = 3401


@contextlib.contextmanager
def plans(mode):
    old = os.environ.get("QUARL_PLANS")
    if mode is None:
        os.environ.pop("QUARL_PLANS", None)
    else:
        os.environ["QUARL_PLANS"] = mode
    try:
        yield
    finally:
        if old is None:
            os.environ.pop("QUARL_PLANS", None)
        else:
            os.environ["QUARL_PLANS"] = old


def canon(v):
    """A value with its kinds spelled out: 1, 1.0 and True, 0.0 and -0.0 differ."""
    if isinstance(v, bool) or v is None:
        return v
    if isinstance(v, float):
        return ("float", "nan" if math.isnan(v) else repr(v))
    if isinstance(v, int):
        return ("int", v)
    if isinstance(v, dict):
        return ("map", [(k, canon(x)) for k, x in v.items()])
    if isinstance(v, (list, tuple)):
        return ("list", [canon(x) for x in v])
    return (type(v).__name__, repr(v))


DUMP = ("MATCH (n) RETURN id(n) AS id, labels(n) AS labels, properties(n) AS p ORDER BY id "
        "UNION ALL MATCH (a)-[r]->(b) RETURN id(r) AS id, [type(r), id(a), id(b)] AS labels, properties(r) AS p "
        "ORDER BY id")


def saved(graph):
    """Every node and relationship with its labels or type, ends and properties, read the
    written way (save() would do too, but it syncs the file: 100 times slower)."""
    with plans("written"):
        return outcome(graph, DUMP, {})


def outcome(graph, query, params):
    try:
        rows = graph.execute(query, params)
    except Exception as e:  # noqa: BLE001  (the error is the outcome)
        return ("error", type(e).__name__, str(e))
    return ("rows", [[(k, canon(x)) for k, x in r.items()] for r in rows])


def describe(outcomes):
    return "\n".join(f"  QUARL_PLANS={m or 'unset'}: {o!r}"[:2000] for m, o in outcomes)


# ---- the query table, replayed --------------------------------------------------------

def table_modules():
    here = pathlib.Path(__file__).parent
    for path in sorted(here.glob("test_*.py")):
        if path.stem == pathlib.Path(__file__).stem:
            continue
        module = importlib.import_module(path.stem)
        if getattr(module, "run_case", None) is query_table.run_case:
            yield module


def holds_case(value):
    if isinstance(value, query_table.Case):
        return True
    return isinstance(value, (list, tuple)) and any(holds_case(v) for v in value)


def parameter_sets(fn):
    """Every combination of fn's parametrize marks, as dicts of arguments."""
    axes = []
    for mark in getattr(fn, "pytestmark", []):
        if mark.name != "parametrize":
            continue
        names, values = mark.args[0], mark.args[1]
        names = [n.strip() for n in names.split(",")] if isinstance(names, str) else list(names)
        rows = []
        for v in values:
            if hasattr(v, "marks"):  # pytest.param(...)
                v = list(v.values)
            elif len(names) == 1:
                v = [v]
            rows.append(dict(zip(names, v)))
        axes.append(rows)
    return [dict(itertools.chain.from_iterable(d.items() for d in combo)) for combo in itertools.product(*axes)]


def table_tests():
    """(module, test function) for each test that runs table cases through run_case."""
    found = []
    for module in table_modules():
        for name, fn in sorted(vars(module).items()):
            if not name.startswith("test_") or not inspect.isfunction(fn):
                continue
            sets = parameter_sets(fn)
            if not any(holds_case(list(s.values())) for s in sets):
                continue
            wanted = set(inspect.signature(fn).parameters)
            if wanted - {"graph_class", "tmp_path"} - set(sets[0]):
                continue
            found.append((module, fn, sets))
    return found


TABLE_TESTS = table_tests()


class Recorded(BaseException):
    """Ends a replayed test once its case is recorded: what the test checks
    afterwards (its graph, through save()) the recording holds already."""


def replay(module, fn, sets, graph_class, tmp_path, mode):
    """Runs fn over all its cases, recording each case's outcome instead of
    checking it: the rows or error of every query, then the graph."""
    record = []

    def recording_run_case(graph, case):
        steps = [outcome(graph, q, {}) for q in case.setup]
        steps.append(outcome(graph, case.query, case.params))
        steps.append(saved(graph))
        record[-1][1].append(steps)
        raise Recorded

    module.run_case = recording_run_case
    try:
        with plans(mode):
            for args in sets:
                record.append((args, []))
                call = dict(args)
                for fixture, value in [("graph_class", graph_class), ("tmp_path", tmp_path)]:
                    if fixture in inspect.signature(fn).parameters:
                        call[fixture] = value
                try:
                    fn(**call)
                except Recorded:
                    pass
    finally:
        module.run_case = query_table.run_case
    return record


def table_difference(module, fn, sets, graph_class, tmp_path):
    """The first case of fn whose outcome differs between the modes, described; None if none does."""
    runs = [replay(module, fn, sets, graph_class, tmp_path, mode) for mode in MODES]
    for per_mode in zip(*runs):
        outcomes = [steps for _, steps in per_mode]
        if any(o != outcomes[-1] for o in outcomes):
            case = next(v for v in per_mode[0][0].values() if isinstance(v, query_table.Case))
            return (f"{case.query!r} (setup {case.setup!r}, params {case.params!r}) differs:\n"
                    + describe(zip(MODES, outcomes)))
    return None


@pytest.mark.parametrize("graph_class", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("module,fn,sets", TABLE_TESTS, ids=[f"{m.__name__}.{f.__name__}" for m, f, _ in TABLE_TESTS])
def test_query_table_same_in_written_order(module, fn, sets, graph_class, tmp_path):
    if "graph_class" not in inspect.signature(fn).parameters and graph_class is not CLASSES[0]:
        pytest.skip("the test names its own class")
    assert table_difference(module, fn, sets, graph_class, tmp_path) is None


def test_the_query_table_is_found():
    names = {f"{m.__name__}.{f.__name__}" for m, f, _ in TABLE_TESTS}
    assert {"test_queries.test_query_table", "test_matching.test_matching",
            "test_aggregation.test_aggregation_table", "test_updates.test_set"} <= names
    assert sum(len(sets) for _, _, sets in TABLE_TESTS) > 400


# ---- random graphs ---------------------------------------------------------------------

ABSENT = object()
NODE_PROPERTIES = {
    "k": [1, 1.0, 0.0, -0.0, 2, "a", None, ABSENT, ABSENT],
    "v": [0, 1, 1, 2, 3, 2.5, -1, 9007199254740993, ABSENT],
    "s": ["x", "X", "y", ABSENT, ABSENT],
}
NODE_LABELS = [[], ["A"], ["A"], ["B"], ["A", "B"], ["C"]]
REL_WEIGHTS = [1, 1.0, -0.0, 2, ABSENT]


def random_graph(rnd):
    """(nodes, relationships) as lists of create_node / create_relationship arguments."""
    nodes = []
    for i in range(rnd.randint(3, 9)):
        props = {"name": f"n{i}"}
        for key, pool in NODE_PROPERTIES.items():
            value = rnd.choice(pool)
            if value is not ABSENT:
                props[key] = value
        nodes.append((rnd.choice(NODE_LABELS), props))
    rels = []
    for j in range(rnd.randint(len(nodes) - 2, 3 * len(nodes) + 2)):
        a = rnd.randrange(len(nodes))
        b = a if rnd.random() < 0.15 else rnd.randrange(len(nodes))
        props = {"name": f"r{j}"}
        w = rnd.choice(REL_WEIGHTS)
        if w is not ABSENT:
            props["w"] = w
        rels.append((a, b, rnd.choice("RRS"), props))
        if rnd.random() < 0.15:
            rels.append((a, b, rels[-1][2], {"name": f"r{j}p"}))
    return nodes, rels


def build(graph_class, spec):
    g = graph_class()
    nodes, rels = spec
    ids = [g.create_node(labels, props) for labels, props in nodes]
    for a, b, t, props in rels:
        g.create_relationship(ids[a], ids[b], t, props)
    return g


# ---- random queries --------------------------------------------------------------------

class Query:
    """Builds one random query of the analytics shapes."""

    def __init__(self, rnd):
        self.rnd = rnd
        self.params = {"p": rnd.choice([1, 1.0, 0, -0.0, None, "a"]), "lim": rnd.choice([0, 1, 2, 3])}

    def pick(self, *options):
        return self.rnd.choice(options)

    def node(self, var, outer=None):
        """A node pattern; `outer` names a variable of an earlier clause its map may read."""
        labels = "" if self.rnd.random() < 0.6 else self.pick(":A", ":A", ":A", ":B", ":B", ":A:B", ":C")
        maps = [" {k: 1}", " {k: $p}", " {v: 1.0}", " {k: null}", " {k: 1, v: 1}", " {k: $nothing}"]
        if outer:  # fails where the earlier variable holds a string
            maps += [f" {{v: {outer}.s - 1}}", f" {{k: {outer}.k}}", f" {{v: {outer}.v + 1}}"]
        props = "" if self.rnd.random() < 0.8 else self.rnd.choice(maps)
        return f"({var}{labels}{props})"

    def rel(self, var="", length=True):
        types = self.pick("", "", ":R", ":R", ":R", ":S", ":R|S")
        hops = self.pick("", "", "", "*1..2", "*0..1", "*2") if length else ""
        props = self.pick("", "", "", " {w: 1}") if not hops else ""
        body = f"[{var}{types}{hops}{props}]"
        return self.pick(f"-{body}->", f"<-{body}-", f"-{body}-")

    def chain(self, variables, length=True):
        first, *rest = variables
        text = self.node(first)
        for v in rest:
            text += self.rel(length=length) + self.node(v)
        return text

    def conjunct(self, variables):
        x, y = self.rnd.choice(variables), self.rnd.choice(variables)
        return self.pick(
            # comparisons that cannot fail
            f"{x}.k = 1", f"{x}.k <> 0", f"{x}.v < 2", f"{x}.v >= 1", f"{x}.k IN [1, 'a', null]",
            f"{x}.s IS NULL", f"{x}.k IS NOT NULL", f"{x}:B", f"{x}.v = $p", f"{x}.k > -0.0",
            # expressions that fail on some rows
            f"{x}.s - 1 > 0", f"{x}.k * 2 >= 0", f"{x}.s - 1 > 0 OR {x}.v > 0",
            # two variables, disjunctions, subqueries
            f"{x}.v < {y}.v", f"{x}.k = {y}.k", f"id({x}) <= id({y})", f"({x}.k = 1 OR {y}.v > 1)",
            f"NOT {x}.v = 1", f"EXISTS {{ ({x})-[:S]->() }}",
        )

    def where(self, variables):
        n = self.pick(0, 0, 0, 1, 1, 1, 2, 2, 3)
        return " WHERE " + " AND ".join(self.conjunct(variables) for _ in range(n)) if n else ""

    def aggregate(self, variables):
        x = self.rnd.choice(variables)
        return self.pick(
            "count(*)", f"count({x})", f"count(DISTINCT {x})", f"collect({x}.name)", f"collect({x}.k)",
            f"collect(DISTINCT {x}.k)", f"min({x}.k)", f"max({x}.k)", f"min({x}.v)", f"sum({x}.v)",
            f"sum({x}.k)", f"avg({x}.v)", f"percentileCont({x}.v, 0.5)", f"percentileDisc({x}.v, 0.25)",
            f"stdev({x}.v)", f"stdevp({x}.k)",
        )

    def key(self, variables):
        x = self.rnd.choice(variables)
        return self.pick(f"{x}.k", f"{x}.name", f"{x}.s", f"{x}", f"labels({x})", f"{x}.v")

    def cut(self):
        skip = self.pick("", "", "", "", " SKIP 1", " SKIP $lim")
        limit = self.pick("", "", "", " LIMIT 1", " LIMIT 3", " LIMIT $lim", " LIMIT 0")
        if self.rnd.random() < 0.04:
            return self.pick(" SKIP 'x'", " LIMIT -1", " SKIP 1 LIMIT $nothing")
        return skip + limit

    def updating(self, x):
        return self.pick(
            f" SET {x}.t = coalesce({x}.t, 0) + 1", f" CREATE (:M {{k: {x}.k}})", f" MERGE (:M {{k: {x}.v}})",
            f" SET {x}:Seen", f" REMOVE {x}.k", f" SET {x}.k = {x}.v * 2",
        )

    # -- shapes --

    def group_top(self):
        vs = ["a", "b", "c"][: self.pick(1, 2, 2, 3)]
        order = self.pick("", " ORDER BY agg DESC, key", " ORDER BY agg DESC", " ORDER BY key, agg")
        return (f"MATCH {self.chain(vs)}{self.where(vs)} RETURN {self.key(vs)} AS key, "
                f"{self.aggregate(vs)} AS agg{order}{self.cut()}")

    def hop_after_aggregate(self):
        vs = ["a", "b"]
        order = self.pick(" ORDER BY n DESC", " ORDER BY n DESC, b.name", "")
        limit = self.pick(" LIMIT 1", " LIMIT 2", "")
        return (f"MATCH {self.chain(vs)}{self.where(vs)} WITH b, count(*) AS n{order}{limit} "
                f"MATCH (b){self.rel(length=False)}{self.node('c', outer='b')} RETURN b.name AS b, n, c.name AS c")

    def hierarchy(self):
        hops = self.pick("*1..2", "*0..1", "*2", "*1..3")
        arrow = self.pick(f"-[:R{hops}]->", f"<-[:R{hops}]-", f"-[{hops}]-")
        return (f"MATCH (p){self.rel(length=False)}(c){arrow}{self.node('k')}{self.where(['p', 'c', 'k'])} "
                f"RETURN c.name AS c, {self.aggregate(['p', 'k'])} AS agg ORDER BY agg DESC, c{self.cut()}")

    def filtered_count(self):
        vs = ["a", "b", "c"]
        ret = self.pick("count(*) AS n", "count(b) AS n", "count(*) AS n, sum(a.v) AS s", "sum(c.v) AS s",
                        f"count(*) AS n, {self.aggregate(vs)} AS agg")
        return f"MATCH {self.chain(vs, length=False)}{self.where(vs)} RETURN {ret}"

    def joined_parts(self):
        order = self.pick("", " ORDER BY a, b, c", " ORDER BY a")
        return (f"MATCH {self.node('a')}{self.rel()}{self.node('b')}, (a){self.rel()}{self.node('c')}"
                f"{self.where(['a', 'b', 'c'])} RETURN a.name AS a, b.name AS b, c.name AS c{order}{self.cut()}")

    def plain_rows(self):
        vs = ["a", "b"]
        distinct = self.pick("", "", "DISTINCT ")
        order = self.pick("", " ORDER BY x", " ORDER BY y DESC, x", " ORDER BY a.v")
        if distinct and order == " ORDER BY a.v":
            order = ""
        return f"MATCH {self.chain(vs)}{self.where(vs)} RETURN {distinct}a.name AS x, b.k AS y{order}{self.cut()}"

    def optional(self):
        b = self.node("b", outer="a")
        return (f"MATCH {self.node('a')} OPTIONAL MATCH (a){self.rel()}{b}{self.where(['a', 'b'])} "
                f"RETURN a.name AS a, {self.aggregate(['b'])} AS agg ORDER BY a")

    def unwind(self):
        match = self.pick(f"MATCH {self.node('n')} WHERE n.k = x", "MATCH (n {v: x - 1})")
        return (f"UNWIND [1, 1.0, 0.0, -0.0, null, 2, 'a'] AS x {match} "
                f"RETURN x, {self.aggregate(['n'])} AS agg{self.pick('', ' ORDER BY x', ' ORDER BY agg DESC')}")

    def with_updates(self):
        vs = ["a", "b"]
        body = f"MATCH {self.chain(vs)}{self.where(vs)}"
        return body + self.pick(
            f"{self.updating('a')} RETURN a.name AS a, a.t AS t, a.k AS k ORDER BY a{self.cut()}",
            f" WITH b, count(*) AS n{self.updating('b')} RETURN b.name AS b, n, b.t AS t{self.cut()}",
            f"{self.updating('b')} WITH count(*) AS n MATCH (m) RETURN n, count(m) AS nodes, collect(m.t) AS t",
            f" WITH DISTINCT a DETACH DELETE a RETURN count(*) AS n",
            f"{self.updating('a')} RETURN a.name AS a LIMIT 1",
        )

    SHAPES = ["group_top", "hop_after_aggregate", "hierarchy", "filtered_count", "joined_parts", "plain_rows",
              "optional", "unwind", "with_updates"]

    def make(self):
        return getattr(self, self.rnd.choice(self.SHAPES))(), self.params


def random_cases(count, seed):
    rnd = random.Random(seed)
    spec = None
    for i in range(count):
        if i % 8 == 0:
            spec = random_graph(rnd)
        query, params = Query(rnd).make()
        yield spec, query, params


def random_difference(graph_class, count):
    """The first random query whose outcome differs between the modes, described; None if none does."""
    for i, (spec, query, params) in enumerate(random_cases(count, RANDOM_SEED)):
        results = []
        for mode in MODES:
            with plans(mode):
                g = build(graph_class, spec)
                results.append((outcome(g, query, params), saved(g)))
        if any(r != results[-1] for r in results):
            return (f"query {i} (seed {RANDOM_SEED}): {query!r} with {params!r} on {spec!r} differs:\n"
                    + describe(zip(MODES, results)))
    return None


@pytest.mark.slow
@pytest.mark.parametrize("graph_class", CLASSES, ids=lambda c: c.__name__)
def test_random_queries_same_in_written_order(graph_class):
    assert random_difference(graph_class, RANDOM_QUERIES) is None


def test_random_queries_reach_every_shape_and_outcome():
    """The generator makes what the comparison needs: every shape, rows and
    errors both, updating clauses."""
    queries = [q for _, q, _ in random_cases(RANDOM_QUERIES, RANDOM_SEED)]
    g = build(CLASSES[0], random_graph(random.Random(RANDOM_SEED)))
    kinds = {outcome(g, q, {"p": 1, "lim": 1})[0] for q in queries}
    assert kinds == {"rows", "error"}
    assert any(" SET " in q or "CREATE" in q or "MERGE" in q for q in queries)
    assert any("*" in q and "count(*)" not in q for q in queries)


class WrittenDiffers:
    """A Graph whose written order differs in one way, a fault the comparisons must see:
    rows listed backwards, or one node more after each query."""

    def __init__(self, fault):
        self.graph = quarl.Graph()
        self.fault = fault

    def __getattr__(self, name):
        return getattr(self.graph, name)

    def execute(self, query, params=None):
        rows = self.graph.execute(query, params or {})
        if os.environ.get("QUARL_PLANS") != "written" or query == DUMP:
            return rows
        if self.fault == "order":
            return rows[::-1]
        self.graph.execute("CREATE (:Extra)")
        return rows


@pytest.mark.parametrize("fault", ["order", "graph"])
def test_a_difference_is_caught(fault, tmp_path):
    import test_queries

    make = lambda: WrittenDiffers(fault)  # noqa: E731
    sets = parameter_sets(test_queries.test_query_table)
    text = table_difference(test_queries, test_queries.test_query_table, sets, make, tmp_path)
    assert text is not None and "QUARL_PLANS=written" in text
    assert random_difference(make, 40) is not None
