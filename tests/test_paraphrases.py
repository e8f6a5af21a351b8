"""One answer whatever the wording: random queries of the analytics shapes are
rewritten into texts that mean the same by construction, and every text must
plan to its written order's answer.

A query is kept as clauses (patterns, WHERE conjuncts, pass-through WITHs,
projections) and each paraphrase rule is a function from that structure to
another one, applied only under the condition that makes it invisible:
- a property map entry <-> a WHERE equality (a non-Null scalar constant,
  nothing in the clause can fail);
- a chain written from its other end (no variable-length step);
- a chain cut into comma-separated parts, or parts joined into one chain
  (only where disjoint types keep one relationship out of two steps: the
  uniqueness of relationships holds per written chain);
- parts in another order; one MATCH <-> consecutive MATCH clauses;
- a pass-through WITH inserted or removed between MATCH clauses (listing every
  variable used later, sometimes renamed, or WITH *);
- count(*) <-> count(x) <-> count(x.name) for x bound by MATCH (every node
  and relationship of these graphs has a name);
- comparison sides swapped (at most one side can fail);
- conjuncts reordered between the ones that can fail, which stay in place
  (AND stops at a false conjunct, so what runs before a failing one stays);
- the RETURN's items made by a WITH before it (no ORDER BY, SKIP or LIMIT
  there), the RETURN ordering and cutting the named columns.

Two checks per query and paraphrase, on fresh graphs of each class:
- both texts with QUARL_PLANS=written agree: rows as multisets (collect()
  lists as multisets, in order where ORDER BY decides every row, only the
  count where a cut meets ties), an error for an error (the same text when no
  rule applied can change the order rows meet a failing expression), the same
  graph after a SET. A disagreement is a fault of the paraphraser or of the
  written order, never a reason to loosen a rule;
- each text with every plan allowed gives exactly what it gives written: rows
  in order, error text, graph afterwards.
Sums and averages read an Integer-only property (a Float sum depends on the
order of its terms); min and max read properties without values that are
equal but different (1 and 1.0).

A table of fixed wordings of the social-network questions (property map or
WHERE, WITH or one chain, count of a property or count(*)) and of a failing
conjunct behind a selective one closes the file. The random run is marked
slow; QUARL_PARAPHRASE_QUERIES sets its number of queries for a longer soak.
"""
import os
import random
import re
from dataclasses import dataclass, replace

import pytest

import quarl
import test_plans_differential as diff
from conftest import CLASSES

# CI-sized; under the sanitizers (ten times slower) fewer: that run looks for memory faults.
RANDOM_QUERIES = int(os.environ.get("QUARL_PARAPHRASE_QUERIES",
                                    "60" if os.environ.get("QUARL_SANITIZED") else "400"))
RANDOM_SEED = 4417
PARAPHRASES = 3  # per query

SLOT = re.compile(r"\{(\w+)\}")  # a variable in an expression template: {a}

# ---- the structure of a query ----------------------------------------------------------


@dataclass(frozen=True)
class Expr:
    """An expression template whose variables are written {a}; rendering maps
    them to their current names (a pass-through WITH may rename them)."""
    text: str
    fails: bool = False  # may raise an error on some rows of these graphs
    const: tuple = None  # ("lit", value) or ("param", name)
    prop: tuple = None  # (variable, key) when the expression only reads a property

    @property
    def vars(self):
        return frozenset(SLOT.findall(self.text))

    def render(self, env):
        return SLOT.sub(lambda m: env.get(m[1], m[1]), self.text)


def literal(v):
    if v is None:
        return "null"
    if isinstance(v, str):
        return f"'{v}'"
    return repr(v)


def lit(v):
    return Expr(literal(v), const=("lit", v))


def par(name):
    return Expr("$" + name, const=("param", name))


def prop(v, key):
    return Expr(f"{{{v}}}.{key}", prop=(v, key))


def failing(text):
    return Expr(text, fails=True)


FLIP = {"=": "=", "<>": "<>", "<": ">", ">": "<", "<=": ">=", ">=": "<="}


@dataclass(frozen=True)
class Cmp:
    """A comparison conjunct; comparing never fails, its sides may."""
    lhs: Expr
    op: str
    rhs: Expr

    @property
    def fails(self):
        return self.lhs.fails or self.rhs.fails

    @property
    def vars(self):
        return self.lhs.vars | self.rhs.vars

    def render(self, env):
        return f"{self.lhs.render(env)} {self.op} {self.rhs.render(env)}"


@dataclass(frozen=True)
class Node:
    var: str = None
    labels: tuple = ()
    props: tuple = ()  # (key, Expr) pairs

    def render(self, env):
        text = env.get(self.var, self.var) if self.var else ""
        text += "".join(":" + label for label in self.labels)
        if self.props:
            text += " {" + ", ".join(f"{k}: {e.render(env)}" for k, e in self.props) + "}"
        return f"({text.strip()})"


@dataclass(frozen=True)
class Step:
    var: str = None
    types: tuple = ()  # () is any type
    arrow: str = "->"  # "->", "<-" or "-"
    hops: str = ""
    props: tuple = ()

    def render(self, env):
        body = env.get(self.var, self.var) if self.var else ""
        body += (":" + "|".join(self.types)) if self.types else ""
        body += self.hops
        if self.props:
            body += " {" + ", ".join(f"{k}: {e.render(env)}" for k, e in self.props) + "}"
        return {"->": f"-[{body}]->", "<-": f"<-[{body}]-", "-": f"-[{body}]-"}[self.arrow]

    def reversed(self):
        return replace(self, arrow={"->": "<-", "<-": "->", "-": "-"}[self.arrow])


@dataclass(frozen=True)
class Chain:
    nodes: tuple
    steps: tuple = ()

    def render(self, env):
        text = self.nodes[0].render(env)
        for step, node in zip(self.steps, self.nodes[1:]):
            text += step.render(env) + node.render(env)
        return text

    def reversed(self):
        return Chain(self.nodes[::-1], tuple(s.reversed() for s in self.steps[::-1]))

    def reversible(self):
        """Whether the chain may be written from its other end: not across a
        variable-length step, whose relationships would be listed backwards."""
        return bool(self.steps) and not any(s.hops for s in self.steps)

    def maps(self):
        return [e for element in self.nodes + self.steps for _, e in element.props]

    def vars(self):
        return [e.var for e in self.nodes + self.steps if e.var]


@dataclass(frozen=True)
class Match:
    parts: tuple
    where: tuple = ()
    optional: bool = False

    def can_fail(self):
        return any(w.fails for w in self.where) or any(e.fails for p in self.parts for e in p.maps())

    def maps_can_fail(self):
        return any(e.fails for p in self.parts for e in p.maps())


@dataclass(frozen=True)
class Pass:
    """A pass-through WITH: bare variables, each maybe renamed, or WITH *."""
    items: tuple = ()  # (variable, new name or None)
    star: bool = False


@dataclass(frozen=True)
class Project:
    kind: str  # "WITH" or "RETURN"
    items: tuple  # (Expr, alias)
    distinct: bool = False
    order: tuple = ()  # (Expr, descending)
    skip: str = ""
    limit: str = ""


@dataclass(frozen=True)
class Set:
    expr: Expr


@dataclass(frozen=True)
class Query:
    clauses: tuple
    params: dict
    shape: str


