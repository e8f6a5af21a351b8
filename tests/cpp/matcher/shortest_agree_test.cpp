// The shortest-path search agrees with the stores' own searches on random
// multigraphs (parallel relationships, self-loops), and a search towards
// one last node (from both ends) with the search towards many.
#include <random>

#include "match_util.hpp"

namespace quarl::test {
namespace {

template <class S>
class ShortestAgree : public ::testing::Test {};
TYPED_TEST_SUITE(ShortestAgree, Stores);

using Ids = std::vector<std::uint64_t>;

// Node ids come first, then relationship ids, so a path from node 3 over relationship 7 to node 5
// gives {3, 5, 7}. Keeping the relationship ids tells apart two paths that differ only in which
// parallel relationship they take.
Ids path_ids(const Value& p) {
  Ids out;
  for (const auto& n : p.as_path().nodes) out.push_back(n.id);
  for (const auto& r : p.as_path().relationships) out.push_back(r.id);
  return out;
}
Ids path_ids(const RecordPath& p) {
  Ids out;
  for (const auto& n : p.nodes) out.push_back(n.id);
  for (const auto& r : p.relationships) out.push_back(r.id);
  return out;
}

// The paths of `query` (its MATCH binding p) for a and b bound to nodes
// (b to nothing: every node), keeping those that end at `end`.
template <class S>
std::vector<Ids> paths(const S& s, QueryState& st, const MatchClause& m, NodeId a, std::optional<NodeId> b,
                       NodeId end) {
  Row row(st.layouts.empty());
  auto node_value = [&](NodeId id) {
    const NodeRecord* r = s.get_node(id);
    return Value::node(node_value_from_record(id, r->labels, r->properties));
  };
  row.insert(st.layouts, st.names.intern("a"), node_value(a));
  // With b left out of the row, the clause binds b itself, and one call yields paths to many end
  // nodes.
  if (b) row.insert(st.layouts, st.names.intern("b"), node_value(*b));
  std::vector<Row> rows;
  rows.push_back(std::move(row));
  EvalContext<S> cx{s, st};
  auto r = execute_match(cx, m, false, std::move(rows), Bindings{&st.parameters});
  EXPECT_TRUE(r.ok());
  std::vector<Ids> out;
  NameId p = st.names.intern("p");
  for (const Row& x : r.value()) {
    Ids ids = path_ids(*x.find(p));
    // With b bound this test drops nothing; with b free it picks one end node's paths, in the
    // order the match produced them.
    if (x.find(st.names.intern("b"))->as_node().id == end) out.push_back(ids);
  }
  return out;
}

TYPED_TEST(ShortestAgree, RandomMultigraphs) {
  for (unsigned seed = 1; seed <= 2; ++seed) {
    std::mt19937 rnd(seed);
    TypeParam s = TypeParam::new_store();
    std::vector<NodeId> ids;
    for (int i = 0; i < 30; ++i) ids.push_back(s.create_node({}, {}));
    // Both ends are drawn independently from 30 nodes, so self-loops and parallel relationships
    // can occur. About a quarter get type B, which the patterns restricted to A must pass over.
    for (int i = 0; i < 70; ++i) {
      NodeId a = ids[rnd() % ids.size()], b = ids[rnd() % ids.size()];
      s.create_relationship(a, b, rnd() % 4 == 0 ? "B" : "A", {}).value();
    }
    const char* texts[] = {
        "MATCH p = shortestPath((a)-[*]->(b)) RETURN 1",       "MATCH p = allShortestPaths((a)-[*]->(b)) RETURN 1",
        "MATCH p = shortestPath((a)-[:A*..4]-(b)) RETURN 1",   "MATCH p = allShortestPaths((a)<-[:A*]-(b)) RETURN 1",
        "MATCH p = allShortestPaths((a)-[*..3]-(b)) RETURN 1",
    };
    for (const char* text : texts) {
      auto parsed = parse_statements(text);
      Query& q = std::get<Query>(parsed.value()[0].v);
      QueryState st;
      (void)prepare_query(st, q);
      const MatchClause& m = *q.parts[0].clauses[0].match();
      // Comparing pointers is enough, because text is copied from an element of texts. Only these
      // two patterns are outgoing, untyped and unbounded, like the store searches called below
      // with just the two ends.
      bool first_text = text == texts[0], second_text = text == texts[1];
      for (NodeId a : ids)
        for (NodeId b : ids) {
          // Leaves 30 * 29 = 870 ordered pairs for each text.
          if (a == b) continue;
          std::vector<Ids> one = paths(s, st, m, a, b, b);
          // Towards every node at once: the one-sided search.
          std::vector<Ids> many = paths(s, st, m, a, std::nullopt, b);
          // Vector equality covers order too: among equally short paths, both searches must choose
          // the same one, or list them all in the same sequence.
          ASSERT_EQ(one, many) << text << " " << a << " " << b;
          if (first_text) {
            auto own = s.shortest_path(a, b);
            // No path must show up as no row at all, not as a row with a null p.
            ASSERT_EQ(one.size(), own ? 1u : 0u);
            if (own) {
              ASSERT_EQ(one[0], path_ids(*own)) << a << " " << b;
            }
          }
          // The branch is discarded at compile time for a store that does not meet the concept, so
          // all_shortest_paths need not exist there.
          if constexpr (AllShortestPathsBackend<TypeParam>) {
            if (second_text) {
              std::vector<Ids> own;
              for (const RecordPath& p : s.all_shortest_paths(a, b)) own.push_back(path_ids(p));
              ASSERT_EQ(one, own) << a << " " << b;
            }
          }
        }
    }
  }
}

}  // namespace
}  // namespace quarl::test
