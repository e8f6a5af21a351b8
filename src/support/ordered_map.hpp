// OrderedMap<V>: a map from string keys to V that keeps insertion order.
//
// Entries live in one array in insertion order. Small maps (the common case:
// rows, property maps) are searched linearly; from kIndexThreshold entries on
// a side index (open addressing, linear probing, backward-shift deletion)
// gives constant-time lookup. Keys are exact byte strings. The map is three
// words (the entries' address, count and room, and the index's address):
// millions of property maps and value payloads hold one.
//
// Two removals:
//   erase_ordered: the remaining entries keep their order (property maps);
//   erase_swap:    the last entry takes the removed one's place (rows).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/hash/hash.h"
#include "support/map_key.hpp"

namespace quarl {

namespace detail {

// The side index of a large OrderedMap: one pointer while absent (the usual
// case), so small maps cost a vector and a word. Slot values are entry
// index + 1; 0 marks an empty slot.
class SlotTable {
 public:
  SlotTable() = default;
  SlotTable(const SlotTable& o) {
    if (o.p_) {
      p_.reset(new std::uint32_t[o.size() + 1]);
      std::copy(o.p_.get(), o.p_.get() + o.size() + 1, p_.get());
    }
  }
  SlotTable(SlotTable&&) noexcept = default;
  SlotTable& operator=(const SlotTable& o) {
    if (this != &o) *this = SlotTable(o);
    return *this;
  }
  SlotTable& operator=(SlotTable&&) noexcept = default;

  bool empty() const { return !p_; }
  std::size_t size() const { return p_ ? p_[0] : 0; }
  void clear() { p_.reset(); }
  void assign(std::size_t cap, std::uint32_t v) {
    p_.reset(new std::uint32_t[cap + 1]);
    p_[0] = static_cast<std::uint32_t>(cap);
    std::fill(p_.get() + 1, p_.get() + cap + 1, v);
  }
  std::uint32_t& operator[](std::size_t i) { return p_[i + 1]; }
  std::uint32_t operator[](std::size_t i) const { return p_[i + 1]; }
  std::uint32_t* begin() { return p_ ? p_.get() + 1 : nullptr; }
  std::uint32_t* end() { return p_ ? p_.get() + 1 + size() : nullptr; }

 private:
  std::unique_ptr<std::uint32_t[]> p_;  // [capacity, slots...]
};

// The entries' array: an address and 32-bit count and room (two words, a
// std::vector takes three). Appending grows it geometrically; the element
// being appended is made in the larger array first, so running out of
// memory leaves the array as it was.
template <class T>
class CompactArray {
 public:
  CompactArray() = default;
  CompactArray(const CompactArray& o) {
    if (o.size_ == 0) return;
    data_ = allocate(o.size_);
    cap_ = o.size_;
    for (; size_ < o.size_; ++size_) new (data_ + size_) T(o.data_[size_]);
  }
  CompactArray(CompactArray&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), cap_(std::exchange(o.cap_, 0)) {}
  CompactArray& operator=(const CompactArray& o) {
    if (this != &o) *this = CompactArray(o);
    return *this;
  }
  CompactArray& operator=(CompactArray&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      cap_ = std::exchange(o.cap_, 0);
    }
    return *this;
  }
  ~CompactArray() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n > cap_) regrow(n);
  }
  template <class... A>
  T& emplace_back(A&&... a) {
    static_assert(std::is_nothrow_move_constructible_v<T>, "elements move without failing");
    if (size_ == cap_) {
      // Made in the larger array before anything moves.
      const std::size_t cap = cap_ == 0 ? 4 : 2 * std::size_t(cap_);
      if (cap > 0xFFFFFFFFu) throw std::bad_alloc();
      T* fresh = allocate(cap);
      try {
        new (fresh + size_) T(std::forward<A>(a)...);
      } catch (...) {
        ::operator delete(fresh);
        throw;
      }
      for (std::uint32_t i = 0; i < size_; ++i) {
        new (fresh + i) T(std::move(data_[i]));
        data_[i].~T();
      }
      ::operator delete(data_);
      data_ = fresh;
      cap_ = static_cast<std::uint32_t>(cap);
    } else {
      new (data_ + size_) T(std::forward<A>(a)...);
    }
    return data_[size_++];
  }
  void pop_back() { data_[--size_].~T(); }
  // Removes the element at i; the later ones move up one place.
  void erase_at(std::size_t i) {
    for (std::size_t k = i; k + 1 < size_; ++k) data_[k] = std::move(data_[k + 1]);
    pop_back();
  }
  void clear() {
    while (size_ > 0) pop_back();
  }

  friend bool operator==(const CompactArray& a, const CompactArray& b) {
    if (a.size_ != b.size_) return false;
    for (std::uint32_t i = 0; i < a.size_; ++i)
      if (!(a.data_[i] == b.data_[i])) return false;
    return true;
  }

 private:
  static T* allocate(std::size_t n) {
    if (n > 0xFFFFFFFFu) throw std::bad_alloc();
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void regrow(std::size_t n) {
    T* fresh = allocate(n);
    for (std::uint32_t i = 0; i < size_; ++i) {
      new (fresh + i) T(std::move(data_[i]));
      data_[i].~T();
    }
    ::operator delete(data_);
    data_ = fresh;
    cap_ = static_cast<std::uint32_t>(n);
  }
  void release() noexcept {
    if (!data_) return;
    for (std::uint32_t i = 0; i < size_; ++i) data_[i].~T();
    ::operator delete(data_);
    data_ = nullptr;
    size_ = cap_ = 0;
  }

  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t cap_ = 0;
};

}  // namespace detail

