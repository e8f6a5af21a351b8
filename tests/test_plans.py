"""Plans made without running: the private Graph._plan(query, params=None)
returns a query's plan as text, one operator per line (the last to run
first; the inner plans of OPTIONAL MATCH and UNION parts indented below
their operator). The cases assert what a plan must show, operator by
operator, not its whole text.
"""
import re

import pytest

import quarl
from query_table import Case, Error, run_case


def operators(text):
    """(depth, operator name, description) of each line, estimates dropped."""
    out = []
    for line in text.splitlines():
        body = line.lstrip(" ")
        depth = (len(line) - len(body)) // 2
        body = re.sub(r"  rows~\S+$", "", body)
        name, _, rest = body.partition(" ")
        out.append((depth, name, rest))
    return out


# (query, the operators at depth 0 from the top, as (name, description) or
# a name alone when any description will do).
WRITTEN = [
    ("MATCH (a:Person)-[:Follows]->(b:Person)-[:Follows]->(c:Person) WHERE b.age < $x AND c.age > $y "
     "RETURN count(*) AS n",
     [("Produce", "n"), ("Aggregation", "count(*) AS n"), ("Filter", "b.age < $x AND c.age > $y"),
      ("Expand", "(b)-[:Follows]->(c:Person)"), ("Expand", "(a)-[:Follows]->(b:Person)"),
      ("NodeScan", "(a:Person)"), "Start"]),
    # The arrow as written; the step walks from the chain's first node.
    ("MATCH (person:Person)<-[:Follows]-(f:Person) RETURN person.id AS id, count(f) AS n ORDER BY n DESC, id LIMIT 3",
     [("Produce", "id, n"), ("Top", "3 by n DESC, id"), ("Aggregation", "person.id AS id, count(f) AS n"),
      ("Expand", "(person)<-[:Follows]-(f:Person)"), ("NodeScan", "(person:Person)"), "Start"]),
    # A map stays in its node pattern; a second MATCH starts at the bound node.
    ("MATCH (p:Person {id: 1}) WITH p MATCH (p)-[:LivesIn]->(c:City) WHERE toLower(c.name) = 'x' RETURN c.name",
     [("Produce", "c.name"), ("Projection", "c.name"), ("Filter", "toLower(c.name) = 'x'"),
      ("Expand", "(p)-[:LivesIn]->(c:City)"), ("Projection", "p"), ("NodeScan", "(p:Person {id: 1})"), "Start"]),
    # A step back to a node bound earlier in the chain closes on it.
    ("MATCH (a)-[:R]->(b)-[:R]->(a) RETURN a",
     [("Produce", "a"), ("Projection", "a"), ("Expand", "(b)-[:R]->(a) into bound a"), ("Expand", "(a)-[:R]->(b)"),
      ("NodeScan", "(a)"), "Start"]),
    ("UNWIND $ids AS id MATCH (p:Person) WHERE p.id = id SET p.seen = true RETURN DISTINCT p.age AS age "
     "ORDER BY age SKIP 1 LIMIT 2",
     [("Produce", "age"), ("Skip", "1"), ("Top", "1 + 2 by age"), ("Distinct", ""), ("Projection", "p.age AS age"),
      ("Update", "SET"), ("Filter", "p.id = id"), ("NodeScan", "(p:Person)"), ("Unwind", "$ids AS id"), "Start"]),
    ("MATCH (a)-[*1..3]->(b) WITH a, b LIMIT 5 DETACH DELETE b",
     [("Update", "DETACH DELETE"), ("Limit", "5"), ("Projection", "a, b"), ("VarExpand", "(a)-[*1..3]->(b)"),
      ("NodeScan", "(a)"), "Start"]),
]


@pytest.fixture
def written(monkeypatch):
    monkeypatch.setenv("QUARL_PLANS", "written")


@pytest.mark.parametrize("query, expected", WRITTEN, ids=[q for q, _ in WRITTEN])
def test_the_written_plan_runs_the_clauses_as_written(graph_class, query, expected, written):
    ops = [(name, rest) for depth, name, rest in operators(graph_class()._plan(query)) if depth == 0]
    assert len(ops) == len(expected), ops
    for (name, rest), want in zip(ops, expected):
        if isinstance(want, str):
            assert name == want
        else:
            assert (name, rest) == want


def test_optional_match_and_union_parts_are_inner_plans(graph_class, written):
    text = graph_class()._plan("MATCH (a) OPTIONAL MATCH (a)-[:R]->(b {k: 1}) WHERE b.x > 0 RETURN a, b "
                               "UNION MATCH (x) RETURN x AS a, null AS b")
    assert operators(text) == [
        (0, "Union", ""),
        (1, "Part", "1"),
        (2, "Produce", "a, b"), (2, "Projection", "a, b"),
        # The whole pattern with its WHERE, per row of `a`: a left join.
        (2, "Optional", ""),
        (3, "Filter", "b.x > 0"), (3, "Expand", "(a)-[:R]->(b {k: 1})"), (3, "Start", ""),
        (2, "NodeScan", "(a)"), (2, "Start", ""),
        (1, "Part", "2"),
        (2, "Produce", "a, b"), (2, "Projection", "x AS a, null AS b"), (2, "NodeScan", "(x)"), (2, "Start", ""),
    ]


