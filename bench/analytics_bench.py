"""Whole-graph questions at analytical scale, each asked in the wordings users
write, against Kùzu, measured in the same run.

A social network in the schema of the public social-network study is
generated with a fixed seed (numpy) for each size: Person {id, name, age,
gender}; Follows between persons; every person LivesIn one of 160 cities,
each city CityIn one of 20 states, each state StateIn one of 5 countries
(City {id, city, state, country} carries its state's and country's names,
State {id, state, country} its country's, Country {id, country}); 30
Interest {id, interest}, 1 to 5 per person (HasInterest). Follows: the source
is drawn uniformly, the target by a Zipf law over a shuffled rank, P(rank r)
~ r^-0.75, so in-degrees follow a power law with tail exponent 1 + 1/0.75 =
2.33 (a few persons are followed by tens of thousands); no self-loops, no
repeated pairs. Their number grows as 2.35M * (persons / 100,000)^1.687:
2.35M at 100,000 persons, 15M at 300,000, where the 2-hop Follows paths
number about 750 million.

QUESTIONS holds the questions, each with the texts (wordings) that must give
its answer: the benchmark's first nine texts, the study's texts and their
common rewrites (T1-T16), and further texts users write (OPTIONAL MATCH,
UNWIND of ids, EXISTS and pattern predicates, NOT patterns, ORDER BY with
LIMIT, DISTINCT, a variable-length step, a LIMIT without ORDER BY, the size
of a pattern comprehension, aggregates in a WITH). Every text runs on both
engines; Kùzu takes the same text unless one is written for it. Every answer is
decided (ORDER BY deciding every row, or aggregates) and compared: each text
between the engines, and the texts of one question with each other (Floats
within 1e-9). A differing answer is printed and makes the run fail.

Each engine runs in a process of its own: quarl `Graph` loaded with the bulk
methods, in-memory Kùzu 0.11.3 at one thread loaded with COPY into the same
schema. The processes take turns text by text (never two at once: one
engine's warm-up and runs of a text, then the next engine's), so that all
engines meet the same phases of a shared machine: timings drift by tens of
percent over minutes on some machines, which made a ratio depend on which
engine ran when. One warm-up, then --runs timed runs (5), fewer for a text
whose warm-up took long (as many as fit in --budget seconds, at least one);
medians compared. The parameters are drawn once per size with a fixed seed
from the generated data, printed, and given to all. The goals read wall
times; the ratio of the processes' CPU times is printed beside them, to show
what a busy machine did to the wall ratio. quarl's peak memory per text is
VmHWM after writing 5 to /proc/self/clear_refs (freed heap given back
first) before the text's warm-up, over the resident size then.

Goals, at every size of the run, one thread each:
  every text       quarl <= 1.0x Kùzu's median on the same text
  geometric mean   quarl <= 0.5x Kùzu, over all texts
  every question   quarl's slowest text <= 2x its fastest
  the 2-hop texts  raise quarl's peak memory by less than 100 MB over the
                   loaded graph: in the run, and in a process holding only
                   quarl with QUARL_PLANS unset and set to `stream`
  with --compare-with PATH (another build's package directory, e.g. main's):
                   a third worker runs that build; each text's ratio this
                   build / that build is printed, the benchmark's first nine
                   texts <= 1.0x
Then the plan of each question's slowest quarl text (Graph._plan, where the
build has it), and, for each text, how its time grows from the first size to
the last, next to how the relationships the written order walks grow (one
more run with only streaming on, read from the engine's debug counter; "n/a"
when it passes --walk-limit seconds).

A worker is stopped when its resident memory passes --mem-limit-gb (16 GB by
default), when the machine runs short of memory, or when one run passes
--run-limit seconds; the text is then reported as stopped and the rest go on
in a fresh worker.

    python bench/analytics_bench.py [--quick] [--sizes 100000,300000] [--only NAMES]
                                    [--compare-with PYTHONPATH]
    (quick: 5,000 and 15,000 persons; NAMES: text or question names, ";"-separated)
"""
import argparse
import ctypes
import fcntl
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
N_IDS = 100
RUNS, WARMUPS, BUDGET = 5, 1, 60.0
GOAL_EACH, GOAL_GEOMEAN, GOAL_WORDINGS, GOAL_VS_BASE = 1.0, 0.5, 2.0, 1.0
MEMORY_GOAL_BYTES = 100 * 2**20

