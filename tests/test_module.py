import pytest

import quarl
from quarl import _quarl

from conftest import CLASSES


def test_version_and_exports():
    assert _quarl.__version__ == "0.4.6"
    assert quarl.__version__ == "0.4.6"
    assert _quarl.__all__[:5] == ["__version__", "Graph", "NetworKitGraph", "RustworkxGraph", "GraphrsGraph"]
    for name in _quarl.__all__:
        assert getattr(quarl, name) is getattr(_quarl, name)
    assert _quarl.__doc__ == "Python module initialization"


def test_class_identity(graph_class):
    assert graph_class.__name__ == graph_class.__qualname__
    assert "." not in graph_class.__name__
    assert graph_class.__text_signature__ == "()"
    assert graph_class.__doc__.splitlines()[0].startswith("Python wrapper for")


def test_not_subclassable(graph_class):
    with pytest.raises(TypeError):
        type("Sub", (graph_class,), {})


@pytest.mark.parametrize(
    "args,kwargs,message",
    [
        ((1,), {}, "{c}.__new__() takes 0 positional arguments but 1 was given"),
        ((1, 2), {}, "{c}.__new__() takes 0 positional arguments but 2 were given"),
        ((), {"x": 1}, "{c}.__new__() got an unexpected keyword argument 'x'"),
    ],
)
def test_constructor_takes_no_arguments(graph_class, args, kwargs, message):
    with pytest.raises(TypeError) as e:
        graph_class(*args, **kwargs)
    assert str(e.value) == message.format(c=graph_class.__name__)


def test_metrics_is_fresh_empty_dict(graph_class):
    g = graph_class()
    a, b = g.metrics(), g.metrics()
    assert a == {} and b == {} and a is not b
    a["x"] = 1
    assert g.metrics() == {}


def test_on_execute_accepts_anything_and_returns_none(graph_class):
    g = graph_class()
    assert g.on_execute(print) is None
    assert g.on_execute(None) is None
    assert g.on_execute(_callback=len) is None


@pytest.mark.parametrize(
    "args,kwargs,message",
    [
        ((), {}, "{c}.on_execute() missing 1 required positional argument: '_callback'"),
        ((1, 2), {}, "{c}.on_execute() takes 1 positional arguments but 2 were given"),
        ((1,), {"foo": 2}, "{c}.on_execute() got an unexpected keyword argument 'foo'"),
        ((1,), {"_callback": 2}, "{c}.on_execute() got multiple values for argument '_callback'"),
    ],
)
def test_on_execute_argument_errors(graph_class, args, kwargs, message):
    g = graph_class()
    with pytest.raises(TypeError) as e:
        g.on_execute(*args, **kwargs)
    assert str(e.value) == message.format(c=graph_class.__name__)


def test_method_signatures_and_docs(graph_class):
    assert graph_class.metrics.__text_signature__ == "($self)"
    assert graph_class.on_execute.__text_signature__ == "($self, _callback)"
    assert not graph_class.metrics.__doc__
    assert not graph_class.on_execute.__doc__


def test_repr_of_empty_graph(graph_class):
    assert repr(graph_class()) == f"{graph_class.__name__}(nodes=0, relationships=0)"


def test_wrong_receiver_is_refused():
    g = quarl.Graph()
    with pytest.raises(TypeError):
        quarl.NetworKitGraph.metrics(g)


# (method, text signature) of every method registered so far, on all classes.
SIGNATURES = [
    ("metrics", "($self)"),
    ("on_execute", "($self, _callback)"),
    ("node_count", "($self)"),
    ("edge_count", "($self)"),
    ("create_node", "($self, labels, properties=None)"),
    ("create_relationship", "($self, from_node, to_node, rel_type, properties=None)"),
    ("save", "($self, path)"),
    ("load", "(path)"),
]
GRAPH_ONLY = [
    ("bulk_create_nodes", "($self, nodes)"),
    ("bulk_create_relationships", "($self, relationships)"),
]
FULL_DOCS = {"node_count", "edge_count", "create_node", "create_relationship", "save", "load",
             "bulk_create_nodes", "bulk_create_relationships"}


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_every_method_signature_and_doc_presence(cls):
    table = SIGNATURES + (GRAPH_ONLY if cls is quarl.Graph else [])
    for name, sig in table:
        method = getattr(cls, name)
        assert method.__text_signature__ == sig, name
        full = name in FULL_DOCS and (cls is quarl.Graph or name in ("save", "load"))
        assert bool(method.__doc__) == full, name
    assert cls.load.__doc__.endswith(f"A new {cls.__name__} instance with the loaded data.")


@pytest.mark.parametrize(
    "cls,first",
    [
        (quarl.Graph, "Python wrapper for PropertyGraph."),
        (quarl.NetworKitGraph, "Python wrapper for the NetworKit-based backend."),
        (quarl.RustworkxGraph, "Python wrapper for the RustworkxCore backend."),
        (quarl.GraphrsGraph, "Python wrapper for the Graphrs backend."),
    ],
    ids=lambda v: getattr(v, "__name__", None),
)
def test_class_doc_first_line(cls, first):
    assert cls.__doc__.splitlines()[0] == first
    assert cls.__doc__.splitlines()[1] == ""


def test_fault_exception_is_not_a_module_attribute():
    for name in dir(_quarl):
        value = getattr(_quarl, name)
        assert not (isinstance(value, type) and issubclass(value, BaseException)), name
