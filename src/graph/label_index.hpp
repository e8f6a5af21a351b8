// LabelIndex: label name -> the members (node slots or graph indexes) that
// carry it. Members of a label keep a definite order: removal moves the last
// member into the gap, and put_back reverses exactly that, so undoing changes
// in reverse order restores the order of nodes_with_label too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/string_map.hpp"
#include "support/hash_tables.hpp"

namespace quarl {

class LabelIndex {
 public:
  // The members of one label and where each sits in the list. Positions live
  // in a hash map while the label is sparse and in a vector indexed by
  // member once it covers a good part of the member range (4 bytes each).
  class Members {
   public:
    const std::vector<std::uint32_t>& list() const { return list_; }
    std::uint32_t pos(std::uint32_t m) const {
      if (dense_) return m < dense_pos_.size() ? dense_pos_[m] : kNone;
      auto it = sparse_pos_.find(m);
      return it == sparse_pos_.end() ? kNone : it->second;
    }
    bool has(std::uint32_t m) const { return pos(m) != kNone; }
    // Asks the memory for what pos(m) will read.
    void prefetch_pos(std::uint32_t m) const {
      if (dense_ && m < dense_pos_.size()) __builtin_prefetch(&dense_pos_[m]);
    }

    // Adding and putting back allocate first (room in the list and for the
    // member's position), then change: running out of memory leaves the
    // members as they were. Removing allocates nothing.
    void add(std::uint32_t m) {
      if (has(m)) return;
      make_room(m);
      set_pos(m, static_cast<std::uint32_t>(list_.size()));
      list_.push_back(m);
    }
    std::optional<std::uint32_t> remove(std::uint32_t m) {
      std::uint32_t p = pos(m);
      if (p == kNone) return std::nullopt;
      clear_pos(m);
      std::uint32_t last = list_.back();
      list_.pop_back();
      if (p < list_.size()) {
        list_[p] = last;
        move_pos(last, p);
      }
      return p;
    }
    void put_back(std::uint32_t m, std::uint32_t p) {
      if (has(m)) return;
      if (p >= list_.size()) {
        add(m);
        return;
      }
      make_room(m);
      std::uint32_t moved = list_[p];
      move_pos(moved, static_cast<std::uint32_t>(list_.size()));
      list_.push_back(moved);
      list_[p] = m;
      set_pos(m, p);
    }

    // pos() of a node that is not a member.
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

   private:
    // Room for one more member, m, in the list and the positions.
    void make_room(std::uint32_t m) {
      if (list_.size() == list_.capacity()) list_.reserve(list_.empty() ? 4 : 2 * list_.size());
      if (!dense_ && sparse_pos_.size() >= 256 &&
          std::uint64_t(sparse_pos_.size()) * 4 > std::max(max_member_, m))
        go_dense();
      if (dense_) {
        if (m >= dense_pos_.size())
          dense_pos_.resize(std::max<std::size_t>(m + 1, dense_pos_.size() + dense_pos_.size() / 2),
                            kNone);
      } else {
        sparse_pos_.reserve(sparse_pos_.size() + 1);
      }
    }
    // A new member's position (after make_room: allocates nothing).
    void set_pos(std::uint32_t m, std::uint32_t p) {
      if (m > max_member_) max_member_ = m;
      if (dense_)
        dense_pos_[m] = p;
      else
        sparse_pos_.try_emplace(m, p);
    }
    // A present member's new position: allocates nothing.
    void move_pos(std::uint32_t m, std::uint32_t p) {
      if (dense_)
        dense_pos_[m] = p;
      else
        sparse_pos_.find(m)->second = p;
    }
    void clear_pos(std::uint32_t m) {
      if (dense_)
        dense_pos_[m] = kNone;
      else
        sparse_pos_.erase(m);
    }
    void go_dense() {
      dense_pos_.assign(std::size_t(max_member_) + 1, kNone);
      for (const auto& [m, p] : sparse_pos_) dense_pos_[m] = p;
      FlatHashMap<std::uint32_t, std::uint32_t>().swap(sparse_pos_);
      dense_ = true;
    }

    std::vector<std::uint32_t> list_;
    FlatHashMap<std::uint32_t, std::uint32_t> sparse_pos_;
    std::vector<std::uint32_t> dense_pos_;
    std::uint32_t max_member_ = 0;
    bool dense_ = false;
  };

  // Adds a member at the end; no change when present. Entries stay once made.
  // Running out of memory leaves the index as it was (an entry made for the
  // label stays, empty).
  void add(std::string_view label, std::uint32_t member) { entry(label).add(member); }

  // Removes a member; its old position, or none when it was not there.
  // Allocates nothing.
  std::optional<std::uint32_t> remove(std::string_view label, std::uint32_t member) {
    auto e = map_.find(label);
    if (e == map_.end()) return std::nullopt;
    return e->second.remove(member);
  }

  // Puts a member back at its old position (the reverse of remove).
  void put_back(std::string_view label, std::uint32_t member, std::uint32_t p) {
    entry(label).put_back(member, p);
  }

  // Members of a label (null when the label never had any).
  const std::vector<std::uint32_t>* members(std::string_view label) const {
    const Members* m = find(label);
    return m ? &m->list() : nullptr;
  }
  // The same with each member's position (null when the label never had any).
  const Members* find(std::string_view label) const {
    auto e = map_.find(label);
    return e == map_.end() ? nullptr : &e->second;
  }
  bool has(std::string_view label, std::uint32_t member) const {
    auto e = map_.find(label);
    return e != map_.end() && e->second.has(member);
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
