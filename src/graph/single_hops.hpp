// SingleHops: per node slot, a node's only relationship of one type in one
// direction, for walks from many nodes that each have at most one (every
// person LIVES_IN one city).
//
// Walking a node's lists waits on memory twice: for its list entries, then
// for the relationship's slot. An entry here answers in one read, and in
// slot order when the walk starts from a label scan. Entries are filled as
// they are asked for and forgotten one by one when their list changes, so a
// table outlives changes elsewhere in the store. A table whose nodes mostly
// have many relationships of its kind is turned off (the walk is then read
// as usual); at most kMaxTables (type, direction) pairs have one.
//
// A cache: copying it gives an empty one.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/large_buffer.hpp"

namespace quarl {

class SingleHops {
 public:
  // code: 0 not known yet, kNone no relationship, kMany more than one, else
  // the relationship's slot + 1 (and `rel_id`, `other` the other node's slot).
  struct Entry {
    std::uint64_t rel_id;
    std::uint32_t code;
    std::uint32_t other;
  };
  static constexpr std::uint32_t kUnknown = 0, kNone = ~std::uint32_t{0}, kMany = kNone - 1;

  struct Table {
    std::uint32_t key = 0;
    int d = 0;
    std::size_t size = 0;
    std::unique_ptr<Entry[], void (*)(void*)> entries{nullptr, std::free};
    std::uint32_t lookups = 0, many = 0;
    bool off = false;
  };

  SingleHops() = default;
  SingleHops(const SingleHops&) {}
  SingleHops& operator=(const SingleHops&) {
    tables_.clear();
    return *this;
  }
  SingleHops(SingleHops&&) noexcept = default;
  SingleHops& operator=(SingleHops&&) noexcept = default;

  // The table of type `key` in direction d (0 out, 1 in) covering node
  // slots below `slots` (made, or made anew larger, when missing); null when
  // turned off or short of memory.
  Table* table(std::uint32_t key, int d, std::size_t slots) {
    Table* t = nullptr;
    for (Table& x : tables_)
      if (x.key == key && x.d == d) t = &x;
    if (t && t->off) return nullptr;
    if (t && t->size >= slots) return t;
    // Zeroed pages are mapped as they are first touched: a walk from a few
    // nodes pays for a few pages only.
    auto* e = static_cast<Entry*>(std::calloc(slots, sizeof(Entry)));
    if (!e) return nullptr;
    // Read at random when the walk's nodes come in no order.
    advise_large_buffer(e, slots * sizeof(Entry));
    if (!t) {
      if (tables_.size() >= kMaxTables) tables_.clear();
      t = &tables_.emplace_back();
      t->key = key;
      t->d = d;
    }
    t->entries.reset(e);
    t->size = slots;
    return t;
  }

  // Counts an answer; a table whose nodes mostly have many is turned off.
  static void count(Table& t, bool many) {
    t.many += many;
    if (++t.lookups == kTrial && t.many * 2 > kTrial) {
      t.off = true;
      t.entries.reset();
      t.size = 0;
    }
  }

  // Asks the memory for node slot s's entries (its record is asked for:
  // walks from it may follow).
  void prefetch(std::uint32_t s) const {
    for (const Table& t : tables_)
      if (s < t.size) __builtin_prefetch(&t.entries[s]);
  }

  // Node slot s's list of type `key` in direction d is about to change.
  void forget(std::uint32_t s, std::uint32_t key, int d) {
    for (Table& t : tables_)
      if (t.key == key && t.d == d && s < t.size) t.entries[s].code = kUnknown;
  }
  // Node slot s is vacated (no walk asks for a vacant slot, so it is taken
  // again with no entries).
  void forget_slot(std::uint32_t s) {
    for (Table& t : tables_)
      if (s < t.size) t.entries[s].code = kUnknown;
  }

 private:
  static constexpr std::size_t kMaxTables = 8;
  static constexpr std::uint32_t kTrial = 1024;
  std::vector<Table> tables_;
};

}  // namespace quarl
