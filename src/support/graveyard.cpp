// The graveyard's list; see graveyard.hpp.
#include "support/graveyard.hpp"

#include <atomic>
#include <mutex>
#include <vector>

namespace quarl {

namespace {

// Never destroyed: at the process's exit what is left stays unfreed rather
// than keeping the exit waiting.
struct Graveyard {
  std::mutex mutex;
  std::vector<std::unique_ptr<Buried>> items;
  std::atomic<bool> empty{true};
};

Graveyard& graveyard() {
  static Graveyard* g = new Graveyard;
  return *g;
}

}  // namespace

void bury(std::unique_ptr<Buried> b) noexcept {
  Graveyard& g = graveyard();
  std::lock_guard<std::mutex> hold(g.mutex);
  try {
    g.items.push_back(std::move(b));
  } catch (const std::bad_alloc&) {
    return;  // `b` is freed as it goes out of scope
  }
  g.empty.store(false, std::memory_order_release);
}

bool graveyard_empty() noexcept { return graveyard().empty.load(std::memory_order_acquire); }

std::size_t free_buried() {
  Graveyard& g = graveyard();
  std::size_t freed = 0;
  for (;;) {
    std::unique_ptr<Buried> b;
    {
      std::lock_guard<std::mutex> hold(g.mutex);
      if (g.items.empty()) {
        g.empty.store(true, std::memory_order_release);
        return freed;
      }
      b = std::move(g.items.back());
      g.items.pop_back();
    }
    // Freed outside the lock: a destructor may bury something itself.
    while (!b->free_some(std::size_t(kInterruptPeriod))) {
      freed += std::size_t(kInterruptPeriod);
      if (interrupted(std::size_t(kInterruptPeriod))) {
        std::lock_guard<std::mutex> hold(g.mutex);
        try {
          g.items.push_back(std::move(b));
        } catch (const std::bad_alloc&) {
        }
        return freed;
      }
    }
    freed += std::size_t(kInterruptPeriod);
  }
}

}  // namespace quarl
