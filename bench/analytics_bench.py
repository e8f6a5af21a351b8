"""Whole-graph queries at analytical scale against Kùzu, measured in the same run.

A social network is generated with a fixed seed (numpy) for each size:
persons {id, name, age, gender}; FOLLOWS between persons; every person
LIVES_IN one of 160 cities, each city PART_OF one of 20 states, each state
PART_OF one of 5 countries; 30 interests, 1 to 5 per person (INTERESTED_IN).
FOLLOWS: the source is drawn uniformly, the target by a Zipf law over a
shuffled rank, P(rank r) ~ r^-0.75, so in-degrees follow a power law with
tail exponent 1 + 1/0.75 = 2.33 (a few persons are followed by tens of
thousands); no self-loops, no repeated pairs. Their number grows as
2.35M * (persons / 100,000)^1.687: 2.35M at 100,000 persons, 15M at 300,000,
where the 2-hop FOLLOWS paths number about 750 million.

Each engine runs in a process of its own: quarl `Graph` loaded with the bulk
methods, in-memory Kùzu 0.11.3 at one thread loaded with COPY. The two
processes take turns query by query (never both at once: one engine's warm-up
and runs of a query, then the other's), so that both engines meet the same
phases of a shared machine: timings drift by tens of percent over minutes on
some machines, which made a ratio depend on which engine ran when. Nine queries, one warm-up and 5 timed runs each, medians compared;
answers compared (Floats within 1e-9). The parameters are drawn once per size
with a fixed seed from the generated data, printed, and given to both. The
goals read wall times; the ratio of the processes' CPU times is printed
beside them, to show what a busy machine did to the wall ratio.

Goals, at every size of the run, one thread each:
  every query      quarl <= 1.0x Kùzu's median
  geometric mean   quarl <= 0.5x Kùzu
  the 2-hop count at 300,000 persons raises quarl's peak memory by less than
  100 MB over the loaded graph, with QUARL_PLANS unset and set to `stream`
  (a process holding only quarl: VmHWM after writing 5 to /proc/self/clear_refs
  once loading is done).
Then, for each query, how its time grows from the first size to the last,
next to how the relationships the written order walks grow (one more run
with only streaming on, read from the engine's debug counter; "n/a" when it
passes --walk-limit seconds).

A worker is stopped when its resident memory passes --mem-limit-gb (16 GB by
default), when the machine runs short of memory, or when one run passes
--run-limit seconds; the query is then reported as stopped and the rest go on
in a fresh worker.

    python bench/analytics_bench.py [--quick] [--sizes 100000,300000] [--only NAMES]
    (quick: 5,000 and 15,000 persons)
"""
import argparse
import gc
import json
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SEED = 34
PARAM_SEED = 3434
ZIPF_FOLLOW = 0.75
FOLLOWS_AT_100K, FOLLOWS_GROWTH = 2_350_000, 1.687
N_COUNTRY, N_STATE, N_CITY, N_INTEREST = 5, 20, 160, 30
GENDERS = ["female", "male", "diverse"]
INTERESTS = [
    "Hiking", "Photography", "Chess", "Cooking", "Cycling", "Jazz", "Gardening", "Poetry", "Climbing",
    "Astronomy", "Painting", "Running", "Knitting", "Sailing", "Theatre", "Opera", "Birdwatching",
    "Pottery", "Surfing", "Baking", "Dancing", "Fishing", "Origami", "Skiing", "Tennis", "Yoga",
    "Archery", "Calligraphy", "Robotics", "Genealogy",
]
RUNS, WARMUPS = 5, 1
GOAL_EACH, GOAL_GEOMEAN = 1.0, 0.5
MEMORY_GOAL_BYTES, MEMORY_GOAL_PERSONS = 100 * 2**20, 300_000

