/*
 * Checks that a map key keeps its exact bytes through copy, move, assignment and swap, and that it
 * compares and hashes like the plain text.
 */
#include "support/map_key.hpp"

#include <gtest/gtest.h>

#include "absl/hash/hash.h"

#include <string>
#include <utility>
#include <vector>

namespace quarl {
namespace {

// Keys on both sides of the inline limit, with embedded NULs and 8-bit bytes.
TEST(MapKey, KeepsTextThroughCopiesAndMoves) {
  // The NUL text needs its explicit length of 10, or it would end after "nul".
  const std::vector<std::string> texts = {
      "", "a", "name", std::string(14, 'x'), std::string(15, 'y'), std::string(16, 'z'),
      std::string("nul\0inside", 10), std::string(300, '\xE9'), "k\xC3\xA9y"};
  for (const std::string& t : texts) {
    MapKey k(t);
    EXPECT_EQ(k.view(), t);
    EXPECT_EQ(k.size(), t.size());
    MapKey copy(k);
    EXPECT_EQ(copy.view(), t);
    MapKey moved(std::move(copy));
    EXPECT_EQ(moved.view(), t);
    // A moved-from key must be empty, which is more than a standard string promises.
    EXPECT_TRUE(copy.empty());
    MapKey assigned("other key that is long enough to be on the heap");
    assigned = k;
    EXPECT_EQ(assigned, k);
    assigned = MapKey("s");
    EXPECT_EQ(assigned.view(), "s");
    k.swap(assigned);
    EXPECT_EQ(k.view(), "s");
    EXPECT_EQ(assigned.view(), t);
  }
}

TEST(MapKey, ComparesAndHashesAsItsText) {
  EXPECT_LT(MapKey("abc"), MapKey("abd"));
  EXPECT_LT(MapKey(std::string(20, 'a')), MapKey("b"));
  EXPECT_EQ(MapKey("same"), std::string_view("same"));
  // Equal hashes let a table keyed by MapKey be searched with a string_view.
  EXPECT_EQ(absl::Hash<MapKey>{}(MapKey("k")), absl::Hash<std::string_view>{}("k"));
}

}  // namespace
}  // namespace quarl
