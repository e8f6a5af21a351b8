"""Scalar functions through queries: one table per family, run over the four
classes, plus the checks that need a process of their own (a Turkish
locale, a capped address space) and a large round trip of floats.

Waits for queries: skipped while the graph classes have no `execute`.
"""
import math
import os
import random
import re
import subprocess
import sys
import time

import pytest

import quarl

pytestmark = pytest.mark.skipif(not hasattr(quarl.Graph, "execute"), reason="queries do not run yet")


def value_of(g, expr, params=None):
    rows = g.execute(f"RETURN {expr} AS v", params or {})
    assert len(rows) == 1
    return rows[0]["v"]


# (expression, expected value)
GRAPH_AND_CONVERSION = [
    ("toInteger('42')", 42),
    ("toInteger('+7')", 7),
    ("toInteger(' 42')", None),
    ("toInteger('3.9')", 3),
    ("toInteger('9223372036854775808')", 9223372036854775807),
    ("toInteger('-9223372036854775809')", -9223372036854775808),
    ("toInteger(2.5e19)", 9223372036854775807),
    ("toFloat('1e400')", math.inf),
    ("toFloat('0x10')", None),
    ("toBoolean('TRUE')", True),
    ("toBoolean(' true')", None),
    ("between(5, 1, 4.5)", False),
    ("between(5, 1.5, 10)", True),
    ("coalesce(null, 0, 1)", 0),
    ("keys({a: null, b: 1})", ["a", "b"]),
    ("properties({a: 1})", {"a": 1}),
]

STRING = [
    ("toUpper('ß')", "SS"),
    ("toLower('ΣΑΣ')", "σας"),
    ("toLower('İ')", "i\u0307"),
    ("toUpper('中')", "中"),
    ("trim('\\t\\u00a0x\\u3000')", "x"),
    ("trim('\\u200bx')", "\u200bx"),
    ("left('héllo', 2)", "hé"),
    ("substring('hello', 1, 9223372036854775807)", "ello"),
    ("substring('hello', 9, 'x')", ""),
    ("split('abc', '')", ["", "a", "b", "c", ""]),
    ("replace('abc', '', '-')", "-a-b-c-"),
    ("toString(2.0)", "2"),
    ("toString(-0.0)", "-0"),
    ("toString(1e16)", "10000000000000000"),
    ("toString(1.5e-7)", "0.00000015"),
    ("toString(1e21)", "1000000000000000000000"),
    ("toString(1e23)", "100000000000000000000000"),
    ("toString(1.0 / 3)", "0.3333333333333333"),
    ("reverse('aé')", "éa"),
]

LIST_AND_PATH = [
    ("size('héllo')", 5),
    ("head([])", None),
    ("tail([1, 2, 3])", [2, 3]),
    ("reverse([1, 2, 3])", [3, 2, 1]),
    ("range(0, 10, 3)", [0, 3, 6, 9]),
    ("range(3, 0, -1)", [3, 2, 1, 0]),
    ("range(9223372036854775800, 9223372036854775807, 5)", [9223372036854775800, 9223372036854775805]),
    ("size(range(0, 9999999))", 10_000_000),
]

MATHEMATICAL = [
    ("abs(-9223372036854775807 - 1)", -9223372036854775808),
    ("round(2.5)", 3.0),
    ("round(-0.4)", -0.0),
    ("ceil(7)", 7),
    ("sign(-0.0)", 0.0),
    ("log(0)", -math.inf),
    ("atan2(1, 1)", math.pi / 4),
    ("e()", math.e),
]


@pytest.mark.parametrize("expr, expected", GRAPH_AND_CONVERSION + STRING + LIST_AND_PATH + MATHEMATICAL)
def test_function_rows(graph_class, expr, expected):
    got = value_of(graph_class(), expr)
    assert got == expected and type(got) is type(expected)
    if isinstance(expected, float):
        assert math.copysign(1, got) == math.copysign(1, expected)


ERRORS = [
    ("timestamp(1)", "timestamp() takes no arguments"),
    ("rand(1)", "rand() takes no arguments"),
    ("pi(1)", "pi() takes no arguments"),
    ("extract([1, 2])", "extract() is implemented via list comprehension syntax: [x IN list | expression]"),
    ("range(0, 10000000)", "range() result exceeds 10000000 elements"),
    ("range(0, 3, 0)", "range() step cannot be 0"),
    ("toUpper(1)", "toUpper() requires a string, got INTEGER"),
    ("between(5, 'a', 'z')", "between() requires comparable values of the same type, got INTEGER, STRING, STRING"),
]


