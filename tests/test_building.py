import collections
import datetime
import decimal
import fractions
import math

import pytest

import quarl


def nested_list(depth):
    v = []
    for _ in range(depth - 1):
        v = [v]
    return v


class Index:
    def __index__(self):
        return 7


def test_ids_counts_and_repr(graph_class):
    g = graph_class()
    assert (g.node_count(), g.edge_count()) == (0, 0)
    a = g.create_node(["Person"], {"name": "Alice", "age": 30})
    b = g.create_node([])
    r = g.create_relationship(a, b, "KNOWS", {"since": 2020})
    assert (a, b) == (1, 2)
    assert isinstance(r, int)
    assert (g.node_count(), g.edge_count()) == (2, 1)
    assert repr(g) == f"{graph_class.__name__}(nodes=2, relationships=1)"
    # keywords work as well as positions
    g.create_node(labels=("A", "A"), properties=None)
    g.create_relationship(to_node=a, from_node=b, rel_type="R")
    assert (g.node_count(), g.edge_count()) == (3, 2)


@pytest.mark.parametrize(
    "value",
    [
        None, True, False, 0, -(2**63), 2**63 - 1, 2**63, 1.5, math.inf, "text", "ünï", [], {},
        [1, [2, [3]]], {"b": 1, "a": {"x": [None]}}, decimal.Decimal("1.5"),
        fractions.Fraction(1, 4), Index(), collections.OrderedDict(a=1),
        collections.defaultdict(int, a=1), type("S", (str,), {})("sub"),
        type("F", (float,), {})(2.5), type("L", (list,), {})([1]), nested_list(1000),
    ],
    ids=lambda v: type(v).__name__,
)
def test_accepted_property_values(graph_class, value):
    g = graph_class()
    assert g.create_node(["A"], {"p": value}) == 1


@pytest.mark.parametrize(
    "value,type_repr",
    [
        ((1,), "<class 'tuple'>"), ({1}, "<class 'set'>"), (b"x", "<class 'bytes'>"),
        (datetime.date(2020, 1, 1), "<class 'datetime.date'>"), ([1, (2,)], "<class 'tuple'>"),
        (10**400, "<class 'int'>"), ("\ud800", "<class 'str'>"), (object(), "<class 'object'>"),
    ],
    ids=lambda v: type(v).__name__,
)
def test_unsupported_property_values(graph_class, value, type_repr):
    g = graph_class()
    with pytest.raises(ValueError) as e:
        g.create_node(["A"], {"p": value})
    assert str(e.value) == f"Unsupported Python type for Cypher value: {type_repr}"
    assert g.node_count() == 0


@pytest.mark.parametrize("value", [nested_list(1001), {"k": nested_list(1000)}], ids=["list", "map"])
def test_too_deep_values_are_refused(graph_class, value):
    g = graph_class()
    with pytest.raises(ValueError, match="^value nested deeper than 1000 levels$"):
        g.create_node([], {"p": value})


def test_self_referencing_containers_are_refused():
    g = quarl.Graph()
    a = []
    a.append(a)
    d = {}
    d["d"] = d
    for value in (a, d):
        with pytest.raises(ValueError, match="nested deeper"):
            g.create_node([], {"p": value})


@pytest.mark.parametrize(
    "call,exc,message",
    [
        (lambda g: g.create_node("Person"), TypeError,
         "argument 'labels': a 'str' cannot be extracted into a sequence"),
        (lambda g: g.create_node(5), TypeError,
         "argument 'labels': 'int' object is not an instance of 'Sequence'"),
        (lambda g: g.create_node([1]), TypeError,
         "argument 'labels': 'int' object is not an instance of 'str'"),
        (lambda g: g.create_node([], [1]), TypeError,
         "argument 'properties': 'list' object is not an instance of 'dict'"),
        (lambda g: g.create_node([], {2: 1}), TypeError, "'int' object is not an instance of 'str'"),
        (lambda g: g.create_node([], {"a": {2: 1}}), TypeError,
         "'int' object is not an instance of 'str'"),
        (lambda g: g.create_relationship(1.0, 1, "R"), TypeError,
         "argument 'from_node': 'float' object cannot be interpreted as an integer"),
        (lambda g: g.create_relationship(1, 1, 5), TypeError,
         "argument 'rel_type': 'int' object is not an instance of 'str'"),
        (lambda g: g.create_relationship(-1, 1, "R"), OverflowError, None),
        (lambda g: g.create_relationship(2**64, 1, "R"), OverflowError, None),
        (lambda g: g.create_relationship(999, 1, "R"), RuntimeError,
         "Failed to create relationship: Node not found: 999"),
        (lambda g: g.create_relationship(1, 999, "R"), RuntimeError,
         "Failed to create relationship: Node not found: 999"),
        (lambda g: g.create_relationship(1), TypeError,
         "{c}.create_relationship() missing 2 required positional arguments: 'to_node' and 'rel_type'"),
        (lambda g: g.create_node(), TypeError,
         "{c}.create_node() missing 1 required positional argument: 'labels'"),
        (lambda g: g.create_node([], {}, 3), TypeError,
         "{c}.create_node() takes from 1 to 2 positional arguments but 3 were given"),
    ],
)
def test_building_errors(graph_class, call, exc, message):
    g = graph_class()
    g.create_node(["A"])
    with pytest.raises(exc) as e:
        call(g)
    if message is not None:
        assert str(e.value) == message.format(c=graph_class.__name__)
    assert (g.node_count(), g.edge_count()) == (1, 0)


