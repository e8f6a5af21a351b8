// The array binary heap of the path searches. Push and pop follow one fixed
// procedure because, among entries of equal priority, the procedure decides
// which is popped first, and so which of several equal routes a search keeps.
//
// Prio(a, b) tells whether entry a has priority over entry b (pops first).
// Push: append, then swap with the parent while the entry has priority over
// it. Pop: the last entry replaces the root; the hole left at the root walks
// down to the bottom, always to the child with priority (the right one when
// the left has no priority over it), and the moved entry is then sifted up
// from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarl::algo {

template <class Entry, class Prio>
class SearchHeap {
 public:
  bool empty() const { return a_.empty(); }
  std::size_t size() const { return a_.size(); }
  void clear() { a_.clear(); }
  // Takes an array that already is a heap under Prio.
  void adopt(std::vector<Entry> heap) { a_ = std::move(heap); }

  void push(Entry e) {
    a_.push_back(std::move(e));
    sift_up(a_.size() - 1);
  }

  Entry pop() {
    Entry last = std::move(a_.back());
    a_.pop_back();
    if (a_.empty()) return last;
    Entry top = std::move(a_[0]);
    std::size_t hole = 0;
    const std::size_t end = a_.size();
    std::size_t child = 1;
    while (end >= 2 && child <= end - 2) {
      if (!Prio{}(a_[child], a_[child + 1])) ++child;
      a_[hole] = std::move(a_[child]);
      hole = child;
      child = 2 * hole + 1;
    }
    if (child == end - 1) {
      a_[hole] = std::move(a_[child]);
      hole = child;
    }
    a_[hole] = std::move(last);
    sift_up(hole);
    return top;
  }

 private:
  void sift_up(std::size_t pos) {
    Entry e = std::move(a_[pos]);
    while (pos > 0) {
      std::size_t parent = (pos - 1) / 2;
      if (!Prio{}(e, a_[parent])) break;
      a_[pos] = std::move(a_[parent]);
      pos = parent;
    }
    a_[pos] = std::move(e);
  }

  std::vector<Entry> a_;
};

// Point-to-point queue entry: the smaller distance first; on equal (or NaN)
// distances the larger node index.
struct NodeDist {
  std::uint64_t node;
  double dist;
};
struct NodeDistPrio {
  bool operator()(const NodeDist& a, const NodeDist& b) const {
    if (a.dist < b.dist) return true;
    if (b.dist < a.dist) return false;
    return a.node > b.node;
  }
};

// Key-only queue entry: ordered by key alone; equal or NaN keys tie.
struct KeyNode {
  double key;
  std::uint64_t node;
};
struct KeyNodePrio {
  bool operator()(const KeyNode& a, const KeyNode& b) const { return a.key < b.key; }
};

}  // namespace quarl::algo
