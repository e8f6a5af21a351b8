"""quarl: an in-memory property-graph database engine that runs openCypher queries."""

from . import _quarl
from ._quarl import *  # noqa: F401,F403
from ._quarl import __version__

__all__ = list(_quarl.__all__)
