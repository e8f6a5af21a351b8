"""Building a graph with queries, against the bulk methods and networkx, and
the cost of undoing a failed query.

Each side runs in its own process; its inputs are built before timing.

  (a) UNWIND $rows AS r CREATE (:P {id: r.id, name: r.name}): N rows in one
      query, and in ten queries of N/10 (per-row cost one/ten: goal <= 1.3)
  (b) after CREATE INDEX ON :P(id), M relationships by
      UNWIND $pairs AS p MATCH (a:P {id: p.x}), (b:P {id: p.y}) CREATE (a)-[:R]->(b),
      10,000 pairs per query
  (c) the same graph by bulk_create_nodes / bulk_create_relationships, chunks of 100,000
  (d) networkx MultiDiGraph, the same chunks
      goal: (a) + (b) within 3x of (c)
  (e) on (a)'s graph: MATCH (n:P) SET n.v = n.id and MATCH (n:P) DETACH DELETE n,
      alone and followed by a failing statement: forward and rollback seconds
      of the failing run (split at the pipeline's warning); goal: rollback <= forward
  (f) MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS n SET n.v = 1 (every row holds
      the one list of all nodes, refreshed once) at N/10 and N nodes, against
      MATCH (n:P) SET n.v = 1 on the same graphs: the growth of the per-node
      cost from N/10 to N, goal: within 1.2x of the plain SET's growth (linear)

    python bench/query_build.py [--nodes N] [--rels M]
"""
import argparse
import json
import subprocess
import sys
import time

PAIRS_PER_QUERY = 10_000
CHUNK = 100_000
CREATE = "UNWIND $rows AS r CREATE (:P {id: r.id, name: r.name})"
LINK = "UNWIND $pairs AS p MATCH (a:P {id: p.x}), (b:P {id: p.y}) CREATE (a)-[:R]->(b)"
FAIL = "; UNWIND [1] AS x SET x.p = {k: 1}"
COLLECT_SET = "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS n SET n.v = 1"


def node_rows(n):
    return [{"id": i, "name": f"p{i}"} for i in range(n)]


def pairs(n_nodes, n_rels):
    # Deterministic pseudo-random end points.
    out = []
    x = 12345
    for _ in range(n_rels):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        a = x % n_nodes
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((a, x % n_nodes))
    return out


def timed(f):
    t0 = time.perf_counter()
    f()
    return time.perf_counter() - t0


def side_create(n, queries):
    import quarl

    rows = node_rows(n)
    step = n // queries
    batches = [{"rows": rows[i:i + step]} for i in range(0, n, step)]
    g = quarl.Graph()
    t = timed(lambda: [g.execute(CREATE, b) for b in batches])
    assert g.node_count() == n
    return {"seconds": t}


def side_query_build(n, m):
    import quarl

    rows = {"rows": node_rows(n)}
    all_pairs = pairs(n, m)
    batches = [{"pairs": [{"x": a, "y": b} for a, b in all_pairs[i:i + PAIRS_PER_QUERY]]}
               for i in range(0, m, PAIRS_PER_QUERY)]
    g = quarl.Graph()
    ta = timed(lambda: g.execute(CREATE, rows))
    g.execute("CREATE INDEX ON :P(id)")
    tb = timed(lambda: [g.execute(LINK, b) for b in batches])
    assert (g.node_count(), g.edge_count()) == (n, m)
    return {"a": ta, "b": tb}


def side_bulk(n, m):
    import quarl

    nodes = [(["P"], r) for r in node_rows(n)]
    rels = [(a + 1, b + 1, "R", {}) for a, b in pairs(n, m)]
    g = quarl.Graph()

    def build():
        for i in range(0, n, CHUNK):
            g.bulk_create_nodes(nodes[i:i + CHUNK])
        for i in range(0, m, CHUNK):
            g.bulk_create_relationships(rels[i:i + CHUNK])

    t = timed(build)
    assert (g.node_count(), g.edge_count()) == (n, m)
    return {"seconds": t}


def side_networkx(n, m):
    import networkx as nx

    nodes = [(i, {"labels": ["P"], **r}) for i, r in enumerate(node_rows(n))]
    edges = [(a, b, {"type": "R"}) for a, b in pairs(n, m)]
    g = nx.MultiDiGraph()

    def build():
        for i in range(0, n, CHUNK):
            g.add_nodes_from(nodes[i:i + CHUNK])
        for i in range(0, m, CHUNK):
            g.add_edges_from(edges[i:i + CHUNK])

    t = timed(build)
    assert (g.number_of_nodes(), g.number_of_edges()) == (n, m)
    return {"seconds": t}


