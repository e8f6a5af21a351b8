"""A first look at quarl: the module and its four graph classes."""
import quarl

print("quarl", quarl.__version__)
for cls in (quarl.Graph, quarl.NetworKitGraph, quarl.RustworkxGraph, quarl.GraphrsGraph):
    g = cls()
    print(repr(g))
