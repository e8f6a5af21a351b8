// The store contract, run over all four stores; StoreTraits holds where the
// stores differ by design.
#include <gtest/gtest.h>

#include "store_test_util.hpp"

namespace quarl::test {
namespace {

// Checks what callers may rely on from a store: ids, listing orders, refusals, property and label
// edits, and the choice of paths. gtest runs each test once per type in Stores with a new fixture,
// so g starts empty and tests can expect literal ids. Tests fill the store through node and rel,
// then read it back through listings, lookups or dump_store. Where stores differ, the expected
// value comes from StoreTraits, or from listed, which turns a creation order into the listing
// order of the store under test.
template <class S>
class StoreTest : public ::testing::Test {
 protected:
  using Traits = StoreTraits<S>;
  S g = S::new_store();

  NodeId node(std::initializer_list<std::string> labels = {}, PropertyMap p = {}) {
    return g.create_node(labels, std::move(p));
  }
  // Uses EXPECT because ASSERT needs a function returning void. The 0 returned after a failure is
  // no error marker by itself, since NetworKit's first relationship id is 0; the recorded EXPECT
  // failure is what counts.
  RelId rel(NodeId a, NodeId b, std::string_view type = "T", PropertyMap p = {}) {
    auto r = g.create_relationship(a, b, type, std::move(p));
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : 0;
  }
  // Relationship ids in the order the store lists them for a creation order.
  std::vector<RelId> listed(std::vector<RelId> created) {
    // The vector came in by value, so the caller's order is untouched. For {r1, r2, r3} a
    // newest-first store gives {r3, r2, r1} and NetworKit gives the input back.
    if (Traits::kNewestFirst) std::reverse(created.begin(), created.end());
    return created;
  }
};

using Stores = ::testing::Types<PropertyGraph, NetworKitBackend, RustworkxCoreBackend, GraphrsBackend>;
// Instantiates the suite for each type in Stores, so every test body must compile for all four;
// calls that one store lacks have to sit behind if constexpr.
TYPED_TEST_SUITE(StoreTest, Stores);

TYPED_TEST(StoreTest, OffersWhatTheTableSays) {
  using T = typename TestFixture::Traits;
  // The string_view makes this a comparison of text and not of two pointers.
  EXPECT_EQ(TypeParam::kStoreName, std::string_view(T::kName));
  EXPECT_EQ(TypeParam::kHasRestore, T::kRestore);
  EXPECT_EQ(TypeParam::kHasSchema, T::kSchema);
  EXPECT_EQ(TypeParam::kHasAllShortestPaths, T::kAllShortest);
  // The flags and the concepts must say the same thing: tests branch on the flags, while the
  // concepts test the type itself. A store that gains an operation needs its flag and its traits
  // changed together.
  EXPECT_EQ(RestorableBackend<TypeParam>, T::kRestore);
  EXPECT_EQ(SchemaBackend<TypeParam>, T::kSchema);
  EXPECT_EQ(AllShortestPathsBackend<TypeParam>, T::kAllShortest);
}

// With r0 as the first relationship id, the nodes get 1, 2, 3, 4, 5 and the relationships r0, r0 +
// 1, r0 + 2. Each deletion hits the newest id, the one a counter derived from the current contents
// would hand out again.
TYPED_TEST(StoreTest, IdsStartPerStoreAndAreNeverReused) {
  auto& g = this->g;
  const RelId r0 = TestFixture::Traits::kFirstRelId;
  // Declarators in one statement are initialised from left to right, so a gets the lower id. Many
  // tests below depend on this for their creation order.
  NodeId a = this->node(), b = this->node();
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(this->rel(a, b), r0);
  EXPECT_EQ(this->rel(a, b), r0 + 1);
  ASSERT_TRUE(g.delete_node(this->node()).ok());  // id 3
  EXPECT_EQ(this->node(), 4u);
  ASSERT_TRUE(g.delete_relationship(r0 + 1).ok());
  EXPECT_EQ(this->rel(b, a), r0 + 2);
  // load_node also takes its id from the counter.
  EXPECT_EQ(g.load_node(LabelSet{"X"}, {}), 5u);
}

// With both ends missing the start is reported, so 90 and not 91. The relationship made afterwards
// still gets the first id, which shows that neither failure moved the counter.
TYPED_TEST(StoreTest, FailedCreateRelationshipReportsStartFirstAndUsesNoId) {
  auto& g = this->g;
  NodeId a = this->node();
  auto both = g.create_relationship(90, 91, "T", {});
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(fmt_executor_error(both.error()), "Node not found: 90");
  auto end = g.create_relationship(a, 91, "T", {});
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(fmt_executor_error(end.error()), "Node not found: 91");
  EXPECT_EQ(this->rel(a, a), TestFixture::Traits::kFirstRelId);
  EXPECT_EQ(g.relationship_count(), 1u);
}

// Nodes 1, 2, 3 lose 2, and node 4 then takes the freed middle place, giving 1, 4, 3. Appending
// the new node, or moving the last one into the gap on deletion, would give 1, 3, 4.
TYPED_TEST(StoreTest, AllNodesReuseTheVacatedPosition) {
  auto& g = this->g;
  // The comma operator runs the calls from left to right, giving ids 1, 2 and 3.
  this->node(), this->node(), this->node();
  ASSERT_TRUE(g.delete_node(2).ok());
  this->node();  // id 4
  std::vector<NodeId> ids;
  for (const NodeRecord& n : g.all_nodes()) ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<NodeId>{1, 4, 3}));
  EXPECT_EQ(g.node_count(), 3u);
}