def render(clauses):
    env, out = {}, []
    for c in clauses:
        if isinstance(c, Match):
            text = ("OPTIONAL MATCH " if c.optional else "MATCH ") + ", ".join(p.render(env) for p in c.parts)
            if c.where:
                text += " WHERE " + " AND ".join(w.render(env) for w in c.where)
        elif isinstance(c, Pass):
            if c.star:
                text = "WITH *"
            else:
                names = [(env.get(v, v), alias) for v, alias in c.items]
                text = "WITH " + ", ".join(f"{n} AS {a}" if a else n for n, a in names)
                env = {v: alias or n for (v, alias), (n, _) in zip(c.items, names)}
        elif isinstance(c, Project):
            text = f"{c.kind} {'DISTINCT ' if c.distinct else ''}"
            text += ", ".join(f"{e.render(env)} AS {alias}" for e, alias in c.items)
            if c.kind == "WITH":
                env = {SLOT.fullmatch(e.text)[1]: alias for e, alias in c.items if SLOT.fullmatch(e.text)}
            if c.order:
                text += " ORDER BY " + ", ".join(e.render(env) + (" DESC" if d else "") for e, d in c.order)
            text += c.skip + c.limit
        else:
            text = c.expr.render(env)
        out.append(text)
    return " ".join(out)


def scope_before(clauses, index):
    """The variables bound before clauses[index], each with whether it may be Null
    (a WITH's aggregate is a variable named by its alias)."""
    scope = {}
    for c in clauses[:index]:
        if isinstance(c, Match):
            for p in c.parts:
                for v in p.vars():
                    scope.setdefault(v, c.optional)
        elif isinstance(c, Pass) and not c.star:
            scope = {v: scope[v] for v, _ in c.items}
        elif isinstance(c, Project):
            kept = {}
            for e, alias in c.items:
                m = SLOT.fullmatch(e.text)
                kept[m[1] if m else alias] = scope[m[1]] if m else True  # a value: no count(x) rewrite
            scope = kept
    return scope


def used_from(clauses, index):
    """Every variable clauses[index:] mention."""
    used = set()
    for c in clauses[index:]:
        if isinstance(c, Match):
            for p in c.parts:
                used.update(p.vars())
                used.update(v for e in p.maps() for v in e.vars)
            for w in c.where:
                used |= w.vars
        elif isinstance(c, Pass):
            used.update(v for v, _ in c.items)
        elif isinstance(c, Project):
            for e, _ in c.items + c.order:
                used |= e.vars
        else:
            used |= c.expr.vars
    return used


def fresh(clauses):
    taken = used_from(clauses, 0)
    return next(f"v{n}" for n in range(1, 100) if f"v{n}" not in taken)


def safe_constant(e, params):
    """A non-Null scalar constant: a literal, or a parameter the call passes."""
    if e.const is None:
        return False
    kind, value = e.const
    if kind == "param":
        if value not in params:
            return False
        value = params[value]
    return value is not None and isinstance(value, (int, float, str))


def distinct_types(steps_a, steps_b):
    """No relationship can match a step of both lists: each is typed, the types disjoint."""
    if not all(s.types for s in steps_a + steps_b):
        return False
    return not {t for s in steps_a for t in s.types} & {t for s in steps_b for t in s.types}


def put(seq, index, *new):
    return tuple(seq[:index]) + new + tuple(seq[index + 1:])


# ---- paraphrase rules: each gives the clause tuples it can make from a query -------------


def map_to_where(q, rnd, nulls=False):
    """A map entry {k: c} as the conjunct v.k = c: only for a non-Null scalar
    constant (an absent property is Null, and {k: null} keeps it) and where
    nothing of the clause can fail (a map is tested before the WHERE)."""
    out = []
    for ci, c in enumerate(q.clauses):
        if not isinstance(c, Match) or c.can_fail():
            continue
        for pi, part in enumerate(c.parts):
            elements = [("nodes", i, n) for i, n in enumerate(part.nodes)]
            elements += [("steps", i, s) for i, s in enumerate(part.steps)]
            for field, i, element in elements:
                for ei, (key, e) in enumerate(element.props):
                    if not (safe_constant(e, q.params) or nulls and e.const):
                        continue
                    var = element.var or fresh(q.clauses)
                    new_element = replace(element, var=var, props=put(element.props, ei))
                    new_part = replace(part, **{field: put(getattr(part, field), i, new_element)})
                    where = list(c.where)
                    where.insert(rnd.randint(0, len(where)), Cmp(prop(var, key), "=", e))
                    out.append(put(q.clauses, ci, Match(put(c.parts, pi, new_part), tuple(where), c.optional)))
    return out


def where_to_map(q, rnd):
    """The conjunct v.k = c (either side) as a map entry on v's pattern, under map_to_where's condition."""
    out = []
    for ci, c in enumerate(q.clauses):
        if not isinstance(c, Match) or c.can_fail():
            continue
        for wi, w in enumerate(c.where):
            if not isinstance(w, Cmp) or w.op != "=":
                continue
            for read, const in ((w.lhs, w.rhs), (w.rhs, w.lhs)):
                if read.prop is None or not safe_constant(const, q.params):
                    continue
                var, key = read.prop
                site = next(((pi, field, i) for pi, p in enumerate(c.parts)
                             for field in ("nodes", "steps") for i, e in enumerate(getattr(p, field))
                             if e.var == var), None)
                if site is None:
                    continue
                pi, field, i = site
                part = c.parts[pi]
                element = getattr(part, field)[i]
                if key in {k for k, _ in element.props}:
                    continue
                new_element = replace(element, props=element.props + ((key, const),))
                new_part = replace(part, **{field: put(getattr(part, field), i, new_element)})
                out.append(put(q.clauses, ci, Match(put(c.parts, pi, new_part), put(c.where, wi), c.optional)))
    return out


def reverse_chain(q, rnd):
    """A chain written from its other end (where reversible)."""
    out = []
    for ci, c in enumerate(q.clauses):
        if not isinstance(c, Match) or c.maps_can_fail():
            continue
        for pi, part in enumerate(c.parts):
            if part.reversible():
                out.append(put(q.clauses, ci, replace(c, parts=put(c.parts, pi, part.reversed()))))
    return out


def split_chain(q, rnd):
    """(a)-[:R]->(b)-[:S]->(c) as (a)-[:R]->(b), (b)-[:S]->(c): only where the
    types keep one relationship out of both sides, since parts do not exclude
    each other's relationships."""
    out = []
    for ci, c in enumerate(q.clauses):
        if not isinstance(c, Match) or c.maps_can_fail():
            continue
        for pi, part in enumerate(c.parts):
            for j in range(1, len(part.steps)):
                if not distinct_types(part.steps[:j], part.steps[j:]):
                    continue
                cut = part.nodes[j]
                cut = replace(cut, var=cut.var or fresh(q.clauses))
                first = Chain(part.nodes[:j] + (cut,), part.steps[:j])
                second = Chain((Node(cut.var),) + part.nodes[j + 1:], part.steps[j:])
                out.append(put(q.clauses, ci, replace(c, parts=put(c.parts, pi, first, second))))
    return out