# name: (quarl text, Kùzu text). Kùzu spells toLower as lower.
QUERIES = {
    "top 3 followed": (
        "MATCH (:Person)-[:FOLLOWS]->(b:Person) RETURN b.id AS id, count(*) AS n ORDER BY n DESC, id LIMIT 3",
        None,
    ),
    "top followed and city": (
        "MATCH (:Person)-[:FOLLOWS]->(b:Person) WITH b, count(*) AS n ORDER BY n DESC, b.id LIMIT 1 "
        "MATCH (b)-[:LIVES_IN]->(c:City) RETURN b.id AS id, n, c.name AS city",
        None,
    ),
    "avg age per city": (
        "MATCH (p:Person)-[:LIVES_IN]->(c:City)-[:PART_OF*1..2]->(:Country {name: $country}) "
        "RETURN c.name AS city, avg(p.age) AS age ORDER BY age DESC, city LIMIT 5",
        None,
    ),
    "age band per country": (
        "MATCH (p:Person)-[:LIVES_IN]->(:City)-[:PART_OF*1..2]->(k:Country) WHERE p.age >= $lo AND p.age <= $hi "
        "RETURN k.name AS country, count(*) AS n ORDER BY n DESC, country LIMIT 3",
        None,
    ),
    # Written as a new user would, from the persons: a selective start is
    # the engine's to find.
    "interest+gender in city": (
        "MATCH (p:Person)-[:LIVES_IN]->(:City {name: $city}), (p)-[:INTERESTED_IN]->(i:Interest) "
        "WHERE toLower(i.name) = toLower($interest_any_case) AND p.gender = $gender "
        "RETURN p.id AS id ORDER BY id",
        "MATCH (p:Person)-[:LIVES_IN]->(:City {name: $city}), (p)-[:INTERESTED_IN]->(i:Interest) "
        "WHERE lower(i.name) = lower($interest_any_case) AND p.gender = $gender "
        "RETURN p.id AS id ORDER BY id",
    ),
    "top 5 cities by interest": (
        "MATCH (p:Person)-[:INTERESTED_IN]->(:Interest {name: $interest}), (p)-[:LIVES_IN]->(c:City) "
        "WHERE p.gender = $gender RETURN c.name AS city, count(*) AS n ORDER BY n DESC, city LIMIT 5",
        None,
    ),
    "top state by age+interest": (
        "MATCH (p:Person)-[:INTERESTED_IN]->(:Interest {name: $interest}), "
        "(p)-[:LIVES_IN]->(:City)-[:PART_OF]->(s:State) WHERE p.age >= $lo AND p.age <= $hi "
        "RETURN s.name AS state, count(*) AS n ORDER BY n DESC, state LIMIT 1",
        None,
    ),
    "2-hop count": (
        "MATCH (a:Person)-[:FOLLOWS]->(b:Person)-[:FOLLOWS]->(c:Person) RETURN count(*) AS n",
        None,
    ),
    "2-hop count filtered": (
        "MATCH (a:Person)-[:FOLLOWS]->(b:Person)-[:FOLLOWS]->(c:Person) WHERE b.age < $x AND c.age > $y "
        "RETURN count(*) AS n",
        None,
    ),
}
MEMORY_QUERY = "2-hop count"


def follows_for(persons):
    return round(FOLLOWS_AT_100K * (persons / 100_000) ** FOLLOWS_GROWTH)


# ---- generation -------------------------------------------------------------------------

def zipf_draw(rng, n, exponent, size):
    """size draws of ranks 0..n-1 with P(r) ~ (r + 1)^-exponent."""
    import numpy as np

    cdf = np.cumsum(np.arange(1, n + 1, dtype=np.float64) ** -exponent)
    cdf /= cdf[-1]
    return np.minimum(np.searchsorted(cdf, rng.random(size), side="right"), n - 1)


