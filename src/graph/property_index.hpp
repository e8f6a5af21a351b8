// PropertyIndex: the nodes of one label under each stored value of one key
// (PropertyGraph's property indexes).
//
// Shaped for lookups by a key that is mostly unique (an id): a node is held
// by its id, so a lookup that only needs ids reads no node record, and the
// one node of a value sits in the value's own table entry, so a lookup reads
// one entry of one table. A value many nodes share keeps them in a hash set
// of its own (constant-time removal). The index counts its values by kind,
// so a lookup can skip the stored forms no value has (the float form of an
// integer, say).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "graph/huge_page_allocator.hpp"
#include "graph/record.hpp"
#include "result/property_value.hpp"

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
        many_ = std::make_unique<absl::flat_hash_set<NodeId>>();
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
    std::unique_ptr<absl::flat_hash_set<NodeId>> many_;
  };

  // The ids under exactly this stored value (same kind and content: 1 and
  // 1.0 are two values), or null.
  const Ids* find(const PropertyValue& v) const {
    if (values_of_kind(v.kind()) == 0) return nullptr;
    auto it = entries_.find(v);
    return it == entries_.end() ? nullptr : &it->second;
  }
  // Asks the memory for what find(v) will read.
  void prefetch(const PropertyValue& v) const {
    if (values_of_kind(v.kind()) != 0) entries_.prefetch(v);
  }
  std::size_t count(const PropertyValue& v) const {
    const Ids* ids = find(v);
    return ids ? ids->size() : 0;
  }
  // How many distinct values of a kind the index holds.
  std::size_t values_of_kind(PropertyKind k) const { return kinds_[std::size_t(k)]; }

  void add(const PropertyValue& v, NodeId id) {
    auto [it, fresh] = entries_.try_emplace(v);
    if (fresh) ++kinds_[std::size_t(v.kind())];
    it->second.add(id);
  }
  void remove(const PropertyValue& v, NodeId id) {
    auto it = entries_.find(v);
    if (it == entries_.end()) return;
    it->second.remove(id);
    if (it->second.empty()) {
      entries_.erase(it);
      --kinds_[std::size_t(v.kind())];
    }
  }

 private:
  absl::flat_hash_map<PropertyValue, Ids, PropertyIdentityHash, PropertyIdentityEq,
                      HugePageAllocator<std::pair<const PropertyValue, Ids>>>
      entries_;
  std::array<std::size_t, kPropertyKindCount> kinds_{};
};

}  // namespace quarl