def test_estimates_come_from_the_store(graph_class, written):
    g = graph_class()
    g.execute("UNWIND range(1, 40) AS i CREATE (:A {i: i})")
    g.execute("UNWIND range(1, 10) AS i CREATE (:B {i: i})")
    g.execute("MATCH (a:A), (b:B) WHERE a.i % 10 = b.i % 10 CREATE (a)-[:R]->(b)")
    lines = g._plan("MATCH (b:B)<-[:R]-(a:A) RETURN count(*) AS n").splitlines()
    scan = next(line for line in lines if line.startswith("NodeScan"))
    step = next(line for line in lines if line.startswith("Expand"))
    assert scan.endswith("rows~10")
    # 40 relationships over 50 nodes, four fifths of them :A, from 10 rows.
    assert step.endswith("rows~6.4")


def test_planning_fails_as_the_query_would_and_changes_nothing(graph_class):
    g = graph_class()
    g.execute("CREATE (:A)")
    with pytest.raises(RuntimeError) as planned:
        g._plan("MATCH (a RETURN a")
    with pytest.raises(RuntimeError) as ran:
        g.execute("MATCH (a RETURN a")
    assert str(planned.value) == str(ran.value)
    g._plan("MATCH (a) DETACH DELETE a", {"unused": 1})
    assert g.node_count() == 1


# ---- the plan that runs: the block a query starts with -----------------------------------


def town(graph_class, bad_gender=False):
    """40 people in 4 towns, with interests; one gender an Integer when asked."""
    g = graph_class()
    g.execute("UNWIND range(0, 3) AS t CREATE (:Town {name: 'town' + toString(t)})")
    g.execute("UNWIND range(0, 2) AS i CREATE (:Interest {name: 'Golf' + toString(i)})")
    g.execute("UNWIND range(0, 39) AS i MATCH (t:Town {name: 'town' + toString(i % 4)}) "
              "CREATE (:Person {id: i, g: CASE WHEN i % 2 = 0 THEN 'm' ELSE 'f' END})-[:LivesIn]->(t)")
    g.execute("MATCH (p:Person), (i:Interest) WHERE p.id % 3 = toInteger(right(i.name, 1)) CREATE (p)-[:Likes]->(i)")
    if bad_gender:
        g.execute("MATCH (p:Person {id: 7}) SET p.g = 7")
    return g


def scans_and_steps(text):
    return [(name, rest) for depth, name, rest in operators(text) if name in ("NodeScan", "Expand", "Filter")]


def test_the_start_and_each_test_go_where_the_counts_say(graph_class):
    g = town(graph_class)
    # (DISTINCT: a plain count would be counted without the walk.)
    query = ("MATCH (p:Person)-[:LivesIn]->(t:Town) WHERE toLower(p.g) = 'm' AND t.name = 'town0' "
             "RETURN count(DISTINCT p) AS n")
    # From the first to run: the one town is the start, tested at once; the
    # people's test follows the step to them.
    assert scans_and_steps(g._plan(query))[::-1] == [
        ("NodeScan", "(t:Town)"), ("Filter", "t.name = 'town0'"), ("Expand", "(t)<-[__planned_r0:LivesIn]-(p:Person)"),
        ("Filter", "toLower(p.g) = 'm'")]
    assert g.execute(query) == [{"n": 10}]


def test_two_wordings_plan_alike(graph_class):
    g = town(graph_class)
    one = g._plan("MATCH (t:Town)<-[:LivesIn]-(p:Person)-[:Likes]->(i:Interest) "
                  "WHERE toLower(i.name) = 'golf1' AND t.name = 'town2' RETURN count(DISTINCT p) AS n")
    two = g._plan("MATCH (p:Person)-[:Likes]->(i:Interest) WHERE toLower(i.name) = 'golf1' WITH p, i "
                  "MATCH (p)-[:LivesIn]->(t:Town) WHERE t.name = 'town2' RETURN count(DISTINCT p) AS n")
    shape = lambda text: [(n, re.sub(r"__planned_r\d+", "r", r)) for n, r in scans_and_steps(text)]
    assert shape(one) == shape(two)


def test_a_map_plans_as_its_equalities(graph_class):
    g = town(graph_class)
    tail = ", (p)-[:Likes]->(i:Interest) WHERE toLower(i.name) = 'golf1'"
    maps = g._plan("MATCH (p:Person {g: 'm'})-[:LivesIn]->(t:Town {name: $t})" + tail + " RETURN count(p) AS n",
                   {"t": "town2"})
    where = g._plan("MATCH (p:Person)-[:LivesIn]->(t:Town)" + tail + " AND p.g = 'm' AND t.name = $t "
                    "RETURN count(p) AS n", {"t": "town2"})
    assert scans_and_steps(maps) == scans_and_steps(where)
    assert scans_and_steps(maps)[-2:] == [("Filter", "t.name = $t"), ("NodeScan", "(t:Town)")]


def test_an_or_of_equalities_plans_as_a_list(graph_class):
    g = town(graph_class)
    text = "MATCH (p:Person)-[:LivesIn]->(t:Town) WHERE {} RETURN count(p) AS n"
    ors = g._plan(text.format("t.name = 'town2' OR $t = t.name"), {"t": "town3"})
    assert scans_and_steps(ors) == scans_and_steps(g._plan(text.format("t.name IN ['town2', $t]"), {"t": "town3"}))
    assert ("Filter", "t.name IN ['town2', $t]") in scans_and_steps(ors)


def test_a_range_keeps_the_share_its_sampled_values_pass(graph_class):
    # 200 A and 200 B, each v 0..199: a.v > 5 keeps nearly all, b.v < 5 few.
    g = graph_class()
    g.execute("UNWIND range(0, 199) AS i CREATE (:A {v: i})-[:R]->(:B {v: (i * 7) % 200})")
    query = "MATCH (a:A)-[:R]->(b:B) WHERE a.v > 5 AND b.v < $x RETURN sum(a.v + b.v) AS s"
    assert scans_and_steps(g._plan(query, {"x": 5}))[-2:] == [("Filter", "b.v < $x"), ("NodeScan", "(b:B)")]
    assert scans_and_steps(g._plan(query, {"x": 150}))[-2:] == [("Filter", "a.v > 5"), ("NodeScan", "(a:A)")]
    assert g.execute(query, {"x": 5}) == [{"s": 10 + 143 + 86 + 29 + 172}]


