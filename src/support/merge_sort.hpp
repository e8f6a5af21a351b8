// Stable merge sort that stays correct for comparators that are not
// transitive (the value order ranks some kinds as equal across kinds).
// std::sort and std::stable_sort may misbehave for such comparators; this
// sort always finishes and keeps every element exactly once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "support/interrupt.hpp"

namespace quarl {

// Sorts `v` so that no element is moved before an earlier one unless
// less(later, earlier) holds at the merge that compares them. `less` is a
// strict "must come before" predicate. Polls for a stop (support/
// interrupt.hpp) once per run merged: stopped, `v` keeps every element
// once, in no particular order.
template <class T, class Less>
void stable_merge_sort(std::vector<T>& v, Less less) {
  const std::size_t n = v.size();
  if (n < 2) return;
  constexpr std::size_t kRun = 16;

  // Insertion sort of short runs (stable: an element moves left only past
  // elements it is strictly less than).
  for (std::size_t lo = 0; lo < n; lo += kRun) {
    if (interrupted(kRun)) return;
    std::size_t hi = lo + kRun < n ? lo + kRun : n;
    for (std::size_t i = lo + 1; i < hi; ++i) {
      if (!less(v[i], v[i - 1])) continue;
      T tmp = std::move(v[i]);
      std::size_t j = i;
      do {
        v[j] = std::move(v[j - 1]);
        --j;
      } while (j > lo && less(tmp, v[j - 1]));
      v[j] = std::move(tmp);
    }
  }
  if (n <= kRun) return;

  // Ping-pong between v and a buffer of the same size (T must be
  // default-constructible).
  std::vector<T>* src = &v;
  std::vector<T> other(n);
  std::vector<T>* dst = &other;
  for (std::size_t width = kRun; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      std::size_t mid = lo + width < n ? lo + width : n;
      std::size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      std::size_t i = lo, j = mid, k = lo;
      if (interrupted(hi - lo)) {
        // The rest of this pass as it stands, so that nothing is lost.
        for (; k < n; ++k) (*dst)[k] = std::move((*src)[k]);
        if (dst != &v) v = std::move(*dst);
        return;
      }
      // Take from the right run only when strictly less: keeps stability.
      while (i < mid && j < hi) {
        if (less((*src)[j], (*src)[i]))
          (*dst)[k++] = std::move((*src)[j++]);
        else
          (*dst)[k++] = std::move((*src)[i++]);
      }
      while (i < mid) (*dst)[k++] = std::move((*src)[i++]);
      while (j < hi) (*dst)[k++] = std::move((*src)[j++]);
    }
    std::swap(src, dst);
  }
  if (src != &v) v = std::move(*src);
}

// The first m of the indices 0..n-1 in the order `before`, which must be a
// strict weak order that ends in the index (no two indices equivalent),
// selected through a heap into `idx`. False when a stop was asked for.
template <class Before>
bool first_indices_in_order(std::uint32_t n, std::uint64_t m, Before before, const Poll& poll,
                            std::vector<std::uint32_t>& idx) {
  idx.clear();
  idx.reserve(m);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (poll()) return false;
    if (idx.size() < m) {
      idx.push_back(i);
      std::push_heap(idx.begin(), idx.end(), before);
    } else if (before(i, idx.front())) {
      std::pop_heap(idx.begin(), idx.end(), before);
      idx.back() = i;
      std::push_heap(idx.begin(), idx.end(), before);
    }
  }
  std::sort_heap(idx.begin(), idx.end(), before);
  return true;
}

}  // namespace quarl
