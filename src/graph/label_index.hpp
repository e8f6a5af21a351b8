// LabelIndex: label name -> the members (node slots or graph indexes) that
// carry it. Members of a label keep a definite order: removal moves the last
// member into the gap, and put_back reverses exactly that, so undoing changes
// in reverse order restores the order of nodes_with_label too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "graph/string_map.hpp"

namespace quarl {

class LabelIndex {
 public:
  struct Members {
    std::vector<std::uint32_t> list;
    absl::flat_hash_map<std::uint32_t, std::uint32_t> pos;
  };

  // Adds a member at the end; no change when present. Entries stay once made.
  void add(std::string_view label, std::uint32_t member) {
    Members& m = entry(label);
    auto [it, fresh] = m.pos.try_emplace(member, static_cast<std::uint32_t>(m.list.size()));
    if (fresh) m.list.push_back(member);
  }

  // Removes a member; its old position, or none when it was not there.
  std::optional<std::uint32_t> remove(std::string_view label, std::uint32_t member) {
    auto e = map_.find(label);
    if (e == map_.end()) return std::nullopt;
    Members& m = e->second;
    auto it = m.pos.find(member);
    if (it == m.pos.end()) return std::nullopt;
    std::uint32_t p = it->second;
    m.pos.erase(it);
    std::uint32_t last = m.list.back();
    m.list.pop_back();
    if (p < m.list.size()) {
      m.list[p] = last;
      m.pos[last] = p;
    }
    return p;
  }

  // Puts a member back at its old position (the reverse of remove).
  void put_back(std::string_view label, std::uint32_t member, std::uint32_t p) {
    Members& m = entry(label);
    if (m.pos.contains(member)) return;
    if (p >= m.list.size()) {
      m.pos[member] = static_cast<std::uint32_t>(m.list.size());
      m.list.push_back(member);
      return;
    }
    std::uint32_t moved = m.list[p];
    m.pos[moved] = static_cast<std::uint32_t>(m.list.size());
    m.list.push_back(moved);
    m.list[p] = member;
    m.pos[member] = p;
  }

  // Members of a label (null when the label never had any).
  const std::vector<std::uint32_t>* members(std::string_view label) const {
    auto e = map_.find(label);
    return e == map_.end() ? nullptr : &e->second.list;
  }
  bool has(std::string_view label, std::uint32_t member) const {
    auto e = map_.find(label);
    return e != map_.end() && e->second.pos.contains(member);
  }
  std::size_t label_count() const { return map_.size(); }

 private:
  Members& entry(std::string_view label) {
    auto e = map_.find(label);
    if (e != map_.end()) return e->second;
    return map_[std::string(label)];
  }
  StringMap<Members> map_;
};

}  // namespace quarl
