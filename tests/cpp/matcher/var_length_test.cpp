// Variable-length steps: the order of the depth-first search in each
// store's adjacency order, bounds, Both-direction de-duplication, property
// maps on every relationship, bound lists walked, and named paths; on
// random graphs, the same paths in the same order as a plain search over
// copied paths (the matcher lists a frame's extensions ahead, many lists at
// once).
#include <algorithm>
#include <random>
#include <set>

#include "match_util.hpp"

namespace quarl::test {
namespace {

// Checks variable-length steps by comparing rendered rows in their exact order, since the search
// order is part of what is tested. The first tests use small graphs whose rows can be worked out
// by hand, and newest_first picks the expected order where the stores list a node's relationships
// in opposite orders. The last test builds random graphs and takes its expected rows from
// copied_path_search, which reads the same store's adjacency lists but shares no search code with
// the query.
template <class S>
class VarLength : public ::testing::Test {};
TYPED_TEST_SUITE(VarLength, Stores);

TYPED_TEST(VarLength, SearchOrderAndBounds) {
  TypeParam s = TypeParam::new_store();
  // s's list holds r1 (to p) then r2 (to q); p's holds r3 (to t).
  NodeId st = node(s, {}, named("s")), p = node(s, {}, named("p")), q = node(s, {}, named("q")),
         t = node(s, {}, named("t"));
  // Creating the two relationships in opposite orders gives both kinds of store the same list, r1
  // then r2, so one set of expected rows serves them all.
  if (newest_first<TypeParam>()) {
    rel(s, st, q, "R", named("r2"));
    rel(s, st, p, "R", named("r1"));
  } else {
    rel(s, st, p, "R", named("r1"));
    rel(s, st, q, "R", named("r2"));
  }
  rel(s, p, t, "R", named("r3"));
  auto run = [&](const char* q) { return run_match(s, q); };
  // The rows come out as from a stack: r1 and r2 are pushed, r2 is popped first and gives q, then
  // r1 gives p, and its extension by r3 gives t.
  EXPECT_EQ(run("MATCH (a {name: 's'})-[r*1..2]->(b) RETURN 1"),
            (Lines{"a=(s) r=[[r2]] b=(q)", "a=(s) r=[[r1]] b=(p)", "a=(s) r=[[r1] [r3]] b=(t)"}));
  EXPECT_EQ(run("MATCH (a {name: 's'})-[r*0..1]->(b) RETURN 1"),
            (Lines{"a=(s) r=[] b=(s)", "a=(s) r=[[r2]] b=(q)", "a=(s) r=[[r1]] b=(p)"}));
  EXPECT_EQ(run("MATCH (a {name: 's'})-[r*0]->(b) RETURN 1"), (Lines{"a=(s) r=[] b=(s)"}));
  // Leaving out the minimum means 1, so *..0 is an empty range, unlike *0 above. An empty range,
  // here or in 3..1, gives no rows and no error.
  EXPECT_EQ(run("MATCH (a {name: 's'})-[r*..0]->(b) RETURN 1"), Lines{});
  EXPECT_EQ(run("MATCH (a {name: 's'})-[r*3..1]->(b) RETURN 1"), Lines{});
  EXPECT_EQ(run("MATCH (a {name: 's'})-[*2]->(b) RETURN 1"), (Lines{"a=(s) b=(t)"}));
  EXPECT_EQ(run("MATCH (a {name: 't'})<-[*]-(b) RETURN 1"), (Lines{"a=(t) b=(p)", "a=(t) b=(s)"}));
  // Only the end node is tested.
  EXPECT_EQ(run("MATCH (a {name: 's'})-[*]->(b {name: 't'}) RETURN 1"), (Lines{"a=(s) b=(t)"}));
  EXPECT_EQ(run("MATCH (a {name: 's'})-[*]->(b) WHERE b.name = 't' RETURN 1"), (Lines{"a=(s) b=(t)"}));
}

TYPED_TEST(VarLength, ChainOrderBothDirectionsAndMaps) {
  TypeParam s = TypeParam::new_store();
  NodeId a = node(s, {}, named("a")), b = node(s, {}, named("b")), c = node(s, {}, named("c")),
         d = node(s, {}, named("d"));
  // The weights are 1.0, 1 and 2, and ca has none. With {w: 1} the walk takes ab and bc, as 1.0
  // equals 1, and then stops at c although the bounds allow a third step.
  rel(s, a, b, "R", props({{"name", PropertyValue::string("ab")}, {"w", PropertyValue::floating(1)}}));
  rel(s, b, c, "R", props({{"name", PropertyValue::string("bc")}, {"w", PropertyValue::integer(1)}}));
  rel(s, c, d, "R", props({{"name", PropertyValue::string("cd")}, {"w", PropertyValue::integer(2)}}));
  rel(s, c, a, "S", named("ca"));
  auto run = [&](const char* q, RunOptions o = {}) { return run_match(s, q, std::move(o)); };
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[:R*]->(y) RETURN 1"), (Lines{"x=(a) y=(b)", "x=(a) y=(c)", "x=(a) y=(d)"}));
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[:R*2..]->(y) RETURN 1"), (Lines{"x=(a) y=(c)", "x=(a) y=(d)"}));
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[r*1..3 {w: 1}]->(y) RETURN 1"),
            (Lines{"x=(a) r=[[ab]] y=(b)", "x=(a) r=[[ab] [bc]] y=(c)"}));
  // Two maps are nested here: p holds the query's parameters, and w is the map that $p stands for.
  ValueMap p;
  ValueMap w;
  w.insert_or_assign("w", Value::integer(1));
  p.insert_or_assign("p", Value::make_map(w).value());
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[r*1..3 $p]->(y) RETURN 1", {p}),
            (Lines{"x=(a) r=[[ab]] y=(b)", "x=(a) r=[[ab] [bc]] y=(c)"}));
  // The triangle a-b-c (R, R, S) walked both ways round from a counts once.
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[r*3]-(x) RETURN 1"), (Lines{"x=(a) r=[[ca] [bc] [ab]]"}));
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[r*3]->(x) RETURN 1"), (Lines{"x=(a) r=[[ab] [bc] [ca]]"}));
  // An earlier step's relationship is never taken again.
  Lines from_b = {"x=(a) e=[ab] y=(b) r=[[bc]] z=(c)", "x=(a) e=[ab] y=(b) r=[[bc] [cd]] z=(d)",
                  "x=(a) e=[ab] y=(b) r=[[bc] [ca]] z=(a)"};
  // At c the last relationship listed is walked first: cd in a newest-first store, ca in the
  // others. No row of three follows [bc] [ca], because the way on from a is ab, which e already
  // holds.
  if (!newest_first<TypeParam>()) std::swap(from_b[1], from_b[2]);
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[e]->(y)-[r*1..3]-(z) RETURN 1"), from_b);
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[e]->(y)-[r*1]-(z) RETURN 1", {.hidden = true}),
            (Lines{"x=(a) __last_node__=(c) __path_start_node__=(a) __path_relationships__=[[ab] [bc]] e=[ab] y=(b) "
                   "r=[[bc]] z=(c)"}));
  // The direct way back from c to b is bc, but e holds it, so the only route to b is by ca and ab.
  EXPECT_EQ(run("MATCH (x {name: 'b'})-[e]->(y)-[r*1..2]-(z {name: 'b'}) RETURN 1"),
            (Lines{"x=(b) e=[bc] y=(c) r=[[ca] [ab]] z=(b)"}));
  // A bound end node holds the search.
  EXPECT_EQ(run("MATCH (z {name: 'd'}) MATCH (x {name: 'a'})-[*]->(z) RETURN 1"), (Lines{"z=(d) x=(a)"}));
}

