// IdMap: node or relationship id -> slot number.
//
// Ids come from counters, so they are dense: a plain vector indexed by id
// (4 bytes per id) answers lookups with one load. Ids far beyond the counter
// (restored from outside) go to a hash map so that one huge id cannot make
// the vector huge.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graph/huge_page_allocator.hpp"
#include "support/hash_tables.hpp"

namespace quarl {

inline constexpr std::uint32_t kNoSlot = ~std::uint32_t{0};
// Marks a vacant node slot (never a relationship slot number).
inline constexpr std::uint32_t kVacant = kNoSlot - 1;

class IdMap {
 public:
  std::uint32_t find(std::uint64_t id) const {
    if (id < dense_.size()) return dense_[id];
    if (sparse_.empty()) return kNoSlot;
    auto it = sparse_.find(id);
    return it == sparse_.end() ? kNoSlot : it->second;
  }
  bool contains(std::uint64_t id) const { return find(id) != kNoSlot; }
  // Asks the memory for what find(id) will read.
  void prefetch(std::uint64_t id) const {
    if (id < dense_.size()) __builtin_prefetch(&dense_[id]);
  }

  void set(std::uint64_t id, std::uint32_t slot) {
    if (id < dense_.size()) {
      if (dense_[id] == kNoSlot && slot != kNoSlot) ++count_;
      dense_[id] = slot;
      return;
    }
    // Grow the vector only by a bounded step past its end, so a few huge or
    // scattered ids cannot make it huge; those go to the hash map.
    std::uint64_t limit = dense_.size() + std::max<std::uint64_t>(1024, 2 * count_);
    if (id < limit) {
      grow(std::max<std::uint64_t>(id + 1, dense_.size() + dense_.size() / 2 + 16));
      if (dense_[id] == kNoSlot) ++count_;
      dense_[id] = slot;
      return;
    }
    sparse_[id] = slot;
  }

  void erase(std::uint64_t id) {
    if (id < dense_.size()) {
      if (dense_[id] != kNoSlot) --count_;
      dense_[id] = kNoSlot;
      return;
    }
    if (!sparse_.empty()) sparse_.erase(id);
  }

 private:
  void grow(std::uint64_t n) {
    dense_.resize(n, kNoSlot);
    if (sparse_.empty()) return;
    for (auto it = sparse_.begin(); it != sparse_.end();) {
      if (it->first < n) {
        dense_[it->first] = it->second;
        ++count_;
        sparse_.erase(it++);
      } else {
        ++it;
      }
    }
  }

  std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> dense_;
  std::uint64_t count_ = 0;  // entries held in dense_
  FlatHashMap<std::uint64_t, std::uint32_t> sparse_;
};

}  // namespace quarl
