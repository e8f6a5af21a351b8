/*
 * Exercises the graph snapshot code from both ends: writing a GraphDump as indented JSON and
 * reading such JSON back from a string or a file. Small builders make nodes, edges and property
 * values, and two literal documents, kExample and kEmpty, fix the expected layout byte for byte.
 * Text tests compare writer output with those literals, read tests feed hand-written documents to
 * parse_snapshot and compare content or exact error text, and file tests save into a TempDir and
 * load again. The file system call table is state shared by the whole process, so a test that
 * replaces an entry has to reset it.
 */
#include "persistence/snapshot.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "persistence/atomic_file.hpp"
#include "persistence/crc32c.hpp"
#include "persistence/test_dir.hpp"
#include "result/property_json.hpp"

namespace quarl {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A parse failure is recorded without stopping the test, and the caller gets a default
// PropertyValue, which is written as "Null". One bad literal therefore shows up as a failure
// naming its JSON instead of ending the run at that point.
PropertyValue pv(std::string_view json) {
  auto v = property_value_from_json(json);
  EXPECT_TRUE(v.ok()) << json << ": " << (v.ok() ? "" : v.error().to_string());
  return v.ok() ? std::move(v).value() : PropertyValue();
}

// Property values are compared through this one-line JSON text, so a mismatch prints readable JSON
// and both the kind and the content count.
std::string compact(const PropertyValue& v) { return property_value_to_compact_json(v); }

GraphNode node(NodeId id, std::initializer_list<std::string_view> labels, PropertyMap props = {}) {
  return GraphNode{id, LabelSet(labels), std::move(props)};
}

// The properties go into the inner GraphEdge while the end points stay in the outer
// SerializedEdge. This is the same split as in the JSON, where start_id and end_id are siblings of
// "edge".
SerializedEdge edge(RelId id, std::string_view type, NodeId start, NodeId end, PropertyMap props = {}) {
  return SerializedEdge{GraphEdge{id, Symbol(type), std::move(props)}, start, end};
}

// The sink appends to out, so if the write fails the test is marked failed and the text produced
// up to then is still returned for the caller's comparison to print.
std::string dump_text(const GraphDump& d) {
  std::string out;
  StringSink sink(out);
  EXPECT_TRUE(write_graph_dump(sink, d).ok());
  return out;
}

// Lines given as (indent, text).
std::string lines(std::initializer_list<std::pair<int, std::string_view>> ls) {
  // The line feed goes before each line except the first, so the result has no line feed at its
  // end, just as the writer leaves none after the closing brace. The test for "first" is that out
  // is still empty, so an empty first line with indent 0 would vanish.
  std::string out;
  for (const auto& [indent, text] : ls) {
    if (!out.empty()) out.push_back('\n');
    out.append(static_cast<size_t>(indent), ' ');
    out.append(text);
  }
  return out;
}

// The text the writer must produce for example_dump(). It shows two layout rules: nesting indents
// by two blanks, and an empty array or object stays on one line, as in "labels": []. It also
// serves as input to the reading tests, so an edit here has to agree with example_dump() and
// expect_example_content().
const std::string kExample = lines({
    {0, "{"},
    {2, "\"format_version\": 1,"},
    {2, "\"quarl_version\": \"0.4.6\","},
    {2, "\"backend\": \"PropertyGraph\","},
    {2, "\"created_at\": \"2025-01-31T08:15:02.250+00:00\","},
    {2, "\"nodes\": ["},
    {4, "{"},
    {6, "\"id\": 1,"},
    {6, "\"labels\": ["},
    {8, "\"Person\""},
    {6, "],"},
    {6, "\"properties\": {"},
    {8, "\"name\": {"},
    {10, "\"String\": \"Ann\""},
    {8, "}"},
    {6, "}"},
    {4, "},"},
    {4, "{"},
    {6, "\"id\": 2,"},
    {6, "\"labels\": [],"},
    {6, "\"properties\": {}"},
    {4, "}"},
    {2, "],"},
    {2, "\"edges\": ["},
    {4, "{"},
    {6, "\"edge\": {"},
    {8, "\"id\": 1,"},
    {8, "\"rel_type\": \"KNOWS\","},
    {8, "\"properties\": {}"},
    {6, "},"},
    {6, "\"start_id\": 1,"},
    {6, "\"end_id\": 2"},
    {4, "}"},
    {2, "]"},
    {0, "}"},
});

// The form of a dump with no nodes and no edges. Both arrays are still written, as [], and the
// reader needs them: leaving out "edges" is reported as a missing field.
const std::string kEmpty = lines({
    {0, "{"},
    {2, "\"format_version\": 1,"},
    {2, "\"quarl_version\": \"0.4.6\","},
    {2, "\"backend\": \"Graphrs\","},
    {2, "\"created_at\": \"2025-01-31T08:15:02+00:00\","},
    {2, "\"nodes\": [],"},
    {2, "\"edges\": []"},
    {0, "}"},
});

// Neither format_version nor quarl_version is set here, so the 1 and "0.4.6" in the output come
// from the library. When either changes there, kExample, kEmpty and the checks in
// expect_example_content() have to follow.
GraphDump example_dump() {
  GraphDump d;
  d.backend = "PropertyGraph";
  d.created_at = "2025-01-31T08:15:02.250+00:00";
  d.nodes.push_back(node(1, {"Person"}, {{"name", PropertyValue::string("Ann")}}));
  d.nodes.push_back(node(2, {}));
  d.edges.push_back(edge(1, "KNOWS", 1, 2));
  return d;
}

// Replaces the time stamp's value with a fixed "T" on both sides of a comparison, since
// save_snapshot takes the time itself and the value differs from run to run. The rest of the text
// still has to match exactly.
std::string without_created_at(std::string text) {
  return std::regex_replace(text, std::regex("\"created_at\": \"[^\"]*\""), "\"created_at\": \"T\"");
}

// ---- Text form ---------------------------------------------------------------------

TEST(SnapshotText, ExampleAndEmptyGraphByteForByte) {
  EXPECT_EQ(dump_text(example_dump()), kExample);
  // kExample has 35 lines, and with no line feed after the last one that makes 34. The count
  // guards the literal itself, which the comparison above cannot do if writer and literal share a
  // mistake.
  EXPECT_EQ(std::count(kExample.begin(), kExample.end(), '\n'), 34);

  GraphDump empty;
  empty.backend = "Graphrs";
  empty.created_at = "2025-01-31T08:15:02+00:00";
  EXPECT_EQ(dump_text(empty), kEmpty);
  // "{", the four header members, "nodes", "edges", "}": no line feed after the brace.
  EXPECT_EQ(std::count(kEmpty.begin(), kEmpty.end(), '\n'), 7);
}

TEST(SnapshotText, SavedFileMatchesExampleExceptTheClock) {
  TempDir dir;
  GraphDump d = example_dump();
  std::string path = dir.file("g.json");
  // Only the nodes and edges of d are passed on, so its created_at plays no part. The later
  // comparison with kExample also shows that this call adds no "crc32c" member, unlike the
  // streamed save tested further down.
  ASSERT_TRUE(save_snapshot("PropertyGraph", d.nodes, d.edges, path).ok());
  std::string text = read_file(path);
  EXPECT_EQ(without_created_at(text), without_created_at(kExample));
  EXPECT_EQ(text.back(), '}');
  std::smatch m;
  // The fraction is either absent or has exactly 3, 6 or 9 digits, and the offset is spelled
  // +00:00, not Z. Which length appears depends on the clock at the time of saving, so the pattern
  // has to allow all four.
  std::regex stamp("\"created_at\": \"(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})?\\+00:00)\"");
  EXPECT_TRUE(std::regex_search(text, m, stamp)) << text.substr(0, 200);
}

// The fraction gets the fewest digits out of 0, 3, 6 and 9 that lose nothing. 250000000 ns is 250
// whole milliseconds, giving .250; 250100000 ns is not whole milliseconds but is 250100
// microseconds, giving .250100; 250100007 ns needs all nine digits. The remaining rows cover
// leading zeros in the fraction, the last second of a leap day (951782400 is midnight on
// 2000-02-29) and the last second of year 9999.
TEST(SnapshotText, CreatedAtFraction) {
  const int64_t t = 1738311302;  // 2025-01-31T08:15:02Z
  struct {
    int64_t secs;
    uint32_t nanos;
    const char* text;
  } cases[] = {
      {t, 0, "2025-01-31T08:15:02+00:00"},
      {t, 250000000, "2025-01-31T08:15:02.250+00:00"},
      {t, 250100000, "2025-01-31T08:15:02.250100+00:00"},
      {t, 250100007, "2025-01-31T08:15:02.250100007+00:00"},
      {0, 1, "1970-01-01T00:00:00.000000001+00:00"},
      {951782400 + 86399, 0, "2000-02-29T23:59:59+00:00"},
      {253402300799, 0, "9999-12-31T23:59:59+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(snapshot_timestamp(c.secs, c.nanos), c.text);
}

TEST(SnapshotText, EscapesAndNestedPropertyLayout) {
  GraphDump d;
  d.backend = "PyGraph";
  d.created_at = "c";
  PropertyMap props;
  props.insert_or_assign("s", PropertyValue::string("a\n\"\t\x01\xc3\xa9/\x7f"));
  props.insert_or_assign("xs", pv(R"({"List":[{"Integer":-1},"Null",{"Map":{}}]})"));
  // A default value is written as the bare string "Null", while the other kinds become an object
  // with one member named after the kind. Inserting it last also checks that properties are
  // written in insertion order, since "n" would sort before "s" and "xs".
  props.insert_or_assign("n", PropertyValue());
  d.nodes.push_back(node(7, {"A\"b"}, std::move(props)));
  std::string text = dump_text(d);
  std::string expect = lines({
      {4, "{"},
      {6, "\"id\": 7,"},
      {6, "\"labels\": ["},
      {8, "\"A\\\"b\""},
      {6, "],"},
      {6, "\"properties\": {"},
      {8, "\"s\": {"},
      {10, "\"String\": \"a\\n\\\"\\t\\u0001\xc3\xa9/\x7f\""},
      {8, "},"},
      {8, "\"xs\": {"},
      {10, "\"List\": ["},
      {12, "{"},
      {14, "\"Integer\": -1"},
      {12, "},"},
      {12, "\"Null\","},
      {12, "{"},
      {14, "\"Map\": {}"},
      {12, "}"},
      {10, "]"},
      {8, "},"},
      {8, "\"n\": \"Null\""},
      {6, "}"},
      {4, "}"},
  });
  // Searches for the node's block instead of comparing the whole text, so the header does not have
  // to be repeated here. The indents in expect still count from the document's margin, which is
  // why the block starts at 4.
  EXPECT_NE(text.find(expect), std::string::npos) << text;
}

// ---- Reading ---------------------------------------------------------------------------

void expect_example_content(const GraphDump& d) {
  // The ASSERT lines guard the indexing after them, but a failed ASSERT leaves only this helper
  // and the calling test goes on. created_at is not checked, because most of the documents passed
  // in carry "x" there.
  EXPECT_EQ(d.format_version, 1u);
  EXPECT_EQ(d.quarl_version, "0.4.6");
  EXPECT_EQ(d.backend, "PropertyGraph");
  ASSERT_EQ(d.nodes.size(), 2u);
  EXPECT_EQ(d.nodes[0].id, 1u);
  EXPECT_EQ(d.nodes[0].labels, LabelSet({"Person"}));
  ASSERT_EQ(d.nodes[0].properties.size(), 1u);
  EXPECT_EQ(compact(*d.nodes[0].properties.find("name")), R"({"String":"Ann"})");
  EXPECT_EQ(d.nodes[1].id, 2u);
  EXPECT_TRUE(d.nodes[1].labels.empty());
  EXPECT_TRUE(d.nodes[1].properties.empty());
  ASSERT_EQ(d.edges.size(), 1u);
  EXPECT_EQ(d.edges[0].edge.id, 1u);
  EXPECT_EQ(d.edges[0].edge.rel_type.view(), "KNOWS");
  EXPECT_EQ(d.edges[0].start_id, 1u);
  EXPECT_EQ(d.edges[0].end_id, 2u);
}

// Each document spells the same graph, so one content check serves them all. The reordered one
// repeats the label "Person" and must still give a set of one. In the array form a record's fields
// are told apart by position alone: a node is id, labels, properties, and an edge is [id, type,
// properties], start, end. Its second node is an object, so the two forms may be mixed within one
// list.
TEST(SnapshotRead, AnyLayoutOrderFormAndUnknownMembers) {
  const char* docs[] = {
      // the pretty form followed by whitespace
      nullptr,
      // compact, one line
      R"({"format_version":1,"quarl_version":"0.4.6","backend":"PropertyGraph","created_at":"x","nodes":[{"id":1,"labels":["Person"],"properties":{"name":{"String":"Ann"}}},{"id":2,"labels":[],"properties":{}}],"edges":[{"edge":{"id":1,"rel_type":"KNOWS","properties":{}},"start_id":1,"end_id":2}]})",
      // members reordered, unknown members at every level, tabs and CRs
      "{\"edges\":[{\"end_id\":2,\"x\":[1,{\"y\":null}],\"edge\":{\"properties\":{},\"rel_type\":\"KNOWS\",\"id\":1,\"z\":1.5},"
      "\"start_id\":1}],\r\n\t\"extra\":{\"deep\":[[[]]]},\"nodes\":[{\"properties\":{\"name\":{\"String\":\"Ann\"}},"
      "\"labels\":[\"Person\",\"Person\"],\"id\":1,\"more\":\"m\"},{\"labels\":[],\"id\":2,\"properties\":{}}],"
      "\"created_at\":\"x\",\"backend\":\"PropertyGraph\",\"quarl_version\":\"0.4.6\",\"format_version\":1}",
      // array forms at every level
      R"([1,"0.4.6","PropertyGraph","x",[[1,["Person"],{"name":{"String":"Ann"}}],{"id":2,"labels":[],"properties":{}}],[[[1,"KNOWS",{}],1,2]]])",
  };
  for (const char* doc : docs) {
    // The null entry stands for kExample with blanks, tabs and line feeds added, which the reader
    // has to accept after the closing brace.
    std::string text = doc ? doc : kExample + " \n\t\r\n";
    auto d = parse_snapshot(text);
    ASSERT_TRUE(d.ok()) << text << "\n" << fmt_executor_error(d.error());
    expect_example_content(*d);
  }
}

// The second "a" overwrites the value in place, so the map holds a=3, b=2 in that order and not b,
// a. The document also shows limits that must be accepted: format version 0, empty header strings,
// and the largest 64-bit node id, which would lose digits if it passed through a double.
TEST(SnapshotRead, RepeatedPropertyKeyKeepsFirstPositionAndLastValue) {
  auto d = parse_snapshot(
      R"({"format_version":0,"quarl_version":"","backend":"","created_at":"","nodes":[{"id":18446744073709551615,"labels":[],)"
      R"("properties":{"a":{"Integer":1},"b":{"Integer":2},"a":{"Integer":3}}}],"edges":[]})");
  ASSERT_TRUE(d.ok()) << fmt_executor_error(d.error());
  EXPECT_EQ(d->format_version, 0u);
  EXPECT_EQ(d->nodes[0].id, UINT64_MAX);
  const PropertyMap& p = d->nodes[0].properties;
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p.at(0).first, "a");
  EXPECT_EQ(compact(p.at(0).second), R"({"Integer":3})");
  EXPECT_EQ(p.at(1).first, "b");
}

// The value of an unknown member is skipped, and 200000 open brackets must neither hit the depth
// limit that applies to property values nor exhaust the stack, as skipping with one call per level
// could.
TEST(SnapshotRead, IgnoredMembersMayNestWithoutLimit) {
  std::string deep = std::string(200000, '[') + std::string(200000, ']');
  std::string doc = R"({"junk":)" + deep +
                    R"(,"format_version":1,"quarl_version":"","backend":"","created_at":"","nodes":[],"edges":[]})";
  EXPECT_TRUE(parse_snapshot(doc).ok());
}

// Builds a one-line document whose header has a fixed length, so expected columns can be worked
// out by hand. The version value starts at column 19. With a one-digit version the nodes value
// starts at column 80, and if nodes is "[]" the edges value starts at column 91 and the whole
// document is 93 bytes. Changing the header strings shifts the columns in the tables below.
std::string full_doc(std::string_view fv, std::string_view nodes, std::string_view edges = "[]") {
  return "{\"format_version\":" + std::string(fv) +
         ",\"quarl_version\":\"v\",\"backend\":\"b\",\"created_at\":\"c\",\"nodes\":" + std::string(nodes) +
         ",\"edges\":" + std::string(edges) + "}";
}

// Columns count the bytes consumed on the current line, so an empty document ends at column 0. A
// wrong scalar is reported at its last byte: -1 fills columns 19 and 20 and is reported at 20. A
// missing field or too short an array is reported at the closing bracket, and an unknown variant
// at the end of its name. Input that stops early is reported at the last byte present.
TEST(SnapshotRead, ErrorMessagesAndPositions) {
  const std::string header = R"({"format_version":1,"quarl_version":"v","backend":"b","created_at":"c",)";
  struct Case {
    std::string doc;
    std::string message;  // after "Failed to deserialize graph dump: "
  };
  const std::string no_edges = header + R"("nodes":[]})";
  // An empty message means the document must parse. That is how format version 2 is listed: the
  // reader accepts it, and the version is rejected only when it does not fit a u32.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {no_edges, "missing field `edges` at line 1 column " + std::to_string(no_edges.size())},
      {"{\n\"nodes\": []\n}", "missing field `format_version` at line 3 column 1"},
      {full_doc("2", "[]"), ""},
      {full_doc("-1", "[]"), "invalid value: integer `-1`, expected u32 at line 1 column 20"},
      {full_doc("4294967296", "[]"), "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
      {full_doc("true", "[]"), "invalid type: boolean `true`, expected u32 at line 1 column 22"},
      {full_doc("1.5", "[]"), "invalid type: floating point `1.5`, expected u32 at line 1 column 21"},
      {R"({"format_version":1,"format_version":1})", "duplicate field `format_version` at line 1 column 36"},
      {full_doc("1", "[]") + " {}", "trailing characters at line 1 column 95"},
      {full_doc("1", "[]") + "x", "trailing characters at line 1 column 94"},
      {"5", "invalid type: integer `5`, expected struct GraphDump at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct GraphDump at line 1 column 3"},
      {"null", "invalid type: null, expected struct GraphDump at line 1 column 4"},
      {R"([1,"v","b","c",[]])", "invalid length 5, expected struct GraphDump with 6 elements at line 1 column 18"},
      {R"([1,"v","b","c",[],[],7])", "trailing characters at line 1 column 22"},
      {R"([1,"v","b","c",[],[],])", "trailing comma at line 1 column 22"},
      {header + R"("nodes":{}})", "invalid type: map, expected a sequence at line 1 column 80"},
      {R"({"quarl_version":5})", "invalid type: integer `5`, expected a string at line 1 column 18"},
      {full_doc("1", "[5]"), "invalid type: integer `5`, expected struct GraphNode at line 1 column 81"},
      {full_doc("1", "[[1,[]]]"), "invalid length 2, expected struct GraphNode with 3 elements at line 1 column 86"},
      {full_doc("1", R"([{"id":1,"labels":[],"properties":{}, "id":2}])"),
       "duplicate field `id` at line 1 column 121"},
      {full_doc("1", R"([{"id":-1,"labels":[],"properties":{}}])"),
       "invalid value: integer `-1`, expected u64 at line 1 column 88"},
      {full_doc("1", R"([{"id":1,"labels":[1],"properties":{}}])"),
       "invalid type: integer `1`, expected a string at line 1 column 99"},
      {full_doc("1", R"([{"id":1,"labels":"A","properties":{}}])"),
       "invalid type: string \"A\", expected a sequence at line 1 column 100"},
      {full_doc("1", R"([{"id":1,"labels":[],"properties":[]}])"),
       "invalid type: sequence, expected a map at line 1 column 114"},
      {full_doc("1", R"([{"id":1,"labels":[],"properties":{"k":{"bool":true}}}])"),
       "unknown variant `bool`, expected one of `Null`, `Bool`, `Integer`, `Float`, `String`, `List`, `Map`, "
       "`Date`, `Time`, `LocalTime`, `DateTime`, `LocalDateTime`, `Duration`, `ExtendedDate`, "
       "`ExtendedLocalDateTime` at line 1 column 125"},
      {full_doc("1", R"([{"id":1,"labels":[]}])"), "missing field `properties` at line 1 column 100"},
      {full_doc("1", "[]", R"([{"start_id":1,"end_id":2}])"),
       "missing field `edge` at line 1 column 116"},
      {full_doc("1", "[]", R"([{"edge":{"id":1,"properties":{}},"start_id":1,"end_id":2}])"),
       "missing field `rel_type` at line 1 column 123"},
      {full_doc("1", "[]", R"([[[1,"T",{}],1]])"),
       "invalid length 2, expected struct SerializedEdge with 3 elements at line 1 column 105"},
      {full_doc("1", "[]", R"([[[1,"T"],1,2]])"),
       "invalid length 2, expected struct GraphEdge with 3 elements at line 1 column 99"},
      {full_doc("1", "[]", R"([{"edge":{"id":1,"rel_type":7,"properties":{}},"start_id":1,"end_id":2}])"),
       "invalid type: integer `7`, expected a string at line 1 column 119"},
      {R"({"format_version":1,"nodes":[{"id":1)", "EOF while parsing an object at line 1 column 36"},
      {R"({"format_version":1,"nodes":[)", "EOF while parsing a list at line 1 column 29"},
      {R"({"format_version":1,"quarl_version":"ab)", "EOF while parsing a string at line 1 column 39"},
      {R"({"format_version":1 "x":1})", "expected `,` or `}` at line 1 column 21"},
      {R"({"format_version":1,})", "trailing comma at line 1 column 21"},
      {R"({format_version:1})", "key must be a string at line 1 column 2"},
      {"\x01\x02garbage", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    auto d = parse_snapshot(c.doc);
    if (c.message.empty()) {
      EXPECT_TRUE(d.ok()) << c.doc << "\n" << fmt_executor_error(d.error());
      continue;
    }
    ASSERT_FALSE(d.ok()) << c.doc;
    // Malformed input has the kind Internal, the same as a file that cannot be opened, so callers
    // can tell the two apart only by the text.
    EXPECT_EQ(d.error().kind(), ExecutorErrorKind::Internal);
    EXPECT_EQ(d.error().text(), "Failed to deserialize graph dump: " + c.message) << c.doc;
  }
}

TEST(SnapshotRead, WrongKindsAndDuplicatesAreReportedAtTheOffendingByte) {
  // An array or object of the wrong kind: the column of its opening bracket,
  // counted from 1, in the document's own members and inside property
  // values at any depth. A repeated field: where its key ends.
  struct Case {
    std::string doc;
    std::string message;
  };
  // Two examples from the table: in [{"id":{} the list opens at column 80, the key fills 82 to 85
  // and the colon is at 86, so the wrong object is reported at 87. For a repeated key followed by
  // a blank or a line feed before its colon, the position stays at the key's closing quote, as the
  // "format_version" row shows with column 36.
  const Case cases[] = {
      {R"({"format_version":[]})", "invalid type: sequence, expected u32 at line 1 column 19"},
      {"{\"quarl_version\":\n  {\"a\":1}}", "invalid type: map, expected a string at line 2 column 3"},
      {full_doc("1", R"([{"id":{},"labels":[],"properties":{}}])"),
       "invalid type: map, expected u64 at line 1 column 87"},
      {full_doc("1", R"([{"id":1,"labels":[[]],"properties":{}}])"),
       "invalid type: sequence, expected a string at line 1 column 99"},
      {full_doc("1", R"([{"id":1,"labels":[],"properties":{"k":{"Integer":{}}}}])"),
       "invalid type: map, expected i64 at line 1 column 130"},
      {full_doc("1", R"([{"id":1,"labels":[],"properties":{"k":["Null"]}}])"),
       "invalid type: sequence, expected variant identifier at line 1 column 119"},
      {full_doc("1", R"([{"id":1,"labels":[],"properties":{"k":{"List":[{"Integer":1},{"List":[[]]}]}}}])"),
       "invalid type: sequence, expected variant identifier at line 1 column 151"},
      {full_doc("1", R"([{"id":1,"labels":[],"properties":{"k":{"List":[{"Map":[]}]}}}])"),
       "invalid type: sequence, expected a map at line 1 column 135"},
      {full_doc("1", "[]", R"([[[1,"T",[]],1,2]])"), "invalid type: sequence, expected a map at line 1 column 100"},
      {full_doc("1", "[]", R"([{"edge":{"id":1,"rel_type":"T","properties":{}},"start_id":[],"end_id":2}])"),
       "invalid type: sequence, expected u64 at line 1 column 151"},
      {full_doc("1", "[]",
                R"([{"edge":{"id":1,"rel_type":"T","properties":{"w":{"Float":[1.5]}}},"start_id":1,"end_id":2}])"),
       "invalid type: sequence, expected f64 at line 1 column 150"},
      {R"({"format_version":1,"format_version" :1})", "duplicate field `format_version` at line 1 column 36"},
      {"{\"backend\":\"b\",\n  \"backend\"\n  : \"c\"}", "duplicate field `backend` at line 2 column 11"},
      {full_doc("1", "[{\"id\":1,\"labels\":[],\"properties\":{},\n \"labels\": []}]"),
       "duplicate field `labels` at line 2 column 9"},
      {full_doc("1", "[]",
                R"([{"edge":{"id":1,"rel_type":"T","rel_type":"U","properties":{}},"start_id":1,"end_id":2}])"),
       "duplicate field `rel_type` at line 1 column 132"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    auto d = parse_snapshot(c.doc);
    ASSERT_FALSE(d.ok()) << c.doc;
    EXPECT_EQ(d.error().text(), "Failed to deserialize graph dump: " + c.message) << c.doc;
    // Read from a file, the same.
    write_file(dir.file("g.json"), c.doc);
    auto f = load_snapshot(dir.file("g.json"));
    ASSERT_FALSE(f.ok()) << c.doc;
    EXPECT_EQ(f.error().text(), "Failed to deserialize graph dump: " + c.message) << c.doc;
  }
}

TEST(SnapshotRead, NestingBeyondTheReaderLimitIsAnErrorNotACrash) {
  // Inside a property value (read), far beyond the limit.
  std::string value;
  // The lists are never closed, so the text is also incomplete. The depth limit has to stop the
  // reader long before it could notice that, which is why the expected message is about recursion.
  for (int i = 0; i < 100000; ++i) value += R"({"List":[)";
  std::string doc = full_doc("1", R"([{"id":1,"labels":[],"properties":{"k":)" + value);
  auto d = parse_snapshot(doc);
  ASSERT_FALSE(d.ok());
  EXPECT_NE(d.error().text().find("recursion limit exceeded at line 1 column "), std::string::npos)
      << d.error().text();
  // Nested arrays where a node is expected.
  auto n = parse_snapshot(full_doc("1", std::string(100000, '[')));
  ASSERT_FALSE(n.ok());
  EXPECT_NE(n.error().text().find("invalid type: sequence, expected"), std::string::npos) << n.error().text();
}

// ---- Files ---------------------------------------------------------------------------------

std::vector<std::string> every_kind() {
  // One or more samples of each property kind, in compact form, including both ends of the 64-bit
  // integer range, negative zero, and the non-finite floats, which are spelled as strings. Entry
  // 9, the escaped string, is compared with its own source text in the round trip test, so
  // inserting something before it makes that check pick another entry.
  return {
      R"("Null")",
      R"({"Bool":true})",
      R"({"Integer":-9223372036854775808})",
      R"({"Integer":9223372036854775807})",
      R"({"Float":1e+16})",
      R"({"Float":-0.0})",
      R"({"Float":1.5e-7})",
      R"({"Float":"NaN"})",
      R"({"Float":"-inf"})",
      R"({"String":"a\n\"\t\u0001é\\"})",
      R"({"List":[]})",
      R"({"List":[{"Integer":1},"Null",{"List":[{"Bool":false}]}]})",
      R"({"Map":{}})",
      R"({"Map":{"b":{"Integer":1},"a":{"String":""}}})",
      R"({"Date":{"date":"2024-02-29"}})",
      R"({"Time":{"time":"12:34:56.789","offset":3600}})",
      R"({"LocalTime":{"time":"23:59:59.999999999"}})",
      R"({"DateTime":{"datetime":"2025-01-31T08:15:02.250+01:00","timezone_name":"Europe/Paris"}})",
      R"({"DateTime":{"datetime":"2025-01-31T08:15:02+00:00"}})",
      R"({"LocalDateTime":{"datetime":"2025-01-31T08:15:02.250100"}})",
      R"({"Duration":{"months":1,"days":-2,"seconds":3,"nanos":4}})",
      R"({"ExtendedDate":"+300000-01-02"})",
      R"({"ExtendedDate":"2024-01-02"})",
      R"({"ExtendedLocalDateTime":"-300000-01-02T03:04:05.5"})",
  };
}

TEST(SnapshotFile, RoundTripOfEveryPropertyKind) {
  TempDir dir;
  std::vector<std::string> kinds = every_kind();
  std::vector<GraphNode> nodes;
  PropertyMap all;
  // Each kind is stored twice: alone on a node with id 100 + i, and together with the others in
  // one map that goes to node 5 and edge 9. The ids are deliberately out of order in the lists
  // (node 5 last, edge 9 before edge 3), so comparing by position also shows that records are not
  // sorted on the way.
  for (size_t i = 0; i < kinds.size(); ++i) {
    all.insert_or_assign("k" + std::to_string(i), pv(kinds[i]));
    nodes.push_back(node(100 + i, {"L", "M"}, {{"v", pv(kinds[i])}}));
  }
  nodes.push_back(node(5, {}, all));
  std::vector<SerializedEdge> edges = {edge(9, "R", 5, 100, all), edge(3, "S", 101, 101)};
  std::string path = dir.file("kinds.json");
  ASSERT_TRUE(save_snapshot(kBackendNetworKit, nodes, edges, path).ok());
  auto d = load_snapshot(path);
  ASSERT_TRUE(d.ok()) << fmt_executor_error(d.error());
  EXPECT_EQ(d->backend, "NetworKitRust");
  ASSERT_EQ(d->nodes.size(), nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(d->nodes[i].id, nodes[i].id);
    EXPECT_EQ(d->nodes[i].labels.to_strings(), nodes[i].labels.to_strings());
    ASSERT_EQ(d->nodes[i].properties.size(), nodes[i].properties.size());
    for (size_t k = 0; k < nodes[i].properties.size(); ++k) {
      EXPECT_EQ(d->nodes[i].properties.at(k).first, nodes[i].properties.at(k).first);
      // Comparing text instead of numbers matters for the NaN sample: a NaN is unequal to itself,
      // so a numeric comparison would fail even after a perfect round trip.
      EXPECT_EQ(compact(d->nodes[i].properties.at(k).second), compact(nodes[i].properties.at(k).second));
    }
  }
  ASSERT_EQ(d->edges.size(), 2u);
  EXPECT_EQ(d->edges[0].edge.id, 9u);
  EXPECT_EQ(d->edges[0].edge.rel_type.view(), "R");
  EXPECT_EQ(d->edges[0].start_id, 5u);
  EXPECT_EQ(d->edges[0].end_id, 100u);
  EXPECT_EQ(d->edges[0].edge.properties.size(), all.size());
  EXPECT_EQ(compact(d->edges[0].edge.properties.at(9).second), kinds[9]);
  EXPECT_EQ(d->edges[1].start_id, 101u);
  EXPECT_EQ(d->edges[1].end_id, 101u);
  // Reading the same text from memory gives the same result.
  auto m = parse_snapshot(read_file(path));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->nodes.size(), d->nodes.size());
}

TEST(SnapshotFile, DeepestStorableValueSavesAndLoads) {
  TempDir dir;
  // Build the deepest list a property can hold.
  PropertyValue v = PropertyValue::integer(1);
  // Wraps the value in one more list until make_list refuses. The braces copy v into the new list,
  // so a refused attempt leaves v as the deepest value that was accepted. Finding the limit this
  // way keeps the test valid when the limit changes.
  for (;;) {
    auto next = PropertyValue::make_list({v});
    if (!next.ok()) break;
    v = std::move(next).value();
  }
  ASSERT_GE(v.depth(), kMaxValueDepth);
  PropertyMap props;
  props.insert_or_assign("deep", v);
  std::string path = dir.file("deep.json");
  // The value goes on an edge as well as on a node because edge properties sit one object deeper
  // in the file, inside "edge". The reader's nesting limit must leave room for those outer levels,
  // or a value that could be stored and saved would not load.
  ASSERT_TRUE(save_snapshot("PyGraph", {node(1, {}, props)}, {edge(1, "T", 1, 1, props)}, path).ok());
  auto d = load_snapshot(path);
  ASSERT_TRUE(d.ok()) << fmt_executor_error(d.error());
  EXPECT_EQ(compact(d->nodes[0].properties.at(0).second), compact(props.at(0).second));
  EXPECT_EQ(compact(d->edges[0].edge.properties.at(0).second), compact(props.at(0).second));
}

TEST(SnapshotFile, ManyRecordsAcrossBufferBoundaries) {
  TempDir dir;
  std::vector<GraphNode> nodes;
  std::vector<SerializedEdge> edges;
  // Names are padded with 0 to 36 extra characters so that record lengths vary and buffer ends
  // fall in different parts of the JSON. Edges start at i = 2, each linking a node to the one
  // before it, which gives 2999 edges; the last runs from 2999 * 7 = 20993 to 21000.
  for (NodeId i = 1; i <= 3000; ++i) {
    nodes.push_back(node(i * 7, {i % 2 ? "Odd" : "Even"},
                         {{"name", PropertyValue::string("node " + std::to_string(i) + std::string(i % 37, 'x'))},
                          {"i", PropertyValue::integer(static_cast<int64_t>(i))}}));
    if (i > 1) edges.push_back(edge(i, "NEXT", (i - 1) * 7, i * 7, {{"w", PropertyValue::floating(i / 3.0)}}));
  }
  std::string path = dir.file("many.json");
  ASSERT_TRUE(save_snapshot("PropertyGraph", nodes, edges, path).ok());
  auto d = load_snapshot(path);
  ASSERT_TRUE(d.ok()) << fmt_executor_error(d.error());
  ASSERT_EQ(d->nodes.size(), nodes.size());
  ASSERT_EQ(d->edges.size(), edges.size());
  for (size_t i = 0; i < nodes.size(); i += 97) {
    EXPECT_EQ(d->nodes[i].id, nodes[i].id);
    EXPECT_EQ(compact(d->nodes[i].properties.at(0).second), compact(nodes[i].properties.at(0).second));
  }
  EXPECT_EQ(d->edges.back().start_id, 2999u * 7);
  EXPECT_EQ(compact(d->edges.back().edge.properties.at(0).second), compact(edges.back().edge.properties.at(0).second));

  // A truncated copy fails cleanly wherever it is cut.
  std::string text = read_file(path);
  // The cuts range from a lone opening brace to a text lacking just its closing brace, with three
  // that step one byte at a time across 8192. The rfind with position 0 below is a prefix test:
  // the line and column after it differ with each cut and are not compared.
  for (size_t cut : {size_t{1}, size_t{8191}, size_t{8192}, size_t{8193}, text.size() / 2, text.size() - 1}) {
    write_file(dir.file("cut.json"), text.substr(0, cut));
    auto c = load_snapshot(dir.file("cut.json"));
    ASSERT_FALSE(c.ok()) << cut;
    EXPECT_EQ(c.error().text().rfind("Failed to deserialize graph dump: EOF while parsing", 0), 0u)
        << c.error().text();
  }
}

// The checksum covers exactly the bytes before its key wherever the
// reader's buffer boundaries fall (the key's quote last in one buffer, the
// key in the next, ...), and on the writer's side a value larger than its
// buffer, which goes to the file directly.
TEST(SnapshotFile, ChecksumAcrossBufferBoundaries) {
  TempDir dir;
  std::string path = dir.file("c.json");
  PropertyMap big;
  big.insert_or_assign("s", PropertyValue::string(std::string(20000, 'x')));
  // The first callback writes the single node and the second writes no edges and just reports
  // success. Node data is handed over through the writer during the call, so big must outlive it,
  // which the capture by reference relies on.
  ASSERT_TRUE(save_snapshot_streamed(
                  kBackendCheckpoint, path, [&](SnapshotWriter& w) { return w.node(1, LabelSet(), big); },
                  [](SnapshotWriter&) -> Status<WriteError> { return Unit{}; }, 5, true)
                  .ok());
  std::string text = read_file(path);
  // Searches from the end because the checksum is the last member. The assertion after it matters
  // to the loop below: padding can only push the key to a higher offset, and at - before.size() is
  // unsigned, so it would wrap to a huge count if before were the longer.
  const std::size_t key = text.rfind("\"crc32c\"");
  ASSERT_LT(key, kJsonBufferSize * 3);
  std::string hex;
  append_crc32c_hex(hex, crc32c(std::string_view(text).substr(0, key)));
  // Stepping back 4 bytes takes in the comma, the line feed and the two blanks of indentation.
  // They come before the key, so they are part of the checksummed bytes, while the key, the sum
  // and the closing brace are not.
  EXPECT_EQ(text.substr(key - 4), ",\n  \"crc32c\": \"" + hex + "\"\n}");
  auto whole = load_snapshot(path);
  ASSERT_TRUE(whole.ok()) << whole.error().text();

  const std::string before = text.substr(0, key);
  for (std::size_t boundary : {kJsonBufferSize * 3, kJsonBufferSize * 4}) {
    // Five offsets around each boundary, from two bytes before to two bytes after. The sum is
    // computed afresh for each, since the added blanks are covered by it too.
    for (std::size_t at = boundary - 2; at <= boundary + 2; ++at) {
      // Blanks move the key's quote to offset `at`.
      std::string covered = before + std::string(at - before.size(), ' ');
      std::string sum;
      append_crc32c_hex(sum, crc32c(covered));
      write_file(path, covered + "\"crc32c\": \"" + sum + "\"\n}");
      auto d = load_snapshot(path);
      EXPECT_TRUE(d.ok()) << at << ": " << d.error().text();
      // Swaps the last blank before the key for a line feed and keeps the old sum. The document is
      // still valid JSON with the same content, so nothing but the checksum can reveal the change,
      // and the byte changed is the very last one covered.
      covered[at - 1] = '\n';
      write_file(path, covered + "\"crc32c\": \"" + sum + "\"\n}");
      auto bad = load_snapshot(path);
      ASSERT_FALSE(bad.ok()) << at;
      EXPECT_EQ(bad.error().text(), "Failed to deserialize graph dump: checksum does not match in " + path);
    }
  }
}

TEST(SnapshotFile, OpenAndReadFailures) {
  TempDir dir;
  auto missing = load_snapshot(dir.file("missing.json"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), ExecutorErrorKind::Internal);
  // fmt_executor_error() puts "Internal error: " in front, while text() is the bare message, which
  // is why the expectations here differ in how they begin.
  EXPECT_EQ(fmt_executor_error(missing.error()),
            "Internal error: Failed to open file: No such file or directory (os error 2)");
  // A directory opens but cannot be read.
  auto directory = load_snapshot(dir.path());
  ASSERT_FALSE(directory.ok());
  // Opening succeeds, so the failure surfaces on the first read and carries the deserialize prefix
  // instead of "Failed to open file".
  EXPECT_EQ(directory.error().text().rfind("Failed to deserialize graph dump: Is a directory (os error 21)", 0), 0u)
      << directory.error().text();
  write_file(dir.file("empty.json"), "");
  auto empty = load_snapshot(dir.file("empty.json"));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(), "Failed to deserialize graph dump: EOF while parsing a value at line 1 column 0");
}

