"""EXISTS subqueries, pattern predicates and pattern comprehensions as data,
over the four classes, on one small graph:

    a:Person {age 30} -KNOWS-> b:Person {age 75, t 1} -LIKES-> d:Thing {k 0}
    a -KNOWS-> c:Person {t 'x'}            (c newer than b)

NetworKitGraph lists a node's relationships oldest first, the others newest
first; cases that show the order give one expectation per class.
"""
import pytest

from query_table import Case, Error, case_id, run_case


def build(g):
    a = g.create_node(["Person"], {"name": "a", "age": 30})
    b = g.create_node(["Person"], {"name": "b", "age": 75, "t": 1})
    c = g.create_node(["Person"], {"name": "c", "t": "x"})
    d = g.create_node(["Thing"], {"name": "d", "k": 0})
    g.create_relationship(a, b, "KNOWS", {})
    g.create_relationship(a, c, "KNOWS", {})
    g.create_relationship(b, d, "LIKES", {})


def per_person(expr, a, b, c, params=None, id=""):
    return Case(f"MATCH (n:Person) RETURN n.name AS n, {expr} AS e ORDER BY n",
                [{"n": "a", "e": a}, {"n": "b", "e": b}, {"n": "c", "e": c}], params or {}, id=id)


def answer(expr, value, params=None, id=""):
    expected = value if isinstance(value, Error) else [{"e": value}]
    return Case(f"RETURN {expr} AS e", expected, params or {}, id=id)


MINUS = Error("Type error: Cannot subtract INTEGER from STRING")
MUTATING = Error("Internal error: Mutating clause in read-only EXISTS subquery")

FORMS = [
    per_person("EXISTS { (n)-[:KNOWS]->() }", True, False, False),
    per_person("EXISTS { (n)-[:KNOWS]->(m) WHERE m.age > 70 }", True, False, False),
    per_person("EXISTS { MATCH (n)-[:KNOWS]->(m) RETURN m }", True, False, False),
    per_person("EXISTS { MATCH (n)-->(m) WHERE m.name = $name }", False, True, False, {"name": "d"}),
    per_person("(n)-[:KNOWS]->()", True, False, False, id="pattern predicate"),
    Case("MATCH (n) WHERE EXISTS { MATCH (n)-[:LIKES]->(:Thing) } RETURN n.name AS n", [{"n": "b"}]),
    # A variable of the subquery read by property only, then whole.
    per_person("EXISTS { MATCH (n)-[:KNOWS]->(m) WHERE m.missing IS NULL AND m.t = 'x' }", True, False, False),
    per_person("EXISTS { MATCH (n)-->(m) WHERE EXISTS { MATCH (m)-->(x) WHERE x.k < m.t } }", True, False, False),
    per_person("EXISTS { MATCH (n)-->(m) WHERE m.age > 70 MATCH (m:Person)-->(:Thing) }", True, False, False),
    per_person("EXISTS { MATCH (n)-->(m) WHERE m.t = 1 AND size(keys(m)) = 3 }", True, False, False),
    # A WHERE comparing a property of the pattern's node: either side,
    # values of other types and missing properties giving Null; a column
    # named like the read does not hide the pattern's node.
    per_person("EXISTS { MATCH (n)-->(m) WHERE $v < m.t }", True, False, False, {"v": 0}),
    per_person("EXISTS { MATCH (n)-->(m) WHERE m.t = 'x' }", True, False, False),
    Case("MATCH (n:Person) WITH n, 1 AS `m.age` WHERE EXISTS { MATCH (n)-->(m) WHERE m.age = 75 } "
         "RETURN n.name AS n ORDER BY n", [{"n": "a"}]),
    # Matches kept a few at a time for the WHERE stay in order; OPTIONAL
    # MATCH still keeps a row per input row.
    Case("UNWIND range(1, 20) AS i MATCH (n:Person) WHERE EXISTS { (n)-[:KNOWS]->(m) WHERE m.age > 70 } "
         "RETURN collect(i) AS l", [{"l": list(range(1, 21))}]),
    Case("UNWIND range(1, 20) AS i OPTIONAL MATCH (n:Person) WHERE i % 2 = 0 AND EXISTS { (n)-->() } "
         "RETURN count(*) AS r, count(n) AS c", [{"r": 30, "c": 20}]),
    # The caller's row is unchanged; nothing bound inside leaks out.
    Case("MATCH (n {name: 'a'}) WITH n, 'x' AS m "
         "RETURN EXISTS { MATCH (n)-->(q) WITH q AS m RETURN m } AS e, m, n.name AS name",
         [{"e": True, "m": "x", "name": "a"}]),
    Case("MATCH (n {name: 'a'}) RETURN EXISTS { MATCH (n)-->(q) } AS e, q", Error("Variable not found: q")),
    Case("MATCH (n {name: 'a'}) RETURN (n)-->({k: 1 - 'a'}) AS e",
         Error("Type error: Cannot subtract STRING from INTEGER"), id="pattern predicate map in error"),
]

