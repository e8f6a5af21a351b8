// LabelSet: a node's labels, a set without duplicates.
//
// Nodes carry few labels, so the set is one word: a single label is kept
// inline; a few more live in a heap array searched linearly (the word then
// holds its address with the low bit set). A node may still be given tens
// of thousands of labels: beyond kIndexedLabels the set moves to an indexed
// form (the word's low bits 11), where a hash index finds each label's entry
// and the entries are linked in order, so adding, testing and removing a
// label cost amortised constant time however many there are.
//
// The order is the order the labels were added in (callers must not rely on
// it). Removing a label reports its place (the label before it), and putting
// it back at that place restores the order, when removals are undone newest
// first, in either form.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/symbol.hpp"
#include "support/hash_tables.hpp"

namespace quarl {

class LabelSet {
  struct Indexed;

 public:
  // From this many labels on, the set is indexed.
  static constexpr std::size_t kIndexedLabels = 32;

  // Where a removed label was: after `before`, or first.
  struct Place {
    Symbol before;
    bool first = false;
  };

  LabelSet() noexcept {}
  LabelSet(std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) insert(n);
  }
  LabelSet(const LabelSet& o) {
    for (const Symbol& s : o) push(s);
  }
  LabelSet(LabelSet&& o) noexcept { steal(o); }
  LabelSet& operator=(const LabelSet& o) {
    if (this != &o) {
      LabelSet tmp(o);
      release();
      steal(tmp);
    }
    return *this;
  }
  LabelSet& operator=(LabelSet&& o) noexcept {
    if (this != &o) {
      release();
      steal(o);
    }
    return *this;
  }
  ~LabelSet() { release(); }

  // Walks the labels in order, both ways.
  class const_iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Symbol;
    using difference_type = std::ptrdiff_t;
    using pointer = const Symbol*;
    using reference = const Symbol&;

    const_iterator() = default;
    const Symbol& operator*() const { return set_ ? set_->entries[i_].name : *p_; }
    const Symbol* operator->() const { return &**this; }
    const_iterator& operator++() {
      if (set_)
        i_ = set_->entries[i_].next;
      else
        ++p_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator t = *this;
      ++*this;
      return t;
    }
    const_iterator& operator--() {
      if (set_)
        i_ = i_ == kNone ? set_->tail : set_->entries[i_].prev;
      else
        --p_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator t = *this;
      --*this;
      return t;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.p_ == b.p_ && a.i_ == b.i_;
    }

