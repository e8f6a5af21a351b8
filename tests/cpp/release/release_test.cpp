// Freeing a value allocates nothing, however deep or shared it is: a value
// is often freed because memory ran out. This binary counts every
// allocation of its own (the replaced operator new), so it is a test
// binary of its own; under the sanitizers, whose runtime owns operator
// new, it steps aside (the Python suite's failing allocator covers it).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "result/property_value.hpp"
#include "result/value.hpp"

#ifndef QUARL_SANITIZED
namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace quarl {
namespace {

Value list(std::vector<Value> items) { return Value::list_unchecked(std::move(items)); }

// Allocations made while `v` is released (its last reference dropped).
template <class V>
long allocations_to_free(V& v) {
#ifdef QUARL_SANITIZED
  (void)v;
  return 0;
#else
  long before = g_allocations.load();
  v = V();
  return g_allocations.load() - before;
#endif
}

TEST(Release, FreeingAllocatesNothing) {
#ifdef QUARL_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime owns operator new";
#endif
  // A chain as deep as queries may build, a wide list of nested maps,
  // entities and a path holding nested values, a value holding one part
  // many times, and their stored forms.
  Value chain = Value::integer(1);
  for (int k = 0; k < 1000; ++k) chain = list({chain, Value::string("a long enough string to own memory")});
  std::vector<Value> wide;
  for (int k = 0; k < 1000; ++k) {
    ValueMap m;
    m.insert_or_assign("k", list({Value::integer(k), list({Value::floating(0.5)})}));
    m.insert_or_assign("a key long enough to live apart from the entry", Value::string("s"));
    wide.push_back(Value::map_unchecked(std::move(m)));
  }
  Value wide_list = list(std::move(wide));
  NodeValue n{1, {"A", "B"}, {}};
  n.properties.insert_or_assign("p", chain);
  RelationshipValue r{2, "R", 1, 1, {}};
  r.properties.insert_or_assign("q", wide_list);
  Value path = Value::path(PathValue{{n, n}, {r}});
  Value shared = list({Value::integer(1)});
  for (int k = 0; k < 40; ++k) shared = list({shared, shared});
  PropertyValue stored_chain = value_to_property_value(chain);
  PropertyValue stored_wide = value_to_property_value(wide_list);
#ifndef QUARL_SANITIZED
  const long before = g_allocations.load();
#endif
  Value node = Value::node(n);
#ifndef QUARL_SANITIZED
  EXPECT_GT(g_allocations.load() - before, 0);  // the count sees the engine's allocations
#endif

  EXPECT_EQ(allocations_to_free(chain), 0);
  EXPECT_EQ(allocations_to_free(node), 0);
  EXPECT_EQ(allocations_to_free(wide_list), 0);
  EXPECT_EQ(allocations_to_free(path), 0);  // the last holder of chain and wide_list
  EXPECT_EQ(allocations_to_free(shared), 0);
  EXPECT_EQ(allocations_to_free(stored_chain), 0);
  EXPECT_EQ(allocations_to_free(stored_wide), 0);
}

}  // namespace
}  // namespace quarl