FAULTS = [
    # A part without RETURN yields its rows.
    answer("EXISTS { MATCH (a)-[:KNOWS]->(b) }", True),
    answer("EXISTS { MATCH (a)-[:HATES]->(b) }", False),
    # No rows in, no rows out; an aggregate without grouping keys makes its row.
    answer("EXISTS { MATCH (x:Missing) MATCH (n) RETURN n }", False),
    answer("EXISTS { MATCH (n:Missing) RETURN count(n) }", True),
    answer("EXISTS { MATCH (n:Missing) RETURN n.name AS k, count(n) }", False),
    answer("EXISTS { MATCH (n:Missing) WITH count(*) AS c MATCH (m) RETURN m }", True),
    # OPTIONAL MATCH: all or nothing, the row kept once with Nulls, WHERE
    # not evaluated on it; the caller's names are not overwritten.
    per_person("EXISTS { OPTIONAL MATCH (n)-->(m) WHERE false RETURN 1 }", True, True, True),
    per_person("EXISTS { OPTIONAL MATCH (n)-[:KNOWS]->(m) WITH m WHERE m IS NULL RETURN m }",
               False, True, True),
    Case("WITH 5 AS m RETURN EXISTS { OPTIONAL MATCH (x:Missing)-->(m) "
         "WITH x, m WHERE m = 5 AND x IS NULL RETURN 1 } AS e", [{"e": True}]),
    # UNWIND as at top level.
    answer("EXISTS { UNWIND 5 AS x RETURN x }", Error("Type error: UNWIND requires a list, got INTEGER")),
    answer("EXISTS { UNWIND [] AS x RETURN x }", False),
    answer("EXISTS { UNWIND null AS x RETURN x }", False),
    answer("EXISTS { UNWIND $xs AS x WITH x WHERE x = 2 RETURN x }", True, {"xs": [1, 2]}),
    # Each row sees its own values and the caller's only.
    Case("MATCH (p) WHERE EXISTS { WITH 1 AS k MATCH (p)-->(q) } RETURN p.name AS n ORDER BY n",
         [{"n": "a"}, {"n": "b"}]),
    answer("EXISTS { UNWIND [1, 2] AS x WITH 1 AS y RETURN x }", Error("Variable not found: x")),
    answer("EXISTS { MATCH (q:Thing) WITH 1 AS k RETURN q }", Error("Variable not found: q")),
    answer("EXISTS { MATCH (q:Thing) WITH 1 AS k WHERE q.k = 0 RETURN k }", True),
    # UNION parts need not share columns; any part with a row answers.
    answer("EXISTS { MATCH (a:Missing) RETURN a UNION MATCH (b:Thing) RETURN b }", True),
    answer("EXISTS { MATCH (a:Thing) RETURN a UNION ALL MATCH (b:Missing) RETURN b }", True),
    answer("EXISTS { MATCH (a:Missing) RETURN a UNION MATCH (b:Missing) RETURN b.name AS x }", False),
    # A node's relationships listed a few at a time, the wanted one oldest.
    *[Case(f"MATCH (h:Hub) RETURN EXISTS {{ MATCH (h){rel}(m) WHERE m.k = {k} }} AS e", [{"e": e}], setup=(
        "CREATE (h:Hub) CREATE (:X {k: 'last'})-[:T]->(h) WITH h CREATE (h)-[:T]->(:X {k: 1}), "
        "(h)-[:T]->(:X {k: 2}), (h)-[:T]->(h), (:X {k: 3})-[:T]->(h), (:X {k: 4})-[:T]->(h)",))
      for rel, k, e in [("-[:T]-", "'last'", True), ("<-[:T]-", "'last'", True), ("-[:T]-", "5", False),
                        ("-[:T]->", "'last'", False)]],
    # The WHERE of MATCH keeps a row for the Boolean true only.
    answer("EXISTS { MATCH (m:Thing) WHERE 1 }", False),
    answer("EXISTS { MATCH (m:Thing) WHERE 'yes' }", False),
    answer("EXISTS { MATCH (m:Thing) WHERE true }", True),
    # The projection inside: DISTINCT, ORDER BY, SKIP, LIMIT, aggregation.
    answer("EXISTS { MATCH (n) RETURN n LIMIT 0 }", False),
    answer("EXISTS { MATCH (n:Thing) RETURN n SKIP 1 }", False),
    answer("EXISTS { MATCH (n)-[:KNOWS]->(m) RETURN m SKIP 1 }", True),
    answer("EXISTS { MATCH (n) RETURN n SKIP -1 }",
           Error("Invalid argument: SKIP: Cannot skip a negative number of rows: -1")),
    answer("EXISTS { MATCH (n) WITH count(*) AS c WHERE c > 5 RETURN c }", False),
    answer("EXISTS { MATCH (n) WITH count(*) AS c WHERE c > 3 RETURN c }", True),
    answer("EXISTS { MATCH (n:Person) RETURN DISTINCT 1 AS one SKIP 1 }", False),
    answer("EXISTS { MATCH (n:Person) RETURN n.age AS age ORDER BY age DESC LIMIT 1 }", True),
    answer("EXISTS { MATCH (m) WITH m RETURN m }", True),
    answer("EXISTS { MATCH (m) WITH m.name AS name WHERE name = 'd' RETURN name }", True),
    answer("EXISTS { MATCH (n:Person) RETURN n.age AS a, count(*) + 1 AS c }", True),
    answer("EXISTS { RETURN 1 }", True),
]