def test_argument_type_errors_keep_their_cause():
    g = quarl.Graph()
    with pytest.raises(TypeError) as e:
        g.create_node([], [])
    assert isinstance(e.value.__cause__, TypeError)
    assert str(e.value.__cause__) == "'list' object is not an instance of 'dict'"


def test_bulk_methods_only_on_graph():
    assert hasattr(quarl.Graph, "bulk_create_nodes")
    for cls in (quarl.NetworKitGraph, quarl.RustworkxGraph, quarl.GraphrsGraph):
        assert not hasattr(cls, "bulk_create_nodes")
        assert not hasattr(cls, "bulk_create_relationships")


def test_bulk_create():
    g = quarl.Graph()
    assert g.bulk_create_nodes([]) == []
    ids = g.bulk_create_nodes(
        [(["Person"], {"name": "Alice", "age": 30}), (("Person",), {"name": "Bob"}), ([], {})]
    )
    assert ids == [1, 2, 3]
    assert g.bulk_create_relationships([(1, 2, "KNOWS", {"since": 2020}), (2, 3, "W", {})]) == [1, 2]
    assert (g.node_count(), g.edge_count()) == (3, 2)


@pytest.mark.parametrize(
    "items,exc,message",
    [
        ([(["A"], {}), (["B"], {"x": (1,)})], ValueError,
         "Unsupported Python type for Cypher value: <class 'tuple'>"),
        ([(["A"], {}), [["B"], {}]], TypeError,
         "argument 'nodes': 'list' object is not an instance of 'tuple'"),
        ([(["A"], {}), (["B"], {}, 1)], ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ([(["A"], {}), (["B"], None)], TypeError,
         "argument 'nodes': 'NoneType' object is not an instance of 'dict'"),
        ([(["A"], {}), ("B", {})], TypeError,
         "argument 'nodes': a 'str' cannot be extracted into a sequence"),
        ("AB", TypeError, "argument 'nodes': a 'str' cannot be extracted into a sequence"),
    ],
)
def test_bulk_nodes_are_atomic(items, exc, message):
    g = quarl.Graph()
    with pytest.raises(exc) as e:
        g.bulk_create_nodes(items)
    assert str(e.value) == message
    assert g.node_count() == 0


@pytest.mark.parametrize(
    "items,exc,message",
    [
        ([(1, 2, "R", {}), (1, 999, "R", {})], RuntimeError,
         "Failed to create relationship: Node not found: 999"),
        ([(1, 2, "R", {}), (1, 2, "R", {"x": {1}})], ValueError,
         "Unsupported Python type for Cypher value: <class 'set'>"),
        ([(1, 2, "R", {}), (1, 2, "R")], ValueError, "expected tuple of length 4, but got tuple of length 3"),
        ([(1, 2, "R", {}), (1, -2, "R", {})], OverflowError, None),
        ([(1, 2, "R", {}), (1, 2, 3, {})], TypeError,
         "argument 'relationships': 'int' object is not an instance of 'str'"),
    ],
)
def test_bulk_relationships_are_atomic(items, exc, message):
    g = quarl.Graph()
    g.bulk_create_nodes([([], {}), ([], {})])
    with pytest.raises(exc) as e:
        g.bulk_create_relationships(items)
    if message is not None:
        assert str(e.value) == message
    assert g.edge_count() == 0


def test_dict_changed_by_a_conversion_hook_is_a_fault():
    g = quarl.Graph()
    props = {}

    class Grow:
        def __index__(self):
            props["other"] = 1
            return 1

    props["a"] = Grow()
    with pytest.raises(BaseException) as e:
        g.create_node([], props)
    assert not isinstance(e.value, Exception)
    assert str(e.value) == "dictionary changed size during iteration"
    assert g.node_count() == 0


def test_hook_reentering_the_graph_sees_the_borrow():
    g = quarl.Graph()
    seen = []

    class Peek:
        def __index__(self):
            for call in (g.node_count, lambda: g.create_node([])):
                try:
                    call()
                except RuntimeError as e:
                    seen.append(str(e))
            return 1

    g.create_node([], {"x": Peek()})
    assert seen == ["Already mutably borrowed", "Already borrowed"]
    assert g.node_count() == 1


def test_graph_docstrings():
    assert quarl.Graph.create_node.__text_signature__ == "($self, labels, properties=None)"
    assert quarl.Graph.node_count.__doc__ == "Get the number of nodes in the graph"
    assert quarl.Graph.edge_count.__doc__ == "Get the number of relationships in the graph"
    assert quarl.Graph.bulk_create_nodes.__doc__.startswith(
        "Bulk create multiple nodes (optimized batch operation)\n\nArgs:\n    nodes: "
    )
    assert quarl.NetworKitGraph.create_node.__doc__ is None
    assert (
        quarl.RustworkxGraph.create_relationship.__text_signature__
        == "($self, from_node, to_node, rel_type, properties=None)"
    )


@pytest.mark.parametrize(
    "value,stored",
    [
        (True, {"Bool": True}),
        (2**63 - 1, {"Integer": 2**63 - 1}),
        (-(2**63), {"Integer": -(2**63)}),
        (2**63, {"Float": 9223372036854775808.0}),
        (Index(), {"Integer": 7}),
        (decimal.Decimal("1.5"), {"Float": 1.5}),
        (fractions.Fraction(1, 4), {"Float": 0.25}),
        (type("F", (float,), {})(2.5), {"Float": 2.5}),
        (type("S", (str,), {})("sub"), {"String": "sub"}),
        (float("nan"), {"Float": "NaN"}),
        ([], {"List": []}),
        ({"b": 1, "a": None}, {"Map": {"b": {"Integer": 1}, "a": "Null"}}),
        (collections.OrderedDict(x=[1.0]), {"Map": {"x": {"List": [{"Float": 1.0}]}}}),
    ],
    ids=lambda v: type(v).__name__,
)
def test_python_values_are_stored_with_their_kinds(tmp_path, value, stored):
    import json

    g = quarl.Graph()
    g.create_node([], {"p": value})
    path = tmp_path / "g.json"
    g.save(str(path))
    got = json.loads(path.read_text())["nodes"][0]["properties"]["p"]
    if stored == {"Float": "NaN"}:
        assert got == stored
    else:
        assert got == stored and type(got) is type(stored)
        inner = next(iter(got.values()))
        assert type(inner) is type(next(iter(stored.values())))


def test_repeated_key_keeps_first_position_and_last_value(tmp_path):
    import json

    class K(str):
        # Two distinct dict keys with the same text.
        def __hash__(self):
            return id(self)

        def __eq__(self, other):
            return self is other

    props = {K("a"): 1, "b": 2, K("a"): 3}
    g = quarl.Graph()
    g.create_node([], props)
    path = tmp_path / "g.json"
    g.save(str(path))
    assert json.loads(path.read_text())["nodes"][0]["properties"] == {"a": {"Integer": 3}, "b": {"Integer": 2}}
    assert list(json.loads(path.read_text())["nodes"][0]["properties"]) == ["a", "b"]


@pytest.mark.parametrize(
    "call,exc,message",
    [
        # arguments are converted in parameter order
        (lambda g: g.create_relationship(1.5, -1, 5, []), TypeError,
         "argument 'from_node': 'float' object cannot be interpreted as an integer"),
        (lambda g: g.create_relationship(1, -1, 5, []), OverflowError, None),
        (lambda g: g.create_relationship(1, 1, 5, []), TypeError,
         "argument 'rel_type': 'int' object is not an instance of 'str'"),
        (lambda g: g.create_relationship(1, 1, "R", [1]), TypeError,
         "argument 'properties': 'list' object is not an instance of 'dict'"),
        (lambda g: g.create_node(5, []), TypeError,
         "argument 'labels': 'int' object is not an instance of 'Sequence'"),
        # the start node is looked up first
        (lambda g: g.create_relationship(998, 999, "R"), RuntimeError,
         "Failed to create relationship: Node not found: 998"),
        (lambda g: g.create_relationship(), TypeError,
         "{c}.create_relationship() missing 3 required positional arguments: "
         "'from_node', 'to_node', and 'rel_type'"),
        (lambda g: g.create_relationship(1, 1, "R", {}, 5), TypeError,
         "{c}.create_relationship() takes from 3 to 4 positional arguments but 5 were given"),
        (lambda g: g.create_relationship(1, 1, "R", from_node=1), TypeError,
         "{c}.create_relationship() got multiple values for argument 'from_node'"),
    ],
)
def test_argument_order_and_binding(graph_class, call, exc, message):
    g = graph_class()
    g.create_node([])
    with pytest.raises(exc) as e:
        call(g)
    if message is not None:
        assert str(e.value) == message.format(c=graph_class.__name__)
    assert (g.node_count(), g.edge_count()) == (1, 0)


def test_numpy_bool_is_a_boolean(tmp_path):
    np = pytest.importorskip("numpy")
    import json

    g = quarl.Graph()
    g.create_node(["A", "A"], {"f": np.bool_(False), "t": np.bool_(True), "i": np.int64(-3)})
    g.save(str(tmp_path / "g.json"))
    node = json.loads((tmp_path / "g.json").read_text())["nodes"][0]
    assert node["labels"] == ["A"]
    assert node["properties"] == {"f": {"Bool": False}, "t": {"Bool": True}, "i": {"Integer": -3}}


class _Clear:
    """A conversion hook that empties the list holding the bulk items."""

    def __init__(self, target):
        self.target = target

    def __index__(self):
        self.target.clear()
        return 1


class _Labels:
    """A label sequence whose iteration empties the list of bulk items."""

    def __init__(self, target):
        self.target = target

    def __len__(self):
        return 1

    def __getitem__(self, i):
        self.target.clear()
        if i:
            raise IndexError
        return "L"


@pytest.mark.parametrize("where", ["labels", "properties"])
def test_bulk_nodes_survive_hooks_that_change_the_argument(where):
    g = quarl.Graph()
    items = []
    first = (_Labels(items), {}) if where == "labels" else (["L"], {"p": _Clear(items)})
    items.extend([first] + [(["B"], {"x": "y" * 10})] * 1000)
    assert g.bulk_create_nodes(items) == list(range(1, 1002))
    assert g.node_count() == 1001


@pytest.mark.parametrize("where", ["id", "properties"])
def test_bulk_relationships_survive_hooks_that_change_the_argument(where):
    g = quarl.Graph()
    g.bulk_create_nodes([([], {})] * 2)
    items = []
    first = (_Clear(items), 2, "R", {}) if where == "id" else (1, 2, "R", {"p": _Clear(items)})
    items.extend([first] + [(2, 1, "S", {})] * 1000)
    assert len(g.bulk_create_relationships(items)) == 1001
    assert g.edge_count() == 1001


class _Raising:
    def __init__(self, exc):
        self.exc = exc

    def __index__(self):
        raise self.exc("boom")

    def __len__(self):
        raise self.exc("boom")

    def __getitem__(self, i):
        raise self.exc("boom")


@pytest.mark.parametrize(
    "call,exc,message",
    [
        # an id hook's own error passes unchanged; a TypeError names the argument
        (lambda g: g.create_relationship(_Raising(ValueError), 1, "R"), ValueError, "boom"),
        (lambda g: g.create_relationship(1, _Raising(TypeError), "R"), TypeError,
         "argument 'to_node': boom"),
        (lambda g: g.create_node(_Raising(KeyError)), KeyError, "'boom'"),
        (lambda g: g.bulk_create_nodes(_Raising(ValueError)), ValueError, "boom"),
        (lambda g: g.bulk_create_relationships([(1, _Raising(OverflowError), "R", {})]),
         OverflowError, "boom"),
        # a property value whose hooks fail is simply not a supported value
        (lambda g: g.create_node([], {"p": _Raising(RuntimeError)}), ValueError,
         "Unsupported Python type for Cypher value: <class 'test_building._Raising'>"),
    ],
)
def test_failing_hooks(call, exc, message):
    g = quarl.Graph()
    g.create_node([])
    with pytest.raises(exc) as e:
        call(g)
    assert str(e.value) == message
    assert (g.node_count(), g.edge_count()) == (1, 0)
    g.create_node([])  # the borrow was released


def test_borrow_kinds_seen_from_a_hook(tmp_path):
    path = str(tmp_path / "g.json")
    quarl.Graph().save(path)
    g = quarl.Graph()
    seen = {}
    calls = {
        "repr": lambda: repr(g),
        "metrics": g.metrics,
        "edge_count": g.edge_count,
        "save": lambda: g.save(path),
        "on_execute": lambda: g.on_execute(None),
        "create_relationship": lambda: g.create_relationship(1, 1, "R"),
        "bulk_create_nodes": lambda: g.bulk_create_nodes([]),
        "load": lambda: quarl.Graph.load(path),
    }

    class Peek:
        def __index__(self):
            for name, call in calls.items():
                try:
                    seen[name] = type(call()).__name__
                except RuntimeError as e:
                    seen[name] = str(e)
            return 1

    g.create_node([], {"x": Peek()})
    shared = "Already mutably borrowed"
    assert seen == {
        "repr": shared, "metrics": shared, "edge_count": shared, "save": shared,
        "on_execute": "Already borrowed", "create_relationship": "Already borrowed",
        "bulk_create_nodes": "Already borrowed", "load": "Graph",
    }
