// PropertyIndex: the nodes of one label under each stored value of one key
// (PropertyGraph's property indexes).
//
// Shaped for lookups by a key that is mostly unique (an id), many of them
// one after the other:
//   - a node is held by its id, so a lookup that only needs ids reads no
//     node record;
//   - the one node of a value sits in the value's own entry, so a lookup
//     reads one entry of one table;
//   - the table is open-addressed with linear probing at most half full, so
//     an entry is nearly always where its hash points, and prefetch() can
//     ask for exactly the memory find() will read;
//   - values are counted by kind, so a lookup can skip the stored forms no
//     value has (the float form of an integer, say).
// A value many nodes share keeps them in a hash set of its own (constant-
// time removal). Entries have no order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "graph/huge_page_allocator.hpp"
#include "graph/record.hpp"
#include "result/property_value.hpp"
#include "support/hash_tables.hpp"

namespace quarl {

class PropertyIndex {
 public:
  // The node ids under one value: one in place, more in a set.
  class Ids {
   public:
    std::size_t size() const { return many_ ? many_->size() : (one_set_ ? 1 : 0); }
    bool empty() const { return size() == 0; }
    // f(NodeId) -> bool (go on); false when f stopped.
    template <class F>
    bool for_each(F&& f) const {
      if (many_) {
        for (NodeId id : *many_)
          if (!f(id)) return false;
        return true;
      }
      return !one_set_ || f(one_);
    }

   private:
    friend class PropertyIndex;
    void add(NodeId id) {
      if (many_) {
        many_->insert(id);
      } else if (!one_set_) {
        one_ = id;
        one_set_ = true;
      } else if (one_ != id) {
        many_ = std::make_unique<FlatHashSet<NodeId>>();
        many_->insert(one_);
        many_->insert(id);
      }
    }
    void remove(NodeId id) {
      if (many_) {
        many_->erase(id);
        if (many_->size() == 1) {
          one_ = *many_->begin();
          many_.reset();
        }
      } else if (one_set_ && one_ == id) {
        one_set_ = false;
      }
    }

    NodeId one_ = 0;
    bool one_set_ = false;
    std::unique_ptr<FlatHashSet<NodeId>> many_;
  };

  // The ids under exactly this stored value (same kind and content: 1 and
  // 1.0 are two values), or null.
  const Ids* find(const PropertyValue& v) const {
    if (values_of_kind(v.kind()) == 0) return nullptr;
    std::size_t at = position(v, tagged_hash(v));
    return at == kAbsent ? nullptr : &slots_[at].ids;
  }
  std::size_t count(const PropertyValue& v) const {
    const Ids* ids = find(v);
    return ids ? ids->size() : 0;
  }
  // Asks the memory for what find(v) will read.
  void prefetch(const PropertyValue& v) const {
    if (values_of_kind(v.kind()) == 0) return;
    const char* p = reinterpret_cast<const char*>(&slots_[tagged_hash(v) & mask_]);
    __builtin_prefetch(p);
    __builtin_prefetch(p + sizeof(Slot) - 1);
  }
  // How many distinct values of a kind the index holds.
  std::size_t values_of_kind(PropertyKind k) const { return kinds_[std::size_t(k)]; }

  // Room for n distinct values without growing on the way.
  void reserve(std::size_t n) {
    std::size_t cap = slots_.empty() ? 16 : slots_.size();
    while (2 * n > cap) cap *= 2;
    if (cap > slots_.size()) grow(cap);
  }

  void add(const PropertyValue& v, NodeId id) {
    if (2 * (size_ + 1) > slots_.size()) grow(slots_.empty() ? 16 : slots_.size() * 2);
    std::uint64_t h = tagged_hash(v);
    std::size_t i = h & mask_;
    while (slots_[i].hash != 0) {
      if (slots_[i].hash == h && property_identity_equal(slots_[i].key, v)) {
        slots_[i].ids.add(id);
        return;
      }
      i = (i + 1) & mask_;
    }
    slots_[i].hash = h;
    slots_[i].key = v;
    slots_[i].ids.add(id);
    ++size_;
    ++kinds_[std::size_t(v.kind())];
  }
  void remove(const PropertyValue& v, NodeId id) {
    if (size_ == 0) return;
    std::size_t at = position(v, tagged_hash(v));
    if (at == kAbsent) return;
    slots_[at].ids.remove(id);
    if (!slots_[at].ids.empty()) return;
    erase_at(at);
    --size_;
    --kinds_[std::size_t(v.kind())];
  }

 private:
  static constexpr std::size_t kAbsent = ~std::size_t{0};
  static constexpr std::uint64_t kUsed = std::uint64_t{1} << 63;

  struct Slot {
    std::uint64_t hash = 0;  // 0: empty; else the value's hash with kUsed set
    PropertyValue key;
    Ids ids;
  };

  static std::uint64_t tagged_hash(const PropertyValue& v) { return property_identity_hash(v) | kUsed; }

  std::size_t position(const PropertyValue& v, std::uint64_t h) const {
    if (slots_.empty()) return kAbsent;
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.hash == 0) return kAbsent;
      if (s.hash == h && property_identity_equal(s.key, v)) return i;
    }
  }

  // Empties a slot, moving back the entries after it that probed past it
  // (no tombstones: a lookup still stops at the first empty slot).
  void erase_at(std::size_t hole) {
    std::size_t i = hole;
    for (;;) {
      i = (i + 1) & mask_;
      Slot& s = slots_[i];
      if (s.hash == 0) break;
      std::size_t home = s.hash & mask_;
      // Movable when its home does not lie cyclically within (hole, i].
      bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
      if (stays) continue;
      slots_[hole] = std::move(s);
      hole = i;
    }
    slots_[hole] = Slot();
  }

  void grow(std::size_t cap) {
    // The larger array first: when it cannot be had, the index stays whole.
    std::vector<Slot, HugePageAllocator<Slot>> old(cap);
    std::swap(old, slots_);
    mask_ = cap - 1;
    for (Slot& s : old) {
      if (s.hash == 0) continue;
      std::size_t i = s.hash & mask_;
      while (slots_[i].hash != 0) i = (i + 1) & mask_;
      slots_[i] = std::move(s);
    }
  }

  std::vector<Slot, HugePageAllocator<Slot>> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  std::array<std::size_t, kPropertyKindCount> kinds_{};
};

}  // namespace quarl
