"""Values that hold one part many times over, the size bound on values, the
self-comparisons of values holding a Null or a NaN, and nodes with many
labels, over the four classes.

`reduce(a = [1], x IN range(1, d) | [a, a])` is a list of 2^d ones in d + 1
levels, made of d + 1 lists: small in memory, huge as a tree. Every
walk over such a value is bounded by its logical size (a value larger than
100000000 elements is refused where it is made), hashing and comparing a
payload with itself answer at once, so these queries answer or are refused
at once instead of running for hours.
"""
import pytest

import quarl
from query_table import Case, Error, case_id, run_case

TOO_LARGE = Error("Invalid argument: Value too large: more than 100000000 elements")


def doubled(depth):
    return f"reduce(a = [1], x IN range(1, {depth}) | [a, a])"


def nested(depth):
    """The Python value of doubled(depth)."""
    a = [1]
    for _ in range(depth):
        a = [a, a]
    return a


SHARED = [
    # Depth 24: 2^24 ones, 50 million elements with the lists.
    Case(f"WITH {doubled(24)} AS v RETURN v = v AS eq, v <> v AS ne, v IN [v] AS inside, v < v AS lt",
         [{"eq": True, "ne": False, "inside": True, "lt": False}]),
    Case(f"WITH {doubled(24)} AS v UNWIND [1, 2, 3] AS i WITH v, i ORDER BY v, i DESC "
         "RETURN count(DISTINCT v) AS d, collect(i) AS c",
         [{"d": 1, "c": [3, 2, 1]}]),
    Case(f"WITH {doubled(24)} AS v RETURN size(v) AS s, v[0][1][0] = v[1][0][1] AS same", [{"s": 2, "same": True}]),
    # Two copies made apart are compared element by element: linear, and
    # small enough here.
    Case(f"WITH {doubled(12)} AS v, {doubled(12)} AS w RETURN v = w AS eq, count(DISTINCT [v, w]) AS d",
         [{"eq": True, "d": 1}]),
    # Depth 25 (100.7 million elements with the lists) and more are refused where made.
    Case(f"WITH {doubled(26)} AS v RETURN v = v AS r", TOO_LARGE),
    Case(f"WITH {doubled(60)} AS v RETURN v = v AS r", TOO_LARGE),
    Case(f"RETURN count(DISTINCT {doubled(60)}) AS r", TOO_LARGE),
    Case(f"WITH {doubled(24)} AS v RETURN [v, v] AS r", TOO_LARGE),
    Case(f"WITH {doubled(22)} AS v UNWIND range(1, 20) AS i RETURN size(collect(v)) AS r", TOO_LARGE),
    # 60 and 80 elements of 1.6 million each.
    Case(f"WITH {doubled(20)} AS v RETURN size(reduce(s = [], i IN range(1, 30) | s + v)) AS r", [{"r": 60}]),
    Case(f"WITH {doubled(20)} AS v RETURN size(reduce(s = [], i IN range(1, 40) | s + v)) AS r", TOO_LARGE),
    Case(f"WITH {doubled(24)} AS v RETURN {{a: v, b: v, c: v, d: v, e: v}} AS r", TOO_LARGE),
    # A payload holding a Null or a NaN is worked out element by element.
    Case("WITH [null] AS v RETURN v = v AS eq, v <> v AS ne, v IN [v] AS inside, v <= v AS le",
         [{"eq": None, "ne": None, "inside": None, "le": True}]),
    Case("WITH [0.0 / 0.0] AS v RETURN v = v AS eq, v <> v AS ne, v IN [v] AS inside, v <= v AS le",
         [{"eq": False, "ne": True, "inside": False, "le": None}]),
    Case("WITH [[1, null]] AS v RETURN v = v AS eq, {k: v} = {k: v} AS m", [{"eq": None, "m": None}]),
    Case("WITH {a: [0.0 / 0.0]} AS v RETURN v = v AS eq, CASE v WHEN v THEN 'same' ELSE 'other' END AS c",
         [{"eq": False, "c": "other"}]),
    Case("WITH [1, {a: 1}] AS v RETURN v = v AS eq, v < v AS lt, v >= v AS ge",
         [{"eq": True, "lt": None, "ge": None}]),
    Case("WITH [[0.0 / 0.0]] AS v UNWIND [v, v] AS w RETURN count(DISTINCT w) AS d", [{"d": 1}]),
]


