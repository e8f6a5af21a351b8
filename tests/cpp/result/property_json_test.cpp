/*
 * Pins how property values are written as JSON and read back. Two writers, compact and indented,
 * are held to exact bytes, and two readers, one streaming from text or chunks through JsonReader
 * and one walking a document from parse_json, must return the same value or the same error.
 * samples supplies the values for the round trip, chunked and damage tests, and id turns a value
 * into debug text for comparison. The nesting test reads a value inside a surrounding document,
 * since the containers around it add to the reader's depth. No test depends on another.
 */
#include "result/property_json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "result/extended_temporal.hpp"
#include "result/temporal.hpp"
#include "result/test_values.hpp"

namespace quarl::test {
namespace {

using PV = PropertyValue;

PV list(std::vector<PV> items) { return PV::list_unchecked(std::move(items)); }
// Entries go in in the order given, and the byte tests rely on that order being written. A
// repeated key replaces the earlier value.
PV map(std::vector<std::pair<std::string, PV>> entries) {
  PropertyMap m;
  for (auto& [k, v] : entries) m.insert_or_assign(k, std::move(v));
  return PV::map_unchecked(std::move(m));
}
PV date_time(CivilDate d, TimeOfDay t, int32_t offset, std::optional<std::string> zone = {}) {
  // d and t are wall time at the offset, which is in seconds east of UTC. The conversion result is
  // dereferenced unchecked, so the local time and offset must be ones that convert.
  return PV::date_time(
      DateTimeValue{*offset_date_time_from_local(CivilDateTime{d, t}, offset), std::move(zone)});
}

// One value of every kind, with the edges that matter for the round trip.
std::vector<PV> samples() {
  // Covers the smallest positive and largest finite doubles, the ends of the standard calendar,
  // nanoseconds past 999999999 for leap seconds, and empty and quoted keys. Date-time offsets here
  // are whole minutes, because the writer rounds them and one with odd seconds would not read back
  // the same; a Time offset such as -86399 is written in seconds and needs no such care.
  return {
      PV::null(),
      PV::boolean(true),
      PV::boolean(false),
      PV::integer(-12),
      PV::integer(INT64_MIN),
      PV::integer(INT64_MAX),
      PV::floating(1.0),
      PV::floating(-0.0),
      PV::floating(1e16),
      PV::floating(1.5e-7),
      PV::floating(0.1),
      PV::floating(5e-324),
      PV::floating(1.7976931348623157e308),
      PV::floating(std::nan("")),
      PV::floating(HUGE_VAL),
      PV::floating(-HUGE_VAL),
      PV::string(""),
      PV::string("tab\t\x01 quote\" back\\ nl\n caf\xc3\xa9 \xf0\x9f\x98\x80 NaN"),
      PV::string("Null"),
      list({}),
      map({}),
      list({PV::integer(1), PV::null(), list({PV::string("x")}), map({{"k", PV::floating(2.5)}})}),
      map({{"b", PV::integer(1)}, {"a", PV::integer(2)}, {"", PV::null()}, {"\"q\"", list({})}}),
      PV::date(DateValue{ymd(2024, 2, 29)}),
      PV::date(DateValue{ymd(-262143, 1, 1)}),
      PV::date(DateValue{ymd(262142, 12, 31)}),
      PV::date(DateValue{ymd(-1, 6, 1)}),
      PV::date(DateValue{ymd(12345, 6, 1)}),
      PV::time(TimeValue{tod(10, 30, 0, 500000000), 3600}),
      PV::time(TimeValue{tod(0, 0, 0, 1), -86399}),
      PV::time(TimeValue{tod(23, 59, 59, 1500000000), 0}),  // leap second
      PV::local_time(LocalTimeValue{tod(23, 59, 59, 999999999)}),
      PV::local_time(LocalTimeValue{tod(23, 59, 59, 1000000000)}),
      date_time(ymd(2024, 1, 5), tod(10, 30, 0), 0),
      date_time(ymd(2024, 1, 5), tod(10, 30, 0, 120000), -34200, "America/St_Johns"),
      date_time(ymd(-5000, 1, 5), tod(10, 30, 0), 3600),
      date_time(ymd(100000, 12, 31), tod(23, 59, 59), 0, "UTC"),
      date_time(ymd(2016, 12, 31), tod(23, 59, 59, 1000000000), 0),
      PV::local_date_time(LocalDateTimeValue{{ymd(2024, 1, 5), tod(0, 0, 0)}}),
      PV::local_date_time(LocalDateTimeValue{{ymd(-262143, 1, 1), tod(0, 0, 0, 1)}}),
      PV::duration(DurationValue{14, -3, 90061, -5}),
      PV::duration(DurationValue{INT64_MIN, INT64_MAX, INT64_MIN, INT32_MIN}),
      PV::extended_date(MaybeExtendedDate::standard(ymd(2024, 1, 5))),
      PV::extended_date(MaybeExtendedDate::standard(ymd(-5, 1, 5))),
      PV::extended_date(MaybeExtendedDate::extended(ExtendedDate{300000, 1, 2})),
      PV::extended_date(MaybeExtendedDate::extended(ExtendedDate{-999999999, 1, 1})),
      PV::extended_date(MaybeExtendedDate::extended(ExtendedDate{999999999, 12, 31})),
      PV::extended_local_date_time(
          MaybeExtendedLocalDateTime::standard(CivilDateTime{ymd(2024, 1, 5), tod(1, 2, 3, 4)})),
      PV::extended_local_date_time(MaybeExtendedLocalDateTime::extended(
          ExtendedLocalDateTime{ExtendedDate{-300000, 2, 29}, tod(13, 5, 9, 120)})),
  };
}

// Identity of stored values is their debug text (-0.0 and 0.0 differ).
std::string id(const PV& v) { return fmt_property_value_debug(v); }

TEST(PropertyJson, RoundTripEveryKind) {
  for (const PV& v : samples()) {
    std::string compact = property_value_to_compact_json(v);
    std::string pretty = property_value_to_pretty_json(v, 3);
    for (const std::string& text : {compact, pretty}) {
      auto back = property_value_from_json(text);
      ASSERT_TRUE(back.ok()) << text << ": " << back.error().to_string();
      // Comparing texts also lets NaN match itself, which == on doubles would not.
      EXPECT_EQ(id(*back), id(v)) << text;
      // The parsed-value reader agrees.
      auto parsed = parse_json(text);
      ASSERT_TRUE(parsed.ok());
      auto back2 = deserialize_property_value(*parsed, false);
      ASSERT_TRUE(back2.ok());
      EXPECT_EQ(id(*back2), id(v));
    }
    // The compact form has no whitespace outside strings.
    if (v.kind() != PropertyKind::String && v.kind() != PropertyKind::Map &&
        v.kind() != PropertyKind::List) {
      // Strings, lists and maps are skipped because text inside them may hold blanks; the
      // date-time kinds join their parts with T.
      EXPECT_EQ(compact.find_first_of(" \n"), std::string::npos) << compact;
    }
  }
}

TEST(PropertyJson, DateTimeInstantAndOffsetWithSeconds) {
  // The offset is written rounded; the instant is kept exactly.
  PV v = date_time(ymd(2024, 1, 5), tod(10, 30, 0), 3601);
  // 10:30:00 at +3601 seconds is 09:29:59 UTC; with the offset rounded to +01:00 the wall time
  // becomes 10:29:59, which still names the same instant.
  EXPECT_EQ(property_value_to_compact_json(v),
            R"({"DateTime":{"datetime":"2024-01-05T10:29:59+01:00"}})");
  auto back = property_value_from_json(property_value_to_compact_json(v));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->as_date_time().datetime.utc, v.as_date_time().datetime.utc);
  // The odd second of the offset is not recovered; 3601 comes back as 3600.
  EXPECT_EQ(back->as_date_time().datetime.offset, 3600);
  // At the ends of the calendar the written wall time stays inside it.
  struct Case {
    PV v;
    const char* json;
  } ends[] = {
      {date_time(ymd(-262143, 1, 1), tod(0, 0, 0), -31),
       R"({"DateTime":{"datetime":"-262143-01-01T00:00:31-00:00"}})"},
      {date_time(ymd(262142, 12, 31), tod(23, 59, 59, 5), 31),
       R"({"DateTime":{"datetime":"+262142-12-31T23:59:28.000000005+00:00"}})"},
  };
  for (const Case& c : ends) {
    std::string json = property_value_to_compact_json(c.v);
    EXPECT_EQ(json, c.json);
    auto r = property_value_from_json(json);
    ASSERT_TRUE(r.ok()) << json << ": " << r.error().to_string();
    EXPECT_EQ(r->as_date_time().datetime.utc, c.v.as_date_time().datetime.utc) << json;
  }
}

TEST(PropertyJson, CompactBytes) {
  // Null is a bare string and each other kind an object with its name as the one key. NaN and the
  // infinities have no JSON number and become strings. Map entries keep insertion order, b before
  // a. Time and LocalDateTime write fractions in groups of three digits, .500 and .000004, while
  // the extended kind trims to .5. A Time offset stays in exact seconds, 3601, unlike the one in a
  // DateTime.
  struct Case {
    PV v;
    const char* json;
  } cases[] = {
      {PV::null(), R"("Null")"},
      {PV::boolean(true), R"({"Bool":true})"},
      {PV::integer(-12), R"({"Integer":-12})"},
      {PV::floating(1.0), R"({"Float":1.0})"},
      {PV::floating(1e16), R"({"Float":1e+16})"},
      {PV::floating(-0.0), R"({"Float":-0.0})"},
      {PV::floating(std::nan("")), R"({"Float":"NaN"})"},
      {PV::floating(HUGE_VAL), R"({"Float":"inf"})"},
      {PV::floating(-HUGE_VAL), R"({"Float":"-inf"})"},
      {PV::string("a\tb\x01/"), R"({"String":"a\tb\u0001/"})"},
      {list({}), R"({"List":[]})"},
      {map({}), R"({"Map":{}})"},
      {map({{"b", PV::null()}, {"a", list({PV::boolean(false)})}}),
       R"({"Map":{"b":"Null","a":{"List":[{"Bool":false}]}}})"},
      {PV::date(DateValue{ymd(12345, 6, 1)}), R"({"Date":{"date":"+12345-06-01"}})"},
      {PV::time(TimeValue{tod(10, 30, 0, 500000000), 3601}),
       R"({"Time":{"time":"10:30:00.500","offset":3601}})"},
      {PV::local_time(LocalTimeValue{tod(23, 59, 59, 1500000000)}),
       R"({"LocalTime":{"time":"23:59:60.500"}})"},
      // Rounded to no minutes, an offset west of UTC keeps its sign.
      {date_time(ymd(2024, 1, 5), tod(0, 0, 0), -29),
       R"({"DateTime":{"datetime":"2024-01-05T00:00:29-00:00"}})"},
      {date_time(ymd(-1, 1, 5), tod(10, 30, 0), 0, "Etc/UTC"),
       R"({"DateTime":{"datetime":"-0001-01-05T10:30:00+00:00","timezone_name":"Etc/UTC"}})"},
      {PV::local_date_time(LocalDateTimeValue{{ymd(2024, 1, 5), tod(1, 2, 3, 4000)}}),
       R"({"LocalDateTime":{"datetime":"2024-01-05T01:02:03.000004"}})"},
      {PV::duration(DurationValue{1, 2, 3, 4}),
       R"({"Duration":{"months":1,"days":2,"seconds":3,"nanos":4}})"},
      {PV::extended_date(MaybeExtendedDate::extended(ExtendedDate{-5, 1, 2})),
       R"({"ExtendedDate":"-5-01-02"})"},
      {PV::extended_date(MaybeExtendedDate::extended(ExtendedDate{300000, 1, 2})),
       R"({"ExtendedDate":"+300000-01-02"})"},
      {PV::extended_local_date_time(MaybeExtendedLocalDateTime::standard(
           CivilDateTime{ymd(2024, 1, 5), tod(10, 30, 0, 500000000)})),
       R"({"ExtendedLocalDateTime":"2024-01-05T10:30:00.5"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(property_value_to_compact_json(c.v), c.json);
}

TEST(PropertyJson, PrettyBytes) {
  // The keys are not in alphabetical order, so a writer that sorted them would fail. The first
  // output line has no indentation, since it continues a line begun by the caller; at depth 4 with
  // two blanks a level, the closing brace sits at 8 and Map at 10. An empty list or map stays on
  // one line.
  PV v = map({{"name", PV::string("Ann")},
              {"none", PV::null()},
              {"empty", list({})},
              {"xs", list({PV::integer(1), map({})})},
              {"d", PV::date(DateValue{ymd(2024, 1, 5)})}});
  // At depth 4, as a property value inside a snapshot's node.
  EXPECT_EQ(property_value_to_pretty_json(v, 4),
            "{\n"
            "          \"Map\": {\n"
            "            \"name\": {\n"
            "              \"String\": \"Ann\"\n"
            "            },\n"
            "            \"none\": \"Null\",\n"
            "            \"empty\": {\n"
            "              \"List\": []\n"
            "            },\n"
            "            \"xs\": {\n"
            "              \"List\": [\n"
            "                {\n"
            "                  \"Integer\": 1\n"
            "                },\n"
            "                {\n"
            "                  \"Map\": {}\n"
            "                }\n"
            "              ]\n"
            "            },\n"
            "            \"d\": {\n"
            "              \"Date\": {\n"
            "                \"date\": \"2024-01-05\"\n"
            "              }\n"
            "            }\n"
            "          }\n"
            "        }");
  // A bare string has no inner lines, so the depth changes nothing.
  EXPECT_EQ(property_value_to_pretty_json(PV::null(), 2), "\"Null\"");
}

TEST(PropertyJson, ReaderAcceptsVariants) {
  // Apart from the last row, these are forms the writers do not produce. 2^64, one past the
  // unsigned range, is still read as a Float. A repeated map key keeps its first place but takes
  // its last value, so b comes first with 3. Time takes offset before time, and the unknown x is
  // skipped with all it holds. DateTime also takes an array, date-time first and zone second, and
  // a null zone counts as none.
  struct Case {
    const char* json;
    const char* debug;
  } cases[] = {
      {R"({"Null":null})", "Null"},
      {R"( { "Float" : 3 } )", "Float(3.0)"},
      {R"({"Float":1e16})", "Float(1e16)"},
      {R"({"Float":1E+16})", "Float(1e16)"},
      {R"({"Float":18446744073709551616})", "Float(1.8446744073709552e19)"},
      {R"({"Map":{"b":{"Integer":1},"a":{"Integer":2},"b":{"Integer":3}}})",
       "Map({\"b\": Integer(3), \"a\": Integer(2)})"},
      {R"({"Time":{"offset":-86399,"time":"1:2:3.4","x":[{}]}})",
       "Time(TimeValue { time: 01:02:03.400, offset: -23:59:59 })"},
      {R"({"DateTime":{"datetime":"+12345-01-01T00:00:00-00:30","timezone_name":null}})",
       "DateTime(DateTimeValue { datetime: +12345-01-01T00:00:00-00:30, timezone_name: None })"},
      {R"({"DateTime":["2024-01-01T00:00:00Z","Z/Z"]})",
       "DateTime(DateTimeValue { datetime: 2024-01-01T00:00:00+00:00, timezone_name: "
       "Some(\"Z/Z\") })"},
      {R"({"ExtendedDate":"+300000-02-29"})",
       "ExtendedDate(Extended(ExtendedDate { year: 300000, month: 2, day: 29 }))"},
  };
  for (const auto& c : cases) {
    auto r = property_value_from_json(c.json);
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.error().to_string();
    EXPECT_EQ(id(*r), c.debug) << c.json;
  }
}

TEST(PropertyJson, ReaderErrors) {
  const std::string names =
      "one of `Null`, `Bool`, `Integer`, `Float`, `String`, `List`, `Map`, `Date`, `Time`, "
      "`LocalTime`, `DateTime`, `LocalDateTime`, `Duration`, `ExtendedDate`, "
      "`ExtendedLocalDateTime`";
  // Columns count from 1 and start again on each line. A wrong name or string is reported at its
  // closing quote, so {"bool" gives column 7, and a wrong number at its last digit. A wrong array
  // or object is reported at its opening bracket, column 11 for {"String":[. A second key is
  // refused at its own closing quote, column 19, and a missing field at the brace that closes its
  // object.
  struct Case {
    std::string json;
    std::string error;
  } cases[] = {
      {R"({"bool":true})", "unknown variant `bool`, expected " + names + " at line 1 column 7"},
      {R"("Nul")", "unknown variant `Nul`, expected " + names + " at line 1 column 5"},
      // Near misses of the names (same first letter, same length, prefixes).
      {R"({"Lists":[]})", "unknown variant `Lists`, expected " + names + " at line 1 column 8"},
      {R"({"Dat":{}})", "unknown variant `Dat`, expected " + names + " at line 1 column 6"},
      {R"({"DateTimes":{}})", "unknown variant `DateTimes`, expected " + names + " at line 1 column 12"},
      {R"({"Dxration":{}})", "unknown variant `Dxration`, expected " + names + " at line 1 column 11"},
      {R"({"LocalTima":{}})", "unknown variant `LocalTima`, expected " + names + " at line 1 column 12"},
      {R"({"ExtendedDat":""})", "unknown variant `ExtendedDat`, expected " + names + " at line 1 column 14"},
      {R"({"":1})", "unknown variant ``, expected " + names + " at line 1 column 3"},
      {R"("Bool")", "invalid type: unit variant, expected newtype variant at line 1 column 6"},
      {R"({"Integer":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 14"},
      {R"({"Integer":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 30"},
      {R"({"Float":null})", "invalid type: null, expected f64 at line 1 column 13"},
      {R"({"Float":"nan"})", "invalid type: string \"nan\", expected f64 at line 1 column 14"},
      {R"({"Bool":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      // Arrays and objects of the wrong kind: at their opening bracket.
      {R"({"String":[]})", "invalid type: sequence, expected a string at line 1 column 11"},
      {R"({"List":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
      {R"({"Map":[]})", "invalid type: sequence, expected a map at line 1 column 8"},
      {R"({"Integer":[1]})", "invalid type: sequence, expected i64 at line 1 column 12"},
      {R"({"Bool":{}})", "invalid type: map, expected a boolean at line 1 column 9"},
      {R"({"Null":[]})", "invalid type: sequence, expected unit at line 1 column 9"},
      {R"({"Float": {"x":1}})", "invalid type: map, expected f64 at line 1 column 11"},
      {R"({"ExtendedDate":[]})", "invalid type: sequence, expected a string at line 1 column 17"},
      {R"({"Date":{"date":[]}})",
       "invalid type: sequence, expected a formatted date string at line 1 column 17"},
      {R"({"List":[{"Integer":1},[]]})",
       "invalid type: sequence, expected variant identifier at line 1 column 24"},
      {R"({"List":[{"List":[{"String":{}}]}]})",
       "invalid type: map, expected a string at line 1 column 29"},
      {"{\"Map\":{\n  \"k\": {\"List\": {}}}}",
       "invalid type: map, expected a sequence at line 2 column 17"},
      {R"({"Null":0})", "invalid type: integer `0`, expected unit at line 1 column 9"},
      {R"({"Integer":1,"Bool":true})",
       "invalid value: map, expected map with a single key at line 1 column 19"},
      {R"({})", "invalid value: map, expected map with a single key at line 1 column 2"},
      {R"(5)", "invalid type: integer `5`, expected variant identifier at line 1 column 1"},
      {R"([])", "invalid type: sequence, expected variant identifier at line 1 column 1"},
      {R"( {})", "invalid value: map, expected map with a single key at line 1 column 3"},
      {R"({"Time":{"time":"10:00:00","offset":86400}})",
       "invalid timezone offset at line 1 column 41"},
      {R"({"Date":{"date":"2024-02-30"}})", "input is out of range at line 1 column 28"},
      {R"({"Date":{"dat":"2024-02-20"}})", "missing field `date` at line 1 column 28"},
      {R"({"ExtendedDate":"12345-01-01"})", "Invalid date: 12345-01-01 at line 1 column 29"},
      {R"({"ExtendedLocalDateTime":"+300000-01-01T25:00:00"})",
       "Invalid time: 25:00:00 at line 1 column 49"},
      {R"({"ExtendedDate":5})", "invalid type: integer `5`, expected a string at line 1 column 17"},
      {"{\"List\":[\n  {\"Integer\":1},\n  {\"Intger\":2}\n]}",
       "unknown variant `Intger`, expected " + names + " at line 3 column 11"},
      {R"({"Integer":1} x)", "trailing characters at line 1 column 15"},
      {R"({"Integer":1)", "EOF while parsing an object at line 1 column 12"},
  };
  for (const auto& c : cases) {
    auto r = property_value_from_json(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error().to_string(), c.error) << c.json;
    // The parsed-value reader reports the same, where the text parses.
    if (auto parsed = parse_json(c.json); parsed.ok()) {
      // true asks for positions, which must match those of the streaming reader. Where parse_json
      // itself refuses the text, as with the cut-off last row, only the streaming reader is
      // tested.
      auto r2 = deserialize_property_value(*parsed, true);
      ASSERT_FALSE(r2.ok()) << c.json;
      EXPECT_EQ(r2.error().to_string(), c.error) << c.json;
    }
  }
  // The parsed-value reader gives the same messages (without positions).
  auto parsed = parse_json(R"({"Float":null})");
  auto r = deserialize_property_value(*parsed, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "invalid type: null, expected f64");
}

// Hands out a text in pieces of `step` bytes.
class ChunkSource : public JsonSource {
 public:
  ChunkSource(std::string text, size_t step) : text_(std::move(text)), step_(step) {}
  Result<size_t, std::string> read(char* buf, size_t cap) override {
    // The least of the room offered, the step and what is left. Once the text is used up this is
    // 0, which tells the reader that no more will come.
    size_t n = std::min({cap, step_, text_.size() - pos_});
    std::memcpy(buf, text_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string text_;
  size_t step_;
  size_t pos_ = 0;
};

TEST(PropertyJson, StreamsFromChunkedInput) {
  PV all = list(samples());
  std::string doc = property_value_to_pretty_json(all);
  // Steps of 1 and 5 bytes split names, numbers, escapes and multi-byte characters between reads,
  // so the reader has to carry partial tokens over. 8192 hands over far larger pieces.
  for (size_t step : {1, 5, 8192}) {
    ChunkSource src(doc, step);
    JsonReader r(src);
    auto back = deserialize_property_value(r);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    // Reading a value stops right after it, as read_in_document depends on, so the end of the text
    // needs its own check.
    ASSERT_TRUE(r.finish().ok());
    EXPECT_EQ(id(*back), id(all));
  }
}

TEST(PropertyJson, DamagedInputNeverCrashes) {
  std::string doc = property_value_to_pretty_json(list(samples()));
  // The whole document has to read back, or the failures below would prove nothing.
  ASSERT_TRUE(property_value_from_json(doc).ok());
  // Every cut-off prefix fails cleanly.
  for (size_t n = 0; n < doc.size(); n += 3) {
    // Lengths go up in steps of 3 from the empty text. The document is one object, closed by its
    // last byte, so no shorter prefix can be complete.
    EXPECT_FALSE(property_value_from_json(std::string_view(doc).substr(0, n)).ok()) << n;
  }
  // Single-byte damage is either read or refused, never a crash.
  std::mt19937 rng(7);
  // Brackets and punctuation upset the structure, \x01 is a bare control byte, and \xff and a lone
  // \xc3 are not valid UTF-8.
  const char junk[] = "{}[]\",:0-e.\x01\xff\xc3 nNtf";
  for (int i = 0; i < 3000; ++i) {
    std::string bad = doc;
    bad[rng() % bad.size()] = junk[rng() % (sizeof junk - 1)];
    (void)property_value_from_json(bad);
  }
}

// Nested alternately as lists and maps, `levels` values deep.
PV nested(uint32_t levels) {
  PV v = PV::integer(7);
  // The integer counts as level 1, so the loop adds levels - 1 containers: nested(3) wraps 7 in a
  // list and that list in a map. For 0 or 1 the bare integer comes back.
  for (uint32_t i = 1; i < levels; ++i)
    v = i % 2 ? list({std::move(v)}) : map({{"k", std::move(v)}});
  return v;
}

// Reads a value placed where a snapshot keeps node properties (four
// containers deep: document, node list, node, property map).
Result<PV, JsonError> read_in_document(const std::string& value_json) {
  std::string doc = "{\"nodes\": [{\"properties\": {\"p\": " + value_json + "}}]}";
  JsonReader r(doc);
  std::string key;
  // These steps must follow doc bracket by bracket: object, array, object, object, with a key read
  // before each value that has one.
  QUARL_CHECK(r.begin_object());
  QUARL_CHECK(r.next_key(key));
  QUARL_CHECK(r.begin_array());
  QUARL_CHECK(r.next_element());
  QUARL_CHECK(r.begin_object());
  QUARL_CHECK(r.next_key(key));
  QUARL_CHECK(r.begin_object());
  QUARL_CHECK(r.next_key(key));
  return deserialize_property_value(r);
}

TEST(PropertyJson, DeepNestingReadsBackInsideADocument) {
  PV deep = nested(kMaxPropertyDepth);
  // depth does not count the integer, hence the + 1: deep has kMaxPropertyDepth - 1 containers
  // around it. A change in how nested counts would show here first.
  ASSERT_EQ(deep.depth() + 1, kMaxPropertyDepth);
  // Each container value takes two JSON levels, its object and the array or object inside, and the
  // four around the value come on top. The reader's own limit must leave room for them all.
  for (bool pretty : {false, true}) {
    std::string text =
        pretty ? property_value_to_pretty_json(deep, 4) : property_value_to_compact_json(deep);
    auto back = read_in_document(text);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(id(*back), id(deep));
  }
  // One level past what a value may hold: refused at the opening bracket of
  // the outermost list, by both readers.
  std::string past;
  // Opens kMaxPropertyDepth + 1 lists, each an object with an array in it; the loop below closes
  // them in the same pairs.
  for (uint32_t i = 0; i <= kMaxPropertyDepth; ++i) past += "{\"List\":[";
  past += "{\"Integer\":7}";
  for (uint32_t i = 0; i <= kMaxPropertyDepth; ++i) past += "]}";
  // Has to match the text that read_in_document puts before the value, since the expected column
  // is worked out from its length.
  const std::string prefix = "{\"nodes\": [{\"properties\": {\"p\": ";
  auto streamed = read_in_document(past);
  ASSERT_FALSE(streamed.ok());
  // {"List":[ is 9 bytes, so the column is that of the very first bracket and not of the one that
  // goes too deep.
  EXPECT_EQ(streamed.error().to_string(),
            "recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 9));
  // parse_json has to accept this text, so that the refusal below comes from the limit on values
  // and not from the one on JSON nesting.
  auto parsed = parse_json(past);
  ASSERT_TRUE(parsed.ok());
  auto from_parsed = deserialize_property_value(*parsed, true);
  ASSERT_FALSE(from_parsed.ok());
  EXPECT_EQ(from_parsed.error().to_string(), "recursion limit exceeded at line 1 column 9");
  // Beyond the reader's limit: a clear error, no crash.
  std::string too_deep;
  // Each turn opens two JSON containers, so this goes twice kJsonMaxDepth deep and does not close
  // them. The reader has to stop at its limit; reading on to the end would give a different error.
  for (uint32_t i = 0; i < kJsonMaxDepth; ++i) too_deep += "{\"List\":[";
  auto r = read_in_document(too_deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

}  // namespace
}  // namespace quarl::test