TYPED_TEST(StoreTest, AdjacencyOrders) {
  auto& g = this->g;
  NodeId a = this->node(), b = this->node(), c = this->node(), d = this->node();
  // Three relationships leave a and one enters it, so the two directions can be told apart in the
  // combined listing below.
  RelId r1 = this->rel(a, b), r2 = this->rel(a, c), r3 = this->rel(a, d), r4 = this->rel(d, a);
  EXPECT_EQ(out_ids(g, a), this->listed({r1, r2, r3}));
  // node_relationships: outgoing part, then incoming part.
  std::vector<RelId> all;
  for (const IncidentRel& x : g.node_relationships(a)) all.push_back(x.rel->id);
  std::vector<RelId> expect = this->listed({r1, r2, r3});
  // r4 comes last in all stores although it is the newest: newest-first applies within each
  // direction, not across the two parts.
  expect.push_back(r4);
  EXPECT_EQ(all, expect);
  // Deleting the oldest: both orders end as r3, r2 (swap-removal in NetworKit).
  ASSERT_TRUE(g.delete_relationship(r1).ok());
  // In NetworKit [r1, r2, r3] loses its first entry and the last one moves into the gap, giving
  // [r3, r2]. The other stores drop the tail of [r3, r2, r1], so one literal fits all four.
  EXPECT_EQ(out_ids(g, a), (std::vector<RelId>{r3, r2}));
  EXPECT_TRUE(in_ids(g, b).empty());
  EXPECT_EQ(g.node_degree(a), 3u);
  EXPECT_EQ(g.out_degree(a), 2u);
  EXPECT_EQ(g.in_degree(a), 1u);
}

// The two relationships share both end nodes and the type, so only the id tells them apart.
// Removing r2 must unlink exactly that one at both ends, which is why the outgoing list of a and
// the incoming list of b are both read.
TYPED_TEST(StoreTest, ParallelRelationshipsAreRemovedOneByOne) {
  auto& g = this->g;
  NodeId a = this->node(), b = this->node();
  RelId r1 = this->rel(a, b), r2 = this->rel(a, b);
  EXPECT_EQ(g.node_degree(a), 2u);
  ASSERT_TRUE(g.delete_relationship(r2).ok());
  EXPECT_EQ(out_ids(g, a), (std::vector<RelId>{r1}));
  EXPECT_EQ(in_ids(g, b), (std::vector<RelId>{r1}));
  EXPECT_EQ(g.node_degree(a), 1u);
}

TYPED_TEST(StoreTest, DeleteNodeRefusesAnyAttachedRelationship) {
  auto& g = this->g;
  NodeId a = this->node(), b = this->node(), c = this->node();
  RelId r = this->rel(b, a);  // a has only an incoming relationship
  this->rel(c, c);             // c has only a self-loop
  // The three nodes cover the ways to be attached: a has an incoming relationship, b an outgoing
  // one, c a self-loop. A check that looked at one direction alone would let a or b through.
  for (NodeId n : {a, b, c}) {
    // The dump also holds the id counters and the adjacency orders, so a refusal that unlinked
    // something and linked it again elsewhere would show up.
    std::string before = dump_store(g);
    auto res = g.delete_node(n);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind(), TestFixture::Traits::kRefusalKind);
    EXPECT_EQ(fmt_executor_error(res.error()), fill(TestFixture::Traits::kRefusal, n));
    EXPECT_EQ(dump_store(g), before);
    // The undoable form must refuse as well and leave the store as it was; its error kind and text
    // are not compared here.
    auto undoable = g.delete_node_for_undo(n);
    ASSERT_FALSE(undoable.ok());
    EXPECT_EQ(dump_store(g), before);
  }
  // Detaching takes r along, so its endpoints can no longer be looked up and b, which stays, has
  // an empty outgoing list.
  auto removed = g.detach_delete_node(a);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->id, a);
  EXPECT_FALSE(g.relationship_endpoints(r));
  EXPECT_TRUE(out_ids(g, b).empty());
}

