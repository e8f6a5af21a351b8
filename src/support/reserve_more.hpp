// Room for `more` elements in a vector, grown at least geometrically: a
// caller that asks for room before each of many batches must not copy
// every element at each one (an exact reserve would, making the batches
// quadratic in all).
#pragma once

#include <algorithm>
#include <cstddef>

namespace quarl {

template <class Vector>
void reserve_more(Vector& v, std::size_t more) {
  const std::size_t need = v.size() + more;
  if (need > v.capacity()) v.reserve(std::max(need, 2 * v.capacity()));
}

}  // namespace quarl
