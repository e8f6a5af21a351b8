// A node's single relationship of a type in a direction, as the table
// stores answer it from their table (filled as asked, forgotten entry by
// entry), agrees with walking the node's lists after every kind of change
// and its undo, on a random sequence of changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "store_test_util.hpp"

namespace quarl::test {
namespace {

template <class S>
class SingleHopsTest : public ::testing::Test {
 protected:
  S g = S::new_store();
};

using TableStores = ::testing::Types<PropertyGraph, RustworkxCoreBackend, GraphrsBackend>;
TYPED_TEST_SUITE(SingleHopsTest, TableStores);

// For every node and both directions of both types: the table's answer
// against the lists (None: no relationship, One: the only one, Many: more,
// or no answer, which is allowed for any node).
template <class S>
void expect_single_hops_agree(const S& g, const char* after) {
  SCOPED_TRACE(after);
  using Kind = typename S::SingleHop::Kind;
  for (const char* type : {"T", "U"}) {
    const std::uint32_t key = g.relationship_type_key(type);
    if (key == kNoRelType) continue;
    for (NodeId id = 0; id <= g.next_node_id(); ++id) {
      if (!g.get_node(id)) continue;
      for (bool out : {true, false}) {
        std::vector<std::pair<RelId, NodeId>> listed;
        auto f = [&](NodeId other, const RelationshipRecord& r) { listed.emplace_back(r.id, other); };
        if (out)
          g.for_each_outgoing_of_type(id, type, f);
        else
          g.for_each_incoming_of_type(id, type, f);
        const auto one = out ? g.template single_hop<true>(id, key) : g.template single_hop<false>(id, key);
        SCOPED_TRACE(std::string(type) + (out ? " out of " : " into ") + std::to_string(id));
        if (one.kind == Kind::None) {
          EXPECT_TRUE(listed.empty());
        } else if (one.kind == Kind::One) {
          ASSERT_EQ(listed.size(), 1u);
          EXPECT_EQ(one.id, listed[0].first);
          EXPECT_EQ(one.other, listed[0].second);
          ASSERT_NE(one.rec, nullptr);
          EXPECT_EQ(one.rec->id, listed[0].first);
          EXPECT_EQ(one.rec->rel_type.view(), type);
        } else {
          EXPECT_NE(listed.size(), 0u);  // (1 allowed: no table)
        }
      }
    }
  }
}

TYPED_TEST(SingleHopsTest, TablesFollowEveryChange) {
  auto& g = this->g;
  std::mt19937 rng(7);
  std::vector<NodeId> nodes;
  for (int i = 0; i < 40; ++i) nodes.push_back(g.create_node({"N"}, {}));
  auto any_node = [&] { return nodes[rng() % nodes.size()]; };
  auto any_rel = [&]() -> std::optional<RelId> {
    std::vector<RelId> ids;
    for (NodeId n : nodes) g.for_each_outgoing(n, [&](NodeId, const RelationshipRecord& r) { ids.push_back(r.id); });
    if (ids.empty()) return std::nullopt;
    return ids[rng() % ids.size()];
  };
  // Few relationships per node (most have at most one of a kind), some
  // self-loops and parallel ones.
  for (int i = 0; i < 30; ++i) {
    NodeId a = any_node();
    ASSERT_TRUE(g.create_relationship(a, i % 7 == 0 ? a : any_node(), i % 3 ? "T" : "U", {}).ok());
  }
  expect_single_hops_agree(g, "creation");
  for (int step = 0; step < 150; ++step) {
    const int op = int(rng() % 7);
    std::string what = "step " + std::to_string(step) + " op " + std::to_string(op);
    if (op == 0) {
      NodeId a = any_node();
      ASSERT_TRUE(g.create_relationship(a, rng() % 5 ? any_node() : a, rng() % 2 ? "T" : "U", {}).ok());
    } else if (op == 1) {
      if (auto r = any_rel()) {
        ASSERT_TRUE(g.delete_relationship(*r).ok());
      }
    } else if (op == 2) {
      if (auto r = any_rel()) {
        auto removed = g.delete_relationship_for_undo(*r);
        ASSERT_TRUE(removed.ok());
        expect_single_hops_agree(g, (what + " (removed)").c_str());
        ASSERT_TRUE(g.undo_delete_relationship(std::move(removed).value()).ok());
      }
    } else if (op == 3) {
      const std::size_t i = rng() % nodes.size();
      auto detached = g.detach_delete_node_for_undo(nodes[i]);
      ASSERT_TRUE(detached.ok());
      if (rng() % 2) {
        expect_single_hops_agree(g, (what + " (detached)").c_str());
        ASSERT_TRUE(g.undo_detach_delete_node(std::move(detached).value()).ok());
      } else {
        nodes.erase(nodes.begin() + std::ptrdiff_t(i));
        // The slot is taken again by the next node.
        nodes.push_back(g.create_node({"N"}, {}));
      }
    } else if (op == 4) {
      nodes.push_back(g.create_node({"N"}, {}));
    } else if (op == 5) {
      if (auto r = any_rel()) {
        ASSERT_TRUE(g.set_relationship_property(*r, "w", PropertyValue::integer(step)).ok());
      }
    } else if constexpr (StoreTraits<TypeParam>::kRestore) {
      ASSERT_TRUE(g.restore_relationship(100000 + RelId(step), any_node(), any_node(), "T", {}).ok());
    }
    expect_single_hops_agree(g, what.c_str());
  }
}

}  // namespace
}  // namespace quarl::test
