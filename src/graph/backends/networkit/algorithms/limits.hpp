// Limits on what a user's graph can make an algorithm allocate: tables and
// results that grow faster than the graph (Floyd-Warshall's n-by-n table,
// closure pairs, listed cycles) are refused once they would not fit in the
// machine's memory, instead of being left to the out-of-memory killer.
#pragma once

#include <cstddef>

namespace quarl::algo {

// True when `bytes` can be had from physical memory (with room to spare).
bool fits_in_memory(double bytes);

// Counts the items of a growing result against memory.
class OutputBudget {
 public:
  explicit OutputBudget(double bytes_per_item) : per_item_(bytes_per_item) {}
  // False once the result would no longer fit; it stays false.
  bool take(std::size_t items) {
    used_ += items;
    if (used_ >= next_check_) {
      if (!fits_in_memory(static_cast<double>(used_) * per_item_)) exceeded_ = true;
      next_check_ = used_ + (used_ >> 3) + 4096;
    }
    return !exceeded_;
  }
  bool exceeded() const { return exceeded_; }

 private:
  double per_item_;
  std::size_t used_ = 0;
  std::size_t next_check_ = 0;
  bool exceeded_ = false;
};

}  // namespace quarl::algo
