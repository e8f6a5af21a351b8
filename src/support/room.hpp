// Room made ahead in a vector: a change that must not stop half way (a store
// operation, an undo step) first makes room for what it will append, then
// appends without allocating. Grown geometrically, so making room before
// every append costs amortised constant time.
#pragma once

#include <algorithm>
#include <cstddef>

namespace quarl {

template <class V>
void make_room(V& v, std::size_t n = 1) {
  if (v.capacity() - v.size() >= n) return;
  v.reserve(std::max(v.size() + n, 2 * v.size()));
}

}  // namespace quarl
