// The matcher's per-query cache of entity values.
//
// A Node or Relationship value is built from its stored record (labels and
// converted properties) the first time the matcher needs it and then shared
// by every row that holds it (a Value copy is a reference bump). Values
// mirror the store, so whoever changes the store (CREATE, MERGE, SET,
// REMOVE, DELETE, FOREACH, undo) calls clear() before the next match.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>


#include "graph/property_index.hpp"
#include <array>
#include "graph/record.hpp"
#include "support/hash_tables.hpp"

#include "result/value.hpp"

namespace quarl {

// The nodes of one label by their value of one key, for the query only:
// made when a label is scanned a second time for a value of the key (a
// MATCH after many rows, say), so later scans become lookups. Positions
// keep the scan's own order. The table holds each distinct value's hash
// with the first and last position filed under it, and each position the
// next one under the same hash (4 bytes a node, so a key of few values,
// a gender say, costs no more than one of many): a probe reads the node's
// own value to confirm a hit.
class KeyLookup {
 public:
  std::uint32_t scans = 0;
  bool built = false;
  std::vector<NodeId> order;  // the label's nodes as the scan meets them
  // Set when the table holds only the nodes whose value is one of these
  // (the values the rows to come ask for): a value outside them is not
  // answered here.
  std::shared_ptr<const KeyLookup> wanted;
  std::vector<PropertyValue> wanted_values;  // by position in `wanted`

  // Whether every node holding v is in the table.
  bool covers(const PropertyValue& v) const {
    if (!wanted) return true;
    bool found = false;
    wanted->candidates(v, [&](std::uint32_t at) {
      found = found || property_identity_equal(wanted_values[at], v);
    });
    return found;
  }

  // Room for n values.
  void reset(std::size_t n) {
    std::size_t cap = 16;
    while (cap < 2 * n) cap *= 2;
    slots_.assign(cap, Slot{});
    next_.assign(n, kEnd);
    mask_ = cap - 1;
    size_ = 0;
    kinds_ = {};
    pending_count_ = pending_next_ = 0;
    order.clear();
    order.reserve(n);
  }
  // Files the value of the node at `position` in `order`. Values are
  // filed a few places behind: the slots of those ahead are asked for
  // meanwhile, so their misses overlap. finish() files the last.
  void add(const PropertyValue& v, std::uint32_t position) {
    const std::uint64_t h = property_identity_hash(v) | kUsed;
    ++kinds_[std::size_t(v.kind())];
    __builtin_prefetch(&slots_[h & mask_], 1);
    if (pending_count_ == kPending) place(pending_[pending_next_]);
    else ++pending_count_;
    pending_[pending_next_] = Pending{h, position};
    pending_next_ = (pending_next_ + 1) % kPending;
  }
  void finish() {
    for (std::size_t k = 0; k < pending_count_; ++k)
      place(pending_[(pending_next_ + kPending - pending_count_ + k) % kPending]);
    pending_count_ = 0;
  }
  // f(position) for each node filed under a value with v's hash, in the
  // order filed (the caller compares the values).
  template <class F>
  void candidates(const PropertyValue& v, F&& f) const {
    if (kinds_[std::size_t(v.kind())] == 0) return;
    const std::uint64_t h = property_identity_hash(v) | kUsed;
    for (std::size_t i = h & mask_; slots_[i].hash != 0; i = (i + 1) & mask_)
      if (slots_[i].hash == h) {
        for (std::uint32_t at = slots_[i].head; at != kEnd; at = next_[at]) f(at);
        return;
      }
  }

 private:
  static constexpr std::uint64_t kUsed = std::uint64_t{1} << 63;
  static constexpr std::uint32_t kEnd = ~std::uint32_t{0};
  struct Slot {
    std::uint64_t hash = 0;  // 0: empty
    std::uint32_t head = 0, tail = 0;
  };
  struct Pending {
    std::uint64_t hash = 0;
    std::uint32_t position = 0;
  };
  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
    std::swap(old, slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.hash == 0) continue;
      std::size_t i = s.hash & mask_;
      while (slots_[i].hash != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }
  void place(const Pending& x) {
    if (x.position >= next_.size()) next_.resize(std::max<std::size_t>(x.position + 1, 2 * next_.size()), kEnd);
    next_[x.position] = kEnd;
    std::size_t i = x.hash & mask_;
    while (slots_[i].hash != 0 && slots_[i].hash != x.hash) i = (i + 1) & mask_;
    if (slots_[i].hash == x.hash) {
      next_[slots_[i].tail] = x.position;
      slots_[i].tail = x.position;
      return;
    }
    if (2 * (size_ + 1) > slots_.size()) {
      grow();
      i = x.hash & mask_;
      while (slots_[i].hash != 0) i = (i + 1) & mask_;
    }
    slots_[i] = Slot{x.hash, x.position, x.position};
    ++size_;
  }
  static constexpr std::size_t kPending = 16;
  std::array<Pending, kPending> pending_{};
  std::size_t pending_count_ = 0, pending_next_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> next_;  // per position
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  std::array<std::size_t, kPropertyKindCount> kinds_{};
};

struct MatchCache {
  QueryHashMap<std::uint64_t, Value> nodes;
  QueryHashMap<std::uint64_t, Value> relationships;
  FlatHashMap<std::pair<std::string, std::string>, std::unique_ptr<KeyLookup>> lookups;
  // Changes made to the store so far (facts derived from it are stale once
  // this moves).
  std::uint64_t changes = 0;

  void clear() {
    nodes.clear();
    relationships.clear();
    lookups.clear();
  }
};

}  // namespace quarl