def join_parts(q, rnd, check_types=True):
    """Two parts meeting at a variable as one chain (either part maybe reversed),
    under the same condition as split_chain."""
    out = []
    for ci, c in enumerate(q.clauses):
        if not isinstance(c, Match) or c.maps_can_fail():
            continue
        for i, j in [(i, j) for i in range(len(c.parts)) for j in range(len(c.parts)) if i != j]:
            for a in [c.parts[i]] + ([c.parts[i].reversed()] if c.parts[i].reversible() else []):
                for b in [c.parts[j]] + ([c.parts[j].reversed()] if c.parts[j].reversible() else []):
                    end, start = a.nodes[-1], b.nodes[0]
                    if not end.var or end.var != start.var:
                        continue
                    if check_types and not distinct_types(a.steps, b.steps):
                        continue
                    if {k for k, _ in end.props} & {k for k, _ in start.props}:
                        continue
                    labels = tuple(dict.fromkeys(end.labels + start.labels))
                    meet = Node(end.var, labels, end.props + start.props)
                    chain = Chain(a.nodes[:-1] + (meet,) + b.nodes[1:], a.steps + b.steps)
                    parts = tuple(chain if k == i else p for k, p in enumerate(c.parts) if k != j)
                    out.append(put(q.clauses, ci, replace(c, parts=parts)))
    return out


def reorder_parts(q, rnd):
    out = []
    for ci, c in enumerate(q.clauses):
        if isinstance(c, Match) and len(c.parts) > 1 and not c.maps_can_fail():
            parts = list(c.parts)
            while parts == list(c.parts):
                rnd.shuffle(parts)
            out.append(put(q.clauses, ci, replace(c, parts=tuple(parts))))
    return out


def merge_matches(q, rnd):
    """MATCH A WHERE x MATCH B WHERE y as MATCH A, B WHERE x AND y: x meets other
    rows then, so neither clause may fail; an OPTIONAL MATCH is never merged, nor
    B when its maps read A's variables (a map reads only earlier clauses')."""
    out = []
    cs = q.clauses
    for ci in range(len(cs) - 1):
        a, b = cs[ci], cs[ci + 1]
        if (isinstance(a, Match) and isinstance(b, Match) and not a.optional and not b.optional
                and not a.can_fail() and not b.can_fail()
                and {v for p in b.parts for e in p.maps() for v in e.vars} <= set(scope_before(cs, ci))):
            out.append(cs[:ci] + (Match(a.parts + b.parts, a.where + b.where),) + cs[ci + 2:])
    return out


def split_match(q, rnd):
    """MATCH A, B WHERE x as MATCH A MATCH B WHERE x; conjuncts of A's variables
    may move to the first clause where none can fail."""
    out = []
    cs = q.clauses
    for ci, c in enumerate(cs):
        if not isinstance(c, Match) or c.optional or len(c.parts) < 2 or c.maps_can_fail():
            continue
        k = rnd.randint(1, len(c.parts) - 1)
        early = set(scope_before(cs, ci)) | {v for p in c.parts[:k] for v in p.vars()}
        first = [w for w in c.where if not c.can_fail() and w.vars <= early and rnd.random() < 0.5]
        rest = [w for w in c.where if w not in first]
        out.append(cs[:ci] + (Match(c.parts[:k], tuple(first)), Match(c.parts[k:], tuple(rest))) + cs[ci + 1:])
    return out


def insert_with(q, rnd):
    """A WITH of every variable used later (some unused ones too, sometimes one
    renamed), or WITH *, between two MATCH clauses."""
    out = []
    cs = q.clauses
    for ci in range(len(cs) - 1):
        if not (isinstance(cs[ci], Match) and isinstance(cs[ci + 1], Match)):
            continue
        if rnd.random() < 0.2:
            out.append(cs[:ci + 1] + (Pass(star=True),) + cs[ci + 1:])
            continue
        scope, used = scope_before(cs, ci + 1), used_from(cs, ci + 1)
        names = [v for v in scope if v in used or rnd.random() < 0.3] or list(scope)
        rnd.shuffle(names)
        items = [(v, None) for v in names]
        if rnd.random() < 0.3:
            k = rnd.randrange(len(items))
            items[k] = (items[k][0], f"w{ci}_{items[k][0]}")
        out.append(cs[:ci + 1] + (Pass(tuple(items)),) + cs[ci + 1:])
    return out


def remove_with(q, rnd):
    """A pass-through WITH without renames left out (what it drops is not used later)."""
    return [q.clauses[:ci] + q.clauses[ci + 1:] for ci, c in enumerate(q.clauses)
            if isinstance(c, Pass) and not any(alias for _, alias in c.items)]


COUNT = re.compile(r"count\((\*|\{(\w+)\}|\{(\w+)\}\.name)\)")


def count_forms(q, rnd, any_var=False):
    """count(*), count(x) and count(x.name) count the same rows where x is bound
    by MATCH, never Null (and every entity here has a name)."""
    out = []
    for ci, c in enumerate(q.clauses):
        if not isinstance(c, Project):
            continue
        scope = scope_before(q.clauses, ci)
        sure = [v for v, nullable in scope.items() if any_var or not nullable]
        for ii, (e, alias) in enumerate(c.items):
            m = COUNT.fullmatch(e.text)
            if not m or (m[1] != "*" and (m[2] or m[3]) not in sure):
                continue
            forms = ["count(*)"] + [f"count({{{v}}})" for v in sure] + [f"count({{{v}}}.name)" for v in sure]
            forms.remove(e.text)
            if forms:
                item = (Expr(rnd.choice(forms)), alias)
                out.append(put(q.clauses, ci, replace(c, items=put(c.items, ii, item))))
    return out


def swap_sides(q, rnd):
    """a.x < 3 as 3 > a.x, where at most one side can fail."""
    out = []
    for ci, c in enumerate(q.clauses):
        if not isinstance(c, Match):
            continue
        for wi, w in enumerate(c.where):
            if isinstance(w, Cmp) and not (w.lhs.fails and w.rhs.fails):
                swapped = Cmp(w.rhs, FLIP[w.op], w.lhs)
                out.append(put(q.clauses, ci, replace(c, where=put(c.where, wi, swapped))))
    return out


def reorder_conjuncts(q, rnd, keep_failing=True):
    """Conjuncts shuffled between the ones that can fail, which keep their places:
    AND stops at a false conjunct, so each failing one meets the same rows."""
    out = []
    for ci, c in enumerate(q.clauses):
        if not isinstance(c, Match) or len(c.where) < 2:
            continue
        where, run = [], []
        for w in c.where + (None,):
            if w is None or w.fails and keep_failing:
                rnd.shuffle(run)
                where += run + ([w] if w else [])
                run = []
            else:
                run.append(w)
        if tuple(where) != c.where:
            out.append(put(q.clauses, ci, replace(c, where=tuple(where))))
    return out


def group_in_with(q, rnd):
    """The final RETURN's items made by a WITH without ORDER BY, SKIP or LIMIT,
    which passes its rows on in the order it made them; the RETURN names
    them and orders and cuts them as before."""
    c = q.clauses[-1]
    if not isinstance(c, Project) or c.kind != "RETURN":
        return []
    made = replace(c, kind="WITH", order=(), skip="", limit="")
    # (A variable keeps its name in templates after a WITH; a value is its alias.)
    named = replace(c, items=tuple((Expr(e.text if SLOT.fullmatch(e.text) else "{" + alias + "}"), alias)
                                   for e, alias in c.items), distinct=False)
    return [q.clauses[:-1] + (made, named)]


