// The stored records of every graph store, and the path-search result.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/symbol.hpp"
#include "result/property_value.hpp"
#include "support/ordered_map.hpp"

namespace quarl {

using NodeId = std::uint64_t;
using RelId = std::uint64_t;

// PropertyMap (result/property_value.hpp): insertion-ordered key -> stored value.

// A node's labels: a set without duplicates. Nodes carry few labels, so a
// short array searched linearly beats any hash set. The set is one word: a
// single label is kept inline; more live in a heap array (the word then holds
// its address with the low bit set). The order is the order the labels were
// added in (callers must not rely on it).
class LabelSet {
 public:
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

  using const_iterator = const Symbol*;
  const Symbol* begin() const { return data(); }
  const Symbol* end() const { return data() + size(); }
  std::size_t size() const { return is_heap() ? heap()->size : (raw() != 0 ? 1 : 0); }
  bool empty() const { return size() == 0; }
  const Symbol& operator[](std::size_t i) const { return data()[i]; }

  bool contains(std::string_view name) const { return find(name).has_value(); }
  std::optional<std::size_t> find(std::string_view name) const {
    const Symbol* d = data();
    for (std::size_t i = 0, n = size(); i < n; ++i)
      if (d[i].view() == name) return i;
    return std::nullopt;
  }
  // Adds the label at the end; false (no change) when present.
  bool insert(Symbol name) {
    if (contains(name.view())) return false;
    push(std::move(name));
    return true;
  }
  bool insert(std::string_view name) { return contains(name) ? false : insert(Symbol(name)); }
  // Removes the label keeping the order of the others; its old position, or none.
  std::optional<std::size_t> erase(std::string_view name) {
    auto i = find(name);
    if (!i) return std::nullopt;
    if (!is_heap()) {
      rep_.one = Symbol();
      return i;
    }
    Heap* h = heap();
    Symbol* d = h->items();
    for (std::size_t k = *i; k + 1 < h->size; ++k) d[k] = std::move(d[k + 1]);
    d[h->size - 1].~Symbol();
    --h->size;
    return i;
  }
  // Puts a label back at a position (the reverse of erase).
  void insert_at(std::size_t pos, Symbol name) {
    if (contains(name.view())) return;
    push(std::move(name));
    Symbol* d = data();
    for (std::size_t k = size() - 1; k > pos && k > 0; --k) std::swap(d[k], d[k - 1]);
  }
  void clear() {
    if (!is_heap()) {
      rep_.one = Symbol();
      return;
    }
    Heap* h = heap();
    for (std::size_t k = 0; k < h->size; ++k) h->items()[k].~Symbol();
    h->size = 0;
  }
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
  struct Heap {
    std::uint32_t size;
    std::uint32_t cap;
    Symbol* items() { return reinterpret_cast<Symbol*>(this + 1); }
  };
  static_assert(sizeof(Heap) % alignof(Symbol) == 0);

  std::uintptr_t raw() const {
    std::uintptr_t v;
    std::memcpy(&v, &rep_, sizeof v);
    return v;
  }
  bool is_heap() const { return (raw() & 1u) != 0; }
  Heap* heap() const { return reinterpret_cast<Heap*>(raw() & ~std::uintptr_t{1}); }
  const Symbol* data() const { return is_heap() ? heap()->items() : &rep_.one; }
  Symbol* data() { return is_heap() ? heap()->items() : &rep_.one; }

  static Heap* new_heap(std::uint32_t cap) {
    Heap* h = static_cast<Heap*>(::operator new(sizeof(Heap) + cap * sizeof(Symbol)));
    h->size = 0;
    h->cap = cap;
    return h;
  }
  void push(Symbol s) {
    // Inline while there is at most one label (an unset Symbol would read as
    // "no label", so it always goes to the array).
    if (!is_heap() && raw() == 0 && !s.empty()) {
      rep_.one = std::move(s);
      return;
    }
    if (!is_heap()) {
      Heap* h = new_heap(4);
      if (raw() != 0) {
        new (h->items()) Symbol(std::move(rep_.one));
        h->size = 1;
      }
      rep_.one.~Symbol();
      rep_.tagged = reinterpret_cast<std::uintptr_t>(h) | 1u;
    } else if (heap()->size == heap()->cap) {
      Heap* old = heap();
      Heap* h = new_heap(old->cap * 2);
      for (std::uint32_t k = 0; k < old->size; ++k) {
        new (h->items() + k) Symbol(std::move(old->items()[k]));
        old->items()[k].~Symbol();
      }
      h->size = old->size;
      ::operator delete(old);
      rep_.tagged = reinterpret_cast<std::uintptr_t>(h) | 1u;
    }
    Heap* h = heap();
    new (h->items() + h->size) Symbol(std::move(s));
    ++h->size;
  }
  // Frees everything; leaves an empty inline set.
  void release() {
    if (is_heap()) {
      clear();
      ::operator delete(heap());
      new (&rep_.one) Symbol();
    } else {
      rep_.one = Symbol();
    }
  }
  // Takes o's contents; this must be empty and inline.
  void steal(LabelSet& o) {
    if (o.is_heap()) {
      rep_.one.~Symbol();
      rep_.tagged = o.rep_.tagged;
      new (&o.rep_.one) Symbol();
    } else {
      rep_.one = std::move(o.rep_.one);
    }
  }