def generate(n_persons, directory):
    """Writes graph.npz into directory; returns a summary for the report."""
    import numpy as np

    rng = np.random.default_rng(SEED + n_persons)
    age = rng.integers(18, 81, n_persons)
    gender = rng.choice(len(GENDERS), n_persons, p=[0.49, 0.49, 0.02])
    state_country = np.arange(N_STATE) % N_COUNTRY
    city_state = rng.permutation(np.arange(N_CITY) % N_STATE)
    # Cities differ in size: a Zipf law over a shuffled rank.
    lives = rng.permutation(N_CITY)[zipf_draw(rng, N_CITY, 0.6, n_persons)]
    counts = rng.integers(1, 6, n_persons)
    interest_rank = rng.permutation(N_INTEREST)
    int_src, int_dst = [], []
    for k in range(1, 6):
        who = np.flatnonzero(counts == k)
        picked = np.full((len(who), k), -1)
        for j in range(k):
            draw = zipf_draw(rng, N_INTEREST, 0.7, len(who))
            # Redraw the repeats of this person's earlier picks.
            while True:
                clash = (picked[:, :j] == draw[:, None]).any(axis=1)
                if not clash.any():
                    break
                draw[clash] = zipf_draw(rng, N_INTEREST, 0.7, int(clash.sum()))
            picked[:, j] = draw
        int_src.append(np.repeat(who, k))
        int_dst.append(interest_rank[picked.ravel()])
    int_src, int_dst = np.concatenate(int_src), np.concatenate(int_dst)

    target = follows_for(n_persons)
    rank_to_person = rng.permutation(n_persons)
    keys = np.empty(0, dtype=np.int64)
    while len(keys) < target:
        want = int((target - len(keys)) * 1.1) + 1000
        src = rng.integers(0, n_persons, want)
        dst = rank_to_person[zipf_draw(rng, n_persons, ZIPF_FOLLOW, want)]
        fresh = src * n_persons + dst
        fresh = fresh[src != dst]
        keys = np.unique(np.concatenate([keys, fresh]))
    keys = rng.permutation(keys)[:target]
    f_src, f_dst = keys // n_persons, keys % n_persons
    np.savez(os.path.join(directory, "graph.npz"), age=age, gender=gender, state_country=state_country,
             city_state=city_state, lives=lives, int_src=int_src, int_dst=int_dst, f_src=f_src, f_dst=f_dst)
    indeg = np.bincount(f_dst, minlength=n_persons)
    outdeg = np.bincount(f_src, minlength=n_persons)
    return {
        "persons": n_persons, "follows": int(target), "interested_in": int(len(int_src)),
        "two_hop_paths": int((indeg * outdeg).sum()), "max_in_degree": int(indeg.max()),
    }


def load_arrays(directory):
    import numpy as np

    with np.load(os.path.join(directory, "graph.npz")) as z:
        return {k: z[k] for k in z.files}


def draw_params(d):
    """The queries' parameters, drawn once from the data with a fixed seed."""
    import random

    rnd = random.Random(PARAM_SEED)
    interest = INTERESTS[int(rnd.choice(d["int_dst"][:1000]))]
    lo = rnd.randrange(20, 60)
    return {
        "country": f"country{rnd.randrange(N_COUNTRY)}",
        "city": f"city{int(rnd.choice(d['lives'][:1000])):03d}",
        "interest": interest,
        "interest_any_case": interest.swapcase(),
        "gender": GENDERS[int(rnd.choice(d["gender"][:1000]))],
        "lo": lo,
        "hi": lo + rnd.randrange(5, 15),
        "x": rnd.randrange(30, 50),
        "y": rnd.randrange(40, 60),
    }


def params_of(text, params):
    used = set(re.findall(r"\$(\w+)", text))
    return {k: v for k, v in params.items() if k in used}


# ---- workers (each in its own process) --------------------------------------------------

