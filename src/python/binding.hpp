// The calling convention shared by every method of the module: argument
// binding with the interpreter's error texts, the receiver check, the
// per-object borrow flag, argument conversions and the fault guard.
#pragma once

#include "python/pyref.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace quarl::py {

// The parameters of one method or function. Every parameter may be passed by
// position or by keyword; the first `required` have no default.
struct ParamSpec {
  const char* func;       // "execute"
  const char* cls;        // "Graph", or nullptr for a module function
  const char* const* names;
  size_t count;
  size_t required;
};

// Binds a vectorcall argument vector to `out[0..spec.count)` (borrowed
// references, nullptr where an optional parameter was not given). On failure
// sets TypeError and returns false.
bool bind_fastcall(const ParamSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, PyObject** out);

// Same for the (args tuple, kwargs dict) form used by tp_new.
bool bind_tuple(const ParamSpec& spec, PyObject* args, PyObject* kwargs, PyObject** out);

// Borrow flag: 0 free, all bits exclusive, otherwise the number of shared
// borrows. Conflicts fail at once instead of waiting.
using BorrowFlag = std::atomic<uintptr_t>;
inline constexpr uintptr_t kExclusive = ~uintptr_t{0};

enum class BorrowKind { Shared, Exclusive };

class BorrowGuard {
 public:
  BorrowGuard(BorrowFlag& flag, BorrowKind kind) : flag_(flag), kind_(kind) {}
  // Sets RuntimeError and returns false when the borrow conflicts.
  bool acquire();
  ~BorrowGuard();
  BorrowGuard(const BorrowGuard&) = delete;
  BorrowGuard& operator=(const BorrowGuard&) = delete;

 private:
  BorrowFlag& flag_;
  BorrowKind kind_;
  bool held_ = false;
};

// The cast error: TypeError "'{type}' object is not an instance of
// '{target}'", {type} being the qualified name of the object's type.
void set_cast_error(PyObject* obj, const char* target);

// Receiver check: sets TypeError "'{type}' object is not an instance of
// '{class}'" and returns false when `self` is not of `type`.
bool check_receiver(PyObject* self, PyTypeObject* type, const char* class_name);

// Converts a text argument. Accepts str and its subclasses; otherwise raises
// TypeError "argument '{name}': '{type}' object is not an instance of 'str'".
bool arg_text(PyObject* obj, const char* name, std::string_view* out);

// When a TypeError is pending, replaces it with "argument '{name}': {message}"
// whose cause is the original; other exceptions pass unchanged.
void rewrite_argument_error(const char* name);

// The exception that an internal fault of the engine becomes (a
// BaseException subclass, deliberately not a module attribute).
PyObject* fault_exception_type();

// Sets the fault exception for an exception that escaped a method body;
// std::bad_alloc becomes MemoryError "out of memory".
void raise_fault(std::exception_ptr e) noexcept;

// Sets MemoryError "out of memory", the text of every MemoryError the
// engine raises.
void set_out_of_memory();

// When the pending exception is a MemoryError without a message raised by
// the interpreter's C API on the engine's behalf (no traceback yet: no
// Python code raised it), gives it the engine's text "out of memory".
void name_memory_error() noexcept;

// Runs a method body, turning a C++ exception escaping the engine into the
// fault exception so it never unwinds into the interpreter. `failed` is the
// interpreter's failure value for the entry form (nullptr or -1).
template <class R, class Body>
R guarded(R failed, Body&& body) noexcept {
  try {
    R r = body();
    if (r == failed) name_memory_error();
    return r;
  } catch (...) {
    raise_fault(std::current_exception());
    return failed;
  }
}

// Appends `name` to the module's __all__ (creating it) and sets the attribute.
// Steals `value`. Returns -1 with an exception set on failure.
int module_add(PyObject* module, const char* name, PyObject* value);

// Method tables store every entry form as PyCFunction; the flags tell the
// interpreter the real signature.
template <class F>
PyCFunction as_cfunction(F* f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

}  // namespace quarl::py
