// NodeLists: the heads and lengths of one node's relationship lists, one pair
// of lists (outgoing, incoming) per relationship type present at the node.
//
// Most nodes meet one or two types, so the first type's entry sits in the
// node's slot itself (24 bytes in all) and only a node meeting more moves its
// entries to a heap array. An entry whose two lists are empty is dropped.
// A vacant node slot keeps the next vacant slot here instead.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "graph/id_map.hpp"
#include "graph/rel_types.hpp"

namespace quarl {

// One type's two lists at a node: [0] outgoing, [1] incoming.
struct TypeLists {
  std::uint32_t type = kNoRelType;
  std::uint32_t head[2] = {kNoSlot, kNoSlot};
  std::uint32_t count[2] = {0, 0};
};

class NodeLists {
 public:
  NodeLists() = default;
  NodeLists(const NodeLists& o) { copy_from(o); }
  NodeLists(NodeLists&& o) noexcept : n_(o.n_), one_(o.one_) { o.n_ = 0; }
  NodeLists& operator=(const NodeLists& o) {
    if (this != &o) {
      NodeLists tmp(o);
      swap(tmp);
    }
    return *this;
  }
  NodeLists& operator=(NodeLists&& o) noexcept {
    NodeLists tmp(std::move(o));
    swap(tmp);
    return *this;
  }
  ~NodeLists() { release(); }

  void swap(NodeLists& o) noexcept {
    std::swap(n_, o.n_);
    std::swap(one_, o.one_);
  }

  // ---- Vacant slots ----------------------------------------------------------
  bool live() const { return n_ != kVacantMark; }
  void vacate(std::uint32_t next_free) {
    release();
    n_ = kVacantMark;
    one_ = TypeLists{};
    one_.type = next_free;
  }
  std::uint32_t next_free() const { return one_.type; }
  // An empty live entry set (a slot taken from the vacant ones or a new node).
  void reset() {
    release();
    n_ = 0;
    one_ = TypeLists{};
  }

  // ---- Entries -----------------------------------------------------------------
  std::span<TypeLists> entries() { return {data(), size()}; }
  std::span<const TypeLists> entries() const { return {data(), size()}; }
  std::size_t size() const { return live() ? n_ : 0; }
  bool empty() const { return size() == 0; }

  TypeLists* find(std::uint32_t type) {
    for (TypeLists& e : entries())
      if (e.type == type) return &e;
    return nullptr;
  }
  const TypeLists* find(std::uint32_t type) const { return const_cast<NodeLists*>(this)->find(type); }

  // The entry of a type, made (empty) when absent; may allocate, and then
  // entries found before may move.
  TypeLists& get_or_add(std::uint32_t type) {
    if (TypeLists* e = find(type)) return *e;
    if (n_ == 0) {
      one_ = TypeLists{};
      one_.type = type;
      n_ = 1;
      return one_;
    }
    if (n_ == 1) {
      auto* p = static_cast<TypeLists*>(::operator new(sizeof(TypeLists) * 4));
      p[0] = one_;
      set_heap(p, 4);
    } else if (n_ == heap_capacity()) {
      std::uint32_t cap = n_ * 2;
      auto* p = static_cast<TypeLists*>(::operator new(sizeof(TypeLists) * cap));
      std::memcpy(static_cast<void*>(p), heap(), sizeof(TypeLists) * n_);
      ::operator delete(heap());
      set_heap(p, cap);
    }
    TypeLists& e = heap()[n_++];
    e = TypeLists{};
    e.type = type;
    return e;
  }

  // Drops an entry whose lists are empty (never allocates; entries found
  // before may move).
  void drop_if_empty(TypeLists* e) {
    if (e->count[0] != 0 || e->count[1] != 0) return;
    if (n_ == 1) {
      n_ = 0;
      one_ = TypeLists{};
      return;
    }
    TypeLists* p = heap();
    *e = p[n_ - 1];
    --n_;
    if (n_ == 1) {
      TypeLists only = p[0];
      ::operator delete(p);
      one_ = only;
    }
  }

  // Asks the memory for the entries of a node meeting several types (they
  // sit apart from its slot).
  void prefetch() const {
    if (on_heap()) __builtin_prefetch(heap());
  }

  std::size_t count(int dir) const {
    std::size_t n = 0;
    for (const TypeLists& e : entries()) n += e.count[dir];
    return n;
  }

 private:
  static constexpr std::uint32_t kVacantMark = ~std::uint32_t{0};

  bool on_heap() const { return live() && n_ > 1; }
  TypeLists* heap() const {
    TypeLists* p;
    std::memcpy(&p, &one_, sizeof p);
    return p;
  }
  // The array's address in the inline entry's first words, its capacity
  // after them.
  void set_heap(TypeLists* p, std::uint32_t cap) {
    std::memcpy(static_cast<void*>(&one_), &p, sizeof p);
    one_.count[0] = cap;
  }
  std::uint32_t heap_capacity() const { return one_.count[0]; }
  TypeLists* data() { return on_heap() ? heap() : &one_; }
  const TypeLists* data() const { return on_heap() ? heap() : &one_; }
  void release() {
    if (on_heap()) ::operator delete(heap());
  }
  void copy_from(const NodeLists& o) {
    if (o.on_heap()) {
      auto* p = static_cast<TypeLists*>(::operator new(sizeof(TypeLists) * o.heap_capacity()));
      std::memcpy(static_cast<void*>(p), o.heap(), sizeof(TypeLists) * o.n_);
      set_heap(p, o.heap_capacity());
    } else {
      one_ = o.one_;
    }
    n_ = o.n_;
  }

  std::uint32_t n_ = 0;
  TypeLists one_;
};

static_assert(sizeof(NodeLists) == 24);

}  // namespace quarl
