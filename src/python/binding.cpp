/*
 * Turns the arguments of a Python call into an array of borrowed object pointers, one slot per
 * parameter, and turns failures on the way into Python exceptions. Both binders first null the
 * slots, then fill them by position, then by keyword, and last look for required slots still
 * empty. A borrow guard then keeps readers and a writer of one object apart through a shared
 * atomic flag. Helpers that return bool or int report failure with false or -1 and leave the
 * Python error set for the caller to pass on.
 */
#include "python/binding.hpp"

#include "python/interrupts.hpp"
#include "support/arg_messages.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace quarl::py {
namespace {

std::string display_name(const ParamSpec& spec) {
  return callable_display_name(spec.cls ? spec.cls : "", spec.func);
}

void set_type_error(const std::string& text) { PyErr_SetString(PyExc_TypeError, text.c_str()); }

// Index of the parameter called `key`, or -1.
Py_ssize_t find_param(const ParamSpec& spec, PyObject* key) {
  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &len) : nullptr;
  // A key that is not a str, or that has no UTF-8 form, counts as unknown, so the caller reports
  // an unexpected keyword instead of an encoding error.
  if (utf8 == nullptr) {
    PyErr_Clear();
    return -1;
  }
  std::string_view k(utf8, static_cast<size_t>(len));
  for (size_t i = 0; i < spec.count; ++i) {
    if (k == spec.names[i]) return static_cast<Py_ssize_t>(i);
  }
  return -1;
}

// Falls back to "?" and clears the error when the key cannot be printed, so the caller's TypeError
// about the keyword is still the one raised.
std::string key_text(PyObject* key) {
  PyRef s = PyRef::steal(PyObject_Str(key));
  if (!s) {
    PyErr_Clear();
    return "?";
  }
  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(s.get(), &len);
  if (!utf8) {
    PyErr_Clear();
    return "?";
  }
  return std::string(utf8, static_cast<size_t>(len));
}

bool assign_keyword(const ParamSpec& spec, PyObject* key, PyObject* value, PyObject** out) {
  Py_ssize_t i = find_param(spec, key);
  if (i < 0) {
    set_type_error(unexpected_keyword_message(display_name(spec), key_text(key)));
    return false;
  }
  // A non-null slot was filled by position or by an earlier keyword: with one positional argument,
  // a keyword naming parameter 0 finds out[0] set and is refused.
  if (out[i] != nullptr) {
    set_type_error(multiple_values_message(display_name(spec), spec.names[i]));
    return false;
  }
  out[i] = value;
  return true;
}

// Required parameters come first in the spec, so only the first `required` slots are checked. All
// the gaps are collected so that one message can name them together.
bool check_missing(const ParamSpec& spec, PyObject** out) {
  std::vector<std::string_view> missing;
  for (size_t i = 0; i < spec.required; ++i) {
    if (out[i] == nullptr) missing.emplace_back(spec.names[i]);
  }
  if (missing.empty()) return true;
  set_type_error(missing_arguments_message(display_name(spec), missing));
  return false;
}

bool check_positional(const ParamSpec& spec, Py_ssize_t nargs) {
  if (static_cast<size_t>(nargs) <= spec.count) return true;
  set_type_error(too_many_positional_message(display_name(spec), spec.required, spec.count,
                                             static_cast<size_t>(nargs)));
  return false;
}

}  // namespace

// `nargs` must be the plain count, without the vectorcall offset flag. `out` needs room for
// spec.count pointers; they are borrowed, and an omitted optional parameter stays null.
bool bind_fastcall(const ParamSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, PyObject** out) {
  for (size_t i = 0; i < spec.count; ++i) out[i] = nullptr;
  // Must precede the copy below, which would otherwise write past the end of `out`.
  if (!check_positional(spec, nargs)) return false;
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames != nullptr) {
    Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      // Keyword values follow the positional ones in `args`: with nargs 2, the first keyword's
      // value is args[2] and the second's args[3].
      if (!assign_keyword(spec, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) return false;
    }
  }
  return check_missing(spec, out);
}

