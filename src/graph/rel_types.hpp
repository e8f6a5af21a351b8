// RelTypeTable: a store's relationship types as small dense keys, with the
// number of relationships of each and how many of them are self-loops.
//
// The per-type adjacency lists of the stores are found by key. A key, once
// given, names its type for the life of the store (a type whose last
// relationship went keeps its key), so a caller may resolve a type's name
// once and use the key while the store lives; a name without a key has no
// relationships and may gain a key later.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/symbol.hpp"
#include "support/hash_tables.hpp"

namespace quarl {

inline constexpr std::uint32_t kNoRelType = ~std::uint32_t{0};

class RelTypeTable {
 public:
  RelTypeTable() = default;
  // A copy keeps the same keys (the views of the map point at the shared
  // texts of the copied symbols, which live while either table does).
  RelTypeTable(const RelTypeTable&) = default;
  RelTypeTable(RelTypeTable&&) noexcept = default;
  RelTypeTable& operator=(const RelTypeTable&) = default;
  RelTypeTable& operator=(RelTypeTable&&) noexcept = default;

  // The shared text and the key of a type, made on first use.
  std::pair<Symbol, std::uint32_t> intern(std::string_view name) {
    if (auto it = by_name_.find(name); it != by_name_.end()) return {names_[it->second], it->second};
    auto key = static_cast<std::uint32_t>(names_.size());
    names_.reserve(names_.size() + 1);
    counts_.reserve(names_.size() + 1);
    loops_.reserve(names_.size() + 1);
    Symbol s(name);
    by_name_.emplace(s.view(), key);
    names_.push_back(s);
    counts_.push_back(0);
    loops_.push_back(0);
    return {std::move(s), key};
  }

  // The key of a type (kNoRelType when no relationship of it was ever made).
  std::uint32_t find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? kNoRelType : it->second;
  }

  // Relationships of a type now in the store.
  std::size_t count(std::uint32_t key) const { return key < counts_.size() ? counts_[key] : 0; }
  std::size_t count(std::string_view name) const { return count(find(name)); }
  // Self-loops of a type now in the store.
  std::size_t loops(std::uint32_t key) const { return key < loops_.size() ? loops_[key] : 0; }
  std::size_t loops(std::string_view name) const { return loops(find(name)); }
  void added(std::uint32_t key, bool loop) {
    ++counts_[key];
    loops_[key] += loop;
  }
  void removed(std::uint32_t key, bool loop) {
    --counts_[key];
    loops_[key] -= loop;
  }

  std::size_t size() const { return names_.size(); }

 private:
  FlatHashMap<std::string_view, std::uint32_t> by_name_;
  std::vector<Symbol> names_;
  std::vector<std::size_t> counts_;
  std::vector<std::size_t> loops_;
};

}  // namespace quarl
