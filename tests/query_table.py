"""Query behaviour as data: a case is a set-up (queries run first), a query,
its parameters and the expected rows (a list of dicts, compared in order) or
an `Error` with the exact text after "Query execution error: ". Tables run
over the four graph classes; where the stores list things in different
orders, a case gives one expectation per class name in a dict.
"""
from dataclasses import dataclass, field

import pytest


@dataclass
class Error:
    text: str


@dataclass
class Case:
    query: str
    expected: object
    params: dict = field(default_factory=dict)
    setup: tuple = ()
    id: str = ""


def case_id(c):
    return c.id or c.query[:60]


def run_case(graph, c):
    for q in c.setup:
        graph.execute(q)
    expected = c.expected
    if isinstance(expected, dict) and "Graph" in expected:
        expected = expected[type(graph).__name__] if type(graph).__name__ in expected else expected["Graph"]
    if isinstance(expected, Error):
        with pytest.raises(RuntimeError) as info:
            graph.execute(c.query, c.params)
        assert str(info.value) == "Query execution error: " + expected.text
    else:
        rows = graph.execute(c.query, c.params)
        assert rows == expected
        # Keys come in column order, not only with the right values.
        assert [list(r) for r in rows] == [list(r) for r in expected]
