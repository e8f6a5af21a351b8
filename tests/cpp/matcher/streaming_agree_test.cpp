// The streamed match (joins through hashes, later parts started from the
// rows so far) gives the rows of the step-by-step match, hidden columns
// and order included. An entry in error that no candidate reaches (a
// zero-length step's map) forces the step-by-step match without changing
// the rows.
#include <random>

#include "match_util.hpp"

namespace quarl::test {
namespace {

template <class S>
class StreamingAgree : public ::testing::Test {};
using StreamingStores = ::testing::Types<PropertyGraph, NetworKitBackend>;
TYPED_TEST_SUITE(StreamingAgree, StreamingStores);

TYPED_TEST(StreamingAgree, RandomGraphs) {
  // Each pattern, and the same with a zero-length step whose map is in
  // error appended to a chain (it adds no relationship).
  const std::pair<const char*, const char*> patterns[] = {
      {"(a)-[r]->(b), (b)-[q]->(c)", "(a)-[r]->(b), (b)-[q]->(c)-[*0 {k: nope}]->(c)"},
      {"(a:L)-->(b), (c)-->(b)", "(a:L)-->(b), (c)-->(b)-[*0 {k: nope}]->(b)"},
      {"(a)-[r:A]-(b), (a)-[q:B]->(c), (c)<--(a)", "(a)-[r:A]-(b), (a)-[q:B]->(c), (c)<--(a)-[*0 {k: nope}]->(a)"},
      {"(a:L), (b:L), (a)-[r]->(b)", "(a:L), (b:L), (a)-[r]->(b)-[*0 {k: nope}]->(b)"},
      {"(a)-[*1..2]->(b), (b)-[r]->(c)", "(a)-[*1..2]->(b)-[*0 {k: nope}]->(b), (b)-[r]->(c)"},
      {"(a)-[r]->(b), p = (b)-[:A*0..2]->(c)", "(a)-[r]->(b), p = (b)-[:A*0..2]->(c)-[*0 {k: nope}]->(c)"},
      {"(a:L)-[r]->(b), p = shortestPath((a)-[*]->(c:L))",
       "(a:L)-[r]->(b)-[*0 {k: nope}]->(b), p = shortestPath((a)-[*]->(c:L))"},
      {"(a)-[r]->(b), (c)-[r]->(d)", "(a)-[r]->(b), (c)-[r]->(d)-[*0 {k: nope}]->(d)"},
      {"(a:L), (b), (a)-->(b)-->(a)", "(a:L), (b), (a)-->(b)-->(a)-[*0 {k: nope}]->(a)"},
  };
  for (unsigned seed = 1; seed <= 3; ++seed) {
    std::mt19937 rnd(seed);
    TypeParam s = TypeParam::new_store();
    std::vector<NodeId> ids;
    for (int i = 0; i < 12; ++i)
      ids.push_back(s.create_node(rnd() % 2 ? std::initializer_list<std::string>{"L"}
                                            : std::initializer_list<std::string>{},
                                  named(("n" + std::to_string(i)).c_str())));
    for (int i = 0; i < 24; ++i)
      rel(s, ids[rnd() % ids.size()], ids[rnd() % ids.size()], rnd() % 3 ? "A" : "B",
          named(("r" + std::to_string(i)).c_str()));
    for (const auto& [p, careful] : patterns) {
      Lines a = run_match(s, std::string("MATCH ") + p + " RETURN 1", {.hidden = true});
      Lines b = run_match(s, std::string("MATCH ") + careful + " RETURN 1", {.hidden = true});
      ASSERT_EQ(a, b) << p << " seed " << seed;
      if (seed == 1) {
        EXPECT_FALSE(a.empty()) << p;
      }
    }
  }
}

}  // namespace
}  // namespace quarl::test
