// What an expression is evaluated against: the query's parameters, the row,
// the variables bound by enclosing list forms (overlays), and, inside EXISTS
// and pattern forms, the caller's bindings.
//
// Nothing here is copied per row: a Bindings is a handful of pointers made on
// the stack. A comprehension, quantifier or reduce pushes an Overlay (one
// name and its value) in O(1) and drops it when it ends, so the caller's
// row never changes.
#pragma once

#include <string_view>

#include "executor/rows/row.hpp"
#include "result/value.hpp"

namespace quarl {

struct Overlay {
  NameId name;
  Value* value;  // owned by the form that pushed it
  const Overlay* next;
};

struct Bindings {
  const ValueMap* parameters = nullptr;
  const Row* row = nullptr;
  const Overlay* overlays = nullptr;
  const Bindings* outer = nullptr;  // the caller's bindings, or null

  // Innermost first: overlays, then the row, then the caller's bindings.
  Value* lookup_slot(NameId s) const {
    for (const Bindings* b = this; b; b = b->outer) {
      for (const Overlay* o = b->overlays; o; o = o->next)
        if (o->name == s) return o->value;
      if (b->row) {
        if (const Value* v = b->row->find(s)) return const_cast<Value*>(v);
      }
    }
    return nullptr;
  }
  const Value* lookup(NameId s) const { return lookup_slot(s); }

  // The same bindings with one more overlay on top.
  Bindings with(const Overlay* o) const {
    Bindings b = *this;
    b.overlays = o;
    return b;
  }
};

// By-name forms, for code that holds names rather than interned ids.
inline const Value* lookup_variable(const NameTable& names, const Bindings& b,
                                    std::string_view name) {
  NameId s = names.find(name);
  return s == kNoName ? nullptr : b.lookup(s);
}
// Binds in the row (replacing a present name).
inline void bind_variable(NameTable& names, LayoutTable& layouts, Row& row,
                          std::string_view name, Value v) {
  row.insert(layouts, names.intern(name), std::move(v));
}
// Binds every column of `from` in `into`, on top of what it holds.
inline void bind_row_variables(LayoutTable& layouts, Row& into, const Row& from) {
  into.extend(layouts, from);
}

}  // namespace quarl