# A WITH that only names values (variables, properties, literals) is folded
# into the projection after it; rows, column names, order and errors stay
# those of the text as written.
FOLD = ("UNWIND range(1, 12) AS i CREATE (:P {id: i, age: i % 4, name: 'n' + toString(i % 3)})",
        "MATCH (a:P), (b:P) WHERE b.id = a.id + 1 CREATE (a)-[:F {w: a.id % 2}]->(b)",
        "CREATE (:P {id: 99, age: 'x'})")
FOLDED = [Case(q, rows, setup=FOLD) for q, rows in [
    ("MATCH (p:P) WITH p.age AS a RETURN a, count(*) AS n ORDER BY n DESC, a",
     [{"a": 0, "n": 3}, {"a": 1, "n": 3}, {"a": 2, "n": 3}, {"a": 3, "n": 3}, {"a": "x", "n": 1}]),
    ("MATCH (p:P) WITH p.age AS a WHERE a > 1 RETURN a, count(*) AS n ORDER BY a",
     [{"a": 2, "n": 3}, {"a": 3, "n": 3}]),
    ("MATCH (p:P)-[r:F]->(q) WITH p.name AS nm, q, r.w AS w RETURN nm, w, count(q) AS c ORDER BY nm, w",
     [{"nm": "n0", "w": 0, "c": 1}, {"nm": "n0", "w": 1, "c": 2}, {"nm": "n1", "w": 0, "c": 2},
      {"nm": "n1", "w": 1, "c": 2}, {"nm": "n2", "w": 0, "c": 2}, {"nm": "n2", "w": 1, "c": 2}]),
    # Names swapped and shadowed: each reads what the WITH bound to it.
    ("MATCH (p:P) WITH p AS q, p.age AS p RETURN q.id AS id, p ORDER BY p, id LIMIT 4",
     [{"id": 99, "p": "x"}, {"id": 4, "p": 0}, {"id": 8, "p": 0}, {"id": 12, "p": 0}]),
    ("MATCH (p:P) WITH p.age AS a, p.name AS p RETURN p ORDER BY a, p LIMIT 4",
     [{"p": None}, {"p": "n0"}, {"p": "n1"}, {"p": "n2"}]),
    ("MATCH (p:P) WITH p.age AS a RETURN a + 1 AS b ORDER BY a DESC LIMIT 2", [{"b": 4}, {"b": 4}]),
    ("MATCH (p:P) WITH p.age AS a WITH a, count(*) AS n WHERE n > 2 RETURN a, n ORDER BY a",
     [{"a": 0, "n": 3}, {"a": 1, "n": 3}, {"a": 2, "n": 3}, {"a": 3, "n": 3}]),
    ("MATCH (p:P) WITH p.age AS a, 1 AS one RETURN sum(one) AS s, count(DISTINCT a) AS d", [{"s": 13, "d": 5}]),
    ("OPTIONAL MATCH (p:Nope) WITH p.age AS a RETURN a, count(*) AS n", [{"a": None, "n": 1}]),
    # DISTINCT into a projection that passes its names on.
    ("MATCH (p:P) WITH DISTINCT p.age AS a RETURN a ORDER BY a LIMIT 3", [{"a": "x"}, {"a": 0}, {"a": 1}]),
    ("MATCH (p:P) WITH DISTINCT p.age AS a WHERE a < 3 RETURN a ORDER BY a", [{"a": 0}, {"a": 1}, {"a": 2}]),
    ("MATCH (p:P) WITH DISTINCT p.age AS a, p.name AS b RETURN b, a ORDER BY a, b LIMIT 4",
     [{"b": None, "a": "x"}, {"b": "n0", "a": 0}, {"b": "n1", "a": 0}, {"b": "n2", "a": 0}]),
    ("MATCH (p:P) WITH DISTINCT p.age AS a RETURN count(a) AS n", [{"n": 5}]),
    ("MATCH (p:P) WITH CASE WHEN p.age < 2 THEN 'lo' ELSE 'hi' END AS b, p.age > 2 AS t "
     "RETURN b, t, count(*) AS n ORDER BY b, t",
     [{"b": "hi", "t": False, "n": 3}, {"b": "hi", "t": True, "n": 3}, {"b": "hi", "t": None, "n": 1},
      {"b": "lo", "t": False, "n": 6}]),
    # ORDER BY keys that are no column of the RETURN: columns of a WITH
    # that orders, the RETURN naming its columns again; not for a key that
    # mixes a column with other names.
    ("MATCH (p:P) RETURN p.id AS id ORDER BY p.age DESC, id LIMIT 3", [{"id": 3}, {"id": 7}, {"id": 11}]),
    ("MATCH (p:P)-[:F]->(q) RETURN q.name, p.id ORDER BY p.age, q.name, p.id SKIP 2 LIMIT 3",
     [{"q.name": "n0", "p.id": 5}, {"q.name": "n1", "p.id": 9}, {"q.name": "n2", "p.id": 1}]),
    ("MATCH (p:P) RETURN p.id AS id ORDER BY id + p.age LIMIT 2", [{"id": 1}, {"id": 2}]),
    ("MATCH (p:P) RETURN p.age AS p ORDER BY p DESC, p LIMIT 2", [{"p": 3}, {"p": 3}]),
    ("MATCH (p:P) RETURN p.id AS `order key 0` ORDER BY p.name, `order key 0` DESC LIMIT 2",
     [{"order key 0": 12}, {"order key 0": 9}]),
    ("MATCH (p:P)-[:F]->(q) WITH p ORDER BY p.age DESC, p.id LIMIT 3 RETURN p.id AS id",
     [{"id": 3}, {"id": 7}, {"id": 11}]),
    ("MATCH (p:P)-[:F]->(q) WITH p, q.age AS a ORDER BY p.age * a LIMIT 3 RETURN p.id AS id",
     [{"id": 3}, {"id": 4}, {"id": 7}]),
    # A WITH passing variables on, whose WHERE joins the MATCH's.
    ("MATCH (p:P)-[r:F]->(q) WITH p, q WHERE q.age > p.age RETURN p.name AS nm, count(*) AS n ORDER BY nm",
     [{"nm": "n0", "n": 2}, {"nm": "n1", "n": 3}, {"nm": "n2", "n": 3}]),
    ("MATCH (p:P)-[r:F]->(q) WITH * WHERE r.w = 1 WITH * RETURN count(*) AS n", [{"n": 6}]),
    ("MATCH (p:P) WHERE p.age > 0 WITH p WHERE p.name = 'n1' RETURN count(*) AS n", [{"n": 3}]),
    # Not where the WITH's WHERE could fail on a row the MATCH's WHERE drops
    # (age 'x' > 2 is Null), nor into an OPTIONAL MATCH.
    ("MATCH (p:P) WHERE p.age > 2 WITH p WHERE p.age * 2 > 1 RETURN count(*) AS n", [{"n": 3}]),
    ("OPTIONAL MATCH (p:P) WITH p WHERE p.age > 100 RETURN count(*) AS n", [{"n": 0}]),
    # A name the WITH drops, read by its WHERE, travels on with the row.
    ("MATCH (p:P)-[r:F]->(q) WITH p WHERE q.age > 1 RETURN q.age AS a, count(*) AS n ORDER BY a",
     [{"a": 2, "n": 3}, {"a": 3, "n": 3}]),
    # Errors as written: a failing operator, and names the WITH left out.
    ("MATCH (p:P) WITH p.age AS a RETURN a * 2 AS x ORDER BY x",
     Error("Type error: Cannot multiply STRING and INTEGER")),
    ("MATCH (p:P) WITH p.age AS a RETURN a, count(*) AS n ORDER BY p.age", Error("Variable not found: p")),
    ("MATCH (p:P) WITH p.age AS a, p.age AS b RETURN a, count(*) AS n ORDER BY b", Error("Variable not found: b")),
]]