TYPED_TEST(StoreTest, SelfLoop) {
  auto& g = this->g;
  NodeId a = this->node(), b = this->node();
  RelId loop = this->rel(a, a);
  RelId other = this->rel(a, b);
  EXPECT_EQ(out_ids(g, a), this->listed({loop, other}));
  EXPECT_EQ(in_ids(g, a), (std::vector<RelId>{loop}));
  // The self-loop counts twice here, once in the outgoing part and once in the incoming part;
  // together with other that makes 3 entries for 2 relationships.
  EXPECT_EQ(g.node_relationships(a).size(), 3u);
  // The detach meets the self-loop in both directions but must remove it once. Counting it twice
  // would leave relationship_count wrong instead of 0.
  auto removed = g.detach_delete_node(a);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(g.relationship_count(), 0u);
  EXPECT_FALSE(g.relationship_endpoints(loop));
  auto again = g.delete_relationship(loop);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(fmt_executor_error(again.error()), "Relationship not found: " + std::to_string(loop));
  // New relationships reusing the freed places do not revive the old ids.
  NodeId c = this->node();
  this->rel(b, c);
  EXPECT_FALSE(g.get_relationship(loop));
  EXPECT_FALSE(g.get_relationship(other));
}

TYPED_TEST(StoreTest, PropertyMapsKeepTheirOrder) {
  auto& g = this->g;
  NodeId a = this->node({}, props({{"a", 1}, {"b", 2}, {"c", 3}}));
  ASSERT_TRUE(g.set_node_property(a, "a", PropertyValue::integer(10)).ok());
  // Setting null stores the key with a null value; it does not remove the key. That is why d
  // appears in the dump below.
  ASSERT_TRUE(g.set_node_property(a, "d", PropertyValue::null()).ok());
  auto removed = g.remove_node_property(a, "b");
  ASSERT_TRUE(removed.ok());
  ASSERT_TRUE(removed->has_value());
  EXPECT_EQ((*removed)->as_int(), 2);
  // Overwriting a kept its first place, removing b closed the gap without reordering, and d went
  // to the end. Moving the last entry into the gap would have put d before c.
  EXPECT_EQ(dump_props(g.get_node(a)->properties), "{a:Integer(10),c:Integer(3),d:Null,}");
  // A missing key on an existing node is a success with an empty optional, unlike a missing node,
  // which is an error.
  auto absent = g.remove_node_property(a, "zz");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());

  RelId r = this->rel(a, a, "T", props({{"x", 1}, {"y", 2}}));
  ASSERT_TRUE(g.set_relationship_property(r, "x", PropertyValue::string("s")).ok());
  ASSERT_TRUE(g.remove_relationship_property(r, "y").ok());
  EXPECT_EQ(dump_props(g.get_relationship(r)->properties), "{x:String(\"s\"),}");
}