def rss_status():
    out = {}
    with open("/proc/self/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                out[key] = int(rest.split()[0]) * 1024
    return out


class Turns:
    """The two engines' workers working one at a time and in turn (a load, or
    a query's warm-up and runs): a worker waits until the turn file names it
    (or the other engine's worker is gone for good), works, and hands the
    turn over. No file: no turns."""

    OTHER = {"quarl": "kuzu", "kuzu": "quarl"}

    def __init__(self, path, me):
        self.path, self.me, self.held = path, me, False

    def take(self):
        if not self.path or self.held:
            return
        self.held = True
        gone = f"{self.path}.gone-{self.OTHER[self.me]}"
        while True:
            with open(self.path) as f:
                if f.read() == self.me or os.path.exists(gone):
                    return
            time.sleep(0.002)

    def give(self):
        if not self.path or not self.held:
            return
        self.held = False
        tmp = f"{self.path}.{self.me}"
        with open(tmp, "w") as f:
            f.write(self.OTHER[self.me])
        os.replace(tmp, self.path)

    @staticmethod
    def start(path, first):
        with open(path, "w") as f:
            f.write(first)

    @staticmethod
    def gone(path, kind):
        open(f"{path}.gone-{kind}", "w").close()


class Progress:
    """JSON lines to the parent: what was loaded, which run started, what a query answered."""

    def __init__(self, path):
        self.f = open(path, "a", buffering=1)

    def __call__(self, **event):
        self.f.write(json.dumps(event) + "\n")


def load_quarl(d):
    import quarl

    n = len(d["age"])
    g = quarl.Graph()
    persons = [(["Person"], {"id": i, "name": f"person{i}", "age": int(a), "gender": GENDERS[s]})
               for i, (a, s) in enumerate(zip(d["age"].tolist(), d["gender"].tolist()))]
    pid = g.bulk_create_nodes(persons)
    del persons
    country = g.bulk_create_nodes([(["Country"], {"id": i, "name": f"country{i}"}) for i in range(N_COUNTRY)])
    state = g.bulk_create_nodes([(["State"], {"id": i, "name": f"state{i:02d}"}) for i in range(N_STATE)])
    city = g.bulk_create_nodes([(["City"], {"id": i, "name": f"city{i:03d}"}) for i in range(N_CITY)])
    interest = g.bulk_create_nodes([(["Interest"], {"id": i, "name": t}) for i, t in enumerate(INTERESTS)])
    g.bulk_create_relationships([(state[s], country[c], "PART_OF", {})
                                 for s, c in enumerate(d["state_country"].tolist())])
    g.bulk_create_relationships([(city[c], state[s], "PART_OF", {}) for c, s in enumerate(d["city_state"].tolist())])
    g.bulk_create_relationships([(pid[p], city[c], "LIVES_IN", {}) for p, c in zip(range(n), d["lives"].tolist())])
    g.bulk_create_relationships([(pid[p], interest[t], "INTERESTED_IN", {})
                                 for p, t in zip(d["int_src"].tolist(), d["int_dst"].tolist())])
    chunk = 1_000_000
    for i in range(0, len(d["f_src"]), chunk):
        g.bulk_create_relationships([(pid[a], pid[b], "FOLLOWS", {}) for a, b in
                                     zip(d["f_src"][i:i + chunk].tolist(), d["f_dst"][i:i + chunk].tolist())])
    return g


def write_csvs(d, directory):
    """The Kùzu input files, in the same order as quarl's lists."""
    files = {}

    def write(name, header, lines):
        path = os.path.join(directory, name + ".csv")
        with open(path, "w") as f:
            f.write(header + "\n")
            f.writelines(lines)
        files[name] = path

    write("person", "id,name,age,gender",
          (f"{i},person{i},{a},{GENDERS[s]}\n"
           for i, (a, s) in enumerate(zip(d["age"].tolist(), d["gender"].tolist()))))
    write("country", "id,name", (f"{i},country{i}\n" for i in range(N_COUNTRY)))
    write("state", "id,name", (f"{i},state{i:02d}\n" for i in range(N_STATE)))
    write("city", "id,name", (f"{i},city{i:03d}\n" for i in range(N_CITY)))
    write("interest", "id,name", (f"{i},{t}\n" for i, t in enumerate(INTERESTS)))
    write("state_in", "from,to", (f"{s},{c}\n" for s, c in enumerate(d["state_country"].tolist())))
    write("city_in", "from,to", (f"{c},{s}\n" for c, s in enumerate(d["city_state"].tolist())))
    write("lives", "from,to", (f"{p},{c}\n" for p, c in enumerate(d["lives"].tolist())))
    write("interested", "from,to", (f"{p},{t}\n" for p, t in zip(d["int_src"].tolist(), d["int_dst"].tolist())))
    write("follows", "from,to", (f"{a},{b}\n" for a, b in zip(d["f_src"].tolist(), d["f_dst"].tolist())))
    return files


def load_kuzu(d, directory):
    import kuzu

    files = write_csvs(d, directory)
    db = kuzu.Database(buffer_pool_size=8 * 2**30)
    c = kuzu.Connection(db, num_threads=1)
    for ddl in [
        "CREATE NODE TABLE Person(id INT64, name STRING, age INT64, gender STRING, PRIMARY KEY(id))",
        "CREATE NODE TABLE Country(id INT64, name STRING, PRIMARY KEY(id))",
        "CREATE NODE TABLE State(id INT64, name STRING, PRIMARY KEY(id))",
        "CREATE NODE TABLE City(id INT64, name STRING, PRIMARY KEY(id))",
        "CREATE NODE TABLE Interest(id INT64, name STRING, PRIMARY KEY(id))",
        "CREATE REL TABLE FOLLOWS(FROM Person TO Person)",
        "CREATE REL TABLE LIVES_IN(FROM Person TO City)",
        "CREATE REL TABLE INTERESTED_IN(FROM Person TO Interest)",
        "CREATE REL TABLE PART_OF(FROM City TO State, FROM State TO Country)",
    ]:
        c.execute(ddl)
    for table, key, extra in [
        ("Person", "person", ""), ("Country", "country", ""), ("State", "state", ""), ("City", "city", ""),
        ("Interest", "interest", ""), ("PART_OF", "state_in", ", from='State', to='Country'"),
        ("PART_OF", "city_in", ", from='City', to='State'"), ("LIVES_IN", "lives", ""),
        ("INTERESTED_IN", "interested", ""), ("FOLLOWS", "follows", ""),
    ]:
        c.execute(f"COPY {table} FROM '{files[key]}' (HEADER=true{extra})")
    for path in files.values():
        os.remove(path)
    return db, c, kuzu.__version__


def walked_relationships(g):
    """Relationships the steps of the last query listed (the engine's private
    debug counter). None (an engine without the counter) prints as "n/a"."""
    counter = getattr(g, "_walked_relationships", None)
    return counter() if counter else None


def written_walk(g, text, p, limit):
    """What the written order walks for a query: one more run with only the
    streaming plan on (it walks as the written order does, in bounded
    memory), read from the debug counter; None when it passes `limit`
    seconds (stopped through SIGALRM, which the engine's interrupt check
    turns into this function's exception) or the engine has no counter."""
    import signal

    class Late(Exception):
        pass

    def late(signum, frame):
        raise Late

    if getattr(g, "_walked_relationships", None) is None:
        return None
    before = os.environ.get("QUARL_PLANS")
    old = signal.signal(signal.SIGALRM, late)
    os.environ["QUARL_PLANS"] = "stream"
    signal.alarm(limit)
    try:
        g.execute(text, p)
        return walked_relationships(g)
    except Late:
        return None
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, old)
        if before is None:
            os.environ.pop("QUARL_PLANS", None)
        else:
            os.environ["QUARL_PLANS"] = before


