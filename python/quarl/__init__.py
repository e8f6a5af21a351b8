"""quarl: an in-memory property-graph database engine that runs openCypher queries."""

import logging as _logging

from . import _quarl
from ._quarl import *  # noqa: F401,F403
from ._quarl import __version__

__all__ = list(_quarl.__all__)

# The engine reports to the loggers "quarl" and "quarl.python"; without a
# handler of the application's, nothing is printed.
_logging.getLogger("quarl").addHandler(_logging.NullHandler())