def side_rollback(n):
    import logging

    import quarl

    # The pipeline's warning marks the moment the failed query starts
    # undoing: forward is the time up to it, rollback the time after it.
    marks = []

    class Mark(logging.Handler):
        def emit(self, record):
            marks.append(time.perf_counter())

    log = logging.getLogger("quarl")
    log.addHandler(Mark(level=logging.WARNING))
    log.setLevel(logging.WARNING)
    g = quarl.Graph()
    g.execute(CREATE, {"rows": node_rows(n)})
    out = {}
    for name, q in [("set", "MATCH (n:P) SET n.v = n.id"), ("delete", "MATCH (n:P) DETACH DELETE n")]:
        marks.clear()
        t0 = time.perf_counter()
        try:
            g.execute(q + FAIL)
            raise AssertionError("the query should fail")
        except RuntimeError:
            t1 = time.perf_counter()
        assert g.node_count() == n and len(marks) == 1
        alone = timed(lambda: g.execute(q))
        out[name] = {"forward": marks[0] - t0, "rollback": t1 - marks[0], "alone": alone}
        if name == "set":
            g.execute("MATCH (n:P) REMOVE n.v")
    return out


def side_collect_set(n):
    import quarl

    g = quarl.Graph()
    for i in range(0, n, CHUNK):
        g.bulk_create_nodes([(["P"], {"id": j}) for j in range(i, min(n, i + CHUNK))])
    out = {}
    for name, q in [("collect", COLLECT_SET), ("plain", "MATCH (n:P) SET n.v = 1")]:
        out[name] = min(timed(lambda: g.execute(q)) for _ in range(3))
    return out


SIDES = {
    "create": lambda a: side_create(a.nodes, a.queries),
    "query_build": lambda a: side_query_build(a.nodes, a.rels),
    "bulk": lambda a: side_bulk(a.nodes, a.rels),
    "networkx": lambda a: side_networkx(a.nodes, a.rels),
    "rollback": lambda a: side_rollback(a.nodes),
    "collect_set": lambda a: side_collect_set(a.nodes),
}


def run_side(args, side, **extra):
    cmd = [sys.executable, __file__, "--side", side, "--nodes", str(args.nodes), "--rels", str(args.rels)]
    for k, v in extra.items():
        cmd += [f"--{k}", str(v)]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodes", type=int, default=1_000_000)
    ap.add_argument("--rels", type=int, default=2_000_000)
    ap.add_argument("--queries", type=int, default=1)
    ap.add_argument("--side", choices=sorted(SIDES))
    a = ap.parse_args()
    if a.side:
        print(json.dumps(SIDES[a.side](a)))
        return

    n, m = a.nodes, a.rels
    one = run_side(a, "create", queries=1)["seconds"]
    ten = run_side(a, "create", queries=10)["seconds"]
    lin = one / ten
    print(f"(a) CREATE {n} nodes: one query {one:.2f}s, ten queries {ten:.2f}s; "
          f"per-row cost one/ten {lin:.2f} (goal <= 1.3) {'ok' if lin <= 1.3 else 'MISSED'}")
    qb = run_side(a, "query_build")
    bulk = run_side(a, "bulk")["seconds"]
    nx = run_side(a, "networkx")["seconds"]
    total = qb["a"] + qb["b"]
    ratio = total / bulk
    print(f"(b) MATCH ... CREATE {m} relationships, {PAIRS_PER_QUERY} per query: {qb['b']:.2f}s")
    print(f"(c) bulk methods: {bulk:.2f}s   (d) networkx MultiDiGraph: {nx:.2f}s")
    print(f"    queries (a)+(b) {total:.2f}s = {ratio:.2f}x bulk (goal <= 3x) {'ok' if ratio <= 3 else 'MISSED'}; "
          f"{total / nx:.2f}x networkx")
    rb = run_side(a, "rollback")
    for name, r in rb.items():
        ok = r["rollback"] <= r["forward"]
        print(f"(e) {name} on {n} nodes: forward {r['forward']:.2f}s, rollback {r['rollback']:.2f}s "
              f"(goal: rollback <= forward) {'ok' if ok else 'MISSED'}; committed alone {r['alone']:.2f}s")
    small = run_side(argparse.Namespace(nodes=n // 10, rels=0), "collect_set")
    large = run_side(a, "collect_set")
    growth = {k: large[k] / (10 * small[k]) for k in small}
    ok = growth["collect"] <= 1.2 * growth["plain"]
    print(f"(f) collect, UNWIND, SET: {n // 10} nodes {small['collect']:.2f}s, {n} nodes {large['collect']:.2f}s; "
          f"plain SET {small['plain']:.2f}s, {large['plain']:.2f}s; per-node cost grows {growth['collect']:.2f}x "
          f"(plain SET {growth['plain']:.2f}x; goal: within 1.2x of it) {'ok' if ok else 'MISSED'}")


if __name__ == "__main__":
    main()