# Rules that keep the order rows meet each expression: an error's text stays.
RULES = {
    "map_to_where": (map_to_where, True),
    "where_to_map": (where_to_map, True),
    "reverse_chain": (reverse_chain, False),
    "split_chain": (split_chain, False),
    "join_parts": (join_parts, False),
    "reorder_parts": (reorder_parts, False),
    "merge_matches": (merge_matches, False),
    "split_match": (split_match, False),
    "insert_with": (insert_with, True),
    "remove_with": (remove_with, True),
    "count_forms": (count_forms, True),
    "swap_sides": (swap_sides, True),
    "reorder_conjuncts": (reorder_conjuncts, True),
    "group_in_with": (group_in_with, True),
}


@dataclass
class Paraphrase:
    clauses: tuple
    rules: list
    keeps_order: bool

    @property
    def text(self):
        return render(self.clauses)


def paraphrase(q, rnd, rules=RULES):
    """A few rules applied in turn, each at a random site it may take."""
    p = Paraphrase(q.clauses, [], True)
    for _ in range(rnd.choice([1, 2, 2, 3, 4])):
        shown = replace(q, clauses=p.clauses)
        options = [(name, made) for name, (rule, _) in rules.items() if (made := rule(shown, rnd))]
        if not options:
            break
        name, made = rnd.choice(options)
        p = Paraphrase(rnd.choice(made), p.rules + [name], p.keeps_order and rules[name][1])
    return p


# ---- random graphs ---------------------------------------------------------------------

ABSENT = object()
NODE_PROPERTIES = {
    "k": [1, 1.0, 0.0, -0.0, 2, "a", None, ABSENT, ABSENT],  # ties; 'a' fails arithmetic
    "i": [0, 1, 1, 2, 3, -1, ABSENT],  # Integers only: sums and averages read it
    "s": ["x", "X", " y", "ab", "x ", "Y", 3, 1.5, ABSENT, ABSENT],  # numbers fail string functions
}
NODE_LABELS = [[], ["A"], ["A"], ["A"], ["B"], ["A", "B"], ["A", "B"], ["A", "C"], ["C"]]
REL_WEIGHTS = [1, 1.0, -0.0, 2, ABSENT]


def random_graph(rnd):
    """(nodes, relationships) as create_node / create_relationship arguments; every
    node and relationship has a distinct name."""
    nodes = []
    for i in range(rnd.randint(6, 12)):
        props = {"name": f"{rnd.choice('nN')}{i}"}
        for key, pool in NODE_PROPERTIES.items():
            value = rnd.choice(pool)
            if value is not ABSENT:
                props[key] = value
        nodes.append((rnd.choice(NODE_LABELS), props))
    rels = []
    for j in range(rnd.randint(3 * len(nodes), 5 * len(nodes))):
        a = rnd.randrange(len(nodes))
        b = a if rnd.random() < 0.15 else rnd.randrange(len(nodes))
        props = {"name": f"r{j}"}
        w = rnd.choice(REL_WEIGHTS)
        if w is not ABSENT:
            props["w"] = w
        rels.append((a, b, rnd.choice("RRSST"), props))
        if rnd.random() < 0.15:
            rels.append((a, b, rels[-1][2], {"name": f"r{j}p"}))
    return nodes, rels


# ---- random queries --------------------------------------------------------------------


