# Types of the package quarl: what it re-exports from its compiled core.
from . import _quarl as _quarl
from ._quarl import *
from ._quarl import __version__ as __version__

__all__ = ["__version__", "Graph", "NetworKitGraph", "RustworkxGraph", "GraphrsGraph", "execute"]