TEST(SnapshotFile, FailedSaveKeepsThePreviousFile) {
  TempDir dir;
  auto missing_dir = save_snapshot("PropertyGraph", {}, {}, dir.file("nope/g.json"));
  ASSERT_FALSE(missing_dir.ok());
  EXPECT_EQ(fmt_executor_error(missing_dir.error()),
            "Internal error: Failed to create file: No such file or directory (os error 2)");

  GraphDump d = example_dump();
  std::string path = dir.file("g.json");
  ASSERT_TRUE(save_snapshot("PropertyGraph", d.nodes, d.edges, path).ok());
  std::string before = read_file(path);

  std::vector<GraphNode> big;
  for (NodeId i = 0; i < 2000; ++i) big.push_back(node(i, {"X"}));
  file_system_calls().write = [](int, const void*, size_t) -> long {
    errno = ENOSPC;
    return -1;
  };
  auto full = save_snapshot("PropertyGraph", big, {}, path);
  reset_file_system_calls();
  // Here the writes succeed and only the flush to disk fails. A save has to report that too and
  // leave the old file in place, since the new data may not have reached the disk.
  file_system_calls().fdatasync = [](int) {
    errno = EIO;
    return -1;
  };
  auto sync = save_snapshot("PropertyGraph", {}, {}, path);
  reset_file_system_calls();

  // Results are checked only after both resets. A failed ASSERT returns from the test at once, and
  // doing so earlier would leave the failing calls installed for later tests.
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().text(), "Failed to serialize graph dump: No space left on device (os error 28)");
  ASSERT_FALSE(sync.ok());
  EXPECT_EQ(sync.error().text(), "Failed to serialize graph dump: Input/output error (os error 5)");
  // After both failures the path still holds the first save, byte for byte, and the directory has
  // no other entry, so a failed save must also remove any temporary file it made.
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.json"});
}

}  // namespace
}  // namespace quarl