   private:
    friend class LabelSet;
    const_iterator(const Symbol* p, const Indexed* set, std::uint32_t i) : p_(p), set_(set), i_(i) {}
    const Symbol* p_ = nullptr;      // the label, in the inline and array forms
    const Indexed* set_ = nullptr;   // the indexed form
    std::uint32_t i_ = kNone;        // the entry, in the indexed form
  };

  const_iterator begin() const {
    if (is_indexed()) return const_iterator(nullptr, indexed(), indexed()->head);
    return const_iterator(data(), nullptr, kNone);
  }
  const_iterator end() const {
    if (is_indexed()) return const_iterator(nullptr, indexed(), kNone);
    return const_iterator(data() + size(), nullptr, kNone);
  }
  std::size_t size() const {
    if (is_indexed()) return indexed()->live;
    return is_array() ? array()->size : (raw() != 0 ? 1 : 0);
  }
  bool empty() const { return size() == 0; }

  bool contains(std::string_view name) const {
    if (is_indexed()) return indexed_contains(name);
    return small_find(name).has_value();
  }
  // Adds the label at the end; false (no change) when present.
  bool insert(Symbol name) {
    if (contains(name.view())) return false;
    push(std::move(name));
    return true;
  }
  bool insert(std::string_view name) { return contains(name) ? false : insert(Symbol(name)); }

  // Removes the label keeping the order of the others; its place, or none
  // when it was not there.
  std::optional<Place> erase(std::string_view name) {
    if (is_indexed()) return indexed_erase(name);
    auto i = small_find(name);
    if (!i) return std::nullopt;
    Place place{*i > 0 ? data()[*i - 1] : Symbol(), *i == 0};
    if (!is_array()) {
      rep_.one = Symbol();
      return place;
    }
    Array* h = array();
    Symbol* d = h->items();
    for (std::size_t k = *i; k + 1 < h->size; ++k) d[k] = std::move(d[k + 1]);
    d[h->size - 1].~Symbol();
    --h->size;
    return place;
  }

  // Puts a label back at its place (the reverse of erase). A place whose
  // label is gone puts it at the end.
  void insert_at(const Place& place, Symbol name);

  void clear() { release(); }

  // The names as plain strings, in set order.
  std::vector<std::string> to_strings() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (const Symbol& s : *this) out.emplace_back(s.view());
    return out;
  }

  // Same labels, whatever their order.
  friend bool operator==(const LabelSet& a, const LabelSet& b) {
    if (a.size() != b.size()) return false;
    for (const Symbol& s : a)
      if (!b.contains(s.view())) return false;
    return true;
  }

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  // The small heap form: a count, a capacity and the labels.
  struct Array {
    std::uint32_t size;
    std::uint32_t cap;
    Symbol* items() { return reinterpret_cast<Symbol*>(this + 1); }
  };
  static_assert(sizeof(Array) % alignof(Symbol) == 0);

  // The indexed form: entries linked in order (free ones chained through
  // `next`) and an index from name to entry. The index's keys are the
  // entries' own texts, which a Symbol never moves.
  struct Indexed {
    struct Entry {
      Symbol name;
      std::uint32_t prev = kNone;
      std::uint32_t next = kNone;
    };
    std::vector<Entry> entries;
    FlatHashMap<std::string_view, std::uint32_t> index;
    std::uint32_t head = kNone;
    std::uint32_t tail = kNone;
    std::uint32_t free = kNone;
    std::uint32_t live = 0;
  };

  std::uintptr_t raw() const {
    std::uintptr_t v;
    std::memcpy(&v, &rep_, sizeof v);
    return v;
  }
  bool is_array() const { return (raw() & 3u) == 1u; }
  bool is_indexed() const { return (raw() & 3u) == 3u; }
  Array* array() const { return reinterpret_cast<Array*>(raw() & ~std::uintptr_t{3}); }
  Indexed* indexed() const { return reinterpret_cast<Indexed*>(raw() & ~std::uintptr_t{3}); }
  // The labels of the inline and array forms.
  const Symbol* data() const { return is_array() ? array()->items() : &rep_.one; }
  Symbol* data() { return is_array() ? array()->items() : &rep_.one; }

  std::optional<std::size_t> small_find(std::string_view name) const {
    const Symbol* d = data();
    for (std::size_t i = 0, n = size(); i < n; ++i)
      if (d[i].view() == name) return i;
    return std::nullopt;
  }

  static Array* new_array(std::uint32_t cap) {
    Array* h = static_cast<Array*>(::operator new(sizeof(Array) + cap * sizeof(Symbol)));
    h->size = 0;
    h->cap = cap;
    return h;
  }

  void push(Symbol s) {
    if (is_indexed()) {
      indexed_link(indexed()->tail, std::move(s));
      return;
    }
    // Inline while there is at most one label (an unset Symbol would read as
    // "no label", so it always goes to the array).
    if (!is_array() && raw() == 0 && !s.empty()) {
      rep_.one = std::move(s);
      return;
    }
    if (size() + 1 >= kIndexedLabels) {
      make_indexed();
      indexed_link(indexed()->tail, std::move(s));
      return;
    }
    if (!is_array()) {
      Array* h = new_array(4);
      if (raw() != 0) {
        new (h->items()) Symbol(std::move(rep_.one));
        h->size = 1;
      }
      rep_.one.~Symbol();
      rep_.tagged = reinterpret_cast<std::uintptr_t>(h) | 1u;
    } else if (array()->size == array()->cap) {
      Array* old = array();
      Array* h = new_array(old->cap * 2);
      for (std::uint32_t k = 0; k < old->size; ++k) {
        new (h->items() + k) Symbol(std::move(old->items()[k]));
        old->items()[k].~Symbol();
      }
      h->size = old->size;
      ::operator delete(old);
      rep_.tagged = reinterpret_cast<std::uintptr_t>(h) | 1u;
    }
    Array* h = array();
    new (h->items() + h->size) Symbol(std::move(s));
    ++h->size;
  }

  // Moves the labels into the indexed form. Built aside first: running out
  // of memory leaves the set as it was.
  void make_indexed();
  // Links a new entry after `after` (kNone: first). The index entry is made
  // before anything is linked, so running out of memory changes nothing.
  static void indexed_link_in(Indexed& x, std::uint32_t after, Symbol name);
  void indexed_link(std::uint32_t after, Symbol name) { indexed_link_in(*indexed(), after, std::move(name)); }
  std::optional<Place> indexed_erase(std::string_view name);
  static void delete_indexed(Indexed* x) noexcept;
  bool indexed_contains(std::string_view name) const;

  // Frees everything; leaves an empty inline set.
  void release() {
    if (is_indexed()) {
      delete_indexed(indexed());
      new (&rep_.one) Symbol();
    } else if (is_array()) {
      Array* h = array();
      for (std::size_t k = 0; k < h->size; ++k) h->items()[k].~Symbol();
      ::operator delete(h);
      new (&rep_.one) Symbol();
    } else {
      rep_.one = Symbol();
    }
  }
  // Takes o's contents; this must be empty and inline.
  void steal(LabelSet& o) {
    if (o.is_array() || o.is_indexed()) {
      rep_.one.~Symbol();
      rep_.tagged = o.rep_.tagged;
      new (&o.rep_.one) Symbol();
    } else {
      rep_.one = std::move(o.rep_.one);
    }
  }

  union Rep {
    Symbol one;              // the only label (or none), while inline
    std::uintptr_t tagged;   // array address | 1, or indexed address | 3
    Rep() : one() {}
    ~Rep() {}
  } rep_;
};
static_assert(sizeof(LabelSet) == sizeof(void*));

}  // namespace quarl
