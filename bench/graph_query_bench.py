"""Graph query benchmark: pattern matching against Kùzu and networkx,
measured in the same run.

Graph: 100,000 Person {id, name, age}, 1,000 City, 200 Interest; 1,000,000
KNOWS (half of them to the hubs, persons 0-1999; no self-loops, repeated
pairs or 2-cycles), 100,000 LIVES_IN, 300,000 INTERESTED_IN. The same lists
go into a quarl Graph (bulk methods, CREATE INDEX ON :Person(id)), an
in-memory Kùzu database (COPY FROM CSV, PRIMARY KEY(id)) and a networkx
MultiDiGraph.

Each query runs for 30 values of $id after 3 warm-ups, each system through
all its values in turn, the answers of quarl and Kùzu compared; the figure
is the median time per query, and the ratio quarl / Kùzu is given against
Kùzu at 1 thread (the goals) and at its default thread count.

  point lookup, 1-hop count, 2-hop count, 2-hop cities, *1..3 count, topics
                                              goal quarl <= 0.1x Kùzu (1 thread)
  shortest path length to $b (*..30)           goal quarl <= 1.0x Kùzu (1 thread)
  E1, E2: persons with an EXISTS subquery      goal quarl <= 1.0x Kùzu (1 thread)
  2-hop count, parse included                  goal quarl <= 1.0x a hand-written networkx loop
  E3: EXISTS { (p)<-[:KNOWS]-() } over the hubs against the same query with
      [(p)<-[:KNOWS]-(x) | x] <> []           goal EXISTS >= 5x faster (quarl alone)

E1 and E2 take no parameter: each run is the same query.

    python bench/graph_query_bench.py [--quick]
"""
import argparse
import csv
import gc
import os
import random
import statistics
import tempfile
import time

import quarl

N_PERSON, N_CITY, N_INTEREST = 100_000, 1_000, 200
N_KNOWS, N_LIVES, N_INTERESTED = 1_000_000, 100_000, 300_000
N_HUBS = 2_000
VALUES, WARMUPS = 30, 3