TYPED_TEST(VarLength, BoundListsAreWalked) {
  TypeParam s = TypeParam::new_store();
  NodeId a = node(s, {}, named("a")), b = node(s, {}, named("b")), c = node(s, {}, named("c"));
  rel(s, a, b, "R", named("ab"));
  rel(s, b, c, "R", named("bc"));
  auto run = [&](const char* q, RunOptions o = {}) { return run_match(s, q, std::move(o)); };
  // Each query passed to q is put after a MATCH that binds r to the list [ab, bc], so a later r*
  // walks that list instead of searching.
  auto q = [&](const char* rest) { return run(("MATCH (a0 {name: 'a'})-[r*2]->(c0) " + std::string(rest)).c_str()); };
  // The list has two relationships, yet the row appears: the bounds 5..9 are not applied to a list
  // that is already bound.
  EXPECT_EQ(q("MATCH (x)-[r*5..9]->(y) RETURN 1"), (Lines{"a0=(a) r=[[ab] [bc]] c0=(c) x=(a) y=(c)"}));
  EXPECT_EQ(q("MATCH (x)<-[r*]-(y) RETURN 1"), Lines{});
  // The list is walked in its own order even without a direction. From a, ab leads to b and bc to
  // c; from b, ab leads to a, where bc cannot follow. So there is one row.
  EXPECT_EQ(q("MATCH (x)-[r*]-(y) RETURN 1"), (Lines{"a0=(a) r=[[ab] [bc]] c0=(c) x=(a) y=(c)"}));
  EXPECT_EQ(q("MATCH (x)-[r*]->(y {name: 'b'}) RETURN 1"), Lines{});
  EXPECT_EQ(q("MATCH (x)-[r*]->(a0) RETURN 1"), Lines{});
  EXPECT_EQ(q("MATCH p = (x)-[r*]->(y) RETURN 1"),
            (Lines{"a0=(a) r=[[ab] [bc]] c0=(c) x=(a) y=(c) p=<(a) [ab] (b) [bc] (c)>"}));
  // The same list twice in one chain.
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[r*1..2]->(y)-[r*]->(z) RETURN 1"), Lines{});
  // An empty list is the zero-length walk; a single relationship, Null or
  // a list of other things match nothing.
  auto in = [](Value v) { return RunOptions{{}, {Vars{{"r", std::move(v)}}}, false}; };
  EXPECT_EQ(run("MATCH (x {name: 'b'})-[r*]->(y) RETURN 1", in(Value::empty_list())), (Lines{"r=[] x=(b) y=(b)"}));
  // Null counts as bound here. With r unbound, the same query would find bc and end at c.
  EXPECT_EQ(run("MATCH (x {name: 'b'})-[r*]->(y) RETURN 1", in(Value())), Lines{});
  EXPECT_EQ(run("MATCH (x {name: 'b'})-[r*]->(y) RETURN 1", in(Value::make_list({Value::integer(1)}).value())),
            Lines{});
  EXPECT_EQ(q("MATCH (x)-[r]->(y) RETURN 1"), Lines{});
  EXPECT_EQ(run("MATCH (a0 {name: 'a'})-[r]->(b0) MATCH (x)-[r*]->(y) RETURN 1"), Lines{});
}

