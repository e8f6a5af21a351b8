// TypedPositions: for NetworKitBackend, where each relationship type's
// entries sit in a node's adjacency lists.
//
// Per node index and type present there, the positions of the type's entries
// in the node's out-list and in-list, ascending: listing one type reads the
// list at those positions only, in list order, and a degree per type is a
// size. The adjacency lists change by appending and by swap-removal (the last
// entry takes the removed one's place) and its reverse; each is mirrored here
// without allocating, once make_room has run. A swap-removal between entries
// of different types shifts the tail of the moved entry's positions (memmove
// of 4-byte positions); of one type it costs a search.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "graph/rel_types.hpp"

namespace quarl {

class TypedPositions {
 public:
  struct Entry {
    std::uint32_t type = kNoRelType;
    std::vector<std::uint32_t> pos[2];  // [0] out-list, [1] in-list
  };

  const Entry* find(std::uint64_t node, std::uint32_t type) const {
    if (node >= by_node_.size()) return nullptr;
    for (const Entry& e : by_node_[node])
      if (e.type == type) return &e;
    return nullptr;
  }
  std::span<const Entry> entries(std::uint64_t node) const {
    return node < by_node_.size() ? std::span<const Entry>(by_node_[node]) : std::span<const Entry>();
  }
  std::size_t count(std::uint64_t node, std::uint32_t type, int d) const {
    const Entry* e = find(node, type);
    return e ? e->pos[d].size() : 0;
  }

  // Room for one more position of a type in a node's list: what the calls
  // below need, so that they never allocate.
  void make_room(std::uint64_t node, std::uint32_t type, int d) {
    if (by_node_.size() <= node) by_node_.resize(node + 1);
    std::vector<Entry>& list = by_node_[node];
    Entry* e = find_mut(node, type);
    if (!e) {
      list.reserve(list.size() + 1);
      list.emplace_back().type = type;
      e = &list.back();
    }
    std::vector<std::uint32_t>& v = e->pos[d];
    if (v.size() == v.capacity()) v.reserve(v.empty() ? 2 : 2 * v.size());
  }
  // Drops the entry of a type without positions (after a failed change).
  void drop_empty(std::uint64_t node, std::uint32_t type) {
    if (node >= by_node_.size()) return;
    std::vector<Entry>& list = by_node_[node];
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].type == type && list[i].pos[0].empty() && list[i].pos[1].empty()) {
        if (i + 1 != list.size()) std::swap(list[i], list.back());
        list.pop_back();
        return;
      }
  }

  // An entry of `type` appended at `pos`, the list's end.
  void appended(std::uint64_t node, std::uint32_t type, int d, std::uint32_t pos) {
    find_mut(node, type)->pos[d].push_back(pos);
  }
  // The entry of `type` at `pos` swap-removed: the list's last entry, of
  // `moved` (kNoRelType: none moved), went from `last` to `pos`.
  void swap_removed(std::uint64_t node, std::uint32_t type, int d, std::uint32_t pos, std::uint32_t moved,
                    std::uint32_t last) {
    std::vector<std::uint32_t>& v = find_mut(node, type)->pos[d];
    v.erase(std::lower_bound(v.begin(), v.end(), pos));
    if (moved != kNoRelType) {
      std::vector<std::uint32_t>& m = find_mut(node, moved)->pos[d];
      m.pop_back();  // `last`, the largest
      (void)last;
      m.insert(std::lower_bound(m.begin(), m.end(), pos), pos);
    }
    drop_empty(node, type);
  }
  // The reverse: an entry of `type` put back at `pos`, the entry there (of
  // `moved`; kNoRelType: none, `pos` was the end) going to the end, `last`.
  void put_back(std::uint64_t node, std::uint32_t type, int d, std::uint32_t pos, std::uint32_t moved,
                std::uint32_t last) {
    if (moved != kNoRelType) {
      std::vector<std::uint32_t>& m = find_mut(node, moved)->pos[d];
      m.erase(std::lower_bound(m.begin(), m.end(), pos));
      m.push_back(last);
    }
    std::vector<std::uint32_t>& v = find_mut(node, type)->pos[d];
    v.insert(std::lower_bound(v.begin(), v.end(), pos), pos);
  }

 private:
  Entry* find_mut(std::uint64_t node, std::uint32_t type) {
    return const_cast<Entry*>(static_cast<const TypedPositions*>(this)->find(node, type));
  }

  std::vector<std::vector<Entry>> by_node_;
};

}  // namespace quarl