@pytest.mark.parametrize("case", SHARED, ids=case_id)
def test_shared_values(graph_class, case):
    run_case(graph_class(), case)


def test_shared_values_are_stored_and_returned_whole(graph_class, tmp_path):
    g = graph_class()
    g.execute(f"CREATE (:S {{p: {doubled(8)}}})")
    assert g.execute("MATCH (n:S) RETURN n.p AS p") == [{"p": nested(8)}]
    assert g.execute(f"MATCH (n:S) RETURN n.p = {doubled(8)} AS eq") == [{"eq": True}]
    assert g.execute("RETURN $p = $p AS eq", {"p": nested(10)}) == [{"eq": True}]
    path = str(tmp_path / "g.json")
    g.save(path)
    assert graph_class.load(path).execute("MATCH (n:S) RETURN n.p AS p") == [{"p": nested(8)}]


def test_parameters_that_share_parts_convert_once_and_may_be_too_large():
    # A list held many times is converted once (the hook-free case), and
    # counts with everything in it wherever it is held.
    g = quarl.Graph()
    assert g.execute("RETURN $p = $p AS eq, size($p) AS s", {"p": nested(24)}) == [{"eq": True, "s": 2}]
    big = [[0] * 1000] * 100
    for value in (nested(60), [big] * 1000):
        with pytest.raises(ValueError, match="^Value too large: more than 100000000 elements$"):
            g.execute("RETURN 1 AS x", {"p": value})
        with pytest.raises(ValueError, match="^Value too large: more than 100000000 elements$"):
            g.create_node(["A"], {"p": value})
    assert g.node_count() == 0
    # A hook may change a list between two of its places: each place is then
    # read as it is when reached.
    shared = [1, 2]

    class Grows:
        def __index__(self):
            shared.append(3)
            return 7

    assert g.execute("RETURN $p AS p", {"p": [shared, Grows(), shared]}) == [{"p": [[1, 2], 7, [1, 2, 3]]}]


LABELS = 2000


def labels(lo, hi):
    return "".join(f":L{i}" for i in range(lo, hi))


def test_many_labels_keep_their_order_and_undo(graph_class):
    g = graph_class()
    g.execute(f"CREATE (n{labels(0, LABELS)})")
    every = [f"L{i}" for i in range(LABELS)]
    assert g.execute("MATCH (n) RETURN labels(n) AS l") == [{"l": every}]
    assert g.execute(f"MATCH (n{labels(0, LABELS)}) WHERE n{labels(0, LABELS)} RETURN count(*) AS c") == [{"c": 1}]
    # Removed in steps, then a failure: the order comes back whole.
    with pytest.raises(RuntimeError, match="Cannot negate STRING"):
        g.execute(f"MATCH (n) REMOVE n{labels(0, LABELS, )} SET n:New REMOVE n{labels(100, 200)} "
                  f"SET n{labels(50, 150)} WITH n RETURN -'a' AS x")
    assert g.execute("MATCH (n) RETURN labels(n) AS l") == [{"l": every}]
    # Removing every other label, then putting half of them back at the end.
    g.execute("MATCH (n) REMOVE n" + "".join(f":L{i}" for i in range(0, LABELS, 2)))
    g.execute(f"MATCH (n) SET n{labels(0, 10)}")
    odd = [f"L{i}" for i in range(1, LABELS, 2)]
    evens = [f"L{i}" for i in range(0, 10, 2)]
    assert g.execute("MATCH (n) RETURN labels(n) AS l") == [{"l": odd + evens}]
    assert g.execute("MATCH (n:L3:L4) RETURN n:L10 AS ten, n:L1999:L8 AS both") == [{"ten": False, "both": True}]
    g.execute("MATCH (n) REMOVE n" + "".join(f":L{i}" for i in range(LABELS)))
    assert g.execute("MATCH (n) RETURN labels(n) AS l") == [{"l": []}]
