"""The openCypher this engine refuses or reads its own way, as data: one case
for each entry of the README's "What quarl does not run" list, so that the
list and the engine cannot drift apart."""
import pytest

from query_table import Case, Error, case_id, run_case


def parse_error(query, column, expected):
    caret = " " * (column - 1) + "^---"
    return Error(f"Parse error:  --> 1:{column}\n  |\n1 | {query}\n  | {caret}\n  |\n  = expected {expected}")


AFTER_RETURN_ITEM = ("EOI, UNION, clause, AS, ORDER, SKIP, LIMIT, node_label, property_lookup, OR, XOR, AND, "
                     "comparison_operator, PLUS, MINUS, MULT, DIV, MOD, predicate_expression, IN, or bracket_access")

P = ("CREATE (:P {name: 'a', v: 1})-[:R]->(:P {name: 'b'})",)

REFUSED = [
    Case("MATCH (n) RETURN n {.name} AS m", parse_error("MATCH (n) RETURN n {.name} AS m", 20, AFTER_RETURN_ITEM),
         id="map projection"),
    Case("MATCH (n) RETURN COUNT { (n)-->() } AS c",
         parse_error("MATCH (n) RETURN COUNT { (n)-->() } AS c", 24, AFTER_RETURN_ITEM), id="COUNT subquery"),
    Case("CALL { RETURN 1 AS x } RETURN x",
         parse_error("CALL { RETURN 1 AS x } RETURN x", 6, "procedure_name"), id="CALL subquery"),
    Case("EXPLAIN RETURN 1 AS x", parse_error("EXPLAIN RETURN 1 AS x", 1, "statement"), id="EXPLAIN"),
    Case("PROFILE RETURN 1 AS x", parse_error("PROFILE RETURN 1 AS x", 1, "statement"), id="PROFILE"),
    Case("LOAD CSV FROM 'file:///x.csv' AS row RETURN row",
         parse_error("LOAD CSV FROM 'file:///x.csv' AS row RETURN row", 1, "statement"), id="LOAD CSV"),
    Case("SHOW INDEXES", parse_error("SHOW INDEXES", 1, "statement"), id="SHOW"),
    Case("CREATE CONSTRAINT ON (n:P) ASSERT n.name IS UNIQUE",
         Error("Unexpected rule: expected schema command, found create_constraint"), id="constraints"),
    Case("CREATE INDEX FOR (n:P) ON (n.name)",
         parse_error("CREATE INDEX FOR (n:P) ON (n.name)", 14, "ON"), id="index FOR syntax"),
    Case("RETURN 1 AS x ORDER BY x NULLS FIRST",
         parse_error("RETURN 1 AS x ORDER BY x NULLS FIRST", 26,
                     "EOI, UNION, clause, ASC, DESC, SKIP, LIMIT, node_label, property_lookup, OR, XOR, AND, "
                     "comparison_operator, PLUS, MINUS, MULT, DIV, MOD, predicate_expression, IN, or bracket_access"),
         id="NULLS FIRST"),
    Case("MATCH (n:P) RETURN exists(n.name) AS e", Error("Unknown function: exists"), setup=P,
         id="exists() function"),
    Case("MATCH (n:P {name: 'a'}) RETURN size((n)-->()) AS s",
         Error("Type error: size() requires a list or string, got BOOLEAN"), setup=P,
         id="pattern in an expression is a predicate"),
]

READ_DIFFERENTLY = [
    Case("MATCH (n:P {name: 'a'}) SET n.v = null RETURN properties(n) AS p, keys(n) AS k",
         [{"p": {"name": "a", "v": None}, "k": ["name"]}], setup=P, id="SET to null keeps the key"),
    Case("RETURN 1 AND true AS a, NOT 0 AS b, '' OR false AS c, [1] AND true AS d",
         [{"a": True, "b": True, "c": False, "d": True}], id="truthiness of AND OR NOT"),
    Case("WITH 1 AS x WHERE 'yes' RETURN x", [{"x": 1}], id="truthiness of WHERE"),
    Case("RETURN 9223372036854775807 + 1 AS a, 7 / 0 AS b, 7 % 0 AS c",
         [{"a": -9223372036854775808, "b": None, "c": None}], id="integers wrap, division by zero is null"),
    Case("MATCH (a:P {name: 'a'}) CREATE (a:Extra {x: 1}) RETURN labels(a) AS l, a.x AS x",
         [{"l": ["P"], "x": None}], setup=P, id="CREATE on a bound node adds nothing"),
]


@pytest.mark.parametrize("case", REFUSED + READ_DIFFERENTLY, ids=case_id)
def test_dialect(graph_class, case):
    run_case(graph_class(), case)