@pytest.mark.parametrize("case", FOLDED, ids=lambda c: c.query)
def test_a_with_that_names_values_is_folded(graph_class, case):
    run_case(graph_class(), case)


@pytest.mark.parametrize("with_form, return_form", [
    ("MATCH (p:Person)-[:LivesIn]->(t:Town) WITH t.name AS town, p RETURN town, count(p) AS n ORDER BY n DESC",
     "MATCH (p:Person)-[:LivesIn]->(t:Town) RETURN t.name AS town, count(p) AS n ORDER BY n DESC"),
    ("MATCH (p:Person) WITH DISTINCT p.g AS g RETURN g ORDER BY g",
     "MATCH (p:Person) RETURN DISTINCT p.g AS g ORDER BY g"),
    ("MATCH (p:Person) WITH CASE WHEN p.g = 'm' THEN 1 ELSE 0 END AS m RETURN m, count(*) AS n",
     "MATCH (p:Person) RETURN CASE WHEN p.g = 'm' THEN 1 ELSE 0 END AS m, count(*) AS n"),
    ("MATCH (p:Person)-[:LivesIn]->(t:Town) WITH p, t WHERE t.name = 'town0' RETURN p.g AS g, count(*) AS n",
     "MATCH (p:Person)-[:LivesIn]->(t:Town) WHERE t.name = 'town0' RETURN p.g AS g, count(*) AS n"),
    ("MATCH (p:Person)-[:LivesIn]->(t:Town) WHERE p.g = 'm' WITH * WHERE t.name = 'town0' RETURN count(p) AS n",
     "MATCH (p:Person)-[:LivesIn]->(t:Town) WHERE p.g = 'm' AND t.name = 'town0' RETURN count(p) AS n"),
])
def test_a_folded_with_plans_as_its_return(graph_class, with_form, return_form):
    g = town(graph_class)
    assert g._plan(with_form) == g._plan(return_form)
    assert g.execute(with_form) == g.execute(return_form)


def test_a_conjunct_that_can_fail_holds_back_those_after_it(graph_class):
    # With one gender an Integer, toLower can fail: the town's test, written
    # after it, may not drop a row before toLower has seen it.
    g = town(graph_class, bad_gender=True)
    query = ("MATCH (p:Person)-[:LivesIn]->(t:Town) WHERE toLower(p.g) = 'm' AND t.name = 'town0' "
             "RETURN count(*) AS n")
    assert scans_and_steps(g._plan(query))[::-1] == [
        ("NodeScan", "(t:Town)"), ("Expand", "(t)<-[__planned_r0:LivesIn]-(p:Person)"),
        ("Filter", "toLower(p.g) = 'm' AND t.name = 'town0'")]
    # (Person 7 lives in town3: only the written order's test of every row meets it.)
    with pytest.raises(RuntimeError, match="toLower"):
        g.execute(query)


