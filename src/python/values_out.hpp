// Query values back to Python objects: nodes, relationships and paths as
// dicts, temporal values as `datetime` objects (durations with months as
// dicts, extended-range dates as text).
#pragma once

#include "python/pyref.hpp"
#include "result/value.hpp"

namespace quarl::py {

// A new reference, or null with a Python exception set.
PyObject* value_to_py(const Value& v);

}  // namespace quarl::py
