// Python objects into engine values.
#pragma once

#include "python/pyref.hpp"
#include "result/property_value.hpp"
#include "result/value.hpp"

#include <optional>

namespace quarl::py {

// A Python object as a query value (Null, Boolean, Integer, Float, String,
// List, Map). nullopt with a Python exception set on failure.
std::optional<Value> py_to_value(PyObject* obj);

// A property dict (str keys) as a stored property map, converting each value
// straight into its stored form: Python input only ever yields the seven
// kinds both value types share, so no query value is built in between.
// nullopt with an exception set on failure.
std::optional<PropertyMap> py_dict_to_properties(PyObject* dict);

// The entries of a dict (str keys) as a map of query values, in dict order:
// the query parameters. nullopt with an exception set on failure.
std::optional<ValueMap> py_dict_to_value_map(PyObject* dict);

// ValueError "Unsupported Python type for Cypher value: {type repr}".
void set_unsupported_python_type_error(PyTypeObject* type);


}  // namespace quarl::py