template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<MapKey, V>;
  using iterator = Entry*;
  using const_iterator = const Entry*;

  static constexpr std::size_t kIndexThreshold = 9;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<Entry> init) {
    for (const Entry& e : init) insert_or_assign(e.first, e.second);
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  void clear() {
    entries_.clear();
    slots_.clear();
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // Entry at a position in insertion order.
  const Entry& at(std::size_t i) const { return entries_[i]; }
  Entry& at(std::size_t i) { return entries_[i]; }
  std::span<const Entry> entries() const { return {entries_.data(), entries_.size()}; }

  // Position of the key, if present.
  std::optional<std::size_t> index_of(std::string_view key) const {
    if (slots_.empty()) {
      for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == key) return i;
      return std::nullopt;
    }
    std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash_key(key) & mask;; s = (s + 1) & mask) {
      std::uint32_t v = slots_[s];
      if (v == 0) return std::nullopt;
      if (entries_[v - 1].first == key) return v - 1;
    }
  }

  bool contains(std::string_view key) const { return index_of(key).has_value(); }

  const V* find(std::string_view key) const {
    auto i = index_of(key);
    return i ? &entries_[*i].second : nullptr;
  }
  V* find(std::string_view key) {
    auto i = index_of(key);
    return i ? &entries_[*i].second : nullptr;
  }

  // A present key takes the new value in place; a new key goes to the end.
  // Returns true when the key was new.
  bool insert_or_assign(std::string_view key, V value) {
    if (auto i = index_of(key)) {
      entries_[*i].second = std::move(value);
      return false;
    }
    push_new(std::move(key), std::move(value));
    return true;
  }

  // Appends a key known to be absent (callers that copy a map entry by entry).
  void push_back_unique(std::string_view key, V value) { push_new(key, std::move(value)); }

  // The value under the key, default-constructed at the end when absent.
  V& get_or_insert(std::string_view key) {
    if (auto i = index_of(key)) return entries_[*i].second;
    push_new(key, V());
    return entries_.back().second;
  }

  // Removes the key keeping the order of the others. Returns the removed value.
  std::optional<V> erase_ordered(std::string_view key) {
    auto i = index_of(key);
    if (!i) return std::nullopt;
    std::size_t pos = *i;
    V out = std::move(entries_[pos].second);
    if (!slots_.empty()) {
      slot_erase(pos);
      for (std::uint32_t& v : slots_)
        if (v > pos + 1) --v;
    }
    entries_.erase_at(pos);
    maybe_drop_index();
    return out;
  }

  // Removes the key; the last entry moves into its place. Returns the removed value.
  std::optional<V> erase_swap(std::string_view key) {
    auto i = index_of(key);
    if (!i) return std::nullopt;
    std::size_t pos = *i;
    std::size_t last = entries_.size() - 1;
    V out = std::move(entries_[pos].second);
    if (!slots_.empty()) {
      slot_erase(pos);
      if (pos != last) slot_retarget(last, pos);
    }
    if (pos != last) entries_[pos] = std::move(entries_[last]);
    entries_.pop_back();
    maybe_drop_index();
    return out;
  }

  // Order-sensitive equality of keys and values (V must have ==).
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.entries_ == b.entries_; }

 private:
  static std::size_t hash_key(std::string_view k) { return absl::Hash<std::string_view>{}(k); }

  void push_new(std::string_view key, V value) {
    entries_.emplace_back(MapKey(key), std::move(value));
    if (!slots_.empty()) {
      if (entries_.size() * 2 > slots_.size()) {
        rebuild(slots_.size() * 2);
      } else {
        slot_put(entries_.size() - 1);
      }
    } else if (entries_.size() >= kIndexThreshold) {
      std::size_t cap = 32;
      while (cap < entries_.size() * 2) cap *= 2;
      rebuild(cap);
    }
  }

  void rebuild(std::size_t cap) {
    slots_.assign(cap, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) slot_put(i);
  }

  void slot_put(std::size_t idx) {
    std::size_t mask = slots_.size() - 1;
    std::size_t s = hash_key(entries_[idx].first) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(idx + 1);
  }

  std::size_t slot_of(std::size_t idx) const {
    std::size_t mask = slots_.size() - 1;
    std::size_t s = hash_key(entries_[idx].first) & mask;
    while (slots_[s] != idx + 1) s = (s + 1) & mask;
    return s;
  }

  // Removes the slot pointing to entry `idx`, shifting later probes back.
  void slot_erase(std::size_t idx) {
    std::size_t mask = slots_.size() - 1;
    std::size_t hole = slot_of(idx);
    std::size_t s = hole;
    for (;;) {
      s = (s + 1) & mask;
      std::uint32_t v = slots_[s];
      if (v == 0) break;
      std::size_t home = hash_key(entries_[v - 1].first) & mask;
      // Move v into the hole when its home does not lie cyclically in (hole, s].
      bool in_between = hole <= s ? (home > hole && home <= s) : (home > hole || home <= s);
      if (!in_between) {
        slots_[hole] = v;
        hole = s;
      }
    }
    slots_[hole] = 0;
  }

  void slot_retarget(std::size_t from, std::size_t to) {
    slots_[slot_of(from)] = static_cast<std::uint32_t>(to + 1);
  }

  void maybe_drop_index() {
    if (!slots_.empty() && entries_.size() < kIndexThreshold / 2) slots_.clear();
  }

  detail::CompactArray<Entry> entries_;
  detail::SlotTable slots_;
};

}  // namespace quarl