bool bind_tuple(const ParamSpec& spec, PyObject* args, PyObject* kwargs, PyObject** out) {
  for (size_t i = 0; i < spec.count; ++i) out[i] = nullptr;
  Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
  if (!check_positional(spec, nargs)) return false;
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs != nullptr) {
    PyObject* key;
    PyObject* value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!assign_keyword(spec, key, value, out)) return false;
    }
  }
  return check_missing(spec, out);
}

// The flag is 0 when free, kExclusive while a writer holds it, and otherwise the number of
// readers. A conflict raises at once instead of waiting.
bool BorrowGuard::acquire() {
  if (kind_ == BorrowKind::Exclusive) {
    uintptr_t expected = 0;
    if (!flag_.compare_exchange_strong(expected, kExclusive, std::memory_order_seq_cst)) {
      raise_borrow_error("Already borrowed");
      return false;
    }
  } else {
    uintptr_t cur = flag_.load(std::memory_order_seq_cst);
    for (;;) {
      if (cur == kExclusive) {
        raise_borrow_error("Already mutably borrowed");
        return false;
      }
      // On failure the exchange reloads `cur`, so the loop tests again for a writer before
      // retrying. A second reader moves the flag from 1 to 2.
      if (flag_.compare_exchange_weak(cur, cur + 1, std::memory_order_seq_cst)) break;
    }
  }
  held_ = true;
  return true;
}

BorrowGuard::~BorrowGuard() {
  // A guard whose acquire failed, or was not called, must leave the flag alone, since it belongs
  // to other holders.
  if (!held_) return;
  if (kind_ == BorrowKind::Exclusive) {
    flag_.store(0, std::memory_order_seq_cst);
  } else {
    // Subtracts instead of storing 0 because other readers may remain: 3 becomes 2.
    flag_.fetch_sub(1, std::memory_order_seq_cst);
  }
}

namespace {

std::string qualified_type_name(PyObject* obj) {
  PyRef qn = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)),
                                                 "__qualname__"));
  if (qn && PyUnicode_Check(qn.get())) {
    if (const char* s = PyUnicode_AsUTF8(qn.get())) return s;
  }
  // Drops any error from the lookup or the UTF-8 conversion, so that only the caller's own
  // exception is raised.
  PyErr_Clear();
  return Py_TYPE(obj)->tp_name;
}

}  // namespace

void set_cast_error(PyObject* obj, const char* target) {
  set_type_error("'" + qualified_type_name(obj) + "' object is not an instance of '" + target + "'");
}

// Accepts subclasses of `type`. A null receiver gets the same message as None.
bool check_receiver(PyObject* self, PyTypeObject* type, const char* class_name) {
  if (self != nullptr && PyObject_TypeCheck(self, type)) return true;
  if (self == nullptr || self == Py_None) {
    set_type_error(std::string("'None' is not an instance of '") + class_name + "'");
  } else {
    set_cast_error(self, class_name);
  }
  return false;
}

// Needs a pending exception and changes only a TypeError: its text gets the argument's name in
// front, and the original becomes the new exception's cause. If a step fails, that step's error
// stays set instead.
void rewrite_argument_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb != nullptr && value != nullptr) PyException_SetTraceback(value, tb);
  PyRef cause = PyRef::steal(value);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  PyRef msg = PyRef::steal(cause ? PyObject_Str(cause.get()) : PyUnicode_FromString(""));
  if (!msg) return;
  PyRef text = PyRef::steal(PyUnicode_FromFormat("argument '%s': %U", name, msg.get()));
  if (!text) return;
  PyRef exc = PyRef::steal(PyObject_CallOneArg(PyExc_TypeError, text.get()));
  if (!exc) return;
  // PyException_SetCause steals the reference, hence the release.
  if (cause) PyException_SetCause(exc.get(), cause.release());
  PyErr_SetObject(PyExc_TypeError, exc.get());
}