  union Rep {
    Symbol one;              // the only label (or none), while inline
    std::uintptr_t tagged;   // heap array address | 1
    Rep() : one() {}
    ~Rep() {}
  } rep_;
};
static_assert(sizeof(LabelSet) == sizeof(void*));

// The property map of a relationship. Most relationships carry no
// properties, so the map is held out of line and absent while empty: 8 bytes
// instead of a whole map per relationship. Reads see a PropertyMap (an empty
// one when absent); changes go through mut() or the forwarding operations.
class CompactPropertyMap {
 public:
  CompactPropertyMap() = default;
  CompactPropertyMap(PropertyMap m) { *this = std::move(m); }
  CompactPropertyMap(const CompactPropertyMap& o)
      : p_(o.p_ ? std::make_unique<PropertyMap>(*o.p_) : nullptr) {}
  CompactPropertyMap(CompactPropertyMap&&) noexcept = default;
  CompactPropertyMap& operator=(const CompactPropertyMap& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<PropertyMap>(*o.p_) : nullptr;
    return *this;
  }
  CompactPropertyMap& operator=(CompactPropertyMap&&) noexcept = default;
  CompactPropertyMap& operator=(PropertyMap m) {
    if (m.empty())
      p_.reset();
    else if (p_)
      *p_ = std::move(m);
    else
      p_ = std::make_unique<PropertyMap>(std::move(m));
    return *this;
  }

  const PropertyMap& map() const { return p_ ? *p_ : empty_map(); }
  operator const PropertyMap&() const { return map(); }
  PropertyMap& mut() {
    if (!p_) p_ = std::make_unique<PropertyMap>();
    return *p_;
  }
  // Moves the map out, leaving this empty.
  PropertyMap take() {
    PropertyMap out = p_ ? std::move(*p_) : PropertyMap();
    p_.reset();
    return out;
  }

  using Entry = PropertyMap::Entry;
  using const_iterator = PropertyMap::const_iterator;
  std::size_t size() const { return p_ ? p_->size() : 0; }
  bool empty() const { return !p_ || p_->empty(); }
  const std::vector<Entry>& entries() const { return map().entries(); }
  PropertyMap::const_iterator begin() const { return map().begin(); }
  PropertyMap::const_iterator end() const { return map().end(); }
  const PropertyMap::Entry& at(std::size_t i) const { return p_->at(i); }
  const PropertyValue* find(std::string_view key) const { return p_ ? p_->find(key) : nullptr; }
  bool contains(std::string_view key) const { return p_ && p_->contains(key); }
  std::optional<std::size_t> index_of(std::string_view key) const {
    return p_ ? p_->index_of(key) : std::nullopt;
  }
  bool insert_or_assign(std::string key, PropertyValue value) {
    return mut().insert_or_assign(std::move(key), std::move(value));
  }
  std::optional<PropertyValue> erase_ordered(std::string_view key) {
    if (!p_) return std::nullopt;
    auto out = p_->erase_ordered(key);
    if (p_->empty()) p_.reset();
    return out;
  }
  void clear() { p_.reset(); }

