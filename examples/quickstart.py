"""A first look at quarl: build a small graph directly, save it and load it back."""
import os
import tempfile

import quarl

print("quarl", quarl.__version__)
g = quarl.Graph()
alice = g.create_node(["Person"], {"name": "Alice", "age": 30})
bob = g.create_node(["Person"], {"name": "Bob", "age": 25})
g.create_relationship(alice, bob, "KNOWS", {"since": 2020})
ids = g.bulk_create_nodes([(["City"], {"name": "Paris"}), (["City"], {"name": "Oslo"})])
g.bulk_create_relationships([(alice, ids[0], "LIVES_IN", {}), (bob, ids[1], "LIVES_IN", {})])
print(g)

with tempfile.TemporaryDirectory() as d:
    path = os.path.join(d, "graph.json")
    g.save(path)
    # Any of the four stores reads the file.
    for cls in (quarl.Graph, quarl.NetworKitGraph, quarl.RustworkxGraph, quarl.GraphrsGraph):
        print(cls.load(path))
