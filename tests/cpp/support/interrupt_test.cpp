// The interrupt poll: when its check is asked, that a stop sticks for the
// rest of the scope, that scopes nest (a check that runs a nested call), and
// that a sort stopped part way keeps every element. The graveyard: what a
// stop leaves is freed later, in pieces a further stop can interrupt.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "support/graveyard.hpp"
#include "support/hash_tables.hpp"
#include "support/interrupt.hpp"
#include "support/merge_sort.hpp"

namespace quarl {
namespace {

int g_calls = 0;
int g_stop_at = 0;  // the call that says stop (0: never)

bool counting_check() { return ++g_calls == g_stop_at; }

void reset(int stop_at) {
  g_calls = 0;
  g_stop_at = stop_at;
}

TEST(Interrupt, TheCheckIsAskedOncePerPeriodAndAStopSticks) {
  reset(3);
  InterruptScope scope(&counting_check, 10);
  int polls = 0;
  while (!interrupted(1)) ++polls;
  EXPECT_EQ(g_calls, 3);
  EXPECT_EQ(polls, 29);  // a check every tenth poll: the third at the 30th
  // Stopped: every later poll says so at once, and the check is not asked.
  EXPECT_TRUE(interrupted(1));
  EXPECT_TRUE(Poll()(1000));
  EXPECT_TRUE(interrupt_requested());
  EXPECT_TRUE(check_interrupt_now());
  EXPECT_EQ(g_calls, 3);
}

TEST(Interrupt, WorkCountsAndTheLastPollAsksAtOnce) {
  reset(0);
  InterruptScope scope(&counting_check, 100);
  EXPECT_FALSE(interrupted(250));  // one period used up: asked once
  EXPECT_EQ(g_calls, 1);
  EXPECT_FALSE(check_interrupt_now());
  EXPECT_EQ(g_calls, 2);
  g_stop_at = 3;
  EXPECT_TRUE(check_interrupt_now());
  EXPECT_TRUE(interrupted(1));
  EXPECT_EQ(g_calls, 3);
}

bool nested_check() {
  // A signal handler that runs a query: its own scope, then the outer one back.
  ++g_calls;
  {
    InterruptScope inner([] { return true; }, 1);
    EXPECT_TRUE(interrupted());
    EXPECT_TRUE(interrupt_requested());
  }
  return false;
}

TEST(Interrupt, ScopesNestAndRequestsNeedACheck) {
  reset(0);
  request_interrupt();  // outside any scope: ignored
  EXPECT_FALSE(interrupt_requested());
  {
    InterruptScope quiet(nullptr, 1);
    request_interrupt();  // nothing polls here either
    EXPECT_FALSE(interrupted(5));
  }
  {
    InterruptScope scope(&nested_check, 1);
    EXPECT_FALSE(interrupted());
    EXPECT_FALSE(interrupted());
    EXPECT_EQ(g_calls, 2);
    request_interrupt();  // a handler's exception met elsewhere
    EXPECT_TRUE(interrupted());
    EXPECT_EQ(g_calls, 2);
  }
  EXPECT_FALSE(interrupt_requested());
  EXPECT_FALSE(interrupted(1 << 20));
}

TEST(Interrupt, AStoppedSortKeepsEveryElement) {
  std::vector<int> v(1000);
  std::iota(v.begin(), v.end(), 0);
  std::reverse(v.begin(), v.end());
  for (int stop_at = 1; stop_at < 200; ++stop_at) {
    reset(stop_at);
    std::vector<int> w = v;
    InterruptScope scope(&counting_check, 1);
    stable_merge_sort(w, [](int a, int b) { return a < b; });
    std::vector<int> sorted = w;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(sorted[i], i) << "stopped at check " << stop_at;
    if (!interrupt_requested()) {
      EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
      break;
    }
  }
}

// Counts its live copies, so that a test sees when a buried one is freed.
struct Counted {
  static inline int live = 0;
  int v = 0;
  explicit Counted(int x) : v(x) { ++live; }
  Counted(const Counted& o) : v(o.v) { ++live; }
  Counted(Counted&& o) noexcept : v(o.v) { ++live; }
  ~Counted() { --live; }
};

TEST(Graveyard, LargeContainersAreFreedPolledOrBuriedOnAStop) {
  ASSERT_TRUE(graveyard_empty());
  const int big = int(kBuryAtLeast) * 4;
  auto fill = [&](std::vector<Counted>& v, FlatHashMap<int, Counted>& m) {
    for (int i = 0; i < big; ++i) {
      v.emplace_back(i);
      m.emplace(i, Counted(i));
    }
  };
  {
    // No stop: freed where they are, in polled pieces, down to what is
    // cheap to free at once.
    reset(0);
    InterruptScope scope(&counting_check, 1);
    std::vector<Counted> v;
    FlatHashMap<int, Counted> m;
    fill(v, m);
    { BuryOnStop guard(v, m); }
    EXPECT_LT(v.size(), kBuryAtLeast);
    EXPECT_LT(m.size(), kBuryAtLeast);
    EXPECT_GE(g_calls, 6);
    EXPECT_TRUE(graveyard_empty());
  }
  EXPECT_EQ(Counted::live, 0);
  {
    // A stop asked for while they are freed: the rest is buried.
    reset(2);
    InterruptScope scope(&counting_check, 1);
    std::vector<Counted> v;
    FlatHashMap<int, Counted> m;
    fill(v, m);
    { BuryOnStop guard(v, m); }
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(m.empty());
  }
  EXPECT_FALSE(graveyard_empty());
  const int left = Counted::live;
  EXPECT_EQ(left, 2 * big - 2 * int(kInterruptPeriod));
  {
    // Already stopped: large ones buried whole, small ones left to their owner.
    reset(1);
    InterruptScope scope(&counting_check, 1);
    ASSERT_TRUE(interrupted());
    std::vector<Counted> small(10, Counted(1));
    std::vector<Counted> v;
    FlatHashMap<int, Counted> m;
    fill(v, m);
    { BuryOnStop guard(small, v, m); }
    EXPECT_EQ(small.size(), 10u);
    EXPECT_TRUE(v.empty() && m.empty());
    small.clear();
  }
  EXPECT_EQ(Counted::live, left + 2 * big);
  {
    // The next call frees them in pieces; a stop there leaves the rest.
    reset(2);
    InterruptScope scope(&counting_check, 1);
    EXPECT_EQ(free_buried(), 2 * std::size_t(kInterruptPeriod));
    EXPECT_FALSE(graveyard_empty());
  }
  reset(0);
  InterruptScope scope(&counting_check);
  free_buried();
  EXPECT_TRUE(graveyard_empty());
  EXPECT_EQ(Counted::live, 0);
}

}  // namespace
}  // namespace quarl
