// The tests' failing allocator (see alloc_hook.cpp): present only in the
// module built for the test suite.
#pragma once

#include "python/pyref.hpp"

namespace quarl::py {

// Adds the private functions _allocation_count and _fail_allocations to the
// module when the failing allocator is built in; otherwise does nothing.
// Returns -1 with an exception set on failure.
int add_alloc_hook_functions(PyObject* module);

}  // namespace quarl::py
