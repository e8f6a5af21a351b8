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
