// The entities an updating clause changed, kept so the rows holding them can
// be refreshed from the store (see clauses/refresh_impl.hpp).
//
// A clause may touch every entity of a large graph, and the refresh asks
// about each entity a row holds, so the ids sit in a bitmap while they are
// dense (as a store's ids mostly are): one bit per id, no hashing. Ids far
// beyond the others go to a hash set, so the bitmap stays within a few words
// per id held.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/hash_tables.hpp"

namespace quarl {

class IdSet {
 public:
  bool empty() const { return count_ == 0; }

  void insert(std::uint64_t id) {
    const std::uint64_t word = id / 64;
    if (word >= bits_.size()) {
      if (word >= 2 * count_ + 16) {
        if (sparse_.insert(id).second) ++count_;
        return;
      }
      bits_.resize(std::max<std::size_t>(word + 1, 2 * bits_.size()), 0);
    }
    const std::uint64_t bit = std::uint64_t(1) << (id % 64);
    if (!(bits_[word] & bit)) {
      bits_[word] |= bit;
      ++count_;
    }
  }

  bool contains(std::uint64_t id) const {
    const std::uint64_t word = id / 64;
    if (word < bits_.size() && (bits_[word] >> (id % 64)) & 1u) return true;
    return !sparse_.empty() && sparse_.contains(id);
  }

  // Every id (one held both ways is visited twice).
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t w = 0; w < bits_.size(); ++w)
      for (std::uint64_t b = bits_[w]; b; b &= b - 1) f(w * 64 + std::uint64_t(__builtin_ctzll(b)));
    for (std::uint64_t id : sparse_) f(id);
  }

 private:
  std::vector<std::uint64_t> bits_;
  FlatHashSet<std::uint64_t> sparse_;
  std::size_t count_ = 0;  // ids inserted (one the bitmap reached after the set took it counts twice)
};

// The nodes and relationships whose properties or labels a clause changed.
struct Touched {
  IdSet nodes, relationships;

  bool empty() const { return nodes.empty() && relationships.empty(); }
  void add(const Touched& o) {
    o.nodes.for_each([&](std::uint64_t id) { nodes.insert(id); });
    o.relationships.for_each([&](std::uint64_t id) { relationships.insert(id); });
  }
};

}  // namespace quarl