def worker(a):
    progress = Progress(a.progress)
    turns = Turns(a.turns, a.worker)
    # Loading takes a turn too: the other engine's timings run on a quiet machine.
    turns.take()
    d = load_arrays(a.data)
    params = json.loads(a.params)
    t0 = time.perf_counter()
    if a.worker == "kuzu":
        db, conn, version = load_kuzu(d, a.data)
        run = lambda text, p: [list(r) for r in conn.execute(text, p).get_all()]  # noqa: E731
        walked = lambda text, p: None  # noqa: E731
    else:
        g = load_quarl(d)
        version = None
        run = lambda text, p: [list(r.values()) for r in g.execute(text, p)]  # noqa: E731
        walked = lambda text, p: written_walk(g, text, p, a.walk_limit)  # noqa: E731
    del d
    # As timeit does: the collector neither runs during a timing nor walks
    # the loaded graph's objects.
    gc.collect()
    gc.freeze()
    gc.disable()
    progress(event="loaded", seconds=time.perf_counter() - t0, version=version, rss=rss_status()["VmRSS"])
    turns.give()

    if a.worker == "memory":
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        base = rss_status()["VmRSS"]
        text = QUERIES[MEMORY_QUERY][0]
        progress(event="start", query=MEMORY_QUERY, run=0)
        try:
            answer = run(text, params_of(text, params))
        except Exception as e:  # noqa: BLE001  (MemoryError is the answer today)
            peak = rss_status()["VmHWM"] - base
            progress(event="failed", query=MEMORY_QUERY, error=f"{type(e).__name__} after +{fmt_bytes(peak)}")
            return
        progress(event="done", query=MEMORY_QUERY, growth=rss_status()["VmHWM"] - base, answer=answer)
        return

    for name in json.loads(a.queries):
        ours, theirs = QUERIES[name]
        text = theirs if a.worker == "kuzu" and theirs else ours
        p = params_of(text, params)
        times, cpu, answer = [], [], None
        try:
            for i in range(WARMUPS + a.runs):
                if i == 0:
                    # A query's warm-up and runs in one turn: the warm-up
                    # leaves its caches to the runs, as it is meant to.
                    turns.take()
                progress(event="start", query=name, run=i)
                t0, c0 = time.perf_counter(), time.process_time()
                try:
                    rows = run(text, p)
                finally:
                    t, c = time.perf_counter() - t0, time.process_time() - c0
                    progress(event="ran", query=name, run=i)
                    if i + 1 == WARMUPS + a.runs:
                        turns.give()
                if i < WARMUPS:
                    answer = rows
                else:
                    times.append(t)
                    cpu.append(c)
        except Exception as e:  # noqa: BLE001  (an engine's error is a result here)
            turns.give()
            progress(event="failed", query=name, error=f"{type(e).__name__}: {e}")
            continue
        turns.take()
        progress(event="start", query=name, run="walk")
        count = walked(text, p)
        progress(event="ran", query=name, run="walk")
        turns.give()
        progress(event="done", query=name, times=times, cpu=cpu, answer=answer, walked=count)