TYPED_TEST(VarLength, NamedPaths) {
  TypeParam s = TypeParam::new_store();
  NodeId a = node(s, {}, named("a")), b = node(s, {}, named("b")), c = node(s, {}, named("c"));
  rel(s, b, a, "R", named("ba"));
  rel(s, c, b, "R", named("cb"));
  rel(s, c, c, "L", named("cc"));
  auto run = [&](const char* q) { return run_match(s, q); };
  // A path is written in the order of the pattern, so it starts at x even though both
  // relationships point towards a.
  EXPECT_EQ(run("MATCH p = (x {name: 'a'})<-[:R*2]-(y) RETURN 1"), (Lines{"x=(a) y=(c) p=<(a) [ba] (b) [cb] (c)>"}));
  EXPECT_EQ(run("MATCH p = (x {name: 'a'})<--()<-[:R]-() RETURN 1"), (Lines{"x=(a) p=<(a) [ba] (b) [cb] (c)>"}));
  Lines via_cb = {"p=<(c) [cb] (b)>", "p=<(c) [cb] (b) [ba] (a)>"};
  Lines via_cc = {"p=<(c) [cc] (c)>", "p=<(c) [cc] (c) [cb] (b)>", "p=<(c) [cc] (c) [cb] (b) [ba] (a)>"};
  // The fixed first step gives its rows in listing order, so a newest-first store begins with cc,
  // the later of c's two relationships. Within each group there is no branch, so its rows are the
  // same for all stores.
  Lines all = newest_first<TypeParam>() ? via_cc : via_cb;
  for (const std::string& l : newest_first<TypeParam>() ? via_cb : via_cc) all.push_back(l);
  EXPECT_EQ(run("MATCH p = ({name: 'c'})-->()-[*0..]->() RETURN 1"), all);
  EXPECT_EQ(run("MATCH p = (x {name: 'c'})-[:L]->() RETURN 1"), (Lines{"x=(c) p=<(c) [cc] (c)>"}));
  EXPECT_EQ(run("MATCH p = (x {name: 'b'}) RETURN 1"), (Lines{"x=(b) p=<(b)>"}));
  EXPECT_EQ(run("MATCH p = (x {name: 'a'})<-[*0..1]-(y) RETURN 1"),
            (Lines{"x=(a) y=(a) p=<(a)>", "x=(a) y=(b) p=<(a) [ba] (b)>"}));
}


