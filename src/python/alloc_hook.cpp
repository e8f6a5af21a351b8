// A failing allocator for the tests.
//
// The extension module built for the test suite (not the installed wheel,
// not the benchmark build) replaces the throwing forms of operator new used
// by its own code with ones that can be told to fail, the way they do when
// memory runs out. Tests arm it through two private module functions:
//   _allocation_count()                 allocations made so far
//   _fail_allocations(after, count=1)   let `after` more succeed, then fail
//                                       the next `count`
// so a test can make each allocation of a query fail in turn and check that
// the query ends with MemoryError and leaves the graph as it was. The
// replacements stay inside the module (it exports nothing but its entry
// point) and forward to the process's operator new (the sanitizer's, when
// one is loaded), so the memory they hand out is freed as usual.
#include "python/alloc_hook.hpp"

#ifdef QUARL_ALLOC_HOOK

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace {

std::atomic<std::uint64_t> g_count{0};
std::atomic<std::uint64_t> g_fail_from{~std::uint64_t{0}};
std::atomic<std::uint64_t> g_fail_until{0};

bool should_fail() {
  std::uint64_t n = g_count.fetch_add(1, std::memory_order_relaxed);
  return n >= g_fail_from.load(std::memory_order_relaxed) &&
         n < g_fail_until.load(std::memory_order_relaxed);
}

// The process's own operator new of a mangled name: the first in the global
// scope (a preloaded sanitizer runtime), else the one this module links.
template <class F>
F real(const char* name) {
  void* p = dlsym(RTLD_DEFAULT, name);
  if (p == nullptr) p = dlsym(RTLD_NEXT, name);
  return reinterpret_cast<F>(p);
}

using New = void* (*)(std::size_t);
using AlignedNew = void* (*)(std::size_t, std::align_val_t);

}  // namespace

void* operator new(std::size_t n) {
  static const New f = real<New>("_Znwm");
  if (should_fail()) throw std::bad_alloc();
  return f(n);
}

void* operator new[](std::size_t n) {
  static const New f = real<New>("_Znam");
  if (should_fail()) throw std::bad_alloc();
  return f(n);
}

void* operator new(std::size_t n, std::align_val_t a) {
  static const AlignedNew f = real<AlignedNew>("_ZnwmSt11align_val_t");
  if (should_fail()) throw std::bad_alloc();
  return f(n, a);
}

void* operator new[](std::size_t n, std::align_val_t a) {
  static const AlignedNew f = real<AlignedNew>("_ZnamSt11align_val_t");
  if (should_fail()) throw std::bad_alloc();
  return f(n, a);
}

namespace quarl::py {

namespace {

PyObject* allocation_count(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLongLong(g_count.load(std::memory_order_relaxed));
}

PyObject* fail_allocations(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs < 1 || nargs > 2) {
    PyErr_SetString(PyExc_TypeError, "_fail_allocations(after, count=1)");
    return nullptr;
  }
  unsigned long long after = PyLong_AsUnsignedLongLong(args[0]);
  if (after == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return nullptr;
  unsigned long long count = 1;
  if (nargs == 2) {
    count = PyLong_AsUnsignedLongLong(args[1]);
    if (count == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return nullptr;
  }
  std::uint64_t now = g_count.load(std::memory_order_relaxed);
  g_fail_until.store(0, std::memory_order_relaxed);
  g_fail_from.store(now + after, std::memory_order_relaxed);
  g_fail_until.store(now + after + count, std::memory_order_relaxed);
  Py_RETURN_NONE;
}

PyMethodDef hook_methods[] = {
    {"_allocation_count", allocation_count, METH_NOARGS, nullptr},
    {"_fail_allocations", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fail_allocations)),
     METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int add_alloc_hook_functions(PyObject* module) { return PyModule_AddFunctions(module, hook_methods); }

}  // namespace quarl::py

#else

namespace quarl::py {
int add_alloc_hook_functions(PyObject*) { return 0; }
}  // namespace quarl::py

#endif