@pytest.mark.parametrize("test", ["coalesce(p.g, 'x') = 'm'", "CASE p.g WHEN 'm' THEN true ELSE false END"])
def test_a_conjunct_that_cannot_fail_holds_back_none(graph_class, test):
    # The same with a test that cannot fail on the Integer gender.
    g = town(graph_class, bad_gender=True)
    query = f"MATCH (p:Person)-[:LivesIn]->(t:Town) WHERE {test} AND t.name = 'town0' RETURN count(DISTINCT p) AS n"
    assert scans_and_steps(g._plan(query))[::-1][:3] == [
        ("NodeScan", "(t:Town)"), ("Filter", "t.name = 'town0'"), ("Expand", "(t)<-[__planned_r0:LivesIn]-(p:Person)")]
    assert g.execute(query) == [{"n": 10}]


def test_groups_made_by_a_with_in_the_plans_order(graph_class):
    # The WITH's groups come in the plan's order (from the one interest);
    # the RETURN's ORDER BY must decide every row it keeps, and a tie hands
    # the query to the written order, whose first-seen groups break it.
    g = town(graph_class)
    block = ("MATCH (p:Person)-[:Likes]->(i:Interest) WHERE i.name = 'Golf1' WITH p "
             "MATCH (p)-[:LivesIn]->(t:Town) WITH t, count(*) AS n ")
    decided = block + "RETURN t.name AS name, n ORDER BY n DESC, name LIMIT 2"
    assert scans_and_steps(g._plan(decided))[-1] == ("NodeScan", "(i:Interest)")
    assert g.execute(decided) == [{"name": "town1", "n": 4}, {"name": "town0", "n": 3}]
    assert g.execute(block + "RETURN t.name AS name, n ORDER BY n LIMIT 2") == [
        {"name": "town0", "n": 3}, {"name": "town3", "n": 3}]


def test_a_planned_block_builds_what_later_clauses_read(graph_class):
    # The steps build only the properties read by name, but whole nodes
    # where a later clause sees them whole.
    g = town(graph_class)
    query = ("MATCH (p:Person)-[:LivesIn]->(t:Town) WHERE t.name = 'town1' AND p.id < 10 "
             "WITH p, t MATCH (p)-[:Likes]->(i:Interest) RETURN sum(size(keys(p))) AS k, count(*) AS n")
    assert scans_and_steps(g._plan(query))[-2:] == [("Filter", "t.name = 'town1'"), ("NodeScan", "(t:Town)")]
    assert g.execute(query) == [{"k": 6, "n": 3}]


def test_an_indexed_equality_picks_about_one_node(graph_class):
    # Ten towns against a thousand persons: an equality alone keeps a share
    # of the persons, but on an indexed key about one.
    g = graph_class()
    g.execute("UNWIND range(0, 9) AS t CREATE (:Town {name: 'town' + toString(t)})")
    g.execute("UNWIND range(0, 999) AS i MATCH (t:Town {name: 'town' + toString(i % 10)}) "
              "CREATE (:Person {id: i})-[:LivesIn]->(t)")
    g.execute("UNWIND range(0, 999) AS i MATCH (a:Person {id: i}) "
              "UNWIND [(i * 7 + 1) % 1000, (i * 13 + 5) % 1000, (i * 31 + 9) % 1000] AS j "
              "MATCH (b:Person {id: j}) CREATE (a)-[:Knows]->(b)")
    g.execute("CREATE INDEX ON :Person(id)")
    queries = ["MATCH (p:Person {id: $id})-[:Knows]->()-[:Knows]->(f)-[:LivesIn]->(t:Town) RETURN count(*) AS n",
               "MATCH (p:Person)-[:Knows]->()-[:Knows]->(f)-[:LivesIn]->(t:Town) WHERE p.id = $id "
               "RETURN count(*) AS n"]
    if graph_class is quarl.Graph:  # (the store that keeps property indexes)
        starts = [scans_and_steps(g._plan(q, {"id": 7}))[-1][1] for q in queries]
        assert starts == ["(p:Person {id: $id})", "(p:Person)"]
    assert [g.execute(q, {"id": 7}) for q in queries] == [[{"n": 9}]] * 2


@pytest.mark.parametrize("town_test", ["t.name = 'town5'", "toLower(t.name) = 'town5'", "'town5' = trim(t.name)"])
def test_an_equality_keeps_as_many_nodes_as_share_a_value(graph_class, town_test):
    # Thirty interests of two kinds against a hundred towns of a name each:
    # the one town is the start, not the interests of one kind.
    g = graph_class()
    g.execute("UNWIND range(0, 99) AS t CREATE (:Town {name: 'town' + toString(t)})")
    g.execute("UNWIND range(0, 29) AS i CREATE (:Interest {kind: CASE WHEN i % 2 = 0 THEN 'a' ELSE 'b' END})")
    g.execute("UNWIND range(0, 299) AS i MATCH (t:Town {name: 'town' + toString(i % 100)}) "
              "CREATE (p:Person {id: i})-[:LivesIn]->(t) WITH p, i MATCH (x:Interest) WHERE id(x) % 30 = i % 30 "
              "CREATE (p)-[:Likes]->(x)")
    query = ("MATCH (t:Town)<-[:LivesIn]-(p:Person)-[:Likes]->(i:Interest) WHERE i.kind = 'a' AND "
             + town_test + " RETURN count(*) AS n")
    assert scans_and_steps(g._plan(query))[-1] == ("NodeScan", "(t:Town)")
    assert g.execute(query) == [{"n": 3}]


