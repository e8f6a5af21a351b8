// Label scans tested on a column of one property, deciding its Integers or
// its Strings (the table stores keep one once a label and key are scanned
// twice unchanged), report
// what a plain scan reports, in its order, through every kind of node
// change and its undo; the column read node by node agrees with the nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store_test_util.hpp"

namespace quarl::test {
namespace {

template <class S>
class LabelColumnsTest : public ::testing::Test {
 protected:
  S g = S::new_store();
};

using TableStores = ::testing::Types<PropertyGraph, RustworkxCoreBackend, GraphrsBackend>;
TYPED_TEST_SUITE(LabelColumnsTest, TableStores);

// What a scan decides: Integers in [lo, hi], or Strings equal to `text`.
struct Keep {
  bool strings = false;
  std::int64_t lo = 0, hi = 0;
  std::string text;
  bool integer(std::int64_t x) const { return x >= lo && x <= hi; }
  bool string(std::string_view x) const { return x == text; }
};

// (node, decided by its value) for the members whose "v" is of the kind
// decided and kept and, undecided, every member holding anything else.
using Scan = std::vector<std::pair<NodeId, bool>>;

template <class S>
Scan plain(const S& g, const Keep& keep) {
  Scan out;
  g.for_each_node_with_label("P", [&](const NodeRecord& rec) {
    const PropertyValue* v = rec.properties.find("v");
    if (!v || !v->is(keep.strings ? PropertyKind::String : PropertyKind::Integer))
      out.emplace_back(rec.id, false);
    else if (keep.strings ? keep.string(v->as_string()) : keep.integer(v->as_int()))
      out.emplace_back(rec.id, true);
  });
  return out;
}

// The column scan, asked until a column serves (the second ask at most).
template <class S>
Scan by_column(const S& g, const Keep& keep) {
  Scan out;
  auto stop = [](std::size_t) { return false; };
  auto f = [&](const NodeRecord& rec, bool kept) {
    out.emplace_back(rec.id, kept);
    return true;
  };
  if (!g.scan_label_by_column("P", "v", keep, stop, f)) {
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(g.scan_label_by_column("P", "v", keep, stop, f)) << "asked twice unchanged, no column";
  }
  return out;
}

// The column read node by node (as a walk meets nodes) says what each
// record says: not a member without the label, else its Integer, its
// String or other; and decides as the scan does.
template <class S>
void expect_probe_agrees(const S& g, NodeId last) {
  auto probe = g.probe_column("P", "v");  // the column the scans made
  ASSERT_TRUE(probe.has_value());
  using Found = typename S::ColumnProbe::Found;
  for (NodeId id = 0; id <= last + 1; ++id) {
    const NodeRecord* rec = g.get_node(id);
    std::int64_t x = -1;
    const Found found = probe->find(id, x);
    if (!rec || !rec->labels.contains("P")) {
      EXPECT_EQ(found, Found::NotMember) << id;
      continue;
    }
    const PropertyValue* v = rec->properties.find("v");
    if (v && v->is(PropertyKind::Integer)) {
      EXPECT_EQ(found, Found::Integer) << id;
      EXPECT_EQ(x, v->as_int()) << id;
    } else if (v && v->is(PropertyKind::String)) {
      ASSERT_EQ(found, Found::String) << id;
      EXPECT_EQ(probe->string(x), v->as_string()) << id;
    } else {
      EXPECT_EQ(found, Found::Other) << id;
    }
  }
  using Verdict = typename S::ColumnProbe::Verdict;
  for (const Keep& keep : {Keep{false, 10, 20, ""}, Keep{true, 0, 0, "15"}}) {
    Scan tested;
    for (NodeId id = 0; id <= last + 1; ++id) {
      const Verdict v = probe->test(id, keep);
      if (v == Verdict::Kept || v == Verdict::Other) tested.emplace_back(id, v == Verdict::Kept);
    }
    Scan want = plain(g, keep);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(tested, want);
  }
}

TYPED_TEST(LabelColumnsTest, ColumnScansFollowEveryNodeChange) {
  auto& g = this->g;
  std::vector<NodeId> ids;
  for (int i = 0; i < 100; ++i) {
    PropertyMap p;
    if (i % 10 == 1) p.insert_or_assign("v", PropertyValue::floating(i % 40));
    else if (i % 10 == 2) p.insert_or_assign("v", PropertyValue::string(i % 20 ? "10" : "11"));
    else if (i % 10 != 3) p.insert_or_assign("v", PropertyValue::integer(i % 40));
    ids.push_back(g.create_node({i % 10 == 4 ? "Q" : "P"}, std::move(p)));
  }
  auto check = [&](const char* after) {
    SCOPED_TRACE(after);
    for (const Keep& keep : {Keep{false, 10, 20, ""}, Keep{false, 35, 100, ""}, Keep{true, 0, 0, "10"},
                             Keep{true, 0, 0, "15"}}) {
      Scan want = plain(g, keep);
      EXPECT_EQ(by_column(g, keep), want);
      EXPECT_EQ(by_column(g, keep), want);  // from the column kept
    }
    expect_probe_agrees(g, g.next_node_id());
  };
  check("creation");

  ASSERT_TRUE(g.set_node_property(ids[5], "v", PropertyValue::integer(15)).ok());
  check("an Integer set into the range");
  ASSERT_TRUE(g.set_node_property(ids[6], "v", PropertyValue::string("15")).ok());
  check("an Integer replaced by a String");
  auto taken = g.take_node_property(ids[15], "v");
  ASSERT_TRUE(taken.ok() && taken.value().has_value());
  check("a value taken");
  ASSERT_TRUE(g.put_node_property_back(ids[15], "v", std::move(*taken.value())).ok());
  check("a value put back");
  ASSERT_TRUE(g.replace_node_properties(ids[7], props({{"v", 36}})).ok());
  check("a whole map replaced");
  {
    NodeMut m = g.get_node_mut(ids[8]);
    m.properties().insert_or_assign("v", PropertyValue::integer(37));
  }
  check("a change through a view");

  ASSERT_TRUE(g.add_label(ids[4], "P").ok());
  check("a label added");
  auto label = g.take_label(ids[5], "P");
  ASSERT_TRUE(label.ok() && label.value().has_value());
  check("a label taken");
  ASSERT_TRUE(g.put_label_back(ids[5], "P", std::move(*label.value())).ok());
  check("a label put back");

  auto removed = g.delete_node_for_undo(ids[0]);
  ASSERT_TRUE(removed.ok());
  check("a member deleted (the last one moves into its place)");
  ASSERT_TRUE(g.undo_delete_node(std::move(removed).value()).ok());
  check("the deletion undone");
  g.create_node({"P"}, props({{"v", 12}}));
  check("a member created");
  if constexpr (StoreTraits<TypeParam>::kRestore) {
    g.restore_node(NodeRecord{ids[9], LabelSet({"P"}), props({{"v", 11}})});
    check("a node restored in place");
  }
}

// Past the column's distinct Strings, members are left to the full test;
// those decided are decided right.
TYPED_TEST(LabelColumnsTest, ManyDistinctStringsAreLeftToTheFullTest) {
  auto& g = this->g;
  std::vector<NodeId> ids;
  for (int i = 0; i < 1500; ++i) {
    PropertyMap p;
    p.insert_or_assign("v", PropertyValue::string("s" + std::to_string(i % 1200)));
    ids.push_back(g.create_node({"P"}, std::move(p)));
  }
  for (const char* text : {"s5", "s1100"}) {
    const Scan got = by_column(g, Keep{true, 0, 0, text});
    std::vector<NodeId> kept, reported;
    for (auto [id, k] : got) {
      reported.push_back(id);
      if (k) kept.push_back(id);
    }
    for (NodeId id : kept) EXPECT_EQ(g.get_node(id)->properties.find("v")->as_string(), text);
    for (NodeId id : ids) {
      if (g.get_node(id)->properties.find("v")->as_string() == text) {
        EXPECT_NE(std::find(reported.begin(), reported.end(), id), reported.end()) << id;
      }
    }
    EXPECT_LT(got.size(), 400u);  // most members were decided
  }
}

// A scan stopped by its caller reports nothing more.
TYPED_TEST(LabelColumnsTest, StoppedScansStop) {
  auto& g = this->g;
  for (int i = 0; i < 10000; ++i) g.create_node({"P"}, props({{"v", i}}));
  std::size_t reported = 0, asked = 0;
  const Keep keep{false, 0, 1 << 30, ""};
  auto f = [&](const NodeRecord&, bool) { return ++reported < 3; };
  auto stop = [&](std::size_t) { return ++asked == 3; };
  EXPECT_FALSE(g.scan_label_by_column("P", "v", keep, stop, f));
  ASSERT_TRUE(g.scan_label_by_column("P", "v", keep, stop, f));
  EXPECT_EQ(reported, 3u);  // f stopped it
  reported = 0;
  auto go_on = [&](const NodeRecord&, bool) { return ++reported > 0; };
  ASSERT_TRUE(g.scan_label_by_column("P", "v", keep, stop, go_on));
  EXPECT_EQ(asked, 3u);
  EXPECT_GT(reported, 0u);
  EXPECT_LT(reported, 10000u);  // stop() stopped it after its first chunk
}

}  // namespace
}  // namespace quarl::test