class Gen:
    """Builds one random query of the analytics shapes."""

    def __init__(self, rnd):
        self.rnd = rnd
        self.nodes, self.rels = [], []  # variables in scope
        self.named = self.named_rels = 0
        self.params = {"p": rnd.choice([1, 1.0, 0, -0.0, None, "a", 2]), "str": rnd.choice(["x", "X", "Y"]),
                       "lo": rnd.choice([0, 1]), "names": ["n1", "N2", "n3", "N4"], "lim": rnd.choice([0, 1, 2, 3])}

    def pick(self, *options):
        return self.rnd.choice(options)

    def node(self, named=True, outer=()):
        var = None
        if named:
            var = "abcdefghijkl"[self.named]
            self.named += 1
            self.nodes.append(var)
        labels = self.pick((), (), (), (), (), (), (), ("A",), ("A",), ("A",), ("B",), ("A", "B"), ("C",))
        props = ()
        if self.rnd.random() < 0.12:
            maps = [(("k", lit(1)),), (("k", par("p")),), (("i", lit(1)),), (("s", lit("x")),),
                    (("k", lit(1.0)),), (("i", par("lo")),), (("k", lit(None)),), (("k", lit(1)), ("i", lit(0))),
                    (("s", par("str")),), (("k", lit(1)),), (("i", lit(2)),)]
            if self.rnd.random() < 0.3:  # an absent parameter fails where it is read
                maps.append((("k", failing("$missing")),))
            for o in outer:  # a map may read the variables of earlier clauses
                maps += [(("i", prop(o, "i")),), (("k", failing(f"{{{o}}}.s - 1")),), (("i", Expr(f"{{{o}}}.i + 1")),)]
            props = self.rnd.choice(maps)
        return Node(var, labels, props)

    def step(self):
        types = self.pick(("R",), ("R",), ("S",), ("S",), ("T",), ("R", "S"), (), ())
        hops = "" if self.rnd.random() < 0.8 else self.pick("*1..2", "*0..1", "*2")
        var, props = None, ()
        if not hops:
            if self.rnd.random() < 0.2:
                var = f"r{self.named_rels}"
                self.named_rels += 1
                self.rels.append(var)
            if self.rnd.random() < 0.12:
                props = self.pick((("w", lit(1)),), (("w", lit(1.0)),), (("w", par("p")),))
        return Step(var, types, self.pick("->", "->", "<-", "-"), hops, props)

    def chain(self, start, steps, outer=()):
        nodes = [start]
        for k in range(steps):
            nodes.append(self.node(named=k == steps - 1 or self.rnd.random() < 0.8, outer=outer))
        return Chain(tuple(nodes), tuple(self.step() for _ in range(steps)))

    def pattern(self, steps, outer=(), start=None):
        """1 to 2 parts of `steps` steps in all; the first starts at `start` (a bound
        variable) or a new node, the second at a named node of the first."""
        first_steps = steps if steps < 2 or self.rnd.random() < 0.6 else self.rnd.randint(1, steps - 1)
        head = Node(start) if start else self.node(outer=outer)
        parts = [self.chain(head, first_steps, outer)]
        if first_steps < steps:
            joint = Node(self.rnd.choice([n.var for n in parts[0].nodes if n.var]))
            second = self.chain(joint, steps - first_steps, outer)
            parts.append(second if self.rnd.random() < 0.5 else second.reversed())
        return tuple(parts)

    def conjunct(self, nodes, rels):
        if rels and self.rnd.random() < 0.15:
            r = self.rnd.choice(rels)
            return self.pick(Cmp(prop(r, "w"), "=", lit(1)), Cmp(prop(r, "w"), ">=", par("p")),
                             Cmp(Expr(f"type({{{r}}})"), "=", lit("R")))
        x, y = "{" + self.rnd.choice(nodes) + "}", "{" + self.rnd.choice(nodes) + "}"
        xv = x[1:-1]
        return self.pick(
            # comparisons and tests that cannot fail
            Cmp(prop(xv, "k"), "=", lit(1)), Cmp(prop(xv, "k"), "<>", lit(0)), Cmp(prop(xv, "i"), "<", lit(2)),
            Cmp(prop(xv, "i"), ">=", par("lo")), Cmp(prop(xv, "k"), "=", par("p")), Cmp(prop(xv, "s"), "=", lit("x")),
            Cmp(prop(xv, "k"), ">", lit(-0.0)), Cmp(prop(xv, "s"), "=", par("str")),
            Cmp(Expr(f"toLower({x}.name)"), "=", lit("n1")), Cmp(Expr(f"size({x}.name)"), ">", lit(1)),
            Cmp(Expr(f"abs({x}.i)"), ">=", lit(1)), Cmp(Expr(f"{x}.i * 2 + 1"), ">", lit(2)),
            Cmp(Expr(f"trim({x}.name)"), "=", Expr(f"{x}.name")), Cmp(prop(xv, "i"), "<", Expr(f"{y}.i")),
            Cmp(prop(xv, "k"), "=", Expr(f"{y}.k")), Cmp(Expr(f"id({x})"), "<=", Expr(f"id({y})")),
            Cmp(Expr(f"{x}.i + {y}.i"), "=", lit(2)),
            Expr(f"{x}.k IN [1, 'a', null]"), Expr(f"{x}.name IN $names"), Expr(f"{x}.s IS NULL"),
            Expr(f"{x}.k IS NOT NULL"), Expr(f"{x}:B"), Expr(f"NOT {x}:C"), Expr(f"{x}.name STARTS WITH 'n'"),
            Expr(f"{x}.name ENDS WITH '1'"), Expr(f"{x}.s CONTAINS 'x'"), Expr(f"{x}.name =~ '[nN][0-4]'"),
            Expr(f"({x}.k = 1 OR {y}.i > 1)"), Expr(f"EXISTS {{ ({x})-[:S]->() }}"), Expr(f"({x})-[:R]->({y})"),
            Expr(f"NOT ({x})<-[:T]-()"),
            # expressions that fail on some rows
            Cmp(failing(f"toLower({x}.s)"), "=", lit("x")), Cmp(failing(f"toLower({x}.s)"), "=", Expr("toLower($str)")),
            Cmp(failing(f"trim({x}.s)"), "<>", lit("y")), Cmp(failing(f"size({x}.s)"), ">", lit(1)),
            failing(f"{x}.s =~ 'x.*'"), Cmp(failing(f"{x}.s - 1"), ">", lit(0)),
            Cmp(failing(f"abs({x}.k)"), "=", lit(1)),
            Cmp(failing(f"{x}.k * 2"), ">=", lit(0)), Cmp(failing(f"toLower({x}.s)"), "=", failing(f"toLower({y}.s)")),
        )

    def where(self, nodes, rels):
        return tuple(self.conjunct(nodes, rels) for _ in range(self.pick(0, 0, 0, 1, 1, 1, 2, 2, 3)))

    def aggregate(self, vs):
        x = "{" + self.rnd.choice(vs) + "}"
        return Expr(self.pick(
            "count(*)", "count(*)", f"count({x})", f"count({x}.name)", f"count({x}.k)", f"count(DISTINCT {x})",
            f"count(DISTINCT {x}.k)", f"sum({x}.i)", f"avg({x}.i)", f"sum(DISTINCT {x}.i)", f"min({x}.i)",
            f"max({x}.s)", f"min({x}.name)", f"collect({x}.name)", f"collect({x}.k)", f"collect(DISTINCT {x}.s)"))

    def key(self, nodes, rels):
        if rels and self.rnd.random() < 0.15:
            r = "{" + self.rnd.choice(rels) + "}"
            return Expr(self.pick(f"type({r})", f"{r}.w", f"{r}.name"))
        x = "{" + self.rnd.choice(nodes) + "}"
        return self.pick(Expr(f"{x}.k"), Expr(f"{x}.name"), Expr(x), Expr(f"labels({x})"), Expr(f"{x}.s"),
                         Expr(f"toLower({x}.name)"), Expr(f"{x}.i % 2"), failing(f"toLower({x}.s)"))

    def final(self, scope, extra=()):
        """The RETURN: groups and aggregates, or rows (maybe DISTINCT); ORDER BY on
        columns, SKIP and LIMIT."""
        nodes = [v for v in scope if v in self.nodes]
        rels = [v for v in scope if v in self.rels]
        if self.rnd.random() < 0.55:
            keys = [(self.key(nodes, rels), f"k{i}") for i in range(self.pick(0, 1, 1, 1, 2))]
            items = keys + [(self.aggregate(nodes + rels), f"g{i}") for i in range(self.pick(1, 1, 2))]
            distinct = False
        else:
            items = [(self.key(nodes, rels), f"x{i}") for i in range(self.pick(1, 2, 2, 3))]
            distinct = self.rnd.random() < 0.3
        items += [(Expr(e), alias) for e, alias in extra]
        orderable = [alias for e, alias in items if "collect(" not in e.text]
        order = ()
        if orderable and self.rnd.random() < 0.6:
            chosen = self.rnd.sample(orderable, self.rnd.randint(1, len(orderable)))
            order = tuple((Expr(a), self.rnd.random() < 0.4) for a in chosen)
        skip = self.pick("", "", "", "", "", "", "", " SKIP 1")
        limit = self.pick("", "", "", "", " LIMIT 3", " LIMIT $lim", " LIMIT 1")
        return Project("RETURN", tuple(items), distinct, order, skip, limit)

    def tail(self, clauses, extra=()):
        """An optional SET, then the RETURN."""
        scope = scope_before(clauses, len(clauses))
        sure = [v for v, nullable in scope.items() if not nullable and v in self.nodes]
        if sure and self.rnd.random() < 0.1:
            x = self.rnd.choice(sure)
            clauses.append(Set(Expr(f"SET {{{x}}}.t = coalesce({{{x}}}.t, 0) + 1")))
            return clauses + [self.final(scope, [*extra, (f"{{{x}}}.t", "t")])]
        return clauses + [self.final(scope, extra)]

    # -- shapes --

    def first_match(self, steps):
        parts = self.pattern(steps)
        return Match(parts, self.where(self.nodes, self.rels))

    def continued(self, optional=False):
        """A MATCH going on from a variable bound before."""
        outer = list(self.nodes)
        start = self.rnd.choice(self.nodes)
        parts = self.pattern(self.pick(1, 1, 2), outer=outer, start=start)
        return Match(parts, self.where(self.nodes, self.rels), optional)

    def one_match(self):
        return self.tail([self.first_match(self.pick(1, 2, 2, 3, 3))])

    def two_matches(self):
        return self.tail([self.first_match(self.pick(1, 2)), self.continued()])

    def with_match(self):
        clauses = [self.first_match(self.pick(1, 2)), None, self.continued()]
        clauses = self.tail(clauses[:1] + clauses[2:])
        scope, used = scope_before(clauses, 1), used_from(clauses, 1)
        clauses.insert(1, Pass(tuple((v, None) for v in scope if v in used)))
        return clauses

    def optional(self):
        return self.tail([self.first_match(self.pick(0, 1, 1, 2)), self.continued(optional=True)])

    def top_then_hop(self):
        """The most-counted nodes, then a hop from them (ties broken by name)."""
        clauses = [self.first_match(self.pick(1, 2))]
        g = self.rnd.choice(self.nodes)
        order = ((Expr("{n}"), True), (Expr(f"{{{g}}}.name"), False))
        clauses.append(Project("WITH", ((Expr(f"{{{g}}}"), g), (Expr("count(*)"), "n")), False, order, "",
                               self.pick(" LIMIT 1", " LIMIT 2", " LIMIT 3")))
        self.nodes, self.rels = [g], []
        clauses.append(self.continued())
        return self.tail(clauses, [("{n}", "n")])

    SHAPES = ["one_match", "two_matches", "with_match", "optional", "top_then_hop"]

    def make(self):
        shape = self.rnd.choice(self.SHAPES)
        return Query(tuple(getattr(self, shape)()), self.params, shape)