def geography(graph_class):
    # 3 countries of 3 states of 2 cities each; city names repeat (five
    # names, three or four cities each); 360 persons, 20 per city, each with
    # one of three interests.
    g = graph_class()
    g.execute("UNWIND range(0, 2) AS c CREATE (co:Country {name: 'c' + toString(c)}) "
              "WITH co, c UNWIND range(0, 2) AS s CREATE (st:State {name: 's' + toString(c * 3 + s)})-[:StateIn]->(co) "
              "WITH st, c * 3 + s AS s UNWIND range(0, 1) AS k "
              "CREATE (:City {no: s * 2 + k, name: 'n' + toString((s * 2 + k) % 5)})-[:CityIn]->(st)")
    g.execute("UNWIND range(0, 2) AS i CREATE (:Interest {name: 'i' + toString(i)})")
    g.execute("UNWIND range(0, 359) AS i MATCH (c:City {no: i % 18}), (t:Interest {name: 'i' + toString(i % 3)}) "
              "CREATE (c)<-[:LivesIn]-(:Person {id: i})-[:HasInterest]->(t)")
    return g


START_CASES = [
    # The one country, walked back to its cities on the few steps that
    # leave a city (not the many that reach one).
    ("MATCH (p:Person)-[:LivesIn]->(c:City)-[*1..2]->(co:Country) WHERE co.name = 'c1' "
     "RETURN c.no AS c, count(*) AS n ORDER BY c", "(co:Country)"),
    # The cities of one name, fewer persons than the one interest has,
    # though more nodes to start from.
    ("MATCH (p:Person)-[:LivesIn]->(c:City {name: 'n1'}), (p)-[:HasInterest]->(i:Interest {name: 'i1'}) "
     "RETURN count(*) AS n", "(c:City)"),
    # The one interest, not the states that lead to every person.
    ("MATCH (p:Person)-[:HasInterest]->(:Interest {name: 'i2'}), (p)-[:LivesIn]->(:City)-[:CityIn]->(s:State) "
     "RETURN s.name AS s, count(*) AS n ORDER BY s", ":Interest)"),
]


@pytest.mark.parametrize("query,start", START_CASES, ids=[q for q, _ in START_CASES])
def test_the_start_leads_to_the_fewest_rows(graph_class, monkeypatch, query, start):
    g = geography(graph_class)
    assert scans_and_steps(g._plan(query))[-1][1].endswith(start)
    planned = g.execute(query)
    monkeypatch.setenv("QUARL_PLANS", "written")
    assert planned == g.execute(query) and planned


# Counts whose walk from one selective node beats a count at every centre:
# 3000 persons in 300 cities (10 each); person k has interest (k / 300) % 3
# and follows person k + 300 (mod 3000). City c0's persons are 0, 300, ...
MANY = ("UNWIND range(0, 299) AS c CREATE (:City {name: 'c' + toString(c)})",
        "UNWIND range(0, 2) AS i CREATE (:Interest {name: 'i' + toString(i)})",
        "UNWIND range(0, 2999) AS k MATCH (c:City {name: 'c' + toString(k % 300)}), "
        "(i:Interest {name: 'i' + toString((k / 300) % 3)}) CREATE (c)<-[:LivesIn]-(:Person {id: k})-[:HasInterest]->(i)")


def many(graph_class):
    g = graph_class()
    for q in MANY:
        g.execute(q)
    # (Made one by one: a MATCH of every pair would take 9 million rows.)
    ids = {r["k"]: r["n"] for r in g.execute("MATCH (p:Person) RETURN p.id AS k, id(p) AS n")}
    for k in range(3000):
        g.create_relationship(ids[k], ids[(k + 300) % 3000], "Follows", {})
    return g


SELECTIVE_CASES = [
    ("MATCH (p:Person)-[:HasInterest]->(i:Interest), (p)-[:LivesIn]->(c:City) "
     "WHERE i.name = 'i0' AND c.name = 'c0' RETURN count(p) AS n", [{"n": 4}], "(c:City)"),
    ("MATCH (c:City)<-[:LivesIn]-(p:Person)-[:HasInterest]->(i:Interest) "
     "WHERE i.name = 'i1' AND c.name = 'c0' RETURN count(*) AS n", [{"n": 3}], "(c:City)"),
    ("MATCH (p:Person)-[:LivesIn]->(c:City) WHERE c.name = 'c0' "
     "MATCH (p)-[:Follows]->(q:Person) RETURN count(q) AS n, sum(q.id) AS s", [{"n": 10, "s": 13500}], "(c:City)"),
    # Parts may take one relationship twice.
    ("MATCH (p:Person)-[:LivesIn]->(c:City), (p)-[:LivesIn]->(d) WHERE c.name = 'c0' RETURN count(*) AS n",
     [{"n": 10}], "(c:City)"),
    # The written start is the selective one: walked as written.
    ("MATCH (p:Person)-[:LivesIn]->(c:City)<-[:LivesIn]-(q:Person) WHERE p.id = 300 RETURN count(q) AS n",
     [{"n": 9}], "(p:Person)"),
]


@pytest.mark.parametrize("query,rows,start", SELECTIVE_CASES, ids=[q for q, _, _ in SELECTIVE_CASES])
def test_a_count_from_a_selective_node_walks_from_it(graph_class, monkeypatch, query, rows, start):
    g = many(graph_class)
    assert scans_and_steps(g._plan(query))[-1][1] == start
    assert g.execute(query) == rows
    monkeypatch.setenv("QUARL_PLANS", "written")
    assert g.execute(query) == rows


# A step walked after a later one of its written chain still keeps apart
# from its relationships: x -> b -> x -> b -> k takes x -> b twice. The
# one K is the start; comma parts may share a relationship.
APART = ("UNWIND range(1, 300) AS i CREATE (:A {name: 'a' + toString(i)})-[:R]->(:B)",
         "CREATE (x:A {name: 'x'})-[:R]->(b:B), (b)-[:R]->(x), (b)-[:R]->(:K {name: 'k'})")