REFUSALS = [
    answer("EXISTS { MATCH (n) SET n.x = 1 RETURN n }", MUTATING),
    answer("EXISTS { MATCH (n:Missing) CREATE (m) RETURN m }", MUTATING),
    answer("EXISTS { FOREACH (x IN [1] | CREATE ()) }", MUTATING),
    answer("EXISTS { MATCH (n) CALL db.labels() YIELD label RETURN label }",
           Error("Internal error: CALL is not allowed inside EXISTS")),
    # Nothing after the first RETURN is run or examined.
    answer("EXISTS { RETURN 1 CREATE (m) }", True),
    answer("EXISTS { MATCH (n:Missing) RETURN n CALL db.labels() YIELD label RETURN label }", False),
]

ERRORS_KEPT = [
    # A later part fails after an earlier one found rows.
    answer("EXISTS { MATCH (a:Thing) RETURN a UNION UNWIND 5 AS x RETURN x }",
           Error("Type error: UNWIND requires a list, got INTEGER")),
    # A later row fails after an earlier one matched (whichever order).
    Case("MATCH (p {name: 'a'}) RETURN EXISTS { MATCH (p)-->(q) WHERE q.name = 'c' OR range(1, 2, 0) = [] } AS e",
         Error("Invalid argument: range() step cannot be 0")),
    Case("MATCH (p {name: 'a'}) RETURN EXISTS { MATCH (p)-->(q) WHERE q.name = 'b' OR range(1, 2, 0) = [] } AS e",
         Error("Invalid argument: range() step cannot be 0")),
    # A map in error is reached through nodes the WHERE then drops.
    Case("MATCH (n {name: 'a'}) RETURN EXISTS { MATCH (n)-->(m)-->(x {k: 1 - 'a'}) WHERE m.age > 100 } AS e",
         Error("Type error: Cannot subtract STRING from INTEGER")),
    # An earlier input row's WHERE fails before a later row's pattern map.
    Case("UNWIND [30, 'x'] AS i MATCH (n:Person {age: i - 0}) WHERE EXISTS { (n)-->() } AND range(1, 2, 0) = [] "
         "RETURN n", Error("Invalid argument: range() step cannot be 0")),
    # The second MATCH's map fails for f = c only; f = b finds d.
    Case("MATCH (p {name: 'a'}) RETURN EXISTS { MATCH (p)-->(f) MATCH (x {k: f.t - 1}) } AS e", MINUS),
    Case("MATCH (p {name: 'a'}) RETURN EXISTS { MATCH (p)-->(f) MATCH (x {k: f.t - 1}) RETURN x } AS e", MINUS),
    # A first clause's map in error fails once a candidate reaches it.
    answer("EXISTS { MATCH (x:Thing {k: 'x' - 1}) }", MINUS),
    answer("EXISTS { MATCH (x:Missing {k: 'x' - 1}) }", False),
    # A caller's variable whose properties cannot be read.
    Case("WITH [1] AS m RETURN EXISTS { MATCH (n:Thing) WHERE m.k = 0 } AS e",
         Error("Type error: Cannot access property 'k' on type LIST")),
    Case("MATCH (n:Thing) DETACH DELETE n WITH n "
         "RETURN EXISTS { MATCH (m:Person) WHERE m.age = 30 OR n.k = 0 } AS e", Error("Node not found: 4")),
    Case("MATCH (n:Thing) DETACH DELETE n WITH n RETURN EXISTS { MATCH (m:Person) WHERE m.age = 30 } AS e",
         [{"e": True}]),
]

