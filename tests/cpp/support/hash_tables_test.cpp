// A table whose growth fails keeps its entries and can still be used and
// destroyed (the sanitizer build checks the destruction). A query's own
// table stopped while it grows gives its entries up and goes on empty;
// other tables never stop.
#include "support/hash_tables.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "support/graveyard.hpp"
#include "support/interrupt.hpp"

namespace quarl {
namespace {

// Allocations past the budget throw.
inline std::size_t allocations_left = 0;

template <class T>
struct FailingAllocator {
  using value_type = T;
  FailingAllocator() = default;
  template <class U>
  FailingAllocator(const FailingAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (allocations_left == 0) throw std::bad_alloc();
    --allocations_left;
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
  template <class U>
  bool operator==(const FailingAllocator<U>&) const {
    return true;
  }
};

using Map = FlatHashMap<int, std::string, absl::Hash<int>, std::equal_to<int>,
                        FailingAllocator<std::pair<const int, std::string>>>;
using Set = FlatHashSet<int, absl::Hash<int>, std::equal_to<int>, FailingAllocator<int>>;

// Inserts until an insert fails; returns how many went in.
template <class Insert>
int fill_until_failure(Insert&& insert) {
  int i = 0;
  try {
    for (;; ++i) insert(i);
  } catch (const std::bad_alloc&) {
  }
  return i;
}

TEST(HashTables, FailedGrowthKeepsTheTable) {
  struct Case {
    const char* how;
    std::size_t budget;
  };
  for (Case c : {Case{"first array", 0}, Case{"after a few arrays", 4}}) {
    for (int form = 0; form < 4; ++form) {
      SCOPED_TRACE(std::string(c.how) + ", form " + std::to_string(form));
      allocations_left = c.budget;
      Map m;
      int n = fill_until_failure([&](int i) {
        std::string v = "v" + std::to_string(i);
        if (form == 0) m.insert({i, v});
        if (form == 1) m.emplace(i, v);
        if (form == 2) m.try_emplace(i, v);
        if (form == 3) m[i] = v;
      });
      ASSERT_EQ(m.size(), std::size_t(n));
      for (int i = 0; i < n; ++i) ASSERT_EQ(m.at(i), "v" + std::to_string(i));
      allocations_left = 100;
      for (int i = n; i < n + 1000; ++i) m.emplace(i, "w");
      EXPECT_EQ(m.size(), std::size_t(n + 1000));
    }
  }
}

TEST(HashTables, FailedReserveAndErasedEntries) {
  allocations_left = 10;
  Set s;
  for (int i = 0; i < 200; ++i) s.insert(i);
  for (int i = 0; i < 200; i += 2) s.erase(i);  // tombstones
  allocations_left = 0;
  EXPECT_THROW(s.reserve(100000), std::bad_alloc);
  int n = fill_until_failure([&](int i) { s.insert(1000 + i); });
  EXPECT_EQ(s.size(), std::size_t(100 + n));
  for (int i = 1; i < 200; i += 2) EXPECT_TRUE(s.contains(i));
  allocations_left = 100;
  s.clear();
  for (int i = 0; i < 5000; ++i) s.insert(i);
  EXPECT_EQ(s.size(), 5000u);
}

bool stop_now() { return true; }

TEST(HashTables, AQueryTableStoppedWhileItGrowsGoesOnEmpty) {
  QueryHashMap<int, std::string> query;
  FlatHashMap<int, std::string> store;
  const int n = int(kInterruptPeriod) * 3;
  for (int i = 0; i < n; ++i) {
    query.emplace(i, std::string(40, 'x'));
    store.emplace(i, std::string(40, 'x'));
  }
  {
    InterruptScope stopping(&stop_now, 1);
    // Grown until they must move their entries again.
    for (int i = n; query.size() == std::size_t(i) && i < 8 * n; ++i) query.emplace(i, "y");
    for (int i = n; i < 8 * n; ++i) store.emplace(i, "y");
    EXPECT_TRUE(interrupt_requested());
  }
  EXPECT_LT(query.size(), std::size_t(n));
  query.emplace(-1, "after");  // still a usable table
  EXPECT_EQ(query.at(-1), "after");
  EXPECT_EQ(store.size(), std::size_t(8 * n));
  EXPECT_FALSE(graveyard_empty());
  free_buried();
  EXPECT_TRUE(graveyard_empty());
}

}  // namespace
}  // namespace quarl
