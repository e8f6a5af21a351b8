"""Seeds the fuzz corpora from the test suites and writes the targets'
dictionaries (the query ones from the grammar's keywords and the function
names).

    python fuzz/seeds.py [TARGET...]      (all targets when none is named)

Takes the string literals of the C++ tests (raw and ordinary, adjacent ones
joined) and of the Python tests, keeps those that look like the target's
input, and writes each once to fuzz/corpus/TARGET/seed-HASH. Inputs saved
there under other names (regression cases) are left alone. The execute
target's seeds are the Python tests' query cases (set-up statements and
query as one script, then a NUL byte and the parameters in the target's
encoding, see fuzz/execute.cpp), their other query texts, and the
expressions of the function tables as RETURN queries. A snapshot
document saved by the module is added when it can be imported. Run it again
when the suites gain cases; the corpora stay small (at most a few hundred
short files per target).
"""
import ast
import hashlib
import pathlib
import re
import struct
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


def write_corpus(target, seeds, sample=False):
    """Writes at most MAX_SEEDS distinct seeds: the first in byte order, or
    with `sample` the first in order of their hash (a spread of the whole)."""
    d = CORPUS / target
    d.mkdir(parents=True, exist_ok=True)
    key = (lambda s: hashlib.sha1(s).digest()) if sample else None
    kept = sorted({s for s in seeds if 0 < len(s) <= MAX_SEED_BYTES}, key=key)[:MAX_SEEDS]
    for old in d.glob("seed-*"):
        old.unlink()
    for s in kept:
        (d / f"seed-{hashlib.sha1(s).hexdigest()[:16]}").write_bytes(s)
    print(f"{target}: {len(kept)} seeds")


def encode_param(v):
    """A parameter value in the execute target's encoding; None when the
    encoding has no form for it."""
    if v is None:
        return b"\x00"
    if v is False or v is True:
        return bytes([2 if v else 1])
    if isinstance(v, int):
        if -128 <= v <= 127:
            return bytes([3, v & 0xFF])
        if -2**63 <= v < 2**63:
            return bytes([4]) + struct.pack("<q", v)
        return None
    if isinstance(v, float):
        return bytes([5]) + struct.pack("<d", v)
    if isinstance(v, str):
        b = v.encode("utf-8", "surrogatepass")
        return bytes([6, len(b)]) + b if len(b) <= 255 else None
    if isinstance(v, (list, tuple)) and len(v) <= 32:
        items = [encode_param(x) for x in v]
        return None if None in items else bytes([7, len(v)]) + b"".join(items)
    if isinstance(v, dict) and len(v) <= 8:
        entries = [encode_entry(k, x) for k, x in v.items()]
        return None if None in entries else bytes([8, len(v)]) + b"".join(entries)
    return None


def encode_entry(name, v):
    b = name.encode("utf-8", "surrogatepass") if isinstance(name, str) else None
    value = encode_param(v)
    if b is None or len(b) > 15 or value is None:
        return None
    return bytes([len(b)]) + b + value


def encode_params(params):
    """The bytes after the query's NUL, or b"" when a value has no form."""
    entries = [encode_entry(k, v) for k, v in list(params.items())[:8]]
    return b"" if None in entries else b"".join(entries)


def _literal(node, consts):
    if isinstance(node, ast.Name):
        return consts.get(node.id)
    try:
        return ast.literal_eval(node)
    except (ValueError, SyntaxError, TypeError):
        return None