# question: [(text name, quarl text[, Kùzu text where its dialect needs another])].
# Kùzu 0.11.3 takes the texts below as written (toLower, pattern predicates
# and NOT patterns included), except a pattern comprehension: its second form
# is Kùzu's COUNT subquery. Parameters:
# $i an interest and $g a gender in another letter case than stored (the
# texts lower both sides); $interest and $gender as stored, for property maps
# (no two interests or genders differ only in case, so both forms agree); $c
# a city, $k its country; $lo..$hi an age band; $x, $y ages; $ids person ids.
# The benchmark's first nine texts keep their names (see TODAY).
QUESTIONS = {
    "top 3 followed": [
        ("top 3 followed",
         "MATCH (:Person)-[:Follows]->(b:Person) RETURN b.id AS id, count(*) AS n ORDER BY n DESC, id LIMIT 3"),
        ("counted in WITH",
         "MATCH (a:Person)-[:Follows]->(b:Person) WITH b, count(a) AS n RETURN b.id AS id, n ORDER BY n DESC, id LIMIT 3"),
        ("size of comprehension",
         "MATCH (b:Person) RETURN b.id AS id, size([(b)<-[:Follows]-() | 1]) AS n ORDER BY n DESC, id LIMIT 3",
         "MATCH (b:Person) RETURN b.id AS id, COUNT { MATCH (b)<-[:Follows]-() } AS n ORDER BY n DESC, id LIMIT 3"),
    ],
    "top 3 followed, with name": [
        ("T1 count(follower.id)",
         "MATCH (follower:Person)-[:Follows]->(person:Person) "
         "RETURN person.id, person.name, count(follower.id) AS n ORDER BY n DESC, person.id LIMIT 3"),
        ("T2 count(*)",
         "MATCH (follower:Person)-[:Follows]->(person:Person) "
         "RETURN person.id, person.name, count(*) AS n ORDER BY n DESC, person.id LIMIT 3"),
        ("T3 reversed arrow",
         "MATCH (person:Person)<-[:Follows]-(follower:Person) "
         "RETURN person.id, person.name, count(follower) AS n ORDER BY n DESC, person.id LIMIT 3"),
    ],
    # The first nine's "top followed and city" asks what T14 asks.
    "most followed and city": [
        ("top followed and city",
         "MATCH (:Person)-[:Follows]->(b:Person) WITH b, count(*) AS n ORDER BY n DESC, b.id LIMIT 1 "
         "MATCH (b)-[:LivesIn]->(c:City) RETURN b.id AS id, n, c.city AS city"),
        ("T14 count(follower.id)",
         "MATCH (follower:Person)-[:Follows]->(person:Person) "
         "WITH person, count(follower.id) AS n ORDER BY n DESC, person.id LIMIT 1 "
         "MATCH (person)-[:LivesIn]->(city:City) RETURN person.id AS id, n, city.city AS city"),
    ],
    "avg age per city": [
        ("avg age per city",
         "MATCH (p:Person)-[:LivesIn]->(c:City)-[:CityIn|StateIn*1..2]->(:Country {country: $k}) "
         "RETURN c.city AS city, avg(p.age) AS age ORDER BY age DESC, city LIMIT 5"),
        ("cities first, avg in WITH",
         "MATCH (c:City)-[:CityIn]->(:State)-[:StateIn]->(:Country {country: $k}) WITH c "
         "MATCH (p:Person)-[:LivesIn]->(c) WITH c, avg(p.age) AS age "
         "RETURN c.city AS city, age ORDER BY age DESC, city LIMIT 5"),
    ],
    "lowest avg age per city": [
        ("T9 [*1..2] WHERE",
         "MATCH (p:Person)-[:LivesIn]->(c:City)-[*1..2]->(co:Country) WHERE co.country = $k "
         "RETURN c.city, avg(p.age) AS a ORDER BY a, c.city LIMIT 5"),
        ("T10 [*1..2] map",
         "MATCH (p:Person)-[:LivesIn]->(c:City)-[*1..2]->(co:Country {country: $k}) "
         "RETURN c.city, avg(p.age) AS a ORDER BY a, c.city LIMIT 5"),
        ("T11 explicit hops",
         "MATCH (p:Person)-[:LivesIn]->(c:City)-[:CityIn]->(:State)-[:StateIn]->(co:Country) "
         "WHERE co.country = $k RETURN c.city, avg(p.age) AS a ORDER BY a, c.city LIMIT 5"),
    ],
    "age band per country": [
        ("age band per country",
         "MATCH (p:Person)-[:LivesIn]->(:City)-[:CityIn|StateIn*1..2]->(k:Country) "
         "WHERE p.age >= $lo AND p.age <= $hi "
         "RETURN k.country AS country, count(*) AS n ORDER BY n DESC, country LIMIT 3"),
    ],
    # Written as a new user would, from the persons: a selective start is
    # the engine's to find.
    "interest+gender in city": [
        ("interest+gender in city",
         "MATCH (p:Person)-[:LivesIn]->(:City {city: $c}), (p)-[:HasInterest]->(i:Interest) "
         "WHERE toLower(i.interest) = toLower($i) AND p.gender = $gender RETURN p.id AS id ORDER BY id"),
    ],
    "count by interest, gender, city": [
        ("T4 toLower WITH",
         "MATCH (p:Person)-[:HasInterest]->(i:Interest) "
         "WHERE toLower(i.interest) = toLower($i) AND toLower(p.gender) = toLower($g) "
         "WITH p, i MATCH (p)-[:LivesIn]->(c:City) WHERE c.city = $c AND c.country = $k RETURN count(p)"),
        ("T5 maps two parts",
         "MATCH (p:Person {gender: $gender})-[:HasInterest]->(i:Interest {interest: $interest}), "
         "(p)-[:LivesIn]->(c:City {city: $c, country: $k}) RETURN count(p)"),
        ("T6 one chain WHERE",
         "MATCH (c:City)<-[:LivesIn]-(p:Person)-[:HasInterest]->(i:Interest) "
         "WHERE toLower(i.interest) = toLower($i) AND toLower(p.gender) = toLower($g) "
         "AND c.city = $c AND c.country = $k RETURN count(p)"),
    ],
    "top 5 cities by interest": [
        ("top 5 cities by interest",
         "MATCH (p:Person)-[:HasInterest]->(:Interest {interest: $interest}), (p)-[:LivesIn]->(c:City) "
         "WHERE p.gender = $gender RETURN c.city AS city, count(*) AS n ORDER BY n DESC, city LIMIT 5"),
    ],
    "top cities by interest, gender": [
        ("T12 toLower WITH",
         "MATCH (p:Person)-[:HasInterest]->(i:Interest) "
         "WHERE toLower(i.interest) = toLower($i) AND toLower(p.gender) = toLower($g) "
         "WITH p, i MATCH (p)-[:LivesIn]->(c:City) "
         "RETURN count(p.id) AS n, c.city, c.country ORDER BY n DESC, c.city LIMIT 5"),
        ("T13 maps count(*)",
         "MATCH (p:Person {gender: $gender})-[:HasInterest]->(i:Interest {interest: $interest}), "
         "(p)-[:LivesIn]->(c:City) RETURN count(*) AS n, c.city, c.country ORDER BY n DESC, c.city LIMIT 5"),
    ],
    "top state by age+interest": [
        ("top state by age+interest",
         "MATCH (p:Person)-[:HasInterest]->(:Interest {interest: $interest}), "
         "(p)-[:LivesIn]->(:City)-[:CityIn]->(s:State) WHERE p.age >= $lo AND p.age <= $hi "
         "RETURN s.state AS state, count(*) AS n ORDER BY n DESC, state LIMIT 1"),
    ],
    "top state by age, interest, country": [
        ("T7 WITH",
         "MATCH (p:Person)-[:LivesIn]->(:City)-[:CityIn]->(s:State) "
         "WHERE p.age >= $lo AND p.age <= $hi AND s.country = $k "
         "WITH p, s MATCH (p)-[:HasInterest]->(i:Interest) WHERE toLower(i.interest) = toLower($i) "
         "RETURN count(p.id) AS n, s.state ORDER BY n DESC, s.state LIMIT 1"),
        ("T8 one chain WHERE",
         "MATCH (i:Interest)<-[:HasInterest]-(p:Person)-[:LivesIn]->(:City)-[:CityIn]->(s:State) "
         "WHERE p.age >= $lo AND p.age <= $hi AND s.country = $k AND toLower(i.interest) = toLower($i) "
         "RETURN count(p.id) AS n, s.state ORDER BY n DESC, s.state LIMIT 1"),
    ],
    "2-hop count": [
        ("2-hop count",
         "MATCH (a:Person)-[:Follows]->(b:Person)-[:Follows]->(c:Person) RETURN count(*) AS n"),
    ],
    # T15 is the first nine's "2-hop count filtered" (its alias dropped).
    "2-hop filtered": [
        ("T15 one chain",
         "MATCH (a:Person)-[:Follows]->(b:Person)-[:Follows]->(c:Person) WHERE b.age < $x AND c.age > $y "
         "RETURN count(*)"),
        ("T16 WITH",
         "MATCH (a:Person)-[:Follows]->(b:Person) WHERE b.age < $x WITH b "
         "MATCH (b)-[:Follows]->(c:Person) WHERE c.age > $y RETURN count(*)"),
    ],
    # The right side holds one interest: a start there and a join beat
    # expanding every person's interests.
    "optional interest": [
        ("OPTIONAL MATCH",
         "MATCH (p:Person) OPTIONAL MATCH (p)-[:HasInterest]->(i:Interest {interest: $interest}) "
         "RETURN count(*) AS persons, count(i) AS with_interest"),
    ],
    # $ids holds distinct ids, so the UNWIND forms give each person once too.
    "ages of given persons": [
        ("ids UNWIND map",
         "UNWIND $ids AS id MATCH (p:Person {id: id}) RETURN p.id, p.age ORDER BY p.id"),
        ("ids UNWIND WHERE",
         "UNWIND $ids AS id MATCH (p:Person) WHERE p.id = id RETURN p.id, p.age ORDER BY p.id"),
        ("ids IN list",
         "MATCH (p:Person) WHERE p.id IN $ids RETURN p.id, p.age ORDER BY p.id"),
    ],
    "age band with an interest": [
        ("interest EXISTS",
         "MATCH (p:Person) WHERE p.age >= $lo AND p.age <= $hi "
         "AND EXISTS { MATCH (p)-[:HasInterest]->(:Interest {interest: $interest}) } RETURN count(p) AS n"),
        ("interest pattern",
         "MATCH (p:Person) WHERE p.age >= $lo AND p.age <= $hi "
         "AND (p)-[:HasInterest]->(:Interest {interest: $interest}) RETURN count(p) AS n"),
        ("interest count(DISTINCT)",
         "MATCH (p:Person)-[:HasInterest]->(:Interest {interest: $interest}) "
         "WHERE p.age >= $lo AND p.age <= $hi RETURN count(DISTINCT p) AS n"),
    ],
    "follows not returned": [
        ("NOT pattern",
         "MATCH (a:Person)-[:Follows]->(b:Person) WHERE a.age = $x AND NOT (b)-->(a) RETURN count(*) AS n"),
        ("NOT EXISTS",
         "MATCH (a:Person)-[:Follows]->(b:Person) WHERE a.age = $x AND NOT EXISTS { MATCH (b)-->(a) } "
         "RETURN count(*) AS n"),
    ],
    "oldest 10": [
        ("ORDER BY LIMIT 10",
         "MATCH (p:Person) RETURN p.id, p.name, p.age ORDER BY p.age DESC, p.id LIMIT 10"),
    ],
    "cities of one age": [
        ("RETURN DISTINCT",
         "MATCH (p:Person)-[:LivesIn]->(c:City) WHERE p.age = $x RETURN DISTINCT c.city ORDER BY c.city"),
    ],
    # Any ten rows: which ones is the engine's choice, so only their number is compared.
    "first follows": [
        ("LIMIT without ORDER BY",
         "MATCH (a:Person)-[:Follows]->(b:Person) WITH a.id AS a, b.id AS b LIMIT 10 RETURN count(*) AS n"),
    ],
    # Paths of one or two steps from persons of one age (two steps cannot
    # repeat a relationship without self-loops, so Kùzu's walks are trails).
    "two follows away": [
        ("var-length far end",
         "MATCH (a:Person)-[:Follows*1..2]->(b:Person) WHERE a.age = $x AND b.age > $y RETURN count(*) AS n"),
    ],
}
# The benchmark's texts before the wordings were added: none may get slower
# than on main (--compare-with).
TODAY = {"top 3 followed", "top followed and city", "avg age per city", "age band per country",
         "interest+gender in city", "top 5 cities by interest", "top state by age+interest", "2-hop count",
         "T15 one chain"}
