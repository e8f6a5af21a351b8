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

#include "graph/label_set.hpp"
#include "graph/symbol.hpp"
#include "result/property_value.hpp"
#include "support/ordered_map.hpp"

namespace quarl {

// What a visitor of lists walked side by side answers: stop the walk, go
// on, or leave the list it was given (the others go on).
enum class ListTurn : std::uint8_t { Stop, Next, Leave };

using NodeId = std::uint64_t;
using RelId = std::uint64_t;

// PropertyMap (result/property_value.hpp): insertion-ordered key -> stored value.

// LabelSet (graph/label_set.hpp): a node's labels.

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
  std::span<const Entry> entries() const { return map().entries(); }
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

// A label taken off a node: its place in the node's label set and the
// node's position in the label index.
struct TakenLabel {
  LabelSet::Place place;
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