# ---- the checks ------------------------------------------------------------------------


@dataclass
class RandomCase:
    index: int
    spec: tuple
    query: Query
    paraphrases: list


def random_cases(count, seed=RANDOM_SEED, rules=RULES):
    rnd = random.Random(seed)
    spec = None
    for i in range(count):
        if i % 6 == 0:
            spec = random_graph(rnd)
        q = Gen(rnd).make()
        seen, found = {render(q.clauses)}, []
        for _ in range(PARAPHRASES):
            p = paraphrase(q, rnd, rules)
            if p.text not in seen:
                seen.add(p.text)
                found.append(p)
        yield RandomCase(i, spec, q, found)


def graph_after(g):
    """What saved() reads, spelled by repr: as exact (1 and 1.0, 0.0 and -0.0, True
    and 1 differ) and much cheaper on every run."""
    with diff.plans("written"):
        return repr(g.execute(diff.DUMP))


def run(graph_class, spec, text, params, mode):
    """The outcome of text on a fresh graph, and the graph afterwards."""
    with diff.plans(mode):
        g = diff.build(graph_class, spec)
        return diff.outcome(g, text, params), graph_after(g)


def order_key(v):
    """v (as canon() spells it) as ORDER BY sees it: 1 ties with 1.0, 0.0 with -0.0."""
    if isinstance(v, tuple) and v[0] in ("int", "float") and v[1] != "nan":
        return ("number", float(v[1]) if v[0] == "float" else v[1])
    if isinstance(v, tuple) and v[0] == "list":
        return ("list", tuple(order_key(x) for x in v[1]))
    return repr(v)


def order_decides(rows, project):
    """Whether the ORDER BY of the final RETURN leaves no two rows tied."""
    if not project.order:
        return False
    keys = [tuple(order_key(dict(r)[e.text]) for e, _ in project.order) for r in rows]
    return len(set(keys)) == len(keys)


def bagged(row, bags):
    """A row with its collect() lists as sorted multisets."""
    return tuple((k, ("bag", sorted(map(repr, v[1]))) if k in bags and isinstance(v, tuple) else v) for k, v in row)


def written_disagreement(p, query_run, para_run, decided, project):
    """Why the paraphrase's written answer is not the query's, or None."""
    (q_out, q_graph), (p_out, p_graph) = query_run, para_run
    if q_out[0] == "error":
        if p_out[0] != "error":
            return "the paraphrase gives rows where the query fails"
        return "another error" if p.keeps_order and p_out != q_out else None
    if p_out[0] == "error":
        return "the paraphrase fails where the query gives rows"
    if p_graph != q_graph:
        return "another graph afterwards"
    bags = {alias for e, alias in project.items if "collect(" in e.text}
    q_rows = [bagged(r, bags) for r in q_out[1]]
    p_rows = [bagged(r, bags) for r in p_out[1]]
    if decided:
        same = q_rows == p_rows
    elif project.skip or project.limit:  # a cut among ties keeps rows in the order they came
        same = len(q_rows) == len(p_rows)
    else:
        same = sorted(map(repr, q_rows)) == sorted(map(repr, p_rows))
    return None if same else "other rows"


def case_difference(graph_class, case):
    """The first way a random case fails either check, described; None if none."""
    q, params = case.query, case.query.params
    last = q.clauses[-1]
    texts = [("query", render(q.clauses), None)]
    texts += [(f"paraphrase ({', '.join(p.rules)})", p.text, p) for p in case.paraphrases]
    if last.skip or last.limit:  # decides whether ORDER BY leaves ties before the cut
        whole = q.clauses[:-1] + (replace(last, skip="", limit=""),)
        texts.append(("query without SKIP and LIMIT", render(whole), None))
    written = []
    for label, text, _ in texts:
        w = run(graph_class, case.spec, text, params, "written")
        planned = run(graph_class, case.spec, text, params, None)
        if planned != w:
            return (f"{label} {text!r} with {params!r} differs with plans on:\n"
                    + diff.describe([(None, planned), ("written", w)]))
        written.append(w)
    full = written[-1][0]
    decided = full[0] == "rows" and order_decides(full[1], last)
    for (label, text, p), w in zip(texts[1:], written[1:]):
        why = p and written_disagreement(p, written[0], w, decided, last)
        if why:
            return (f"{why}, both written: {label}\n  query:      {texts[0][1]!r}\n  paraphrase: {text!r}\n"
                    f"  params {params!r}\n"
                    + diff.describe([("written query", written[0]), ("written paraphrase", w)]))
    return None


def first_difference(graph_class, count, rules=RULES, seed=RANDOM_SEED):
    for case in random_cases(count, seed, rules):
        found = case_difference(graph_class, case)
        if found:
            return f"query {case.index} (seed {seed}) on {graph_class.__name__}: {found}\n  graph {case.spec!r}"
    return None


@pytest.mark.slow
@pytest.mark.parametrize("graph_class", CLASSES, ids=lambda c: c.__name__)
def test_paraphrases_plan_as_written(graph_class):
    assert first_difference(graph_class, RANDOM_QUERIES) is None


def test_paraphrases_reach_every_rule_and_shape():
    """The generator makes what the checks need: every rule many times, every
    shape, rows and errors, order-keeping and reordering paraphrases."""
    cases = list(random_cases(RANDOM_QUERIES))
    applied = {}
    for c in cases:
        for p in c.paraphrases:
            for r in p.rules:
                applied[r] = applied.get(r, 0) + 1
    assert set(applied) == set(RULES) and min(applied.values()) >= RANDOM_QUERIES // 20, applied
    assert {c.query.shape for c in cases} == set(Gen.SHAPES)
    paraphrases = [p for c in cases for p in c.paraphrases]
    assert {p.keeps_order for p in paraphrases} == {True, False}
    assert sum(len(c.paraphrases) for c in cases) > 2 * len(cases)
    texts = [p.text for p in paraphrases]
    assert any("WITH *" in t for t in texts) and any(re.search(r" AS w\d+_", t) for t in texts)
    g = diff.build(quarl.Graph, random_graph(random.Random(RANDOM_SEED)))
    kinds = {diff.outcome(g, render(c.query.clauses), c.query.params)[0] for c in cases}
    assert kinds == {"rows", "error"}


# Rules with their condition dropped: the written comparison must catch each.
WRONG_RULES = {
    "map_to_where with Null": (lambda q, rnd: map_to_where(q, rnd, nulls=True), True),
    "join_parts of one type": (lambda q, rnd: join_parts(q, rnd, check_types=False), False),
    "count_forms of OPTIONAL": (lambda q, rnd: count_forms(q, rnd, any_var=True), True),
    "reorder_conjuncts, failing ones too": (lambda q, rnd: reorder_conjuncts(q, rnd, keep_failing=False), True),
}