 private:
  static const PropertyMap& empty_map() {
    static const PropertyMap empty;
    return empty;
  }
  std::unique_ptr<PropertyMap> p_;
};

struct NodeRecord {
  NodeId id = 0;
  LabelSet labels;
  PropertyMap properties;
};

// A node record with an id, no labels and no properties (log replay).
inline NodeRecord new_node_record(NodeId id) { return NodeRecord{id, LabelSet(), PropertyMap()}; }

struct RelationshipRecord {
  RelId id = 0;
  Symbol rel_type;
  CompactPropertyMap properties;
};

// Result of the path searches: node copies from start to goal and the
// relationship copies between them (relationship i joins node i and i + 1).
struct RecordPath {
  std::vector<NodeRecord> nodes;
  std::vector<RelationshipRecord> relationships;
};

inline void path_push(RecordPath& path, RelationshipRecord rel, NodeRecord node) {
  path.relationships.push_back(std::move(rel));
  path.nodes.push_back(std::move(node));
}

// How far a store's read-ahead of relationship lists reaches: the
// relationships only, also the nodes at their other ends, also those nodes'
// property entries.
enum class ListReach : std::uint8_t { Relationships, Nodes, Properties };

// A relationship as listed by adjacency lookups.
struct AdjacentRel {
  NodeId other;                    // end node (outgoing) or start node (incoming)
  const RelationshipRecord* rel;   // view, valid until the store next changes
};
struct IncidentRel {
  NodeId start;
  NodeId end;
  const RelationshipRecord* rel;
};
struct RelEndpoints {
  NodeId start;
  NodeId end;
  friend bool operator==(const RelEndpoints&, const RelEndpoints&) = default;
};

// ---- Undo support ----------------------------------------------------------
//
// Deleting through the *_for_undo operations returns, besides the record, the
// place it held in the store's lists. Handing that back to the matching
// undo_* operation restores the record with its id, labels and properties in
// their order, in its old slot, adjacency positions and label-index
// positions, provided the changes made after it have been undone first
// (reverse order). Undo never lowers an id counter.

// Where a removed entity sat. The fields mean what the store that produced it
// says; callers only carry it back.
struct StorePlace {
  std::uint64_t slot = ~std::uint64_t{0};
  std::uint64_t a = ~std::uint64_t{0};
  std::uint64_t b = ~std::uint64_t{0};
  std::vector<std::uint32_t> label_positions;  // one per label, in label order
};

struct RemovedNode {
  NodeRecord record;
  StorePlace place;
};

struct RemovedRelationship {
  RelationshipRecord record;
  NodeId start = 0;
  NodeId end = 0;
  StorePlace place;
};

// A detach-deleted node and the relationships removed with it, in removal order.
struct DetachedNode {
  RemovedNode node;
  std::vector<RemovedRelationship> relationships;
};

// A property taken out of a map: its value and its position.
struct TakenProperty {
  PropertyValue value;
  std::size_t position = 0;
};

// A label taken off a node: its position in the node's label set and the
// node's position in the label index.
struct TakenLabel {
  std::size_t set_position = 0;
  std::uint64_t index_position = 0;
};

// A changeable view of a stored record: the property map may be changed
// through it (labels only through add_label / remove_label). Stores that
// index properties re-index the record when the view ends (destruction or
// finish()); the view is valid until then and until the store next changes.
template <class R>
class RecordMut {
 public:
  using Done = void (*)(void* owner, std::uint32_t token);

  RecordMut() = default;
  explicit RecordMut(R* rec, void* owner = nullptr, Done done = nullptr, std::uint32_t token = 0)
      : rec_(rec), owner_(owner), done_(done), token_(token) {}
  RecordMut(const RecordMut&) = delete;
  RecordMut& operator=(const RecordMut&) = delete;
  RecordMut(RecordMut&& o) noexcept
      : rec_(std::exchange(o.rec_, nullptr)), owner_(o.owner_), done_(std::exchange(o.done_, nullptr)),
        token_(o.token_) {}
  RecordMut& operator=(RecordMut&& o) noexcept {
    if (this != &o) {
      finish();
      rec_ = std::exchange(o.rec_, nullptr);
      owner_ = o.owner_;
      done_ = std::exchange(o.done_, nullptr);
      token_ = o.token_;
    }
    return *this;
  }
  ~RecordMut() { finish(); }

  explicit operator bool() const { return rec_ != nullptr; }
  const R& record() const { return *rec_; }
  const R* operator->() const { return rec_; }
  PropertyMap& properties() {
    if constexpr (std::is_same_v<R, RelationshipRecord>)
      return rec_->properties.mut();
    else
      return rec_->properties;
  }

  // Ends the access now (the store catches up on the changes).
  void finish() {
    if (done_) std::exchange(done_, nullptr)(owner_, token_);
    rec_ = nullptr;
  }

 private:
  R* rec_ = nullptr;
  void* owner_ = nullptr;
  Done done_ = nullptr;
  std::uint32_t token_ = 0;
};

using NodeMut = RecordMut<NodeRecord>;
using RelMut = RecordMut<RelationshipRecord>;

// Inserts a key absent from the map at a position (the reverse of erase_ordered).
inline void property_insert_at(PropertyMap& map, std::size_t pos, std::string key, PropertyValue value) {
  if (map.contains(key)) {
    map.insert_or_assign(std::move(key), std::move(value));
    return;
  }
  if (pos >= map.size()) {
    map.push_back_unique(std::move(key), std::move(value));
    return;
  }
  std::vector<PropertyMap::Entry> tail;
  tail.reserve(map.size() - pos);
  while (map.size() > pos) {
    std::string k = map.at(map.size() - 1).first.str();
    PropertyValue v = std::move(*map.erase_ordered(k));
    tail.emplace_back(std::move(k), std::move(v));
  }
  map.push_back_unique(std::move(key), std::move(value));
  for (auto it = tail.rbegin(); it != tail.rend(); ++it)
    map.push_back_unique(std::move(it->first), std::move(it->second));
}

}  // namespace quarl