// The view points into UTF-8 data cached by the str object, so it is valid only while `obj` is
// alive.
bool arg_text(PyObject* obj, const char* name, std::string_view* out) {
  if (!PyUnicode_Check(obj)) {
    set_cast_error(obj, "str");
    rewrite_argument_error(name);
    return false;
  }
  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &len);
  if (utf8 == nullptr) {
    // A failed encoding raises UnicodeEncodeError, which is not a TypeError, so it passes through
    // unchanged.
    rewrite_argument_error(name);
    return false;
  }
  *out = std::string_view(utf8, static_cast<size_t>(len));
  return true;
}

// Derives from BaseException, so `except Exception` does not catch it. Creation is tried once; if
// it fails, this and later calls return null.
PyObject* fault_exception_type() {
  static std::once_flag once;
  static PyObject* type = nullptr;
  std::call_once(once, [] {
    type = PyErr_NewExceptionWithDoc(
        "quarl.InternalFault",
        "Raised when the engine hits an internal fault instead of unwinding into Python.",
        PyExc_BaseException, nullptr);
  });
  return type;
}

void set_out_of_memory() { PyErr_SetString(PyExc_MemoryError, "out of memory"); }

// Gives a MemoryError without arguments or traceback the standard text. One that carries either is
// put back untouched.
void name_memory_error() noexcept {
  PyObject* type = PyErr_Occurred();
  if (type != PyExc_MemoryError) return;
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  bool bare = tb == nullptr;
  if (bare && v != nullptr && v != Py_None) {
    // Normalised already: bare when made without arguments.
    bare = PyExceptionInstance_Check(v) &&
           PyTuple_GET_SIZE(reinterpret_cast<PyBaseExceptionObject*>(v)->args) == 0;
  }
  if (!bare) {
    PyErr_Restore(t, v, tb);
    return;
  }
  // PyErr_Fetch handed over these references; `tb` is null on this path.
  Py_XDECREF(t);
  Py_XDECREF(v);
  set_out_of_memory();
}

void raise_fault(std::exception_ptr e) noexcept {
  // Nothing here allocates memory of its own: the fault may be that there
  // is none left.
  auto set = [](const char* text) {
    PyObject* type = fault_exception_type();
    PyErr_SetString(type != nullptr ? type : PyExc_SystemError, text);
  };
  try {
    try {
      // Rethrowing recovers the exception's real type. bad_alloc must be caught before its base
      // std::exception to become a MemoryError.
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      set_out_of_memory();
    } catch (const std::exception& ex) {
      set(ex.what());
    } catch (...) {
      set("internal fault in the quarl engine");
    }
  } catch (...) {
    std::fputs("uncaught panic at ffi boundary\n", stderr);
    std::abort();
  }
}

// Takes ownership of `value`, even on failure. A null `value` returns -1, so a creating call can
// be passed in directly.
int module_add(PyObject* module, const char* name, PyObject* value) {
  PyRef owned = PyRef::steal(value);
  if (!owned) return -1;
  PyObject* dict = PyModule_GetDict(module);
  if (dict == nullptr) return -1;
  PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
  if (all == nullptr) {
    PyRef fresh = PyRef::steal(PyList_New(0));
    if (!fresh || PyDict_SetItemString(dict, "__all__", fresh.get()) < 0) return -1;
    // Still valid after `fresh` is destroyed, because the module dict now holds its own reference.
    all = fresh.get();
  }
  if (!PyList_Check(all)) {
    PyErr_SetString(PyExc_TypeError, "__all__ is not a list");
    return -1;
  }
  PyRef key = PyRef::steal(PyUnicode_FromString(name));
  if (!key || PyList_Append(all, key.get()) < 0) return -1;
  return PyObject_SetAttr(module, key.get(), owned.get());
}

}  // namespace quarl::py