@pytest.mark.parametrize("expr, text", ERRORS)
def test_function_errors(graph_class, expr, text):
    with pytest.raises(RuntimeError, match=re.escape(text)):
        value_of(graph_class(), expr)


def test_graph_accessors_read_the_row(graph_class):
    g = graph_class()
    rows = g.execute(
        "CREATE (a:A {x: 1, gone: null})-[r:R {w: 2}]->(b:B) "
        "RETURN labels(a) AS l, type(r) AS t, keys(a) AS k, labels(startNode(r)) AS s, "
        "labels(endNode(r)) AS e, id(a) = id(startNode(r)) AS same"
    )
    assert rows == [{"l": ["A"], "t": "R", "k": ["x"], "s": ["A"], "e": ["B"], "same": True}]


def test_clock_functions(graph_class):
    g = graph_class()
    before = time.time_ns() // 1_000_000
    stamp = value_of(g, "timestamp()")
    after = time.time_ns() // 1_000_000
    assert before <= stamp <= after
    for _ in range(20):
        r = value_of(g, "rand()")
        assert 0.0 <= r < 1.0


def test_float_text_round_trip():
    """toString gives repr's shortest digits, positionally; toFloat reads them back."""
    rng = random.Random(2024)
    xs = []
    while len(xs) < 200_000:
        x = struct_double(rng.getrandbits(64))
        if math.isfinite(x):
            xs.append(x)
    rows = quarl.Graph().execute("UNWIND $xs AS x RETURN x, toString(x) AS s, toFloat(toString(x)) AS y", {"xs": xs})
    assert len(rows) == len(xs)
    for row in rows:
        x, s, y = row["x"], row["s"], row["y"]
        assert y == x or (x == 0 and y == 0), (x, s)
        assert "e" not in s and "E" not in s
        assert digits_and_exponent(s) == digits_and_exponent(repr(x)), (x, s)


def struct_double(bits):
    import struct

    return struct.unpack("<d", bits.to_bytes(8, "little"))[0]


def digits_and_exponent(text):
    """Significant digits and the decimal exponent of the first one."""
    t = text.lstrip("-")
    mantissa, _, exp = t.partition("e")
    exp = int(exp) if exp else 0
    whole, _, frac = mantissa.partition(".")
    digits = (whole + frac).lstrip("0")
    if not digits.rstrip("0"):
        return "", 0  # zero
    lead = len(whole.lstrip("0")) - 1 if whole.strip("0") else -(len(frac) - len(frac.lstrip("0")) + 1)
    return digits.rstrip("0"), lead + exp


def run_python(code, env=None):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env={**os.environ, **(env or {})}, timeout=120)


def test_turkish_locale_changes_nothing():
    code = (
        "import locale, quarl\n"
        "try:\n    locale.setlocale(locale.LC_ALL, '')\nexcept locale.Error:\n    pass\n"
        "print(quarl.Graph().execute(\"RETURN toUpper('i') AS u, toLower('I') AS l, TOINTEGER('7') AS t\"))\n"
    )
    r = run_python(code, {"LANG": "tr_TR.UTF-8", "LC_ALL": "tr_TR.UTF-8"})
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "[{'u': 'I', 'l': 'i', 't': 7}]"


# The sanitizer build's shadow memory cannot live under an address-space cap.
@pytest.mark.skipif(os.environ.get("QUARL_SANITIZED") == "1", reason="address-space cap under AddressSanitizer")
def test_result_too_large_is_memory_error_and_the_process_lives_on():
    code = (
        "import resource, quarl\n"
        "resource.setrlimit(resource.RLIMIT_AS, (4 << 30, resource.getrlimit(resource.RLIMIT_AS)[1]))\n"
        "g = quarl.Graph()\n"
        "big = 'b' * (1 << 20)\n"
        "try:\n"
        "    g.execute('RETURN replace($s, \"a\", $r) AS v', {'s': 'a' * (1 << 20), 'r': big})\n"
        "except MemoryError as e:\n"
        "    print('MemoryError', e)\n"
        "print(g.execute('RETURN 1 AS one'))\n"
    )
    r = run_python(code)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split("\n")[:2] == ["MemoryError out of memory", "[{'one': 1}]"]