COMPREHENSIONS = [
    Case("MATCH (n {name: 'a'}) RETURN [p = (n)-->() | length(p)] AS l", [{"l": [1, 1]}]),
    Case("MATCH (n {name: 'a'}) RETURN [(n)-->(m) WHERE m.age | m.name] AS l", [{"l": ["b"]}]),
    Case("MATCH (n {name: 'a'}) RETURN [(n)-->(m) | m.name] AS l",
         {"Graph": [{"l": ["c", "b"]}], "NetworKitGraph": [{"l": ["b", "c"]}]}, id="match order"),
    Case("MATCH (n {name: 'd'}) RETURN [(n)-->(m) | m] AS l", [{"l": []}]),
    Case("MATCH (n {name: 'a'}) RETURN [(n)-->(m) | m.t - 1] AS l", MINUS),
    # The match's variables shadow the caller's while it is evaluated.
    Case("MATCH (n {name: 'b'}) WITH n, 'outer' AS m RETURN [(n)-->(m) | m.name] AS l, m",
         [{"l": [], "m": "outer"}]),
    Case("MATCH (n {name: 'b'}) WITH n, 'outer' AS x RETURN [(n)-->(x) | x.name] AS l, x",
         [{"l": [], "x": "outer"}]),
    Case("MATCH (n {name: 'b'}) WITH n, 'outer' AS y RETURN [(n)-->(x) | [x.name, y]] AS l",
         [{"l": [["d", "outer"]]}]),
    # Rows keep the matcher's hidden columns for expressions that name them.
    Case("MATCH (n {name: 'a'}) RETURN [(n)-->(m) WHERE `__last_node__` = m | 1] AS l, "
         "EXISTS { MATCH (n)-->(m) WHERE `__last_node__` = m } AS e", [{"l": [1, 1], "e": True}]),
]

# One hop from the caller's node, answered once per row and many times over
# (the per-node answers are then kept for the whole store): properties
# missing, Null or of other types, labels absent, either direction.
def hop_cases(expr, a, b, c, params=None):
    many = [{"n": n, "k": 300} for n, e in (("a", a), ("b", b), ("c", c)) if e]
    return [per_person(expr, a, b, c, params),
            Case(f"UNWIND range(1, 300) AS i MATCH (n:Person) WHERE {expr} "
                 "RETURN n.name AS n, count(*) AS k ORDER BY n", many, params or {}, id=expr + " many times")]


