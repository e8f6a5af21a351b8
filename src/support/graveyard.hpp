// What a stopped call leaves to be freed later.
//
// Freeing what a long query built (a DISTINCT set of millions of values, the
// query's cache of node values, rows waiting for a sort) touches every
// element again: seconds for the largest. A call that Ctrl-C stops must
// hand the exception back within a tenth of a second, so while a stop is
// under way the large owners give their contents to the graveyard instead
// of freeing them, which costs a move. The next call frees them before its
// own work, in pieces, polling between pieces: a second Ctrl-C there leaves
// the rest for the call after.
//
// Only what the stopped call owned alone goes here (its values' payloads
// may be shared, but their counts are atomic), so freeing it later changes
// nothing anybody can see.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "support/interrupt.hpp"

namespace quarl {

// Containers smaller than this are freed where they are, stopped or not:
// freeing them costs less than a poll period.
inline constexpr std::size_t kBuryAtLeast = 4096;

class Buried {
 public:
  virtual ~Buried() = default;
  // Frees about `units` elements; true once nothing is left.
  virtual bool free_some(std::size_t units) = 0;
};

// Keeps `b` until free_buried(); when even that fails for lack of memory, b
// is freed at once.
void bury(std::unique_ptr<Buried> b) noexcept;

// Whether anything waits to be freed (cheap: one load).
bool graveyard_empty() noexcept;

// Frees what waits, in pieces of kInterruptPeriod elements with a poll
// after each: a stop leaves the rest in place. The number of elements freed.
std::size_t free_buried();

namespace graveyard_detail {

// A container freed a piece at a time: from the back for a sequence, by
// erasing from a kept position for a hash table (erasing never moves the
// other entries, so the position stays good).
template <class C>
class BuriedContainer final : public Buried {
 public:
  explicit BuriedContainer(C&& c) : c_(std::move(c)) {}
  bool free_some(std::size_t units) override {
    if constexpr (requires { c_.pop_back(); }) {
      while (units-- > 0 && !c_.empty()) c_.pop_back();
    } else {
      if (!started_) {
        at_ = c_.begin();
        started_ = true;
      }
      while (units-- > 0 && at_ != c_.end()) c_.erase(at_++);
    }
    if (!c_.empty()) return false;
    C().swap(c_);  // and the array itself
    return true;
  }

 private:
  C c_;
  typename C::iterator at_{};
  bool started_ = false;
};

}  // namespace graveyard_detail

// Moves the content of `c` to the graveyard, leaving it empty.
template <class C>
void bury_container(C& c) noexcept {
  try {
    bury(std::make_unique<graveyard_detail::BuriedContainer<C>>(std::move(c)));
  } catch (const std::bad_alloc&) {
    // No room even for the handle: freed here after all.
  }
  c.clear();
}

// While a stop is under way, moves a large container `c` to the graveyard,
// leaving it empty; otherwise does nothing (its owner frees it as usual).
template <class C>
void bury_if_stopped(C& c) noexcept {
  if (c.size() < kBuryAtLeast || !interrupt_requested()) return;
  bury_container(c);
}

// The same for a container behind a unique_ptr.
template <class C>
void bury_if_stopped(std::unique_ptr<C>& p) noexcept {
  if (p) bury_if_stopped(*p);
}

// Frees a large container in pieces, polling between them, and buries
// what is left once a stop is asked for (at once, when it was already).
// For containers whose owner runs while polls may stop the work.
template <class C>
void free_polled(C& c) noexcept {
  if (c.size() < kBuryAtLeast) return;  // cheap to free where it is
  const std::size_t piece = std::size_t(kInterruptPeriod);
  if constexpr (requires { c.pop_back(); }) {
    while (c.size() >= kBuryAtLeast && !interrupt_requested()) {
      for (std::size_t k = 0; k < piece; ++k) c.pop_back();
      if (interrupted(piece)) break;
    }
  } else {
    auto at = c.begin();
    while (c.size() >= kBuryAtLeast && !interrupt_requested()) {
      for (std::size_t k = 0; k < piece && at != c.end(); ++k) c.erase(at++);
      if (interrupted(piece)) break;
    }
  }
  bury_if_stopped(c);
}

// Frees the containers it names with free_polled when it goes out of scope
// (declare it after them): a function that ends, or returns early on a
// stop, neither waits on them nor keeps a stop waiting.
template <class... C>
class BuryOnStop {
 public:
  explicit BuryOnStop(C&... c) : c_(c...) {}
  ~BuryOnStop() {
    std::apply([](auto&... c) { (free_polled(c), ...); }, c_);
  }
  BuryOnStop(const BuryOnStop&) = delete;
  BuryOnStop& operator=(const BuryOnStop&) = delete;

 private:
  std::tuple<C&...> c_;
};

}  // namespace quarl