// The store holds node 1 and no relationships, so ids 7 and 8 are unknown. All calls run while the
// table is built, and the dump afterwards shows that none of them changed contents, orders or
// counters.
TYPED_TEST(StoreTest, UnknownIdsGiveNotFoundAndChangeNothing) {
  auto& g = this->g;
  this->node();
  std::string before = dump_store(g);
  struct Case {
    std::string got;
    std::string want;
  };
  // A generic lambda, because the calls return results with different value types. A call that
  // wrongly succeeds yields "ok", which then fails the comparison with a readable message.
  auto msg = [](const auto& r) { return r.ok() ? std::string("ok") : fmt_executor_error(r.error()); };
  std::vector<Case> cases = {
      {msg(g.set_node_property(7, "k", PropertyValue::integer(1))), "Node not found: 7"},
      {msg(g.remove_node_property(7, "k")), "Node not found: 7"},
      {msg(g.add_label(7, "L")), "Node not found: 7"},
      {msg(g.remove_label(7, "L")), "Node not found: 7"},
      {msg(g.delete_node(7)), "Node not found: 7"},
      {msg(g.detach_delete_node(7)), "Node not found: 7"},
      {msg(g.replace_node_properties(7, {})), "Node not found: 7"},
      {msg(g.set_relationship_property(8, "k", PropertyValue::integer(1))), "Relationship not found: 8"},
      {msg(g.remove_relationship_property(8, "k")), "Relationship not found: 8"},
      {msg(g.delete_relationship(8)), "Relationship not found: 8"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(dump_store(g), before);
  EXPECT_FALSE(g.get_node_mut(7));
  EXPECT_FALSE(g.get_relationship_mut(8));
  // Lookups and listings treat an unknown id as nothing found: a null pointer, an empty range or
  // 0, with no error to handle.
  EXPECT_EQ(g.get_node(7), nullptr);
  EXPECT_TRUE(g.outgoing_relationships(7).empty());
  EXPECT_EQ(g.node_degree(7), 0u);
}

TYPED_TEST(StoreTest, LabelsAndTheLabelIndex) {
  auto& g = this->g;
  // The repeated A collapses, so the node has two labels, and the index must list it once under A.
  NodeId a = this->node({"A", "A", "B"});
  NodeId b = this->node({"A"});
  EXPECT_EQ(g.get_node(a)->labels.size(), 2u);
  EXPECT_EQ(g.nodes_with_label("A").size(), 2u);
  ASSERT_TRUE(g.add_label(a, "A").ok());
  EXPECT_EQ(g.nodes_with_label("A").size(), 2u);
  // Removing a label the node does not have succeeds with false; true means that the label was
  // there. Callers can thus tell a real change from none.
  auto r = g.remove_label(a, "C");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  ASSERT_TRUE(*g.remove_label(a, "B"));
  EXPECT_TRUE(g.nodes_with_label("B").empty());
  ASSERT_TRUE(g.add_label(b, "C").ok());
  ASSERT_EQ(g.nodes_with_label("C").size(), 1u);
  EXPECT_EQ(g.nodes_with_label("C")[0]->id, b);
  // Deleting a node must also take it out of the label index. C loses its sole node, and A drops
  // from two nodes to one, which is a.
  ASSERT_TRUE(g.detach_delete_node(b).ok());
  EXPECT_TRUE(g.nodes_with_label("C").empty());
  EXPECT_EQ(g.nodes_with_label("A").size(), 1u);
  EXPECT_TRUE(g.nodes_with_label("nope").empty());
}

TYPED_TEST(StoreTest, ChangeableViews) {
  auto& g = this->g;
  NodeId a = this->node({"L"}, props({{"a", 1}}));
  {
    // Edits made through the view go straight to the stored map: clear drops a, and get_node then
    // shows b alone.
    NodeMut m = g.get_node_mut(a);
    ASSERT_TRUE(m);
    m.properties().clear();
    m.properties().insert_or_assign("b", PropertyValue::integer(2));
  }
  EXPECT_EQ(dump_props(g.get_node(a)->properties), "{b:Integer(2),}");
  // Later changes do not bring the old map back.
  ASSERT_TRUE(g.remove_node_property(a, "b").ok());
  ASSERT_TRUE(g.add_label(a, "M").ok());
  EXPECT_TRUE(g.get_node(a)->properties.empty());
  // The replaced map is handed back. It is empty here because b, the last property, was removed
  // just before.
  auto old = g.replace_node_properties(a, props({{"z", 9}}));
  ASSERT_TRUE(old.ok());
  EXPECT_TRUE(old->empty());
  EXPECT_EQ(dump_props(g.get_node(a)->properties), "{z:Integer(9),}");
  RelId r = this->rel(a, a);
  {
    RelMut m = g.get_relationship_mut(r);
    ASSERT_TRUE(m);
    m.properties().insert_or_assign("w", PropertyValue::boolean(true));
  }
  EXPECT_EQ(dump_props(g.get_relationship(r)->properties), "{w:Bool(true),}");
}

TYPED_TEST(StoreTest, AllRelationshipsCarryTheirEndpoints) {
  auto& g = this->g;
  NodeId a = this->node(), b = this->node();
  RelId r = this->rel(a, b, "KNOWS");
  // Counted separately, since the checks inside the loop would all pass if the listing were empty.
  std::size_t n = 0;
  for (IncidentRel x : g.all_relationships()) {
    ++n;
    EXPECT_EQ(x.rel->id, r);
    EXPECT_EQ(x.start, a);
    EXPECT_EQ(x.end, b);
    EXPECT_EQ(x.rel->rel_type, "KNOWS");
  }
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(g.relationship_endpoints(r), (RelEndpoints{a, b}));
}

// ---- Shortest paths -----------------------------------------------------------

TYPED_TEST(StoreTest, ShortestPathBasics) {
  auto& g = this->g;
  NodeId a = this->node({"A"}, props({{"k", 1}})), b = this->node(), c = this->node();
  RelId ab = this->rel(a, b), bc = this->rel(b, c);
  this->rel(a, a);  // a self-loop changes nothing
  auto p = g.shortest_path(a, c);
  ASSERT_TRUE(p);
  EXPECT_EQ(path_node_ids(*p), (std::vector<NodeId>{a, b, c}));
  EXPECT_EQ(path_rel_ids(*p), (std::vector<RelId>{ab, bc}));
  EXPECT_EQ(dump_props(p->nodes[0].properties), "{k:Integer(1),}");
  EXPECT_FALSE(g.shortest_path(c, a));  // only against the direction
  EXPECT_FALSE(g.shortest_path(a, 99));
  // A path from a node to itself is that node with no relationships, even though a has a self-loop
  // that could serve as a path of one hop.
  auto self = g.shortest_path(a, a);
  ASSERT_TRUE(self);
  EXPECT_EQ(path_node_ids(*self), (std::vector<NodeId>{a}));
  EXPECT_TRUE(self->relationships.empty());
  // The new direct relationship makes a path of one hop, which must now win over the two hops
  // through b.
  RelId ac = this->rel(a, c);
  p = g.shortest_path(a, c);
  ASSERT_TRUE(p);
  EXPECT_EQ(path_rel_ids(*p), (std::vector<RelId>{ac}));
}

TYPED_TEST(StoreTest, ShortestPathTieBreaks) {
  auto& g = this->g;
  NodeId a = this->node(), b = this->node(), c = this->node(), d = this->node();
  // Both ways from a to d have two hops, so length does not decide. A newest-first store meets ac
  // before ab and goes through c; NetworKit meets ab first and goes through b.
  RelId ab = this->rel(a, b), ac = this->rel(a, c), bd = this->rel(b, d), cd = this->rel(c, d);
  auto p = g.shortest_path(a, d);
  ASSERT_TRUE(p);
  // Table stores try the newest relationship first; NetworKit the oldest.
  if (TestFixture::Traits::kNewestFirst) {
    EXPECT_EQ(path_node_ids(*p), (std::vector<NodeId>{a, c, d}));
    EXPECT_EQ(path_rel_ids(*p), (std::vector<RelId>{ac, cd}));
  } else {
    EXPECT_EQ(path_node_ids(*p), (std::vector<NodeId>{a, b, d}));
    EXPECT_EQ(path_rel_ids(*p), (std::vector<RelId>{ab, bd}));
  }
  NodeId x = this->node(), y = this->node();
  RelId p1 = this->rel(x, y), p2 = this->rel(x, y);
  auto q = g.shortest_path(x, y);
  ASSERT_TRUE(q);
  // For parallel relationships the tie is settled by the same rule: p2, the newer, or p1 in
  // NetworKit.
  EXPECT_EQ(path_rel_ids(*q), (std::vector<RelId>{TestFixture::Traits::kNewestFirst ? p2 : p1}));
}

TYPED_TEST(StoreTest, AllShortestPathsWhereOffered) {
  // In a template the branch not taken is not instantiated, so a store without all_shortest_paths
  // still compiles; for it the test passes with nothing checked.
  if constexpr (TypeParam::kHasAllShortestPaths) {
    auto& g = this->g;
    NodeId a = this->node(), b = this->node(), c = this->node(), d = this->node();
    RelId ab = this->rel(a, b), ac = this->rel(a, c), bd = this->rel(b, d), cd = this->rel(c, d);
    this->rel(d, d);
    NodeId e = this->node();
    // The way a, e, b, d has three hops against two through b or c, so it must not appear although
    // it also reaches d.
    this->rel(a, e), this->rel(e, b);  // a longer way, never part of the answer
    auto paths = g.all_shortest_paths(a, d);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(path_rel_ids(paths[0]), (std::vector<RelId>{ac, cd}));
    EXPECT_EQ(path_rel_ids(paths[1]), (std::vector<RelId>{ab, bd}));
    EXPECT_EQ(path_node_ids(paths[1]), (std::vector<NodeId>{a, b, d}));
    // Parallel relationships: one path each, newest first; deleting the newer
    // and adding a third lists the third first.
    NodeId x = this->node(), y = this->node();
    RelId x1 = this->rel(x, y), x2 = this->rel(x, y);
    auto par = g.all_shortest_paths(x, y);
    ASSERT_EQ(par.size(), 2u);
    EXPECT_EQ(path_rel_ids(par[0]), (std::vector<RelId>{x2}));
    EXPECT_EQ(path_rel_ids(par[1]), (std::vector<RelId>{x1}));
    ASSERT_TRUE(g.delete_relationship(x2).ok());
    RelId x3 = this->rel(x, y);
    par = g.all_shortest_paths(x, y);
    ASSERT_EQ(par.size(), 2u);
    EXPECT_EQ(path_rel_ids(par[0]), (std::vector<RelId>{x3}));
    // Edge cases.
    EXPECT_TRUE(g.all_shortest_paths(d, a).empty());
    EXPECT_TRUE(g.all_shortest_paths(a, 999).empty());
    // As with shortest_path, the answer is one path of a single node; the self-loop made on d
    // above adds no second one.
    auto self = g.all_shortest_paths(d, d);
    ASSERT_EQ(self.size(), 1u);
    EXPECT_EQ(path_node_ids(self[0]), (std::vector<NodeId>{d}));
  }
}

// Two choices per hop give 2 x 2 = 4 paths. The order is as if the hop into t were the outer loop
// and the hop out of s the inner one, each newest first: q and p with v, then q and p with u.
TYPED_TEST(StoreTest, AllShortestPathsChoicesNearStartChangeFastest) {
  if constexpr (TypeParam::kHasAllShortestPaths) {
    auto& g = this->g;
    // Two parallel hops s->m (p then q), then two parallel hops m->t (u then v).
    NodeId s = this->node(), m = this->node(), t = this->node();
    RelId p = this->rel(s, m), q = this->rel(s, m), u = this->rel(m, t), v = this->rel(m, t);
    auto paths = g.all_shortest_paths(s, t);
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(path_rel_ids(paths[0]), (std::vector<RelId>{q, v}));
    EXPECT_EQ(path_rel_ids(paths[1]), (std::vector<RelId>{p, v}));
    EXPECT_EQ(path_rel_ids(paths[2]), (std::vector<RelId>{q, u}));
    EXPECT_EQ(path_rel_ids(paths[3]), (std::vector<RelId>{p, u}));
  }
}

TYPED_TEST(StoreTest, LongChainsDoNotExhaustTheStack) {
  auto& g = this->g;
  // A search or path rebuild that recursed once per hop would need 200000 nested calls here. The
  // chain has that many relationships and one node more, which is what the sizes below check.
  constexpr int kLen = 200000;
  NodeId first = this->node(), prev = first;
  for (int i = 0; i < kLen; ++i) {
    NodeId n = this->node();
    this->rel(prev, n);
    prev = n;
  }
  auto p = g.shortest_path(first, prev);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->relationships.size(), std::size_t(kLen));
  if constexpr (TypeParam::kHasAllShortestPaths) {
    auto all = g.all_shortest_paths(first, prev);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].nodes.size(), std::size_t(kLen) + 1);
  }
}

TYPED_TEST(StoreTest, DetachingAHubIsLinear) {
  // Quadratic unlinking would take minutes here.
  auto& g = this->g;
  NodeId hub = this->node();
  std::vector<NodeId> others;
  for (int i = 0; i < 1000; ++i) others.push_back(this->node());
  // Odd i leaves the hub, even i enters it. As 1000 is even, each other node keeps one direction
  // and gets 300 parallel relationships. Every relationship touches the hub, so the detach must
  // bring the count to 0 and the undo must bring it back to 300000.
  for (int i = 0; i < 300000; ++i) {
    NodeId o = others[i % others.size()];
    if (i % 2)
      this->rel(hub, o);
    else
      this->rel(o, hub);
  }
  auto d = g.detach_delete_node_for_undo(hub);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->relationships.size(), 300000u);
  EXPECT_EQ(g.relationship_count(), 0u);
  ASSERT_TRUE(g.undo_detach_delete_node(std::move(*d)).ok());
  EXPECT_EQ(g.relationship_count(), 300000u);
  EXPECT_EQ(g.node_degree(hub), 300000u);
}

}  // namespace
}  // namespace quarl::test