APART_CASES = [
    ("MATCH (x:A)-[:R]->(b:B)-[*1..3]->(k:K {name: 'k'}) RETURN x.name AS x, count(*) AS n ORDER BY x",
     [{"x": "x", "n": 1}], "(k:K"),
    ("MATCH (x:A)-[:R]->(b:B)-[:R]->(y)-[:R]->(z)-[:R]->(k:K) WHERE k.name = 'k' RETURN count(*) AS n",
     [{"n": 0}], "(b:B)"),
    ("MATCH (x:A)-[:R]->(b:B), (b)-[*1..3]->(k:K {name: 'k'}) RETURN x.name AS x, count(*) AS n ORDER BY x",
     [{"x": "x", "n": 2}], "(k:K"),
]


@pytest.mark.parametrize("query,rows,start", APART_CASES, ids=[q for q, _, _ in APART_CASES])
def test_steps_of_one_chain_keep_apart_in_any_order(graph_class, monkeypatch, query, rows, start):
    g = graph_class()
    for q in APART:
        g.execute(q)
    assert scans_and_steps(g._plan(query))[-1][1].startswith(start)
    assert g.execute(query) == rows
    monkeypatch.setenv("QUARL_PLANS", "written")
    assert g.execute(query) == rows


@pytest.mark.parametrize("pattern,start", [("(a:Person)-[:Knows]->(b:Person)", "(a:Person)"),
                                           ("(b:Person)<-[:Knows]-(a:Person)", "(b:Person)")])
def test_a_start_no_cheaper_than_the_written_one_keeps_it(graph_class, pattern, start):
    g = geography(graph_class)
    # The first persons know two, the others one: a walk from the known
    # persons is estimated somewhat cheaper, not clearly.
    g.execute("MATCH (a:Person) MATCH (b:Person {id: (a.id * 7 + 1) % 360}) CREATE (a)-[:Knows]->(b)")
    g.execute("MATCH (a:Person) WHERE a.id < 60 MATCH (b:Person {id: (a.id * 11 + 3) % 360}) "
              "CREATE (a)-[:Knows]->(b)")
    query = "MATCH " + pattern + " RETURN b.id % 3 AS k, count(a.id) AS n ORDER BY k"
    assert scans_and_steps(g._plan(query))[-1] == ("NodeScan", start)
    assert g.execute(query) == [{"k": 0, "n": 140}, {"k": 1, "n": 140}, {"k": 2, "n": 140}]


# A node handed on by a WITH, renamed or not, is built with what the later
# names read of it: whole where any of them sees it whole.
HANDED_ON = "CREATE (:P {a: 1, b: 2, c: 3})-[:T]->(:Q {a: 9})"
HANDED_ON_CASES = [
    ("MATCH (p:P) WITH p AS q RETURN q.a AS a, keys(q) AS k", [{"a": 1, "k": ["a", "b", "c"]}]),
    ("MATCH (p:P) WITH p AS q WITH q AS r WHERE r.a = 1 RETURN r.b AS b", [{"b": 2}]),
    ("MATCH (p:P) WITH p, p AS q RETURN p.a AS a, properties(q) AS m", [{"a": 1, "m": {"a": 1, "b": 2, "c": 3}}]),
    ("MATCH (p:P) WITH p AS q ORDER BY q.b WITH q WHERE q.c = 3 RETURN q.a AS a", [{"a": 1}]),
    ("MATCH (p:P) WITH p AS q, count(*) AS n RETURN properties(q) AS m, n", [{"m": {"a": 1, "b": 2, "c": 3}, "n": 1}]),
    ("MATCH (a:P), (b:Q) WITH a AS b, b AS a RETURN a.a AS x, b.c AS y", [{"x": 9, "y": 3}]),
    ("MATCH (p:P) WITH p AS q MATCH (q)-[:T]->(x) RETURN size(keys(q)) AS k, x.a AS a", [{"k": 3, "a": 9}]),
    ("MATCH (p:P) WITH p WHERE p.a = 1 WITH collect(p) AS l RETURN l[0].c AS c", [{"c": 3}]),
    # count(DISTINCT p) tells the nodes apart by id alone.
    ("MATCH (p), (q) RETURN count(DISTINCT p) AS n, count(DISTINCT q.a) AS a", [{"n": 2, "a": 2}]),
    ("MATCH (p), (q) WITH DISTINCT p RETURN p.a AS a ORDER BY a", [{"a": 1}, {"a": 9}]),
]


@pytest.mark.parametrize("query,expected", HANDED_ON_CASES, ids=[q for q, _ in HANDED_ON_CASES])
def test_nodes_handed_on_by_with(graph_class, query, expected):
    g = graph_class()
    g.execute(HANDED_ON)
    assert g.execute(query) == expected


