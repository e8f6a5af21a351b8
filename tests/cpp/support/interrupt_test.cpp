// The interrupt poll: when its check is asked, that a stop sticks for the
// rest of the scope, that scopes nest (a check that runs a nested call), and
// that a sort stopped part way keeps every element.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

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

}  // namespace
}  // namespace quarl
