// The engine's hash tables: abseil's flat tables that grow ahead of abseil.
//
// abseil sets a table's larger capacity before it allocates the larger
// array, so a std::bad_alloc there leaves a table whose destructor reads past
// the end of its array. The engine turns bad_alloc into an "out of memory"
// query error and goes on (the failed query's tables are destroyed, the
// store's stay), so every insert that could make a table grow first makes
// the larger table itself: a failure leaves this one as it was; otherwise
// the entries move into it without copying (node handles) and the two swap.
// abseil then never grows a table on its own. (abseil's node tables are not
// used: an entry whose allocation fails there is left half made.)
//
// `used_` bounds the slots abseil counts as taken (the entries and the
// tombstones of erased ones): inserts add to it, erases leave it, and it
// starts again from the size whenever the array is new.
//
// Moving tens of millions of entries takes seconds. A table that one query
// owns alone (QueryHashMap, QueryHashSet) polls for a stop while it grows;
// a stop then gives its entries up to the graveyard (the query is ending:
// nothing reads them again), and the table goes on empty. The store's
// tables never lose an entry, and never poll.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "support/graveyard.hpp"
#include "support/interrupt.hpp"

namespace quarl {

template <class Base, bool kStoppable = false>
class GrowAheadTable : public Base {
 public:
  using Base::Base;
  using typename Base::const_iterator;
  using typename Base::iterator;
  using typename Base::size_type;
  using typename Base::value_type;

  GrowAheadTable() = default;
  GrowAheadTable(const GrowAheadTable&) = default;
  GrowAheadTable(GrowAheadTable&&) = default;
  GrowAheadTable& operator=(const GrowAheadTable&) = default;
  GrowAheadTable& operator=(GrowAheadTable&&) = default;

  template <class... A>
  auto insert(A&&... a) {
    if constexpr (sizeof...(A) == 2 && !std::is_convertible_v<std::tuple_element_t<0, std::tuple<A...>>, const_iterator>) {
      // A range: one entry at a time, each growing ahead.
      auto range = std::forward_as_tuple(a...);
      for (auto it = std::get<0>(range); it != std::get<1>(range); ++it) insert(*it);
    } else {
      return counted([&] { return Base::insert(std::forward<A>(a)...); });
    }
  }
  auto insert(const value_type& v) {
    return counted([&] { return Base::insert(v); });
  }
  auto insert(value_type&& v) {
    return counted([&] { return Base::insert(std::move(v)); });
  }
  void insert(std::initializer_list<value_type> list) {
    for (const value_type& v : list) insert(v);
  }
  template <class... A>
  auto emplace(A&&... a) {
    return counted([&] { return Base::emplace(std::forward<A>(a)...); });
  }
  template <class... A>
  auto emplace_hint(A&&... a) {
    return counted([&] { return Base::emplace_hint(std::forward<A>(a)...); });
  }
  template <class... A>
  auto try_emplace(A&&... a) {
    return counted([&] { return Base::try_emplace(std::forward<A>(a)...); });
  }
  template <class... A>
  auto insert_or_assign(A&&... a) {
    return counted([&] { return Base::insert_or_assign(std::forward<A>(a)...); });
  }
  template <class K>
  decltype(auto) operator[](K&& key) {
    return counted([&]() -> decltype(auto) { return Base::operator[](std::forward<K>(key)); });
  }

  void reserve(size_type n) {
    if (n > this->size()) grow_ahead(n - this->size());
  }
  void clear() {
    Base::clear();
    used_ = 0;
  }
  void swap(GrowAheadTable& other) noexcept {
    Base::swap(other);
    std::swap(used_, other.used_);
  }
  friend void swap(GrowAheadTable& a, GrowAheadTable& b) noexcept { a.swap(b); }

 private:
  // abseil grows when its taken slots would pass 7/8 of the capacity.
  static size_type growth(size_type capacity) { return capacity - capacity / 8; }

  void grow_ahead(size_type n) {
    if (used_ + n <= growth(this->capacity())) return;
    const size_type want = (this->size() + n) * 2;
    Base bigger(want + want / 7 + 1, this->hash_function(), this->key_eq(), this->get_allocator());
    [[maybe_unused]] std::size_t moved = 0;
    for (auto it = this->begin(); it != this->end();) {
      auto next = std::next(it);
      bigger.insert(this->extract(it));
      it = next;
      if constexpr (kStoppable) {
        constexpr std::size_t kPiece = std::size_t(kInterruptPeriod);
        if (++moved % kPiece == 0 && interrupted(kPiece)) {
          bury_container(bigger);
          bury_container(static_cast<Base&>(*this));
          used_ = 0;
          return;
        }
      }
    }
    Base::swap(bigger);
    used_ = this->size();
  }

  template <class F>
  decltype(auto) counted(F&& f) {
    grow_ahead(1);
    const size_type before = this->size();
    decltype(auto) r = f();
    used_ += this->size() - before;
    return r;
  }

  size_type used_ = this->size();
};

template <class K, class V, class Hash = typename absl::flat_hash_map<K, V>::hasher,
          class Eq = typename absl::flat_hash_map<K, V, Hash>::key_equal,
          class Alloc = typename absl::flat_hash_map<K, V, Hash, Eq>::allocator_type>
using FlatHashMap = GrowAheadTable<absl::flat_hash_map<K, V, Hash, Eq, Alloc>>;

template <class T, class Hash = typename absl::flat_hash_set<T>::hasher,
          class Eq = typename absl::flat_hash_set<T, Hash>::key_equal,
          class Alloc = typename absl::flat_hash_set<T, Hash, Eq>::allocator_type>
using FlatHashSet = GrowAheadTable<absl::flat_hash_set<T, Hash, Eq, Alloc>>;

// The same for a query's own tables, which may be given up on a stop.
template <class K, class V, class Hash = typename absl::flat_hash_map<K, V>::hasher,
          class Eq = typename absl::flat_hash_map<K, V, Hash>::key_equal>
using QueryHashMap = GrowAheadTable<absl::flat_hash_map<K, V, Hash, Eq>, true>;

template <class T, class Hash = typename absl::flat_hash_set<T>::hasher,
          class Eq = typename absl::flat_hash_set<T, Hash>::key_equal>
using QueryHashSet = GrowAheadTable<absl::flat_hash_set<T, Hash, Eq>, true>;

}  // namespace quarl