# A conjunct asking about a pattern is tested once its variables are bound,
# a WITH's as well as a MATCH's; a name it meets that the WITH dropped, or
# that only a later clause binds, keeps its written meaning.
ASKED = "CREATE (a:A {n: 1})-[:T]->(b:A {n: 2})-[:T]->(a), (b)-[:T]->(c:A {n: 3}), (c)-[:T]->(c), (:B)-[:T]->(a)"
ASKED_CASES = [
    ("MATCH (x:A)-[:T]->(y:A) WITH x, y WHERE (y)-[:T]->(x) RETURN count(*) AS n", [{"n": 3}]),
    ("MATCH (x:A)-[:T]->(y:A) WITH x, y WHERE NOT (y)-[:T]->(x) AND x.n < 3 RETURN x.n AS x, y.n AS y",
     [{"x": 2, "y": 3}]),
    ("MATCH (x:A)-[:T]->(y:A) WITH x WHERE EXISTS { MATCH (x)<-[:T]-(y:B) } RETURN count(*) AS n", [{"n": 0}]),
    ("MATCH (x:A) WHERE EXISTS { MATCH (x)-[:T]->(y) } MATCH (y:B) RETURN count(*) AS n", [{"n": 3}]),
    ("MATCH (x:A) WHERE EXISTS { MATCH (x)-[:T]->(y) } AND x.n * 1 > 0 MATCH (y:B) RETURN count(*) AS n", [{"n": 3}]),
    ("MATCH (x:A) WHERE EXISTS { MATCH (x)-[:T]->(y) WHERE y.n > 0 } AND x.n * 1 > 0 MATCH (y:B) "
     "RETURN count(*) AS n", [{"n": 3}]),
    ("MATCH (x:A)-[:T]->(y:A) WITH x MATCH (x)-[:T]->(z) WHERE EXISTS { MATCH (x)<-[:T]-(y:B) } "
     "RETURN count(*) AS n", [{"n": 1}]),
]


@pytest.mark.parametrize("query,expected", ASKED_CASES, ids=[q for q, _ in ASKED_CASES])
def test_a_pattern_asked_about_reads_the_variables_bound_before_it(graph_class, monkeypatch, query, expected):
    g = graph_class()
    g.execute(ASKED)
    assert g.execute(query) == expected
    monkeypatch.setenv("QUARL_PLANS", "written")
    assert g.execute(query) == expected


def test_a_with_asking_about_a_pattern_is_planned_with_the_match(graph_class):
    g = graph_class()
    g.execute(ASKED)
    plan = g._plan("MATCH (x:A)-[:T]->(y:A) WITH x, y WHERE (y)-[:T]->(x) AND x.n > 1 RETURN count(*) AS n")
    assert scans_and_steps(plan)[::-1] == [("NodeScan", "(x:A)"), ("Filter", "x.n > 1"),
                                           ("Expand", "(x)-[__planned_r0:T]->(y:A)"), ("Filter", "(pattern)")]


# Hash joins: a step to a node nothing else reads, tested only by its own
# conjuncts, is listed once from that node's candidates when the rows
# reaching it would walk far more. 2000 persons with 3 of 50 interests each
# (every tenth person's twice over: a row counts once per relationship)
# and 10 followed each.
def interests(graph_class):
    g = graph_class()
    g.execute("UNWIND range(0, 49) AS i CREATE (:Interest {name: 'i' + toString(i)})")
    g.execute("UNWIND range(0, 1999) AS k CREATE (:Person {id: k})")
    g.execute("MATCH (p:Person), (i:Interest) WHERE i.name IN ['i' + toString(p.id % 50), "
              "'i' + toString((p.id * 7) % 50), 'i' + toString((p.id / 50) % 50)] CREATE (p)-[:HasInterest]->(i)")
    g.execute("MATCH (p:Person)-[:HasInterest]->(i) WHERE p.id % 10 = 0 CREATE (p)-[:HasInterest]->(i)")
    ids = {r["k"]: r["n"] for r in g.execute("MATCH (p:Person) RETURN p.id AS k, id(p) AS n")}
    for k in range(2000):
        for j in range(1, 11):
            g.create_relationship(ids[k], ids[(k * j + 7 * j) % 2000], "Follows", {})
    return g


CHAIN = "MATCH (a:Interest {name: 'i3'})<-[:HasInterest]-(q:Person)<-[:Follows]-(p:Person)"
JOIN_CASES = [
    ("MATCH (p:Person)-[:HasInterest]->(:Interest {name: 'i3'}) WITH p "
     "MATCH (p)-[:Follows]->(q:Person)-[:HasInterest]->(:Interest {name: 'i3'}) RETURN count(*) AS n",
     [{"n": 86}], "q"),
    # A named far node nothing reads; the arrow either way.
    (CHAIN + ", (p)-[:HasInterest]->(i:Interest {name: 'i5'}) RETURN count(*) AS n", [{"n": 34}], "p"),
    (CHAIN + ", (:Interest {name: 'i5'})<-[:HasInterest]-(p) RETURN q.id % 3 AS k, count(*) AS n ORDER BY k",
     [{"k": 0, "n": 10}, {"k": 1, "n": 14}, {"k": 2, "n": 10}], "p"),
    (CHAIN + ", (p)-[:HasInterest]->(:Interest {name: 'i5'}) RETURN count(DISTINCT p) AS n, sum(p.id) AS s",
     [{"n": 28, "s": 15089}], "p"),
    # Read after the block, or one chain with the step it must keep apart
    # from: walked.
    (CHAIN + ", (p)-[:HasInterest]->(i:Interest {name: 'i5'}) RETURN i.name AS i, count(*) AS n",
     [{"i": "i5", "n": 34}], None),
    (CHAIN + "-[:HasInterest]->(i:Interest {name: 'i5'}) RETURN count(*) AS n", [{"n": 34}], None),
]


@pytest.mark.parametrize("query,rows,on", JOIN_CASES, ids=[q for q, _, _ in JOIN_CASES])
def test_a_step_to_a_node_nothing_reads_is_a_hash_join(graph_class, monkeypatch, query, rows, on):
    g = interests(graph_class)
    joins = [rest for _, name, rest in operators(g._plan(query)) if name == "HashJoin"]
    assert joins == ([f"on {on}"] if on else [])
    assert g.execute(query) == rows
    monkeypatch.setenv("QUARL_PLANS", "written")
    assert g.execute(query) == rows