HOPS = [case for args in [
    ("EXISTS { MATCH (n)-[:KNOWS]->(m:Person) WHERE m.age > 70 }", True, False, False),
    ("EXISTS { MATCH (n)-[:KNOWS]->(m:Person) WHERE 70 >= m.age }", False, False, False),
    ("EXISTS { MATCH (n)-[:KNOWS]->(m:Person) WHERE m.t = 1 }", True, False, False),
    ("EXISTS { MATCH (n)-[:KNOWS]->(m) WHERE m.t <> 1 }", True, False, False),
    ("EXISTS { MATCH (n)-[:KNOWS]->(m) WHERE m.t < 'y' }", True, False, False),
    ("EXISTS { MATCH (n)-[:KNOWS]->(m) WHERE m.age > 74.5 }", True, False, False),
    ("EXISTS { MATCH (n)-[:KNOWS]->(m) WHERE m.age = $v }", False, False, False, {"v": None}),
    ("EXISTS { MATCH (n)-[:KNOWS]->(m) WHERE m.age = $v }", True, False, False, {"v": 75}),
    ("EXISTS { MATCH (n)-[:KNOWS]-(m) WHERE m.age = $v }", False, True, True, {"v": 30}),
    ("EXISTS { MATCH (n)-[:KNOWS]->(:Missing) }", False, False, False),
    ("EXISTS { MATCH (n)-->(:Thing) }", False, True, False),
    ("EXISTS { MATCH (n)<-[r:KNOWS]-(:Person:Missing) }", False, False, False),
    ("EXISTS { MATCH (n)<-[:KNOWS|LIKES]-(:Person) }", False, True, True),
    ("EXISTS { (n)<--() }", False, True, True),
] for case in hop_cases(*args)] + [
    # The caller binds the pattern's other names, or no node.
    Case("MATCH (n:Person), (m {name: 'c'}) WHERE EXISTS { (n)-[:KNOWS]->(m) } RETURN n.name AS n", [{"n": "a"}]),
    Case("MATCH (n:Person), ()-[r:LIKES]->() WHERE EXISTS { (n)-[r]->() } RETURN n.name AS n", [{"n": "b"}]),
    Case("OPTIONAL MATCH (n:Missing) RETURN EXISTS { (n)-->() } AS e", [{"e": False}]),
    # Nodes deleted, and properties changed row after row while the same
    # subquery is asked again (the age of b goes 10, 80, 10, ...).
    Case("MATCH (x {name: 'b'}) DETACH DELETE x WITH count(*) AS z "
         "MATCH (n:Person) WHERE EXISTS { (n)-[:KNOWS]->(m) WHERE m.t = 'x' } RETURN n.name AS n", [{"n": "a"}]),
    Case("MATCH (b {name: 'b'}) RETURN b.age AS age", [{"age": 80}], setup=(
        "MATCH (n {name: 'a'}), (b {name: 'b'}) FOREACH (i IN range(1, 300) | "
        "SET b.age = CASE WHEN EXISTS { (n)-[:KNOWS]->(m:Person) WHERE m.age > 70 } THEN 10 ELSE 80 END)",)),
]

TABLE = ([("forms", c) for c in FORMS] + [("single hop", c) for c in HOPS] + [("faults", c) for c in FAULTS] + [("refusals", c) for c in REFUSALS]
         + [("errors kept", c) for c in ERRORS_KEPT] + [("comprehension", c) for c in COMPREHENSIONS])


@pytest.mark.parametrize("area,case", TABLE, ids=[f"{a}: {case_id(c)}" for a, c in TABLE])
def test_exists(graph_class, area, case):
    g = graph_class()
    build(g)
    run_case(g, case)


@pytest.mark.parametrize("query,text", [
    ("RETURN EXISTS { MATCH (m) SET m.x = 1 RETURN m } AS e", MUTATING.text),
    ("RETURN EXISTS { CREATE (m:New) } AS e", MUTATING.text),
    ("RETURN EXISTS { FOREACH (x IN [1] | CREATE (:New)) } AS e", MUTATING.text),
    ("RETURN EXISTS { MATCH (m) CALL db.labels() YIELD label RETURN label } AS e",
     "Internal error: CALL is not allowed inside EXISTS"),
])
@pytest.mark.parametrize("empty", [True, False], ids=["empty graph", "graph"])
def test_refusal_leaves_store_unchanged(graph_class, query, text, empty):
    g = graph_class()
    if not empty:
        build(g)
    before = g.execute("MATCH (n) RETURN count(n) AS n, collect(n.x) AS xs")
    with pytest.raises(RuntimeError) as info:
        g.execute(query)
    assert str(info.value) == "Query execution error: " + text
    assert g.execute("MATCH (n) RETURN count(n) AS n, collect(n.x) AS xs") == before
