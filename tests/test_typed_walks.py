"""Steps that name relationship types give the rows, in the order, of the same
steps naming none with the types tested in WHERE: the typed lists of the
stores keep the order of the whole lists. On a graph of interleaved types
with self-loops and parallel relationships, after deletions and after a
failed query whose deletions were rolled back, over the four classes.
"""
import random

import pytest

TYPES = ["R", "S", "T", "U"]

PAIRS = [
    ("MATCH (a)-[r:R]->(b) RETURN id(a) AS a, id(r) AS r, id(b) AS b",
     "MATCH (a)-[r]->(b) WHERE type(r) = 'R' RETURN id(a) AS a, id(r) AS r, id(b) AS b"),
    ("MATCH (a)<-[r:S|U]-(b) RETURN id(a) AS a, id(r) AS r, id(b) AS b",
     "MATCH (a)<-[r]-(b) WHERE type(r) IN ['S', 'U'] RETURN id(a) AS a, id(r) AS r, id(b) AS b"),
    ("MATCH (a)-[r:T|R]-(b) RETURN id(a) AS a, id(r) AS r, id(b) AS b",
     "MATCH (a)-[r]-(b) WHERE type(r) IN ['T', 'R'] RETURN id(a) AS a, id(r) AS r, id(b) AS b"),
    ("MATCH (a)-[r:R]->(b)-[q:S|T]->(c) RETURN id(r) AS r, id(q) AS q",
     "MATCH (a)-[r]->(b)-[q]->(c) WHERE type(r) = 'R' AND type(q) IN ['S', 'T'] RETURN id(r) AS r, id(q) AS q"),
    ("MATCH p = (a {k: 0})-[:R|S*1..2]-(b) RETURN [x IN relationships(p) | id(x)] AS p",
     "MATCH p = (a {k: 0})-[*1..2]-(b) WHERE all(x IN relationships(p) WHERE type(x) IN ['R', 'S']) "
     "RETURN [x IN relationships(p) | id(x)] AS p"),
    ("MATCH p = (a {k: 1})-[:T*0..2]->(b) RETURN [x IN relationships(p) | id(x)] AS p",
     "MATCH p = (a {k: 1})-[*0..2]->(b) WHERE all(x IN relationships(p) WHERE type(x) = 'T') "
     "RETURN [x IN relationships(p) | id(x)] AS p"),
    ("MATCH (a) RETURN id(a) AS a, size([(a)-[:U|R]->(b) | b]) AS n, [(a)<-[r:S]-() | id(r)] AS rs",
     "MATCH (a) RETURN id(a) AS a, size([(a)-[r]->(b) WHERE type(r) IN ['U', 'R'] | b]) AS n, "
     "[(a)<-[r]-() WHERE type(r) = 'S' | id(r)] AS rs"),
    # size() of a comprehension is counted (degrees where it can), not built.
    ("MATCH (a) RETURN id(a) AS a, size([(a)-[:U|R|U]->() | 1]) AS n, size([()-[:S]->(a) | a]) AS m, "
     "size([(a)<--(x) | x.k]) AS o, size([(a)-[:T]->(:N) | 1]) AS p, size([(a)-[:R]->(a) | 1]) AS q",
     "MATCH (a) RETURN id(a) AS a, size([(a)-[r]->() WHERE type(r) IN ['U', 'R'] | 1]) AS n, "
     "size([(x)-[r]->(a) WHERE type(r) = 'S' | 1]) AS m, size([(a)<--(x) WHERE true | 1]) AS o, "
     "size([(a)-[r]->(x) WHERE type(r) = 'T' AND x:N | 1]) AS p, size([(a)-[r]->(x) WHERE type(r) = 'R' AND x = a | 1]) AS q"),
    ("MATCH (a) RETURN id(a) AS a, size([(a)<-[:R|S]-(:M) | 1]) AS n, size([(a)-->(:N:M) | 1]) AS m",
     "MATCH (a) RETURN id(a) AS a, size([(a)<-[r]-(x) WHERE type(r) IN ['R', 'S'] AND x:M | 1]) AS n, "
     "size([(a)-->(x) WHERE x:N AND x:M | 1]) AS m"),
    ("MATCH (a) OPTIONAL MATCH (a)-[:T]->(z {k: 9}) RETURN size([(z)-->() | 1]) AS n",
     "MATCH (a) OPTIONAL MATCH (a)-[:T]->(z {k: 9}) RETURN size([(z)-->() WHERE true | 1]) AS n"),
    ("MATCH (a)-[r:S]->(b) RETURN id(r) AS r LIMIT 5",
     "MATCH (a)-[r]->(b) WHERE type(r) = 'S' RETURN id(r) AS r LIMIT 5"),
]


def build(g, seed):
    rng = random.Random(seed)
    ids = [g.create_node(["N", "M"] if i % 3 == 0 else ["N"], {"k": i % 4}) for i in range(8)]
    for _ in range(70):
        a = rng.choice(ids)
        b = a if rng.random() < 0.2 else rng.choice(ids)
        g.create_relationship(a, b, TYPES[min(rng.randrange(4), rng.randrange(4))], {})
    return rng


@pytest.mark.parametrize("seed", [1, 2])
def test_typed_steps_match_filtered_steps(graph_class, seed):
    g = graph_class()
    rng = build(g, seed)

    def check():
        for typed, filtered in PAIRS:
            assert g.execute(typed) == g.execute(filtered), typed

    check()
    # Deletions that stay, then deletions a failing query takes back.
    g.execute("MATCH ()-[r]->() WHERE id(r) % 5 = $m DELETE r", {"m": rng.randrange(5)})
    check()
    with pytest.raises(RuntimeError):
        g.execute("MATCH (a {k: 2}) DETACH DELETE a WITH count(*) AS n RETURN n - 'a' AS x")
    with pytest.raises(RuntimeError):
        g.execute("MATCH ()-[r:S|T]->() DELETE r WITH count(*) AS n RETURN n - 'a' AS x")
    check()


def test_a_counted_comprehension_fails_as_built(graph_class):
    g = graph_class()
    g.execute("CREATE (a:A {v: 1})-[:R]->(:B {v: 'q'}), (a)-[:R]->(a)")
    with pytest.raises(RuntimeError, match="Cannot subtract INTEGER from STRING"):
        g.execute("MATCH (x:A) RETURN size([(x)-[:R]->(y) | y.v - 1]) AS n")
    assert g.execute("MATCH (x:A) RETURN size([(x)-[:R]->(y) | y.v]) AS n") == [{"n": 2}]
