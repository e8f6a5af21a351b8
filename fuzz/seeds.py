"""Seeds the fuzz corpora from the test suites and writes the targets'
dictionaries (the query one from the grammar's keywords).

    python fuzz/seeds.py

Takes the string literals of the C++ tests (raw and ordinary, adjacent ones
joined) and of the Python tests, keeps those that look like the target's
input, and writes each once to fuzz/corpus/TARGET/seed-HASH. Inputs saved
there under other names (regression cases) are left alone. A snapshot
document saved by the module is added when it can be imported. Run it again
when the suites gain cases; the corpora stay small (at most a few hundred
short files per target).
"""
import ast
import hashlib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
MAX_SEED_BYTES = 4096
MAX_SEEDS = 400

CLAUSE_START = re.compile(
    r"\s*(MATCH|OPTIONAL|RETURN|WITH|UNWIND|CREATE|MERGE|DELETE|DETACH|SET|REMOVE|CALL|FOREACH|"
    r"UNION|DROP)\b", re.IGNORECASE)
VALUE_KINDS = ("Null", "Bool", "Integer", "Float", "String", "List", "Map", "Date", "Time",
               "LocalTime", "DateTime", "LocalDateTime", "Duration", "Extended")

_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "f": "\f", "v": "\v", "0": "\0", "a": "\a",
            "b": "\b", "\\": "\\", '"': '"', "'": "'", "?": "?"}


def _unescape(body):
    """The bytes of an ordinary C++ string literal's body."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif e in "uU":
            n = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + n], 16)).encode()
            i += 2 + n
        else:
            out += _ESCAPES.get(e, e).encode()
            i += 2
    return bytes(out)


_LITERAL = re.compile(r'R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.DOTALL)


def cpp_literals(text):
    """String literals of a C++ source; adjacent literals are joined."""
    # Comments would otherwise be read as code.
    text = re.sub(r"//[^\n]*", "", text)
    out, pending, end = [], None, -1
    for m in _LITERAL.finditer(text):
        if m.group(0).startswith('R"'):
            value = m.group(2).encode()
        else:
            value = _unescape(m.group(3))
        if pending is not None and text[end:m.start()].strip() == "":
            pending += value
        else:
            if pending is not None:
                out.append(pending)
            pending = value
        end = m.end()
    if pending is not None:
        out.append(pending)
    return out


def py_literals(text):
    return [n.value.encode("utf-8", "surrogatepass") for n in ast.walk(ast.parse(text))
            if isinstance(n, ast.Constant) and isinstance(n.value, str)]


def literals(paths):
    for p in paths:
        text = p.read_text(encoding="utf-8", errors="surrogateescape")
        yield from (py_literals(text) if p.suffix == ".py" else cpp_literals(text))


def is_query(b):
    return CLAUSE_START.match(b.decode("utf-8", "replace")) is not None


def is_value_json(b):
    s = b.strip()
    return s == b'"Null"' or any(s.startswith(b'{"' + k.encode()) for k in VALUE_KINDS)


def is_snapshot(b):
    s = b.lstrip()
    return s.startswith(b"{") and b'"nodes"' in s or s.startswith(b"[1,")


def write_corpus(target, seeds):
    d = CORPUS / target
    d.mkdir(parents=True, exist_ok=True)
    kept = sorted({s for s in seeds if 0 < len(s) <= MAX_SEED_BYTES})[:MAX_SEEDS]
    for old in d.glob("seed-*"):
        old.unlink()
    for s in kept:
        (d / f"seed-{hashlib.sha1(s).hexdigest()[:16]}").write_bytes(s)
    print(f"{target}: {len(kept)} seeds")


def saved_snapshot():
    """A document as the module saves it, when the module can be imported."""
    try:
        import tempfile
        import quarl
    except ImportError:
        return []
    g = quarl.Graph()
    a = g.create_node(["Person", "Admin"], {"name": "Ann", "age": 31, "tags": ["a", "b"],
                                            "score": 1.5, "ok": True, "m": {"k": None}})
    b = g.create_node([], {})
    g.create_relationship(a, b, "KNOWS", {"since": 2020})
    g.create_relationship(b, b, "SELF", {})
    with tempfile.TemporaryDirectory() as d:
        path = pathlib.Path(d) / "g.json"
        g.save(str(path))
        return [path.read_bytes()]


def write_query_dict():
    grammar = (ROOT / "src" / "parser" / "grammar.cpp").read_text()
    keywords = sorted({k.upper() for k in re.findall(r'X\(\w+, "([a-z_]+)"\)', grammar)})
    tokens = ["(", ")", "[", "]", "{", "}", "-->", "<--", "-[", "]->", "<-[", "]-", "..", "$",
              "`", ":", ",", ".", "|", "=", "<>", "<=", ">=", "=~", "+=", "*", "'", '"', "\\u",
              "/*", "*/", "//", ";", "count(*)", "ASC", "DESC", "KEY", "FOR", "REQUIRE",
              "shortestPath(", "allShortestPaths(", "reduce(", "db.labels()", "0x", "0o",
              "1e", ".5", "-9223372036854775808"]
    lines = ["# Cypher keywords (from src/parser/grammar.cpp) and tokens; written by fuzz/seeds.py."]
    lines += [f'"{k}"' for k in keywords]
    lines += ['"' + t.replace("\\", "\\\\").replace('"', '\\"') + '"' for t in tokens]
    (ROOT / "fuzz" / "query.dict").write_text("\n".join(lines) + "\n")
    print(f"query.dict: {len(keywords)} keywords, {len(tokens)} tokens")


def write_json_dicts():
    punctuation = ["{", "}", "[", "]", ":", ",", '"', "\\", "\\u", "\\ud800", "null", "true",
                   "false", "-0", "1e308", "1e-400", "18446744073709551616", "-9223372036854775809",
                   "NaN", "inf", "-inf"]
    kinds = [f'{{"{k}":' for k in VALUE_KINDS if k != "Extended"]
    kinds += ['{"ExtendedDate":', '{"ExtendedLocalDateTime":', '"Null"']
    members = ["date", "time", "datetime", "timezone_name", "offset", "months", "days", "seconds",
               "nanos"]
    value_tokens = punctuation + kinds + [f'"{m}"' for m in members]
    snapshot_tokens = value_tokens + [f'"{m}"' for m in (
        "format_version", "quarl_version", "backend", "created_at", "nodes", "edges", "id",
        "labels", "properties", "edge", "rel_type", "start_id", "end_id")]
    for name, tokens in (("value_json", value_tokens), ("snapshot", snapshot_tokens)):
        lines = [f"# JSON tokens and member names of the {name} target; written by fuzz/seeds.py."]
        lines += ['"' + t.replace("\\", "\\\\").replace('"', '\\"') + '"' for t in tokens]
        (ROOT / "fuzz" / f"{name}.dict").write_text("\n".join(lines) + "\n")


def main():
    cpp = sorted((ROOT / "tests" / "cpp").rglob("*.cpp"))
    py = sorted((ROOT / "tests").glob("*.py"))
    all_literals = list(literals(cpp + py))
    write_corpus("query", [b for b in all_literals if is_query(b)])
    write_corpus("value_json", [b for b in all_literals if is_value_json(b)])
    write_corpus("snapshot", [b for b in all_literals if is_snapshot(b)] + saved_snapshot())
    write_query_dict()
    write_json_dicts()
    return 0


if __name__ == "__main__":
    sys.exit(main())