@pytest.mark.parametrize("rule", WRONG_RULES, ids=str)
def test_a_wrong_paraphrase_is_caught(rule):
    found = first_difference(quarl.Graph, 300, {rule: WRONG_RULES[rule]})
    assert found is not None and "both written" in found


@pytest.mark.parametrize("fault", ["order", "graph"])
def test_a_plan_differing_from_written_is_caught(fault):
    found = first_difference(lambda: diff.WrittenDiffers(fault), 40)
    assert found is not None and "differs with plans on" in found


# ---- fixed wordings --------------------------------------------------------------------


def social(g):
    """A small graph of the social-network study's schema. Every Person has an id
    (so count(follower.id) counts what count(*) counts), texts and parameters are
    lower case (so toLower(x) = toLower($v) holds where a map {k: $v} does), and no
    Follows relationship is a self-loop (so two Follows steps in one chain, which
    must be two relationships, count what two MATCH clauses count)."""
    people = [(1, "ann", "female", 30), (2, "bob", "male", 45), (3, "cat", "female", 25),
              (4, "dan", "male", 35), (5, "eve", "female", 52), (6, "fay", "female", 38)]
    p = {i: g.create_node(["Person"], {"id": i, "name": n, "gender": s, "age": a}) for i, n, s, a in people}
    interest = {t: g.create_node(["Interest"], {"interest": t}) for t in ("golf", "chess")}
    country = {c: g.create_node(["Country"], {"country": c}) for c in ("de", "fr")}
    state, city = {}, {}
    for c, s, k in [("kiel", "sh", "de"), ("lyon", "ara", "fr"), ("bonn", "nrw", "de")]:
        state[s] = g.create_node(["State"], {"state": s, "country": k})
        city[c] = g.create_node(["City"], {"city": c, "state": s, "country": k})
        g.create_relationship(city[c], state[s], "CityIn", {})
        g.create_relationship(state[s], country[k], "StateIn", {})
    for a, b in [(1, 2), (3, 2), (4, 2), (5, 2), (1, 4), (3, 4), (2, 5), (6, 5), (5, 1), (2, 3)]:
        g.create_relationship(p[a], p[b], "Follows", {})
    for i, c in [(1, "kiel"), (2, "kiel"), (3, "lyon"), (4, "bonn"), (5, "bonn"), (6, "kiel")]:
        g.create_relationship(p[i], city[c], "LivesIn", {})
    for i, t in [(1, "golf"), (2, "golf"), (3, "chess"), (4, "golf"), (5, "golf"), (6, "chess"), (6, "golf")]:
        g.create_relationship(p[i], interest[t], "HasInterest", {})


def bound_end(g):
    """A node with i = 1, reached from another."""
    g.execute("CREATE (:P {i: 1, name: 'a'})<-[:R]-(:P {name: 'b'})")


def mixed(g):
    """P nodes whose n is a String on some, an Integer on one; the Integer one reaches
    a Q with k = 2 through R, and a Q without k through S."""
    x, y, seven = (g.create_node(["P"], {"n": n}) for n in ("X", "y", 7))
    q1, q2, q0 = (g.create_node(["Q"], props) for props in ({"k": 1}, {"k": 2}, {}))
    for a, b, t in [(x, q1, "R"), (y, q1, "R"), (seven, q2, "R"), (x, q1, "S"), (seven, q0, "S")]:
        g.create_relationship(a, b, t, {})


@dataclass
class Wording:
    id: str
    fixture: object
    params: dict
    texts: tuple  # all the same question
    expected: object  # the rows, in order, or the error text after "Query execution error: "


FOLLOWED = "MATCH (follower:Person)-[:Follows]->(person:Person) "
TOP3 = " ORDER BY n DESC, id LIMIT 3"
GOLF = {"i": "golf", "g": "female", "c": "kiel", "k": "de"}
LOWERED = "toLower(i.interest) = toLower($i) AND toLower(p.gender) = toLower($g)"
AGES = {"lo": 30, "hi": 50, "k": "de", "i": "golf"}
TYPE_ERROR = "Type error: toLower() requires a string, got INTEGER"