// A plain depth-first search over copied paths, in the store's listing
// order: the rows the matcher must give for (x {name: 'n0'})-[r*min..max]-(y).
template <class S>
Lines copied_path_search(const S& s, NodeId from, Direction d, const char* type, std::uint32_t min,
                         std::uint32_t max) {
  struct Step {
    NodeId to;
    const RelationshipRecord* rel;
  };
  auto name_of = [&](NodeId n) { return std::string(s.get_node(n)->properties.find("name")->as_string()); };
  // Lists outgoing relationships before incoming ones. The order matters, since it decides the
  // order of the rows.
  auto steps = [&](NodeId n) {
    std::vector<Step> out;
    if (d != Direction::Incoming)
      for (const AdjacentRel& a : s.outgoing_relationships(n)) out.push_back({a.other, a.rel});
    // A self-loop is in both lists of its node. With direction Both, the incoming copy is skipped
    // so that the loop is offered once.
    if (d != Direction::Outgoing)
      for (const AdjacentRel& a : s.incoming_relationships(n))
        if (d == Direction::Incoming || a.other != n) out.push_back({a.other, a.rel});
    return out;
  };
  struct Path {
    NodeId end;
    std::vector<const RelationshipRecord*> rels;
  };
  Lines out;
  std::set<std::vector<std::uint64_t>> seen;  // Both: a path and its reverse once
  std::vector<Path> stack{{from, {}}};
  while (!stack.empty()) {
    // The path is moved out and removed before anything is pushed, because push_back may move the
    // stack's elements. Taking the last one makes the search depth-first, with the last listed
    // extension explored first.
    Path p = std::move(stack.back());
    stack.pop_back();
    if (p.rels.size() >= min) {
      std::vector<std::uint64_t> ids, rev;
      for (const RelationshipRecord* r : p.rels) ids.push_back(r->id);
      rev.assign(ids.rbegin(), ids.rend());
      // The key is the end node followed by the smaller of the id list and its reverse. For ids 3,
      // 1, 2 the reverse 2, 1, 3 is smaller, so a walk and its reverse to the same end share a
      // key.
      std::vector<std::uint64_t> key{p.end};
      const auto& canon = std::min(ids, rev);
      key.insert(key.end(), canon.begin(), canon.end());
      // Only the row is dropped for a repeated key; the path is still extended below. For one
      // direction the test short-circuits and nothing is recorded.
      if (d != Direction::Both || seen.insert(key).second) {
        std::string line = "x=(" + name_of(from) + ") r=[";
        for (std::size_t i = 0; i < p.rels.size(); ++i)
          line += (i ? " [" : "[") + std::string(p.rels[i]->properties.map().find("name")->as_string()) + "]";
        out.push_back(line + "] y=(" + name_of(p.end) + ")");
      }
    }
    if (p.rels.size() >= max) continue;
    for (const Step& st : steps(p.end)) {
      // An empty type string places no condition on the relationship.
      if (*type && st.rel->rel_type.view() != type) continue;
      // A relationship may occur once in a path, which also ends the search on cycles. Records are
      // compared by address, so both adjacency lists must point to the same record for one
      // relationship.
      if (std::find(p.rels.begin(), p.rels.end(), st.rel) != p.rels.end()) continue;
      Path next = p;
      next.end = st.to;
      next.rels.push_back(st.rel);
      stack.push_back(std::move(next));
    }
  }
  return out;
}

TYPED_TEST(VarLength, AgreesWithCopiedPathSearch) {
  struct Shape {
    const char* left;
    const char* right;
    Direction d;
  };
  const Shape shapes[] = {{"-", "->", Direction::Outgoing}, {"<-", "-", Direction::Incoming}, {"-", "-", Direction::Both}};
  const std::pair<std::uint32_t, std::uint32_t> bounds[] = {{1, 3}, {0, 2}, {2, 4}};
  for (unsigned seed = 1; seed <= 3; ++seed) {
    // The seeds are fixed and mt19937 is fully specified by the standard, so a failing seed gives
    // the same draws again.
    std::mt19937 rnd(seed);
    TypeParam s = TypeParam::new_store();
    std::vector<NodeId> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(node(s, {}, named(("n" + std::to_string(i)).c_str())));
    // n0 has an A each way, so every shape finds something from it.
    rel(s, ids[1], ids[0], "A", named("in"));
    rel(s, ids[0], ids[2], "A", named("out"));
    for (int i = 0; i < 28; ++i) {
      // One draw per statement: argument order differs between compilers.
      NodeId from = ids[rnd() % ids.size()];
      NodeId to = ids[rnd() % ids.size()];
      const char* type = rnd() % 3 ? "A" : "B";
      rel(s, from, to, type, named(("r" + std::to_string(i)).c_str()));
    }
    for (const Shape& sh : shapes)
      for (const auto& [min, max] : bounds)
        for (const char* type : {"", "A"}) {
          // For the first shape with type A and bounds 1 and 3 this gives MATCH (x {name:
          // 'n0'})-[r:A*1..3]->(y) RETURN 1.
          std::string q = std::string("MATCH (x {name: 'n0'})") + sh.left + "[r" + (*type ? ":" : "") + type + "*" +
                          std::to_string(min) + ".." + std::to_string(max) + "]" + sh.right + "(y) RETURN 1";
          Lines want = copied_path_search(s, ids[0], sh.d, type, min, max);
          ASSERT_EQ(run_match(s, q), want) << q << " seed " << seed;
          // Guards against two empty results agreeing. A minimum of 0 would prove nothing, as the
          // zero-length path always gives a row, and a minimum of 2 may have no path.
          if (seed == 1 && min == 1) {
            EXPECT_FALSE(want.empty()) << q;
          }
        }
  }
}

}  // namespace
}  // namespace quarl::test
