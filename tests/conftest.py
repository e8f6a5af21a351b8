import pytest

import quarl

CLASSES = [quarl.Graph, quarl.NetworKitGraph, quarl.RustworkxGraph, quarl.GraphrsGraph]


@pytest.fixture(params=CLASSES, ids=lambda c: c.__name__)
def graph_class(request):
    return request.param