WORDINGS = [
    Wording("most followed: count of an id, count(*), arrow reversed", social, {}, (
        FOLLOWED + "RETURN person.id AS id, person.name AS name, count(follower.id) AS n" + TOP3,
        FOLLOWED + "RETURN person.id AS id, person.name AS name, count(*) AS n" + TOP3,
        "MATCH (person:Person)<-[:Follows]-(follower:Person) "
        "RETURN person.id AS id, person.name AS name, count(follower) AS n" + TOP3,
    ), [{"id": 2, "name": "bob", "n": 4}, {"id": 4, "name": "dan", "n": 2}, {"id": 5, "name": "eve", "n": 2}]),
    Wording("interest and gender in one city: WITH, maps in two parts, one chain", social, GOLF, (
        f"MATCH (p:Person)-[:HasInterest]->(i:Interest) WHERE {LOWERED} WITH p, i "
        "MATCH (p)-[:LivesIn]->(c:City) WHERE c.city = $c AND c.country = $k RETURN count(p) AS n",
        "MATCH (p:Person {gender: $g})-[:HasInterest]->(i:Interest {interest: $i}), "
        "(p)-[:LivesIn]->(c:City {city: $c, country: $k}) RETURN count(p) AS n",
        f"MATCH (c:City)<-[:LivesIn]-(p:Person)-[:HasInterest]->(i:Interest) WHERE {LOWERED} "
        "AND c.city = $c AND c.country = $k RETURN count(p) AS n",
    ), [{"n": 2}]),
    Wording("top state by age and interest: WITH or one chain", social, AGES, (
        "MATCH (p:Person)-[:LivesIn]->(:City)-[:CityIn]->(s:State) WHERE p.age >= $lo AND p.age <= $hi "
        "AND s.country = $k WITH p, s MATCH (p)-[:HasInterest]->(i:Interest) WHERE toLower(i.interest) = toLower($i) "
        "RETURN count(p.id) AS n, s.state AS state ORDER BY n DESC, state LIMIT 1",
        "MATCH (i:Interest)<-[:HasInterest]-(p:Person)-[:LivesIn]->(:City)-[:CityIn]->(s:State) "
        "WHERE toLower(i.interest) = toLower($i) AND p.age >= $lo AND p.age <= $hi AND s.country = $k "
        "RETURN count(p.id) AS n, s.state AS state ORDER BY n DESC, state LIMIT 1",
    ), [{"n": 3, "state": "sh"}]),
    Wording("average age per city of a country: WHERE or map, two hops spelled out", social, {"k": "de"}, (
        "MATCH (p:Person)-[:LivesIn]->(c:City)-[*1..2]->(co:Country) WHERE co.country = $k "
        "RETURN c.city AS city, avg(p.age) AS a ORDER BY a, city LIMIT 5",
        "MATCH (p:Person)-[:LivesIn]->(c:City)-[*1..2]->(co:Country {country: $k}) "
        "RETURN c.city AS city, avg(p.age) AS a ORDER BY a, city LIMIT 5",
        # the same only because every path from a City to a Country here is these two hops
        "MATCH (p:Person)-[:LivesIn]->(c:City)-[:CityIn]->(:State)-[:StateIn]->(co:Country) "
        "WHERE co.country = $k RETURN c.city AS city, avg(p.age) AS a ORDER BY a, city LIMIT 5",
        # the cities first, the average in a WITH the RETURN orders
        "MATCH (c:City)-[:CityIn]->(:State)-[:StateIn]->(:Country {country: $k}) WITH c "
        "MATCH (p:Person)-[:LivesIn]->(c) WITH c, avg(p.age) AS a RETURN c.city AS city, a ORDER BY a, city LIMIT 5",
    ), [{"city": "kiel", "a": 113 / 3}, {"city": "bonn", "a": 43.5}]),
    Wording("top cities by interest and gender: WITH or maps, two parts, count(*)", social, GOLF, (
        f"MATCH (p:Person)-[:HasInterest]->(i:Interest) WHERE {LOWERED} WITH p, i MATCH (p)-[:LivesIn]->(c:City) "
        "RETURN count(p.id) AS n, c.city AS city, c.country AS country ORDER BY n DESC, city LIMIT 5",
        "MATCH (p:Person {gender: $g})-[:HasInterest]->(i:Interest {interest: $i}), (p)-[:LivesIn]->(c:City) "
        "RETURN count(*) AS n, c.city AS city, c.country AS country ORDER BY n DESC, city LIMIT 5",
    ), [{"n": 2, "city": "kiel", "country": "de"}, {"n": 1, "city": "bonn", "country": "de"}]),
    Wording("the most followed, then their city", social, {}, (
        FOLLOWED + "WITH person, count(follower.id) AS n ORDER BY n DESC, person.id LIMIT 1 "
        "MATCH (person)-[:LivesIn]->(city:City) RETURN person.name AS name, n, city.city AS city",
        "MATCH (person:Person)<-[:Follows]-(follower:Person) WITH person, count(*) AS n "
        "ORDER BY n DESC, person.id LIMIT 1 MATCH (city:City)<-[:LivesIn]-(person) "
        "RETURN person.name AS name, n, city.city AS city",
    ), [{"name": "bob", "n": 4, "city": "kiel"}]),
    Wording("two hops filtered at both ends: one chain or WITH", social, {"x": 50, "y": 30}, (
        "MATCH (a:Person)-[:Follows]->(b:Person)-[:Follows]->(c:Person) WHERE b.age < $x AND c.age > $y "
        "RETURN count(*) AS n",
        "MATCH (a:Person)-[:Follows]->(b:Person) WHERE b.age < $x WITH b "
        "MATCH (b)-[:Follows]->(c:Person) WHERE c.age > $y RETURN count(*) AS n",
    ), [{"n": 10}]),
    # A conjunct that fails on the Integer n: written first, it fails on that row
    # whatever a selective conjunct after it would say.
    Wording("a failing conjunct before a selective one", mixed, {}, (
        "MATCH (a:P)-[:R]->(b:Q) WHERE toLower(a.n) = 'x' AND b.k = 1 RETURN count(*) AS n",
        "MATCH (b:Q)<-[:R]-(a:P) WHERE toLower(a.n) = 'x' AND b.k = 1 RETURN count(*) AS n",
    ), TYPE_ERROR),
    # Behind a conjunct that is false on that row (or a map that rejects it) it never runs.
    Wording("a failing conjunct behind a false one", mixed, {}, (
        "MATCH (a:P)-[:R]->(b:Q) WHERE b.k = 1 AND toLower(a.n) = 'x' RETURN count(*) AS n",
        "MATCH (a:P)-[:R]->(b:Q {k: 1}) WHERE toLower(a.n) = 'x' RETURN count(*) AS n",
        "MATCH (a:P)-[:R]->(b:Q) WHERE 1 = b.k AND 'x' = toLower(a.n) RETURN count(*) AS n",
    ), [{"n": 1}]),
    # Null is not false: the chain goes on to the failing conjunct.
    Wording("a failing conjunct behind a Null one", mixed, {}, (
        "MATCH (a:P)-[:S]->(b:Q) WHERE b.k = 1 AND toLower(a.n) = 'x' RETURN count(*) AS n",
        "MATCH (b:Q)<-[:S]-(a:P) WHERE b.k = 1 AND toLower(a.n) = 'x' RETURN count(*) AS n",
    ), TYPE_ERROR),
    # A WITH's WHERE filters like the MATCH's, as an AND chain of its own: behind the
    # MATCH's WHERE, which drops the Null row before the failing conjunct sees it.
    Wording("a WITH's WHERE or the MATCH's", mixed, {}, (
        "MATCH (a:P)-[:R]->(b:Q) WHERE b.k = 1 AND toLower(a.n) = 'x' RETURN count(*) AS n",
        "MATCH (a:P)-[:R]->(b:Q) WITH a, b WHERE b.k = 1 AND toLower(a.n) = 'x' RETURN count(*) AS n",
        "MATCH (a:P)-[:R]->(b:Q) WITH * WHERE b.k = 1 AND toLower(a.n) = 'x' RETURN count(*) AS n",
    ), [{"n": 1}]),
    Wording("a WITH's WHERE behind the MATCH's", mixed, {}, (
        "MATCH (a:P)-[:S]->(b:Q) WHERE b.k = 1 WITH a, b WHERE toLower(a.n) = 'x' RETURN count(*) AS n",
        "MATCH (b:Q {k: 1})<-[:S]-(a:P) WITH a WHERE toLower(a.n) = 'x' RETURN count(*) AS n",
    ), [{"n": 1}]),
    Wording("a WITH's WHERE after a Null conjunct", mixed, {}, (
        "MATCH (a:P)-[:S]->(b:Q) WITH a, b WHERE b.k = 1 AND toLower(a.n) = 'x' RETURN count(*) AS n",
    ), TYPE_ERROR),
    # A node bound by an earlier clause, met at the end of a chain (not at its start),
    # compared with a constant in the WHERE while the RETURN reads another of its
    # properties: the rows must keep the earlier clause's value of it, which holds both.
    Wording("a bound node at a chain's end, filtered by a constant", bound_end, {}, (
        "MATCH (a) MATCH (c)-->(a) WHERE a.i = 1 RETURN a.name AS k",
        "MATCH (a) MATCH (a)<--(c) WHERE a.i = 1 RETURN a.name AS k",
    ), [{"k": "a"}]),
    Wording("a bound node at an optional chain's end, filtered by a constant", bound_end, {}, (
        "MATCH (a) OPTIONAL MATCH (c)-->(a) WHERE a.i = 1 RETURN a.name AS a, c.name AS c",
        "MATCH (a) OPTIONAL MATCH (a)<--(c) WHERE a.i = 1 RETURN a.name AS a, c.name AS c",
    ), [{"a": "a", "c": "b"}, {"a": "b", "c": None}]),
]


@pytest.mark.parametrize("graph_class", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("wording", [pytest.param(w, id=w.id) for w in WORDINGS])
def test_named_wordings_plan_as_written(wording, graph_class):
    """Each wording gives the question's answer written, and exactly that with plans on."""
    def run_text(text, mode):
        with diff.plans(mode):
            g = graph_class()
            wording.fixture(g)
            return diff.outcome(g, text, wording.params), diff.saved(g)

    if isinstance(wording.expected, str):
        expected = ("error", "RuntimeError", "Query execution error: " + wording.expected)
    else:
        expected = ("rows", [[(k, diff.canon(v)) for k, v in r.items()] for r in wording.expected])
    for text in wording.texts:
        written = run_text(text, "written")
        assert written[0] == expected, text
        assert run_text(text, None) == written, text