def make_graph(scale, seed=7):
    rnd = random.Random(seed)
    n_person = N_PERSON // scale
    hubs = min(N_HUBS, n_person)
    persons = [(i, f"person{i}", 18 + rnd.randrange(60)) for i in range(n_person)]
    cities = [(i, f"city{i:04d}") for i in range(N_CITY // scale)]
    interests = [(i, f"topic{i:03d}") for i in range(N_INTEREST)]
    knows, seen = [], set()
    target = N_KNOWS // scale
    while len(knows) < target:
        a = rnd.randrange(n_person)
        b = rnd.randrange(hubs) if len(knows) < target // 2 else rnd.randrange(n_person)
        if a == b:
            continue
        key = a * n_person + b if a < b else b * n_person + a  # one edge per pair, either way
        if key in seen:
            continue
        seen.add(key)
        knows.append((a, b))
    lives = [(i, rnd.randrange(len(cities))) for i in range(n_person)]
    interested = []
    for i in range(n_person):
        for t in rnd.sample(range(N_INTEREST), 3):
            interested.append((i, t))
    return persons, cities, interests, knows, lives, interested


QUERIES = {
    "point lookup": (
        "MATCH (p:Person {id: $id}) RETURN p.name AS name",
        "MATCH (p:Person {id: $id}) RETURN p.name AS name",
    ),
    "1-hop count": (
        "MATCH (p:Person {id: $id})-[:KNOWS]->(f) RETURN count(f) AS n",
        "MATCH (p:Person {id: $id})-[:KNOWS]->(f:Person) RETURN count(f) AS n",
    ),
    "2-hop count": (
        "MATCH (p:Person {id: $id})-[:KNOWS]->()-[:KNOWS]->(f) RETURN count(f) AS n",
        "MATCH (p:Person {id: $id})-[:KNOWS]->(:Person)-[:KNOWS]->(f:Person) RETURN count(f) AS n",
    ),
    "2-hop cities": (
        "MATCH (p:Person {id: $id})-[:KNOWS]->()-[:KNOWS]->(f)-[:LIVES_IN]->(c:City) "
        "RETURN c.name AS city, count(*) AS n ORDER BY n DESC, city LIMIT 10",
        "MATCH (p:Person {id: $id})-[:KNOWS]->(:Person)-[:KNOWS]->(f:Person)-[:LIVES_IN]->(c:City) "
        "RETURN c.name AS city, count(*) AS n ORDER BY n DESC, city LIMIT 10",
    ),
    "*1..3 count": (
        "MATCH (p:Person {id: $id})-[:KNOWS*1..3]->(f) RETURN count(f) AS n",
        "MATCH (p:Person {id: $id})-[:KNOWS*1..3]->(f:Person) RETURN count(f) AS n",
    ),
    "shortest path": (
        "MATCH (a:Person {id: $id}), (b:Person {id: $b}) "
        "MATCH p = shortestPath((a)-[:KNOWS*..30]->(b)) RETURN length(p) AS n",
        "MATCH p = (a:Person {id: $id})-[:KNOWS* SHORTEST 1..30]->(b:Person {id: $b}) RETURN length(p) AS n",
    ),
    "topics": (
        "MATCH (p:Person {id: $id})-[:KNOWS]->(f), (f)-[:INTERESTED_IN]->(t) "
        "RETURN t.name AS topic, count(*) AS n ORDER BY n DESC, topic LIMIT 5",
        "MATCH (p:Person {id: $id})-[:KNOWS]->(f:Person)-[:INTERESTED_IN]->(t:Interest) "
        "RETURN t.name AS topic, count(*) AS n ORDER BY n DESC, topic LIMIT 5",
    ),
}
# EXISTS subqueries: the rows they keep depend on a match existing.
QUERIES["E1 EXISTS"] = (
    "MATCH (p:Person) WHERE EXISTS { MATCH (p)<-[:KNOWS]-(:Person) } RETURN count(*)",
    "MATCH (p:Person) WHERE EXISTS { MATCH (p)<-[:KNOWS]-(:Person) } RETURN count(*)",
)
QUERIES["E2 EXISTS WHERE"] = (
    "MATCH (p:Person) WHERE EXISTS { MATCH (p)-[:KNOWS]->(f:Person) WHERE f.age > 70 } RETURN count(*)",
    "MATCH (p:Person) WHERE EXISTS { MATCH (p)-[:KNOWS]->(f:Person) WHERE f.age > 70 } RETURN count(*)",
)
GOALS = {name: 0.1 for name in QUERIES}
GOALS["shortest path"] = 1.0
GOALS["E1 EXISTS"] = GOALS["E2 EXISTS WHERE"] = 1.0

E_SCAN = "MATCH (p:Person) RETURN count(*)"

# E3: stopping at the first match against enumerating them all.
E3_EXISTS = "UNWIND range(0, 1999) AS i MATCH (p:Person {id: i}) WHERE EXISTS { (p)<-[:KNOWS]-() } RETURN count(*)"
# (The list compared with [], not its size: size() of a comprehension is
# counted, a degree here, and would no longer enumerate.)
E3_COMPREHENSION = ("UNWIND range(0, 1999) AS i MATCH (p:Person {id: i}) "
                    "WHERE [(p)<-[:KNOWS]-(x) | x] <> [] RETURN count(*)")
E3_GOAL = 5.0


def load_quarl(data):
    persons, cities, interests, knows, lives, interested = data
    g = quarl.Graph()
    pid = g.bulk_create_nodes([(["Person"], {"id": i, "name": n, "age": a}) for i, n, a in persons])
    cid = g.bulk_create_nodes([(["City"], {"id": i, "name": n}) for i, n in cities])
    tid = g.bulk_create_nodes([(["Interest"], {"id": i, "name": n}) for i, n in interests])
    g.bulk_create_relationships([(pid[a], pid[b], "KNOWS", {}) for a, b in knows])
    g.bulk_create_relationships([(pid[a], cid[c], "LIVES_IN", {}) for a, c in lives])
    g.bulk_create_relationships([(pid[a], tid[t], "INTERESTED_IN", {}) for a, t in interested])
    g.execute("CREATE INDEX ON :Person(id)")
    return g


def load_kuzu(data, directory):
    import kuzu

    persons, cities, interests, knows, lives, interested = data
    files = {}
    for name, header, rows in [
        ("person", ["id", "name", "age"], persons), ("city", ["id", "name"], cities),
        ("interest", ["id", "name"], interests), ("knows", ["from", "to"], knows),
        ("lives", ["from", "to"], lives), ("interested", ["from", "to"], interested),
    ]:
        path = os.path.join(directory, name + ".csv")
        with open(path, "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(header)
            w.writerows(rows)
        files[name] = path
    db = kuzu.Database()
    c = kuzu.Connection(db)
    c.execute("CREATE NODE TABLE Person(id INT64, name STRING, age INT64, PRIMARY KEY(id))")
    c.execute("CREATE NODE TABLE City(id INT64, name STRING, PRIMARY KEY(id))")
    c.execute("CREATE NODE TABLE Interest(id INT64, name STRING, PRIMARY KEY(id))")
    c.execute("CREATE REL TABLE KNOWS(FROM Person TO Person)")
    c.execute("CREATE REL TABLE LIVES_IN(FROM Person TO City)")
    c.execute("CREATE REL TABLE INTERESTED_IN(FROM Person TO Interest)")
    for table, key in [("Person", "person"), ("City", "city"), ("Interest", "interest"), ("KNOWS", "knows"),
                       ("LIVES_IN", "lives"), ("INTERESTED_IN", "interested")]:
        c.execute(f"COPY {table} FROM '{files[key]}' (HEADER=true)")
    return db, kuzu


def load_networkx(data):
    import networkx as nx

    persons, cities, interests, knows, lives, interested = data
    g = nx.MultiDiGraph()
    g.add_nodes_from(("p", i) for i, _, _ in persons)
    g.add_edges_from((("p", a), ("p", b), "KNOWS") for a, b in knows)
    g.add_edges_from((("p", a), ("c", c), "LIVES_IN") for a, c in lives)
    g.add_edges_from((("p", a), ("t", t), "INTERESTED_IN") for a, t in interested)
    return g


def networkx_two_hop(g, pid):
    n = 0
    for _, f, k in g.out_edges(("p", pid), keys=True):
        if k == "KNOWS":
            for _, _, k2 in g.out_edges(f, keys=True):
                if k2 == "KNOWS":
                    n += 1
    return n


def timed(f):
    t0 = time.perf_counter()
    out = f()
    return time.perf_counter() - t0, out


def rows_of(result):
    return [tuple(r) for r in result.get_all()]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--quick", action="store_true", help="a graph ten times smaller")
    p.add_argument("--only", help="comma-separated query names")
    a = p.parse_args()
    only = set(a.only.split(",")) if a.only else set(QUERIES) | {"networkx", "E3"}
    scale = 10 if a.quick else 1
    t0 = time.perf_counter()
    data = make_graph(scale)
    n_person = N_PERSON // scale
    print(f"graph generated in {time.perf_counter() - t0:.1f}s: {n_person} persons, {len(data[3])} KNOWS")
    t_load, g = timed(lambda: load_quarl(data))
    print(f"quarl loaded in {t_load:.1f}s")
    tmp = tempfile.TemporaryDirectory()
    t_load, (db, kuzu) = timed(lambda: load_kuzu(data, tmp.name))
    print(f"Kuzu {kuzu.__version__} loaded in {t_load:.1f}s")
    conns = {"1 thread": kuzu.Connection(db, num_threads=1), "default threads": kuzu.Connection(db)}

    # As timeit does: the collector neither runs during a timing nor walks
    # the loaded graphs' objects.
    gc.collect()
    gc.freeze()
    gc.disable()
    rnd = random.Random(11)
    ids = [rnd.randrange(n_person) for _ in range(WARMUPS + VALUES)]
    targets = [rnd.randrange(n_person) for _ in range(WARMUPS + VALUES)]
    ok = True
    print(f"{'query':<16} {'quarl':>10} {'Kuzu 1t':>10} {'ratio':>7} {'Kuzu':>10} {'ratio':>7}  goal")
    for name, (ours, theirs) in QUERIES.items():
        if name not in only:
            continue
        # Each system runs its values one after the other (its own caches
        # warm, as under a stream of such queries); answers are compared.
        times = {}
        answers = {}
        runners = {"quarl": lambda params: [tuple(r.values()) for r in g.execute(ours, params)]}
        for label, c in conns.items():
            runners[label] = lambda params, c=c: rows_of(c.execute(theirs, params))
        for label, run in runners.items():
            times[label], answers[label] = [], []
            for i, (pid, bid) in enumerate(zip(ids, targets)):
                params = {"id": pid, "b": bid} if "$b" in ours else {"id": pid} if "$id" in ours else {}
                t, rows = timed(lambda: run(params))
                answers[label].append(rows)
                if i >= WARMUPS:
                    times[label].append(t)
        for label in conns:
            for i, (mine, theirs_rows) in enumerate(zip(answers["quarl"], answers[label])):
                if mine != theirs_rows:
                    raise SystemExit(f"{name}: answers differ for $id {ids[i]}: quarl {mine}, Kuzu ({label}) {theirs_rows}")
        med = {k: statistics.median(v) for k, v in times.items()}
        r1 = med["quarl"] / med["1 thread"]
        rd = med["quarl"] / med["default threads"]
        met = r1 <= GOALS[name]
        ok &= met
        print(f"{name:<16} {med['quarl'] * 1e3:>8.3f}ms {med['1 thread'] * 1e3:>8.3f}ms {r1:>6.3f}x "
              f"{med['default threads'] * 1e3:>8.3f}ms {rd:>6.3f}x  <= {GOALS[name]}x {'ok' if met else 'MISSED'}")

    if only & {"E1 EXISTS", "E2 EXISTS WHERE"}:
        # What E1 and E2 cost before any EXISTS is evaluated: the rows of
        # their outer MATCH (for reference; no goal).
        scan = []
        for i in range(WARMUPS + VALUES):
            t, _ = timed(lambda: g.execute(E_SCAN))
            if i >= WARMUPS:
                scan.append(t)
        print(f"E1, E2 for reference: their outer MATCH alone ({E_SCAN}) {statistics.median(scan) * 1e3:.3f}ms")

    if "E3" in only:
        # Same graph, quarl alone: each form through its runs in turn.
        times, answers = {}, {}
        for label, q in [("EXISTS", E3_EXISTS), ("comprehension", E3_COMPREHENSION)]:
            times[label], answers[label] = [], []
            for i in range(WARMUPS + VALUES):
                t, rows = timed(lambda: g.execute(q))
                answers[label].append(rows)
                if i >= WARMUPS:
                    times[label].append(t)
        if answers["EXISTS"] != answers["comprehension"]:
            raise SystemExit(f"E3: answers differ: EXISTS {answers['EXISTS'][0]}, "
                             f"comprehension {answers['comprehension'][0]}")
        me, mc = statistics.median(times["EXISTS"]), statistics.median(times["comprehension"])
        met = mc / me >= E3_GOAL
        ok &= met
        print(f"E3 EXISTS over the hubs: EXISTS {me * 1e3:.3f}ms, comprehension {mc * 1e3:.3f}ms, "
              f"EXISTS {mc / me:.1f}x faster (goal >= {E3_GOAL}x) {'ok' if met else 'MISSED'}")

    if "networkx" not in only:
        print("all goals met" if ok else "some goals MISSED")
        return
    t_load, nxg = timed(lambda: load_networkx(data))
    print(f"networkx loaded in {t_load:.1f}s")
    gc.collect()
    gc.freeze()
    # The 2-hop count again, parse included, against a hand-written loop.
    q = QUERIES["2-hop count"][0]
    ours_t, base_t = [], []
    ours_n = []
    for i, pid in enumerate(ids):
        tq, rq = timed(lambda: g.execute(q, {"id": pid}))
        ours_n.append(rq[0]["n"])
        if i >= WARMUPS:
            ours_t.append(tq)
    for i, pid in enumerate(ids):
        tb, rb = timed(lambda: networkx_two_hop(nxg, pid))
        if ours_n[i] != rb:
            raise SystemExit(f"2-hop count differs for {pid}: quarl {ours_n[i]}, networkx {rb}")
        if i >= WARMUPS:
            base_t.append(tb)
    mq, mb = statistics.median(ours_t), statistics.median(base_t)
    met = mq <= mb
    ok &= met
    print(f"2-hop count vs networkx loop: quarl {mq * 1e3:.3f}ms, networkx {mb * 1e3:.3f}ms, "
          f"ratio {mq / mb:.3f}x (goal <= 1.0x) {'ok' if met else 'MISSED'}")
    print("all goals met" if ok else "some goals MISSED")


if __name__ == "__main__":
    main()