MEMORY_TEXTS = ["2-hop count", "T15 one chain", "T16 WITH"]
# text name: (question, quarl text, Kùzu text)
TEXTS = {t[0]: (q, t[1], t[2] if len(t) > 2 else t[1]) for q, ts in QUESTIONS.items() for t in ts}
assert len(TEXTS) == sum(map(len, QUESTIONS.values())), "text names must be unique"
assert TODAY <= set(TEXTS) and set(MEMORY_TEXTS) <= set(TEXTS)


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


def city_name(c):
    return f"city{c:03d}"


def state_name(s):
    return f"state{s:02d}"


def country_name(k):
    return f"country{k}"


def draw_params(d):
    """The texts' parameters, drawn once from the data with a fixed seed."""
    import random

    rnd = random.Random(PARAM_SEED)
    interest = INTERESTS[int(rnd.choice(d["int_dst"][:1000]))]
    lo = rnd.randrange(20, 60)
    city = int(rnd.choice(d["lives"][:1000]))
    gender = GENDERS[int(rnd.choice(d["gender"][:1000]))]
    return {
        "i": interest.swapcase(),
        "g": gender.upper(),
        "interest": interest,
        "gender": gender,
        "c": city_name(city),
        "k": country_name(int(d["state_country"][d["city_state"][city]])),
        "lo": lo,
        "hi": lo + rnd.randrange(5, 15),
        "x": rnd.randrange(30, 50),
        "y": rnd.randrange(40, 60),
        "ids": sorted(rnd.sample(range(len(d["age"])), N_IDS)),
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


def reset_peak():
    """Gives freed heap back to the system (else a text reusing what an
    earlier one freed would not show), resets VmHWM to the resident size,
    and returns that size: the base a text's peak is read over."""
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except (OSError, AttributeError):
        pass
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    return rss_status()["VmRSS"]


class Turns:
    """The engines' workers working one at a time, in a fixed cycle (a load,
    or a text's warm-up and runs): a worker waits until the turn file names
    it, works, and hands the turn to the next in the cycle that is not gone
    for good; a turn left with one gone for good is passed on by whoever
    waits. Changes to the file happen under a lock, so a turn is never
    passed twice. No file: no turns."""

    def __init__(self, path, me):
        self.path, self.me, self.held = path, me, False
        if path:
            with open(f"{path}.cycle") as f:
                self.cycle = f.read().split()

    def _gone(self, kind):
        return os.path.exists(f"{self.path}.gone-{kind}")

    def _pass_from(self, holder):
        i = self.cycle.index(holder)
        for kind in self.cycle[i + 1:] + self.cycle[:i + 1]:
            if kind == self.me or not self._gone(kind):
                tmp = f"{self.path}.{self.me}"
                with open(tmp, "w") as f:
                    f.write(kind)
                os.replace(tmp, self.path)
                return

    def _locked(self, step):
        with open(f"{self.path}.lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            with open(self.path) as f:
                return step(f.read())

    def take(self):
        if not self.path or self.held:
            return
        self.held = True

        def step(holder):
            if holder == self.me:
                return True
            if self._gone(holder):
                self._pass_from(holder)
            return False

        while not self._locked(step):
            time.sleep(0.002)

    def give(self):
        if not self.path or not self.held:
            return
        self.held = False
        self._locked(lambda holder: self._pass_from(self.me))

    @staticmethod
    def start(path, cycle):
        with open(f"{path}.cycle", "w") as f:
            f.write(" ".join(cycle))
        with open(path, "w") as f:
            f.write(cycle[0])

    @staticmethod
    def gone(path, kind):
        open(f"{path}.gone-{kind}", "w").close()


class Progress:
    """JSON lines to the parent: what was loaded, which run started, what a text answered."""

    def __init__(self, path):
        self.f = open(path, "a", buffering=1)

    def __call__(self, **event):
        self.f.write(json.dumps(event) + "\n")


def places(d):
    """Per city its state and country, per state its country (indices)."""
    state_country = d["state_country"].tolist()
    city_state = d["city_state"].tolist()
    return state_country, city_state, [state_country[s] for s in city_state]


def load_quarl(d):
    import quarl

    n = len(d["age"])
    state_country, city_state, city_country = places(d)
    g = quarl.Graph()
    persons = [(["Person"], {"id": i, "name": f"person{i}", "age": int(a), "gender": GENDERS[s]})
               for i, (a, s) in enumerate(zip(d["age"].tolist(), d["gender"].tolist()))]
    pid = g.bulk_create_nodes(persons)
    del persons
    country = g.bulk_create_nodes([(["Country"], {"id": i, "country": country_name(i)}) for i in range(N_COUNTRY)])
    state = g.bulk_create_nodes([(["State"], {"id": i, "state": state_name(i), "country": country_name(k)})
                                 for i, k in enumerate(state_country)])
    city = g.bulk_create_nodes([(["City"], {"id": i, "city": city_name(i), "state": state_name(s),
                                            "country": country_name(k)})
                                for i, (s, k) in enumerate(zip(city_state, city_country))])
    interest = g.bulk_create_nodes([(["Interest"], {"id": i, "interest": t}) for i, t in enumerate(INTERESTS)])
    g.bulk_create_relationships([(state[s], country[k], "StateIn", {}) for s, k in enumerate(state_country)])
    g.bulk_create_relationships([(city[c], state[s], "CityIn", {}) for c, s in enumerate(city_state)])
    g.bulk_create_relationships([(pid[p], city[c], "LivesIn", {}) for p, c in zip(range(n), d["lives"].tolist())])
    g.bulk_create_relationships([(pid[p], interest[t], "HasInterest", {})
                                 for p, t in zip(d["int_src"].tolist(), d["int_dst"].tolist())])
    chunk = 1_000_000
    for i in range(0, len(d["f_src"]), chunk):
        g.bulk_create_relationships([(pid[a], pid[b], "Follows", {}) for a, b in
                                     zip(d["f_src"][i:i + chunk].tolist(), d["f_dst"][i:i + chunk].tolist())])
    return g


def write_csvs(d, directory):
    """The Kùzu input files, in the same order as quarl's lists."""
    files = {}
    state_country, city_state, city_country = places(d)

    def write(name, header, lines):
        path = os.path.join(directory, name + ".csv")
        with open(path, "w") as f:
            f.write(header + "\n")
            f.writelines(lines)
        files[name] = path

    write("person", "id,name,age,gender",
          (f"{i},person{i},{a},{GENDERS[s]}\n"
           for i, (a, s) in enumerate(zip(d["age"].tolist(), d["gender"].tolist()))))
    write("country", "id,country", (f"{i},{country_name(i)}\n" for i in range(N_COUNTRY)))
    write("state", "id,state,country", (f"{i},{state_name(i)},{country_name(k)}\n"
                                        for i, k in enumerate(state_country)))
    write("city", "id,city,state,country", (f"{i},{city_name(i)},{state_name(s)},{country_name(k)}\n"
                                            for i, (s, k) in enumerate(zip(city_state, city_country))))
    write("interest", "id,interest", (f"{i},{t}\n" for i, t in enumerate(INTERESTS)))
    write("state_in", "from,to", (f"{s},{k}\n" for s, k in enumerate(state_country)))
    write("city_in", "from,to", (f"{c},{s}\n" for c, s in enumerate(city_state)))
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
        "CREATE NODE TABLE City(id INT64, city STRING, state STRING, country STRING, PRIMARY KEY(id))",
        "CREATE NODE TABLE State(id INT64, state STRING, country STRING, PRIMARY KEY(id))",
        "CREATE NODE TABLE Country(id INT64, country STRING, PRIMARY KEY(id))",
        "CREATE NODE TABLE Interest(id INT64, interest STRING, PRIMARY KEY(id))",
        "CREATE REL TABLE Follows(FROM Person TO Person)",
        "CREATE REL TABLE LivesIn(FROM Person TO City)",
        "CREATE REL TABLE HasInterest(FROM Person TO Interest)",
        "CREATE REL TABLE CityIn(FROM City TO State)",
        "CREATE REL TABLE StateIn(FROM State TO Country)",
    ]:
        c.execute(ddl)
    for table, key in [
        ("Person", "person"), ("Country", "country"), ("State", "state"), ("City", "city"),
        ("Interest", "interest"), ("StateIn", "state_in"), ("CityIn", "city_in"), ("LivesIn", "lives"),
        ("HasInterest", "interested"), ("Follows", "follows"),
    ]:
        c.execute(f"COPY {table} FROM '{files[key]}' (HEADER=true)")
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


def plan_of(g, text, p):
    """Graph._plan's text, None where the build has no _plan."""
    plan = getattr(g, "_plan", None)
    if plan is None:
        return None
    try:
        return plan(text, p)
    except Exception as e:  # noqa: BLE001  (a plan that fails is reported, not fatal)
        return f"(_plan failed: {type(e).__name__}: {e})"


def worker(a):
    """One engine's process: loads the graph, then runs its texts (kinds
    quarl, base: this build and the --compare-with build; kuzu), or, kind
    memory, runs each text once for the peak-memory probe."""
    progress = Progress(a.progress)
    turns = Turns(a.turns, a.worker)
    # Loading takes a turn too: the other engines' timings run on a quiet machine.
    turns.take()
    d = load_arrays(a.data)
    params = json.loads(a.params)
    t0 = time.perf_counter()
    g = None
    if a.worker == "kuzu":
        db, conn, version = load_kuzu(d, a.data)
        run = lambda text, p: [list(r) for r in conn.execute(text, p).get_all()]  # noqa: E731
    else:
        g = load_quarl(d)
        version = os.path.dirname(os.path.dirname(os.path.abspath(sys.modules["quarl"].__file__)))
        run = lambda text, p: [list(r.values()) for r in g.execute(text, p)]  # noqa: E731
    del d
    # As timeit does: the collector neither runs during a timing nor walks
    # the loaded graph's objects.
    gc.collect()
    gc.freeze()
    gc.disable()
    progress(event="loaded", seconds=time.perf_counter() - t0, version=version, rss=rss_status()["VmRSS"])
    turns.give()

    for name in json.loads(a.texts):
        question, ours, theirs = TEXTS[name]
        text = theirs if a.worker == "kuzu" else ours
        p = params_of(text, params)
        if a.worker == "memory":
            base = reset_peak()
            progress(event="start", text=name, run=0)
            try:
                answer = run(text, p)
            except Exception as e:  # noqa: BLE001  (MemoryError is the answer today)
                progress(event="failed", text=name,
                         error=f"{type(e).__name__} after +{fmt_bytes(rss_status()['VmHWM'] - base)}")
                continue
            progress(event="done", text=name, growth=rss_status()["VmHWM"] - base, answer=answer)
            continue

        times, cpu, answer, growth, plan = [], [], None, None, None
        # A text's warm-up and runs in one turn: the warm-up leaves its
        # caches to the runs, as it is meant to.
        turns.take()
        try:
            base = reset_peak() if g is not None else None
            runs, i = a.runs, 0
            while i < WARMUPS + runs:
                progress(event="start", text=name, run=i)
                t0, c0 = time.perf_counter(), time.process_time()
                try:
                    rows = run(text, p)
                finally:
                    t, c = time.perf_counter() - t0, time.process_time() - c0
                    progress(event="ran", text=name, run=i)
                if i < WARMUPS:
                    answer = rows
                    # A slow text gets fewer runs: as many as fit in the budget.
                    runs = max(1, min(a.runs, int(a.budget / max(t, 1e-9))))
                else:
                    times.append(t)
                    cpu.append(c)
                i += 1
            if g is not None:
                growth = rss_status()["VmHWM"] - base
                plan = plan_of(g, text, p)
            count = None
            if a.worker == "quarl":
                # In the same turn as the runs, so every engine takes one turn
                # per text and the turns stay paired text by text.
                progress(event="start", text=name, run="walk")
                count = written_walk(g, text, p, a.walk_limit)
                progress(event="ran", text=name, run="walk")
        except Exception as e:  # noqa: BLE001  (an engine's error is a result here)
            progress(event="failed", text=name, error=f"{type(e).__name__}: {e}")
            continue
        finally:
            turns.give()
        progress(event="done", text=name, times=times, cpu=cpu, answer=answer, walked=count, growth=growth,
                 plan=plan)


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
    """Runs the texts in workers of the given kind, a fresh worker after
    each one stopped; returns (results by text name, load events). With
    `turns` (a Turns file), the workers take turns with the other engines'."""
    results, loads, todo = {}, [], list(names)
    limit = int(a.mem_limit_gb * 2**30)
    while todo:
        progress = os.path.join(data_dir, f"progress-{kind}-{time.monotonic_ns()}.jsonl")
        cmd = [sys.executable, os.path.abspath(__file__), "--worker", kind, "--data", data_dir,
               "--progress", progress, "--params", json.dumps(params), "--texts", json.dumps(todo),
               "--runs", str(a.runs), "--budget", str(a.budget), "--walk-limit", str(a.walk_limit)]
        proc = subprocess.Popen(cmd + (["--turns", turns] if turns else []), env=env)
        stopped, started_at, current = None, None, None
        while proc.poll() is None:
            time.sleep(0.2)
            events = read_events(progress)
            starts = [e for e in events if e["event"] == "start"]
            if events and events[-1]["event"] != "start":
                current, started_at = None, None  # between runs (maybe waiting for its turn)
            elif starts and (starts[-1]["text"], starts[-1]["run"]) != current:
                current, started_at = (starts[-1]["text"], starts[-1]["run"]), time.monotonic()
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
                results[e["text"]] = e
                todo.remove(e["text"])
        if not todo:
            break
        starts = [e for e in events if e["event"] == "start"]
        if starts and starts[-1]["text"] in todo:
            failed = starts[-1]["text"]
            why = stopped or f"worker exited with status {proc.returncode}"
        else:
            # Nothing started: loading failed; give up on this engine.
            why = stopped or f"worker exited with status {proc.returncode} before any text"
            for q in todo:
                results[q] = {"event": "failed", "text": q, "error": why}
            break
        results[failed] = {"event": "failed", "text": failed, "error": why}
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


def fmt_answer(x):
    s = json.dumps(x)
    return s if len(s) <= 160 else s[:157] + "..."


def median_of(e, key="times"):
    return statistics.median(e[key]) if e and e["event"] == "done" and e[key] else None


def engine_env(pythonpath=None, plans=None):
    """The environment of a worker: QUARL_PLANS as given (unset by default
    for the memory probe), PYTHONPATH replaced for the compared build."""
    env = dict(os.environ)
    if pythonpath:
        env["PYTHONPATH"] = pythonpath
    if plans is not False:
        env.pop("QUARL_PLANS", None)
        if plans:
            env["QUARL_PLANS"] = plans
    return env


def run_engines(tmp, names, params, a):
    """All engines' workers at once, taking turns text by text."""
    kinds = ["quarl"] + (["base"] if a.compare_with else []) + ["kuzu"]
    turns = os.path.join(tmp, "turn")
    Turns.start(turns, kinds)
    done = {}

    def engine(kind):
        env = engine_env(a.compare_with, plans=False) if kind == "base" else None
        try:
            done[kind] = run_worker(kind, tmp, names, params, a, env=env, turns=turns)
        finally:
            Turns.gone(turns, kind)

    threads = [threading.Thread(target=engine, args=(k,)) for k in kinds]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return done


def check_answers(names, ours, theirs, base):
    """Each text's answer against Kùzu's (and the compared build's), and the
    texts of a question against each other; returns the lines saying where
    they differ."""
    differ = []
    reference = {}
    for name in names:
        question = TEXTS[name][0]
        r, k, b = ours.get(name), theirs.get(name), base.get(name)
        got = [(label, e["answer"]) for label, e in [("quarl", r), ("Kuzu", k), ("base", b)]
               if e and e["event"] == "done"]
        for label, answer in got[1:]:
            if not same_answer(got[0][1], answer):
                differ.append(f"{name}: {got[0][0]} {fmt_answer(got[0][1])}, {label} {fmt_answer(answer)}")
        if got:
            if question not in reference:
                reference[question] = (name, got[0][1])
            elif not same_answer(reference[question][1], got[0][1]):
                first, answer = reference[question]
                differ.append(f"{question}: {first} {fmt_answer(answer)}, {name} {fmt_answer(got[0][1])}")
    return differ


def memory_probe(tmp, names, params, a):
    """The 2-hop texts in a process holding only quarl, QUARL_PLANS unset
    and `stream`; returns (ok, lines)."""
    texts = [n for n in MEMORY_TEXTS if n in names]
    ok, lines = True, []
    if not texts or a.skip_memory:
        return ok, lines
    lines.append("   peak memory of the 2-hop texts over the loaded graph, quarl alone "
                 f"(VmHWM after clear_refs), goal < {MEMORY_GOAL_BYTES // 2**20} MB:")
    for mode in [None, "stream"]:
        res, _ = run_worker("memory", tmp, texts, params, a, env=engine_env(plans=mode))
        label = f"QUARL_PLANS={mode}" if mode else "QUARL_PLANS unset"
        for name in texts:
            e = res[name]
            met = e["event"] == "done" and e["growth"] < MEMORY_GOAL_BYTES
            ok &= met
            shown = f"+{fmt_bytes(e['growth'])}" if e["event"] == "done" else e["error"]
            lines.append(f"     {label:<18} {name:<24} {shown:>12}  {'ok' if met else 'MISSED'}")
    return ok, lines


def bench_size(n_persons, a, names):
    """One size: generate, run the engines and the memory probes, print the
    tables; returns (per-text medians, differing answers, goals met)."""
    tmp = tempfile.TemporaryDirectory(prefix="analytics-")
    t0 = time.perf_counter()
    info = generate(n_persons, tmp.name)
    d = load_arrays(tmp.name)
    params = draw_params(d)
    del d
    print(f"\n== {n_persons:,} persons: {info['follows']:,} Follows (max in-degree {info['max_in_degree']:,}), "
          f"{info['interested_in']:,} HasInterest, {info['two_hop_paths']:,} two-hop Follows paths; "
          f"generated in {time.perf_counter() - t0:.1f}s (seed {SEED + n_persons})")
    shown = dict(params, ids=f"{len(params['ids'])} ids, {params['ids'][0]}..{params['ids'][-1]}")
    print(f"   parameters (seed {PARAM_SEED}): {json.dumps(shown)}")
    sys.stdout.flush()

    t0 = time.perf_counter()
    done = run_engines(tmp.name, names, params, a)
    (ours, ours_load), (theirs, their_load) = done["quarl"], done["kuzu"]
    base, base_load = done.get("base", ({}, []))
    for label, loads in [("quarl", ours_load), ("base", base_load), ("Kuzu", their_load)]:
        for e in loads[:1]:
            print(f"   {label} {e['version']} loaded in {e['seconds']:.1f}s, resident {fmt_bytes(e['rss'])}")
    print(f"   texts ran in {time.perf_counter() - t0:.0f}s (all engines, loads included)")

    # The goals read wall times; the ratio of process CPU times beside them
    # shows how much of a ratio a busy machine made (time spent waiting for
    # the core counts in the one, not in the other). memory: quarl's peak
    # over its resident size before the text.
    vs = f" {'base':>10} {'/base':>7}" if a.compare_with else ""
    print(f"   {'question / text':<28} {'quarl':>10} {'Kuzu 1t':>10} {'ratio':>8} {'cpu ratio':>10} "
          f"{'memory':>10}{vs}  goal")
    medians, ratios, ok = {}, [], True
    for question, texts in QUESTIONS.items():
        texts = [t[0] for t in texts if t[0] in names]
        if not texts:
            continue
        print(f"   {question}")
        for name in texts:
            r, k, b = ours.get(name), theirs.get(name), base.get(name)
            mq, mk, mb = median_of(r), median_of(k), median_of(b)
            cq, ck = median_of(r, "cpu"), median_of(k, "cpu")
            medians[name] = (mq, mk, r.get("walked") if r else None)
            ratio = mq / mk if mq is not None and mk else None
            met = ratio is not None and ratio <= GOAL_EACH
            ok &= met
            if ratio is not None:
                ratios.append(ratio)
            cpu_ratio = f"{cq / ck:9.2f}x" if cq is not None and ck else "      n/a"
            memory = f"+{fmt_bytes(r['growth'])}" if r and r.get("growth") is not None else "n/a"
            note, vs_row = "", ""
            if a.compare_with:
                vb = mq / mb if mq is not None and mb else None
                vs_row = f" {fmt_time(mb):>10} " + (f"{vb:6.2f}x" if vb is not None else "    n/a")
                if name in TODAY:
                    today_met = vb is not None and vb <= GOAL_VS_BASE
                    ok &= today_met
                    note += f"; /base <= {GOAL_VS_BASE}x {'ok' if today_met else 'MISSED'}"
            for label, e in [("quarl", r), ("Kuzu", k), ("base", b)]:
                if e and e["event"] == "failed":
                    note += f"  [{label} {e['error']}]"
            shown = f"{ratio:7.2f}x" if ratio is not None else "    n/a"
            print(f"     {name:<26} {fmt_time(mq):>10} {fmt_time(mk):>10} {shown} {cpu_ratio} {memory:>10}{vs_row}  "
                  f"<= {GOAL_EACH}x {'ok' if met else 'MISSED'}{note}")
    if ratios:
        gm = math.exp(sum(map(math.log, ratios)) / len(ratios))
        met = gm <= GOAL_GEOMEAN and len(ratios) == len(names)
        ok &= met
        print(f"   geometric mean over {len(ratios)} of {len(names)} texts: {gm:.2f}x  <= {GOAL_GEOMEAN}x "
              f"{'ok' if met else 'MISSED'}")

    print(f"   wordings: quarl's slowest text / its fastest, per question (goal <= {GOAL_WORDINGS}x)")
    slowest = {}
    for question, texts in QUESTIONS.items():
        texts = [t[0] for t in texts if t[0] in names]
        if not texts:
            continue
        times = {n: medians[n][0] for n in texts}
        known = {n: t for n, t in times.items() if t is not None}
        if known:
            slowest[question] = max(known, key=known.get)
        if len(known) < len(texts):
            ok = False
            print(f"     {question:<36} n/a (a text has no quarl time)  MISSED")
            continue
        fast = min(known, key=known.get)
        spread = known[slowest[question]] / known[fast] if known[fast] else float("inf")
        met = spread <= GOAL_WORDINGS
        ok &= met
        which = f"{slowest[question]} / {fast}" if len(texts) > 1 else "one text"
        print(f"     {question:<36} {spread:7.2f}x  {which}  {'ok' if met else 'MISSED'}")

    two_hop = [n for n in MEMORY_TEXTS if n in names]
    if two_hop:
        grown = [ours[n].get("growth") if ours.get(n) else None for n in two_hop]
        met = all(x is not None and x < MEMORY_GOAL_BYTES for x in grown)
        ok &= met
        print(f"   2-hop texts' peak memory in the run: "
              + ", ".join(f"{n} {'+' + fmt_bytes(x) if x is not None else 'n/a'}" for n, x in zip(two_hop, grown))
              + f"  < {MEMORY_GOAL_BYTES // 2**20} MB {'ok' if met else 'MISSED'}")
    met, lines = memory_probe(tmp.name, names, params, a)
    ok &= met
    for line in lines:
        print(line)

    plans = [(q, n, ours[n]["plan"]) for q, n in slowest.items() if ours[n].get("plan") is not None]
    if plans:
        print("   plan of each question's slowest quarl text (Graph._plan):")
        for question, name, plan in plans:
            print(f"     {question}: {name}")
            for line in plan.rstrip("\n").split("\n"):
                print(f"       {line}")
    differ = check_answers(names, ours, theirs, base)
    for line in differ:
        print(f"   ANSWERS DIFFER at {n_persons:,} persons: {line}")
    tmp.cleanup()
    print(f"   {n_persons:,} persons: " + ("all goals met" if ok and not differ else "some goals MISSED"))
    sys.stdout.flush()
    return medians, differ, ok


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--quick", action="store_true", help="5,000 and 15,000 persons")
    p.add_argument("--sizes", help="comma-separated person counts (default 100000,300000)")
    p.add_argument("--only", help="text or question names, separated by \";\"")
    p.add_argument("--runs", type=int, default=RUNS, help="timed runs after the warm-up")
    p.add_argument("--budget", type=float, default=BUDGET,
                   help="seconds of timed runs per text and engine: a slow text gets fewer runs (at least one)")
    p.add_argument("--compare-with", metavar="PYTHONPATH",
                   help="another build's package directory (e.g. main's build/pkg), run as a third worker")
    p.add_argument("--mem-limit-gb", type=float, default=16.0, help="stop a worker whose memory passes this")
    p.add_argument("--run-limit", type=float, default=900.0, help="stop a worker whose run passes this (s)")
    p.add_argument("--skip-memory", action="store_true", help="no peak-memory probes in a process of their own")
    p.add_argument("--walk-limit", type=int, default=120,
                   help="seconds the written-order walk probe of one text may take (then n/a)")
    p.add_argument("--worker", choices=["quarl", "base", "kuzu", "memory"], help=argparse.SUPPRESS)
    p.add_argument("--data", help=argparse.SUPPRESS)
    p.add_argument("--progress", help=argparse.SUPPRESS)
    p.add_argument("--params", help=argparse.SUPPRESS)
    p.add_argument("--texts", help=argparse.SUPPRESS)
    p.add_argument("--turns", help=argparse.SUPPRESS)
    a = p.parse_args()
    if a.worker:
        worker(a)
        return
    if a.compare_with:
        a.compare_with = os.pathsep.join(os.path.abspath(x) for x in a.compare_with.split(os.pathsep))
    sizes = [int(s) for s in a.sizes.split(",")] if a.sizes else [5_000, 15_000] if a.quick else [100_000, 300_000]
    wanted = set(a.only.split(";")) if a.only else None
    if wanted and wanted - set(TEXTS) - set(QUESTIONS):
        p.error(f"unknown names: {'; '.join(sorted(wanted - set(TEXTS) - set(QUESTIONS)))}")
    names = [n for n, (q, _, _) in TEXTS.items() if not wanted or n in wanted or q in wanted]
    print(f"analytics: {', '.join(f'{s:,}' for s in sizes)} persons; {len(names)} texts of "
          f"{len({TEXTS[n][0] for n in names})} questions; {a.runs} runs after {WARMUPS} warm-up "
          f"(fewer past {a.budget:g}s), medians; one thread each"
          + (f"; base: {a.compare_with}" if a.compare_with else ""))
    started = time.perf_counter()
    per_size, all_differ, all_ok = {}, [], True
    for n in sizes:
        per_size[n], differ, ok = bench_size(n, a, names)
        all_differ += differ
        all_ok &= ok
    if len(sizes) > 1:
        first, last = sizes[0], sizes[-1]
        print(f"\n== growth from {first:,} to {last:,} persons (time at {last:,} / time at {first:,})")
        print(f"   {'text':<26} {'quarl':>8} {'Kuzu':>8} {'walked (written order)':>24}")
        for name in names:
            (q0, k0, w0), (q1, k1, w1) = per_size[first][name], per_size[last][name]
            g = lambda x0, x1: f"{x1 / x0:.1f}x" if x0 and x1 else "n/a"  # noqa: E731
            print(f"   {name:<26} {g(q0, q1):>8} {g(k0, k1):>8} {g(w0, w1):>24}")
    print(f"\nran in {(time.perf_counter() - started) / 60:.1f} min")
    print("all goals met" if all_ok and not all_differ else "some goals MISSED")
    if all_differ:
        raise SystemExit(f"answers differ at {len(all_differ)} places (printed above)")


if __name__ == "__main__":
    main()
