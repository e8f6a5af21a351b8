// Review cases of the snapshot reader and the JSON form of property values.
#include <gtest/gtest.h>

#include <string>

#include "persistence/snapshot.hpp"
#include "result/property_json.hpp"

namespace quarl {
namespace {

// Splices the value unchecked into a document with one node, so a test can pass JSON that the
// writer would not produce.
std::string doc_with_property(const std::string& value_json) {
  return R"({"format_version":1,"quarl_version":"v","backend":"b","created_at":"c",)"
         R"("nodes":[{"id":1,"labels":[],"properties":{"p":)" +
         value_json + R"(}}],"edges":[]})";
}

TEST(SnapshotReview, IgnoredMembersOfTemporalPayloadsMayNestWithoutLimit) {
  // 100000 arrays inside one another; a reader that recursed into them would hit its depth limit
  // or exhaust the stack.
  const std::string junk = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string value;
    const char* compact;
  } cases[] = {
      {R"({"Date":{"x":)" + junk + R"(,"date":"2024-01-05"}})", R"({"Date":{"date":"2024-01-05"}})"},
      {R"({"Duration":{"months":1,"days":2,"seconds":3,"y":{"z":)" + junk + R"(},"nanos":4}})",
       R"({"Duration":{"months":1,"days":2,"seconds":3,"nanos":4}})"},
  };
  for (const Case& c : cases) {
    auto d = parse_snapshot(doc_with_property(c.value));
    ASSERT_TRUE(d.ok()) << d.error().text();
    // Writing the value back shows that the unknown member was dropped and that the fields after
    // it were still read.
    EXPECT_EQ(property_value_to_compact_json(d->nodes[0].properties.at(0).second), c.compact);
  }
  // A field's own value still counts against the limit.
  std::string deep_field = R"({"Date":{"date":)" + junk + "}}";
  // The same nesting is now the value of "date" itself, which has to be parsed rather than
  // skipped, so the load is refused.
  auto d = parse_snapshot(doc_with_property(deep_field));
  ASSERT_FALSE(d.ok());
  EXPECT_NE(d.error().text().find("recursion limit exceeded"), std::string::npos) << d.error().text();
}

}  // namespace
}  // namespace quarl