def execute_seeds(paths):
    """Query cases of the Python tests: Case(query, ..., params=, setup=)."""
    seeds = []
    for p in paths:
        tree = ast.parse(p.read_text(encoding="utf-8"))
        consts = {}
        for node in tree.body:
            if isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
                value = _literal(node.value, consts)
                if value is not None:
                    consts[node.targets[0].id] = value
        # The functions' tables hold expressions: they run as RETURN queries.
        expressions = p.name in ("test_scalar_functions.py", "test_temporal_functions.py")
        for node in ast.walk(tree):
            first = None
            if isinstance(node, ast.Tuple) and node.elts:
                first = node.elts[0]
            elif isinstance(node, ast.Call) and node.args:
                first = node.args[0]
            if not (isinstance(first, ast.Constant) and isinstance(first.value, str)):
                continue
            query = first.value
            if isinstance(node, ast.Call) and getattr(node.func, "id", "") in ("Case", "Update"):
                kw = {k.arg: _literal(k.value, consts) for k in node.keywords}
                setup = kw.get("setup") or ()
                if isinstance(setup, str):
                    setup = (setup,)
                script = "; ".join([*setup, query]).encode("utf-8", "surrogatepass")
                params = kw.get("params") or (node.args[2:3] and _literal(node.args[2], consts)) or {}
                encoded = encode_params(params) if isinstance(params, dict) else b""
                seeds.append(script + (b"\0" + encoded if encoded else b""))
            elif is_query(query.encode("utf-8", "surrogatepass")) and " " in query:
                seeds.append(query.encode("utf-8", "surrogatepass"))
            elif expressions:
                seeds.append(f"RETURN {query} AS v".encode("utf-8", "surrogatepass"))
    return seeds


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


def function_names():
    """The built-in functions and aggregates, as they are registered."""
    names = set()
    for p in sorted((ROOT / "src" / "executor").rglob("*.cpp")):
        text = p.read_text()
        names |= set(re.findall(r'\{"([a-z][a-z_.]*)", *(?:builtin_\w+|AggregateKind::\w+)', text))
        names |= set(re.findall(r'FunctionEntry\{"([a-z][a-z_.]*)"', text))
    return sorted(names)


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

    # The execute target's: the same, the functions and procedures, and the
    # names of its fixed graph (fuzz/execute.cpp).
    functions = function_names()
    graph_names = [":Person", ":Admin", ":City", ":Capital", ":KNOWS", ":LIVES_IN", ":LIKES", ":SELF",
                   "name", "age", "score", "tags", "born", "pop", "since", "from", "'Ann'", "'Rome'"]
    procedures = ["db.labels()", "db.propertyKeys()", "db.relationshipTypes()", "dbms.procedures()", "YIELD"]
    lines[0] = ("# Cypher keywords (from src/parser/grammar.cpp), tokens, functions, procedures and the "
                "fixed graph's names; written by fuzz/seeds.py.")
    lines += [f'"{f}("' for f in functions]
    lines += [f'"{t}"' for t in procedures + graph_names]
    (ROOT / "fuzz" / "execute.dict").write_text("\n".join(lines) + "\n")
    print(f"execute.dict: also {len(functions)} functions")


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
        "labels", "properties", "edge", "rel_type", "start_id", "end_id", "crc32c")]
    for name, tokens in (("value_json", value_tokens), ("snapshot", snapshot_tokens)):
        lines = [f"# JSON tokens and member names of the {name} target; written by fuzz/seeds.py."]
        lines += ['"' + t.replace("\\", "\\\\").replace('"', '\\"') + '"' for t in tokens]
        (ROOT / "fuzz" / f"{name}.dict").write_text("\n".join(lines) + "\n")


def main(targets):
    cpp = sorted((ROOT / "tests" / "cpp").rglob("*.cpp"))
    py = sorted((ROOT / "tests").glob("*.py"))
    all_literals = list(literals(cpp + py))
    corpora = {
        "query": lambda: [b for b in all_literals if is_query(b)],
        "execute": lambda: execute_seeds(sorted((ROOT / "tests").glob("test_*.py"))),
        "value_json": lambda: [b for b in all_literals if is_value_json(b)],
        "snapshot": lambda: [b for b in all_literals if is_snapshot(b)] + saved_snapshot(),
    }
    unknown = set(targets) - set(corpora)
    if unknown:
        print(f"unknown targets: {' '.join(sorted(unknown))}; known: {' '.join(corpora)}", file=sys.stderr)
        return 2
    for name, seeds in corpora.items():
        if not targets or name in targets:
            write_corpus(name, seeds(), sample=name == "execute")
    write_query_dict()
    write_json_dicts()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
