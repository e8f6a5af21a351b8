// The algorithm methods of the four classes, built once and generic over the
// class: add_algorithm_methods<C, Type>() appends one method-table entry per
// row of the algorithm table (algorithm_methods.cpp). Each entry is a thin
// template that hands its row number, the class and how to reach the
// object's store and borrow flag to call_algorithm, which is compiled once
// per store: bind the arguments, check the receiver, take a shared borrow,
// convert the arguments, run the suite operation and convert its result.
#pragma once

#include "python/classes.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace quarl::py {

inline constexpr std::size_t kAlgorithmMethodCount = 30;

// Name, calling flags and the docstrings of algorithm method `row`: full
// (`Graph`), short (`RustworkxGraph`, `GraphrsGraph`), and for
// `NetworKitGraph` the short one saying, on methods that read weights, that
// its store has none.
struct AlgorithmMethodInfo {
  const char* name;
  int flags;
  const char* full_doc;
  const char* short_doc;
  const char* unweighted_doc;
};
const AlgorithmMethodInfo& algorithm_method_info(std::size_t row);

// What the body needs of its object, found after the receiver check.
template <class Store>
struct AlgorithmTarget {
  const Store* store;
  BorrowFlag* borrow;
  AlgorithmGraphCache* cache;
};

struct AlgorithmClass {
  const char* name;
  PyTypeObject* type;
};

template <class Store>
using AlgorithmAccess = AlgorithmTarget<Store> (*)(PyObject* self);

// kwnames null and nargsf 0 for the methods without parameters.
template <class Store>
PyObject* call_algorithm(std::size_t row, AlgorithmClass cls, AlgorithmAccess<Store> access,
                         PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                         PyObject* kwnames);

extern template PyObject* call_algorithm<PropertyGraph>(std::size_t, AlgorithmClass,
                                                        AlgorithmAccess<PropertyGraph>, PyObject*,
                                                        PyObject* const*, Py_ssize_t, PyObject*);
extern template PyObject* call_algorithm<NetworKitBackend>(std::size_t, AlgorithmClass,
                                                           AlgorithmAccess<NetworKitBackend>,
                                                           PyObject*, PyObject* const*, Py_ssize_t,
                                                           PyObject*);
extern template PyObject* call_algorithm<RustworkxCoreBackend>(
    std::size_t, AlgorithmClass, AlgorithmAccess<RustworkxCoreBackend>, PyObject*,
    PyObject* const*, Py_ssize_t, PyObject*);
extern template PyObject* call_algorithm<GraphrsBackend>(std::size_t, AlgorithmClass,
                                                         AlgorithmAccess<GraphrsBackend>, PyObject*,
                                                         PyObject* const*, Py_ssize_t, PyObject*);

namespace algorithm_detail {

template <class C>
AlgorithmTarget<typename C::Store> target(PyObject* self) {
  auto* obj = reinterpret_cast<GraphObject<typename C::Value>*>(self);
  return {&C::store(obj->value), &obj->borrow, &obj->algorithm_graph};
}

template <class C, PyTypeObject* (*Type)(), std::size_t I>
PyObject* entry(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return call_algorithm<typename C::Store>(I, AlgorithmClass{C::name, Type()}, &target<C>, self,
                                           args, nargsf, kwnames);
}

template <class C, PyTypeObject* (*Type)(), std::size_t I>
PyObject* entry_noargs(PyObject* self, PyObject*) {
  return call_algorithm<typename C::Store>(I, AlgorithmClass{C::name, Type()}, &target<C>, self,
                                           nullptr, 0, nullptr);
}

template <class C, PyTypeObject* (*Type)(), std::size_t... I>
void add(std::vector<PyMethodDef>& m, std::index_sequence<I...>) {
  (
      [&] {
        const AlgorithmMethodInfo& info = algorithm_method_info(I);
        PyCFunction f = (info.flags & METH_NOARGS) ? as_cfunction(entry_noargs<C, Type, I>)
                                                   : as_cfunction(entry<C, Type, I>);
        m.push_back({info.name, f, info.flags,
                     C::kFullDocs ? info.full_doc
                                  : (C::kWeightless ? info.unweighted_doc : info.short_doc)});
      }(),
      ...);
}

}  // namespace algorithm_detail

template <class C, PyTypeObject* (*Type)()>
void add_algorithm_methods(std::vector<PyMethodDef>& m) {
  algorithm_detail::add<C, Type>(m, std::make_index_sequence<kAlgorithmMethodCount>{});
}

}  // namespace quarl::py