# ---- the parent: workers under watch, answers compared, the report ---------------------

def mem_available():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return None


def child_rss(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def read_events(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.endswith("\n")]


def run_worker(kind, data_dir, names, params, a, env=None, turns=None):
    """Runs the queries in workers of the given kind, a fresh worker after
    each one stopped; returns (results by query name, load events). With
    `turns` (a Turns file), the workers take turns with the other engine's."""
    results, loads, todo = {}, [], list(names)
    limit = int(a.mem_limit_gb * 2**30)
    while todo:
        progress = os.path.join(data_dir, f"progress-{kind}-{time.monotonic_ns()}.jsonl")
        cmd = [sys.executable, os.path.abspath(__file__), "--worker", kind, "--data", data_dir,
               "--progress", progress, "--params", json.dumps(params), "--queries", json.dumps(todo),
               "--runs", str(a.runs), "--walk-limit", str(a.walk_limit)] + (["--turns", turns] if turns else [])
        proc = subprocess.Popen(cmd, env=env)
        stopped, started_at, current = None, None, None
        while proc.poll() is None:
            time.sleep(0.2)
            events = read_events(progress)
            starts = [e for e in events if e["event"] == "start"]
            if events and events[-1]["event"] != "start":
                current, started_at = None, None  # between runs (maybe waiting for its turn)
            elif starts and (starts[-1]["query"], starts[-1]["run"]) != current:
                current, started_at = (starts[-1]["query"], starts[-1]["run"]), time.monotonic()
            rss = child_rss(proc.pid)
            avail = mem_available()
            if rss > limit:
                stopped = f"stopped: resident memory passed {a.mem_limit_gb:g} GB"
            elif avail is not None and avail < 2**30:
                stopped = f"stopped: the machine had under 1 GB available (worker at {rss / 2**30:.1f} GB)"
            elif started_at is not None and time.monotonic() - started_at > a.run_limit:
                stopped = f"stopped: one run passed {a.run_limit:g} s"
            if stopped:
                proc.kill()
                proc.wait()
                break
        events = read_events(progress)
        if os.path.exists(progress):
            os.remove(progress)
        loads += [e for e in events if e["event"] == "loaded"]
        for e in events:
            if e["event"] in ("done", "failed"):
                results[e["query"]] = e
                todo.remove(e["query"])
        if not todo:
            break
        starts = [e for e in events if e["event"] == "start"]
        if starts and starts[-1]["query"] in todo:
            failed = starts[-1]["query"]
            why = stopped or f"worker exited with status {proc.returncode}"
        else:
            # Nothing started: loading failed; give up on this engine.
            why = stopped or f"worker exited with status {proc.returncode} before any query"
            for q in todo:
                results[q] = {"event": "failed", "query": q, "error": why}
            break
        results[failed] = {"event": "failed", "query": failed, "error": why}
        todo.remove(failed)
    return results, loads


def same_answer(x, y):
    if isinstance(x, float) or isinstance(y, float):
        return (isinstance(x, (int, float)) and isinstance(y, (int, float))
                and math.isclose(x, y, rel_tol=1e-9, abs_tol=1e-9))
    if isinstance(x, list) and isinstance(y, list):
        return len(x) == len(y) and all(same_answer(p, q) for p, q in zip(x, y))
    return type(x) is type(y) and x == y


def fmt_time(t):
    return "n/a" if t is None else f"{t:.3f}s" if t >= 1 else f"{t * 1e3:.1f}ms"


def fmt_bytes(b):
    return f"{b / 2**30:.2f} GB" if b >= 2**30 else f"{b / 2**20:.1f} MB"


def bench_size(n_persons, a, names):
    """One size: generate, run both engines and the memory probes, print the table."""
    tmp = tempfile.TemporaryDirectory(prefix="analytics-")
    t0 = time.perf_counter()
    info = generate(n_persons, tmp.name)
    d = load_arrays(tmp.name)
    params = draw_params(d)
    del d
    print(f"\n== {n_persons:,} persons: {info['follows']:,} FOLLOWS (max in-degree {info['max_in_degree']:,}), "
          f"{info['interested_in']:,} INTERESTED_IN, {info['two_hop_paths']:,} two-hop FOLLOWS paths; "
          f"generated in {time.perf_counter() - t0:.1f}s (seed {SEED + n_persons})")
    print(f"   parameters (seed {PARAM_SEED}): {json.dumps(params)}")
    sys.stdout.flush()

    # Both engines' workers at once, taking turns run by run.
    turns = os.path.join(tmp.name, "turn")
    Turns.start(turns, "quarl")
    done = {}

    def engine(kind):
        try:
            done[kind] = run_worker(kind, tmp.name, names, params, a, turns=turns)
        finally:
            Turns.gone(turns, kind)

    threads = [threading.Thread(target=engine, args=(k,)) for k in ("quarl", "kuzu")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    (ours, ours_load), (theirs, their_load) = done["quarl"], done["kuzu"]
    for label, loads in [("quarl", ours_load), ("Kuzu", their_load)]:
        for e in loads[:1]:
            version = f" {e['version']}" if e.get("version") else ""
            print(f"   {label}{version} loaded in {e['seconds']:.1f}s, resident {fmt_bytes(e['rss'])}")

    # The goals read wall times; the ratio of process CPU times beside them
    # shows how much of a ratio a busy machine made (time spent waiting for
    # the core counts in the one, not in the other).
    print(f"   {'query':<26} {'quarl':>10} {'Kuzu 1t':>10} {'ratio':>8} {'cpu ratio':>10}  goal")
    medians, ratios, ok = {}, [], True
    for name in names:
        r, k = ours.get(name), theirs.get(name)
        mq = statistics.median(r["times"]) if r and r["event"] == "done" else None
        mk = statistics.median(k["times"]) if k and k["event"] == "done" else None
        cq = statistics.median(r["cpu"]) if mq is not None else None
        ck = statistics.median(k["cpu"]) if mk is not None else None
        cpu_ratio = f"{cq / ck:9.2f}x" if cq is not None and ck else "      n/a"
        medians[name] = (mq, mk, r.get("walked") if r else None)
        if mq is not None and mk is not None and not same_answer(r["answer"], k["answer"]):
            raise SystemExit(f"{name} at {n_persons} persons: answers differ: quarl {r['answer']}, "
                             f"Kuzu {k['answer']}")
        ratio = mq / mk if mq is not None and mk else None
        met = ratio is not None and ratio <= GOAL_EACH
        ok &= met
        if ratio is not None:
            ratios.append(ratio)
        note = ""
        for label, e in [("quarl", r), ("Kuzu", k)]:
            if e and e["event"] == "failed":
                note += f"  [{label} {e['error']}]"
        shown = f"{ratio:7.2f}x" if ratio is not None else "    n/a"
        print(f"   {name:<26} {fmt_time(mq):>10} {fmt_time(mk):>10} {shown} {cpu_ratio}  <= {GOAL_EACH}x "
              f"{'ok' if met else 'MISSED'}{note}")
    if ratios:
        gm = math.exp(sum(map(math.log, ratios)) / len(ratios))
        met = gm <= GOAL_GEOMEAN and len(ratios) == len(names)
        ok &= met
        missing = "" if len(ratios) == len(names) else f" (over {len(ratios)} of {len(names)} queries)"
        print(f"   {'geometric mean':<26} {'':>10} {'':>10} {gm:7.2f}x {'':>10}  <= {GOAL_GEOMEAN}x "
              f"{'ok' if met else 'MISSED'}{missing}")

    if MEMORY_QUERY in names and not a.skip_memory:
        print(f"   peak memory of '{MEMORY_QUERY}' over the loaded graph (quarl alone, VmHWM after clear_refs):")
        for mode in [None, "stream"]:
            env = dict(os.environ)
            env.pop("QUARL_PLANS", None)
            if mode:
                env["QUARL_PLANS"] = mode
            res, _ = run_worker("memory", tmp.name, [MEMORY_QUERY], params, a, env=env)
            e = res[MEMORY_QUERY]
            label = f"QUARL_PLANS={mode}" if mode else "QUARL_PLANS unset"
            if e["event"] == "done":
                growth = e["growth"]
                met = growth < MEMORY_GOAL_BYTES
                shown = f"+{fmt_bytes(growth)}"
            else:
                met, shown = False, e["error"]
            checked = n_persons >= MEMORY_GOAL_PERSONS
            if checked:
                ok &= met
            goal = f"goal < {MEMORY_GOAL_BYTES // 2**20} MB " + ("ok" if met else "MISSED") if checked else \
                f"(goal checked at {MEMORY_GOAL_PERSONS:,} persons)"
            print(f"     {label:<20} {shown}  {goal}")
    tmp.cleanup()
    print(f"   {n_persons:,} persons: " + ("all goals met" if ok else "some goals MISSED"))
    sys.stdout.flush()
    return medians, info, ok


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--quick", action="store_true", help="5,000 and 15,000 persons")
    p.add_argument("--sizes", help="comma-separated person counts (default 100000,300000)")
    p.add_argument("--only", help="query names, separated by \";\"")
    p.add_argument("--runs", type=int, default=RUNS, help="timed runs after the warm-up")
    p.add_argument("--mem-limit-gb", type=float, default=16.0, help="stop a worker whose memory passes this")
    p.add_argument("--run-limit", type=float, default=900.0, help="stop a worker whose run passes this (s)")
    p.add_argument("--skip-memory", action="store_true", help="no peak-memory probes")
    p.add_argument("--walk-limit", type=int, default=120,
                   help="seconds the written-order walk probe of one query may take (then n/a)")
    p.add_argument("--worker", choices=["quarl", "kuzu", "memory"], help=argparse.SUPPRESS)
    p.add_argument("--data", help=argparse.SUPPRESS)
    p.add_argument("--progress", help=argparse.SUPPRESS)
    p.add_argument("--params", help=argparse.SUPPRESS)
    p.add_argument("--queries", help=argparse.SUPPRESS)
    p.add_argument("--turns", help=argparse.SUPPRESS)
    a = p.parse_args()
    if a.worker:
        worker(a)
        return
    sizes = [int(s) for s in a.sizes.split(",")] if a.sizes else [5_000, 15_000] if a.quick else [100_000, 300_000]
    names = [n for n in QUERIES if not a.only or n in a.only.split(";")]
    print(f"analytics: {', '.join(f'{s:,}' for s in sizes)} persons; {a.runs} runs after {WARMUPS} warm-up, "
          f"medians; one thread each")
    per_size, all_ok = {}, True
    for n in sizes:
        per_size[n], info, ok = bench_size(n, a, names)
        all_ok &= ok
    if len(sizes) > 1:
        first, last = sizes[0], sizes[-1]
        print(f"\n== growth from {first:,} to {last:,} persons (time at {last:,} / time at {first:,})")
        print(f"   {'query':<26} {'quarl':>8} {'Kuzu':>8} {'walked (written order)':>24}")
        for name in names:
            (q0, k0, w0), (q1, k1, w1) = per_size[first][name], per_size[last][name]
            g = lambda x0, x1: f"{x1 / x0:.1f}x" if x0 and x1 else "n/a"  # noqa: E731
            print(f"   {name:<26} {g(q0, q1):>8} {g(k0, k1):>8} {g(w0, w1):>24}")
    print("\nall goals met" if all_ok else "\nsome goals MISSED")


if __name__ == "__main__":
    main()
