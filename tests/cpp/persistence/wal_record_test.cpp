/*
 * Pins the text form of write-ahead log records in both directions. The helpers build a record
 * through the real serializer and, separately, the expected text with a checksum computed bit by
 * bit, so writer and reader are held against literals rather than against each other. Reader tests
 * pass through read(), which turns one line of text into either the re-serialized record or the
 * error text, so both outcomes compare as strings. The remaining tests cover the checksum
 * functions, escaping, nesting limits and stack use.
 */
#include "persistence/wal_record.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "persistence/crc32c.hpp"
#include "persistence/test_dir.hpp"
#include "result/property_json.hpp"
#include "result/temporal.hpp"

namespace quarl {
namespace {

using testing::props;

// The form wal_timestamp gives: UTC with three digits of milliseconds, 24 characters in all.
// TimeStamp derives this same text from seconds and nanoseconds, and the other tests use it as a
// fixed stamp so that record bytes are reproducible.
constexpr const char* kTs = "2025-01-31T23:59:58.007Z";

// Serializes one record into a fresh string. The result has no line feed, so it can go straight to
// deserialize_wal_entry or be compared with with_crc.
std::string record(std::uint64_t lsn, const WalOp& op, bool more = false) {
  std::string out;
  serialize_wal_entry(out, lsn, kTs, op, more);
  return out;
}

// CRC-32C bit by bit, as the definition reads: the reference for the
// table-driven function.
std::uint32_t crc_bitwise(std::string_view bytes) {
  // The register starts as all ones and is complemented at the end, so empty input gives
  // ~0xFFFFFFFF = 0, the value the Crc32c test expects for "". The loop variable is an unsigned
  // char because a sign-extended byte of 0x80 or more would disturb the upper 24 bits.
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    // The reflected form: the lowest bit leaves first, and 0x82F63B78 is the Castagnoli polynomial
    // with its bits reversed. Eight rounds consume one byte.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
  }
  return ~c;
}

// A record's text before its checksum member, ended as the writer ends it.
std::string with_crc(const std::string& before) {
  // The comma before the checksum member is part of the checksummed bytes; the member itself and
  // the closing brace are not. Callers therefore pass the record without its last brace.
  std::string out = before + ",";
  // Eight hex digits and the terminating zero. The width in %08x keeps leading zeros, which the
  // fixed-length field needs.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", crc_bitwise(out));
  return out + "\"crc\":\"" + hex + "\"}";
}

TEST(WalRecord, TimeStamp) {
  // Nanoseconds are cut to milliseconds, not rounded: 7999999 ns is 7.999999 ms and prints as 007.
  // In the same way 999999999 prints as .999 and does not carry into the next second. The third
  // case falls on the leap day of 2000, a century year that does have one.
  EXPECT_EQ(wal_timestamp(1738367998, 7999999), kTs);
  EXPECT_EQ(wal_timestamp(0, 0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(wal_timestamp(951782400, 999999999), "2000-02-29T00:00:00.999Z");
  EXPECT_EQ(wal_timestamp_now().size(), 24u);
}

// Checks the exact bytes of each operation, with and without the "more" member, and then reads
// them back. The member order in the literals matters, because the checksum is taken over the text
// and not over the decoded values.
TEST(WalRecord, BytesOfEveryKind) {
  struct Case {
    WalOp op;
    const char* data;
  };
  // Each literal is the value of the "data" member alone; the loop adds the common head before it
  // and with_crc the end after it.
  const Case cases[] = {
      {{WalOp::CreateNode{7, {"Person"}, props({{"name", PropertyValue::string("Ada")}})}},
       R"({"id":7,"labels":["Person"],"properties":{"name":{"String":"Ada"}}})"},
      {{WalOp::CreateRelationship{3, 7, 9, "KNOWS", {}}},
       R"({"id":3,"src":7,"dst":9,"rel_type":"KNOWS","properties":{}})"},
      {{WalOp::DeleteNode{3}}, R"({"id":3})"},
      {{WalOp::DeleteRelationship{3}}, R"({"id":3})"},
      {{WalOp::SetNodeProperty{7, "age", PropertyValue::integer(36)}}, R"({"id":7,"key":"age","value":{"Integer":36}})"},
      {{WalOp::SetEdgeProperty{7, "age", PropertyValue::integer(36)}}, R"({"id":7,"key":"age","value":{"Integer":36}})"},
      {{WalOp::RemoveNodeProperty{7, "age"}}, R"({"id":7,"key":"age"})"},
      {{WalOp::RemoveEdgeProperty{7, "age"}}, R"({"id":7,"key":"age"})"},
      {{WalOp::AddLabel{7, "Admin"}}, R"({"id":7,"label":"Admin"})"},
      {{WalOp::RemoveLabel{7, "Admin"}}, R"({"id":7,"label":"Admin"})"},
  };
  for (const Case& c : cases) {
    std::string name(wal_op_name(c.op.kind()));
    std::string head = std::string(R"({"lsn":12,"ts":")") + kTs + R"(","op":")" + name + R"(","data":)";
    EXPECT_EQ(record(12, c.op), with_crc(head + c.data)) << name;
    // "more" stands between the data and the checksum, so the checksum covers it. When the flag is
    // false the member is left out, as the line above expects.
    EXPECT_EQ(record(12, c.op, true), with_crc(head + c.data + R"(,"more":true)")) << name;
    // And back.
    auto back = deserialize_wal_entry(record(12, c.op, true));
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(back->op.kind(), c.op.kind());
    EXPECT_TRUE(back->more);
    // Writes the decoded lsn, time stamp and operation again, this time without "more". Equal
    // bytes show that all three survived the round trip without needing an equality operator on
    // the operations.
    std::string again;
    serialize_wal_entry(again, back->lsn, back->ts, back->op);
    EXPECT_EQ(again, record(12, c.op)) << name;
  }
}

TEST(WalRecord, Crc32c) {
  // The published check value of CRC-32C for the nine digits. It ties the functions to the
  // standard itself, while the loops below tie them to crc_bitwise.
  EXPECT_EQ(crc32c("123456789"), 0xe3069283u);
  EXPECT_EQ(crc32c(""), 0u);
  std::string bytes;
  // The i >> 3 term changes every eight bytes, so neighbouring eight-byte steps do not simply
  // continue one pattern. The cast keeps the low byte, which gives values above 0x7f as well.
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i * 37 + (i >> 3)));
  // Every start offset modulo eight and lengths around the eight-byte
  // steps, for the instruction and the tables alike.
  for (std::size_t start = 0; start < 8; ++start) {
    // Lengths 0 to 40 are taken one by one, then in steps of 29 (69, 98 and so on) while the slice
    // still fits into the 300 bytes.
    for (std::size_t n = 0; start + n <= bytes.size(); n += n < 40 ? 1 : 29) {
      std::string_view v = std::string_view(bytes).substr(start, n);
      const std::uint32_t want = crc_bitwise(v);
      EXPECT_EQ(crc32c(v), want) << start << " " << n;
      EXPECT_EQ(crc32c_portable(v), want) << start << " " << n;
      // A checksum can be continued: the second argument is the result for the bytes before. For n
      // = 10 the first 3 bytes are summed and the other 7 carry on from there. For n below 3 the
      // first part is empty and its result 0 must act as a fresh start.
      EXPECT_EQ(crc32c(v.substr(n / 3), crc32c(v.substr(0, n / 3))), want) << start << " " << n;
      EXPECT_EQ(crc32c_portable(v.substr(n / 3), crc32c_portable(v.substr(0, n / 3))), want) << start << " " << n;
    }
  }
  EXPECT_EQ(crc32c_portable("123456789"), 0xe3069283u);
  std::string hex;
  // The top digit of this value is zero, so a writer that dropped leading zeros would give seven
  // characters here.
  append_crc32c_hex(hex, 0x0a1b2c3du);
  EXPECT_EQ(hex, "0a1b2c3d");
  std::uint32_t back = 0;
  EXPECT_TRUE(parse_crc32c_hex(hex, back));
  EXPECT_EQ(back, 0x0a1b2c3du);
  // The parser takes exactly eight lower-case digits. The inputs are, in turn, upper case, one
  // digit too few, one too many, a letter outside the hex range and a leading space in place of a
  // digit.
  for (const char* bad : {"0A1B2C3D", "0a1b2c3", "0a1b2c3d0", "0a1b2c3g", " a1b2c3d"})
    EXPECT_FALSE(parse_crc32c_hex(bad, back)) << bad;
}

TEST(WalRecord, Checksums) {
  // A record without its closing brace, so that a case can end it with a brace alone (no
  // checksum), with another member, or through with_crc.
  const std::string legacy = R"({"lsn":1,"ts":"t","op":"DeleteNode","data":{"id":3},"more":true)";
  const std::string sound = with_crc(legacy);
  // Works on its own copy and changes the first match. The searched text must occur: otherwise
  // find gives npos and std::string::replace throws std::out_of_range.
  auto replace = [](std::string s, std::string_view from, std::string_view to) {
    return s.replace(s.find(from), from.size(), to);
  };
  struct Case {
    std::string text;
    WalChecksum want;
  };
  // In the last case the final 10 characters of a sound record are the eight digits, the quote and
  // the brace. They are replaced by an ending with upper-case digits, which is a mismatch by its
  // spelling alone.
  const Case cases[] = {
      {sound, WalChecksum::Valid},
      {replace(sound, R"("id":3)", R"("id":2)"), WalChecksum::Mismatch},
      {replace(sound, R"("more":true)", R"("mord":true)"), WalChecksum::Mismatch},
      {legacy + "}", WalChecksum::Absent},
      {R"({"data":{"id":3},"op":"DeleteNode","ts":"t","lsn":1})", WalChecksum::Absent},
      // A damaged "crc" name, a member no writer makes, the checksum not
      // last or not in the writer's spelling.
      {replace(sound, R"("crc")", R"("crb")"), WalChecksum::Mismatch},
      {legacy + R"(,"x":1})", WalChecksum::Mismatch},
      {R"({"crc":"00000000",)" + legacy.substr(1) + "}", WalChecksum::Mismatch},
      {replace(sound, R"("crc":")", R"("crc": ")"), WalChecksum::Mismatch},
      {with_crc(legacy).substr(0, sound.size() - 10) + "ABCDEF01\"}", WalChecksum::Mismatch},
  };
  for (const Case& c : cases) {
    auto e = deserialize_wal_entry(c.text);
    // Each text must decode, the mismatching ones too. Decoding does not judge the checksum; that
    // is the separate step below, which needs the original text beside the entry.
    ASSERT_TRUE(e.ok()) << c.text;
    EXPECT_EQ(check_wal_checksum(c.text, *e), c.want) << c.text;
  }
}

TEST(WalRecord, EscapesKeepOneRecordPerLine) {
  // The string value is given with its length, 5: x, the control byte 1, y, a carriage return and
  // one backslash.
  WalOp op{WalOp::CreateNode{1, {"a\nb\"c", "d/\x7f\xc3\xa9"},
                            props({{"k\t", PropertyValue::string(std::string("x\x01y\r\\", 5))}})}};
  EXPECT_EQ(record(1, op),
            with_crc(std::string(R"({"lsn":1,"ts":")") + kTs +
                     R"(","op":"CreateNode","data":{"id":1,"labels":["a\nb\"c","d/)" "\x7f\xc3\xa9" R"("],)"
                     R"("properties":{"k\t":{"String":"x\u0001y\r\\"}}})"));
  EXPECT_EQ(record(1, op).find('\n'), std::string::npos);
}

// The writer's own scalar forms agree with the shared value writer.
TEST(WalRecord, ValuesAsTheSharedWriterWritesThem) {
  // Values at the edges of the scalar forms. The smallest integer is written as a subtraction
  // because 9223372036854775808 does not fit a signed 64-bit literal before the minus is applied.
  std::vector<PropertyValue> values = {
      PropertyValue(),
      PropertyValue::boolean(true),
      PropertyValue::integer(-9223372036854775807 - 1),
      PropertyValue::floating(1e16),
      PropertyValue::floating(-0.0),
      PropertyValue::floating(0.1),
      PropertyValue::floating(std::nan("")),
      PropertyValue::floating(-INFINITY),
      PropertyValue::string("tab\there \"q\" \xc3\xa9"),
      PropertyValue::list_unchecked({PropertyValue::integer(1), PropertyValue::list_unchecked({})}),
      PropertyValue::map_unchecked(props({{"b", PropertyValue::integer(1)}, {"a", PropertyValue()}})),
      PropertyValue::duration(DurationValue{1, 2, 3, 4}),
  };
  for (const PropertyValue& v : values) {
    std::string out;
    wal_write::property_value(out, v);
    EXPECT_EQ(out, property_value_to_compact_json(v));
    WalOp op{WalOp::SetNodeProperty{1, "k", v}};
    auto back = deserialize_wal_entry(record(1, op));
    ASSERT_TRUE(back.ok()) << out;
    // The round trip is compared as text, since NaN is unequal to itself and a comparison of
    // values would fail for it.
    std::string again;
    wal_write::property_value(again, std::get<WalOp::SetNodeProperty>(back->op.v).value);
    EXPECT_EQ(again, out);
  }
}

// Puts lsn and time stamp in plain text before the record. The serializer appends, so the prefix
// stays, and a successful read can be told from an error by its beginning, such as "5 t ".
std::string describe(const WalEntry& e) {
  std::string out = std::to_string(e.lsn) + " " + e.ts + " ";
  serialize_wal_entry(out, e.lsn, e.ts, e.op, e.more);
  return out;
}

// One line of text -> the record read (written back) or the exact error.
std::string read(std::string_view text) {
  auto e = deserialize_wal_entry(text);
  if (!e) return "error: " + e.error().to_string();
  return describe(*e);
}

TEST(WalRecord, ReaderAcceptsAnyOrderAndUnknownMembers) {
  const std::string written =
      read(R"({"lsn":5,"ts":"t","op":"SetNodeProperty","data":{"id":7,"key":"age","value":{"Integer":36}}})");
  // rfind with position 0 is a prefix test. It stops the test if the base record gave an error,
  // since otherwise equal error texts below could pass for agreement.
  ASSERT_EQ(written.rfind("5 t ", 0), 0u) << written;
  // The third text names the operation by its zero-based index: 4 is SetNodeProperty in the order
  // CreateNode, CreateRelationship, DeleteNode, DeleteRelationship, SetNodeProperty. Its "more":1
  // is not the literal true and reads as false, so the output matches the base record.
  const char* same[] = {
      R"({"data":{"value":{"Integer":36},"id":7,"key":"age"},"op":"SetNodeProperty","ts":"t","lsn":5})",
      R"({"ts":"t","data":{"id":7,"key":"age","value":{"Integer":36}},"lsn":5,"op":"SetNodeProperty"})",
      R"({"x":[1,{"y":null}],"lsn":5,"ts":"t","op":4,"data":{"id":7,"z":"?","key":"age","value":{"Integer":36}},"more":1})",
      ("{ \"lsn\" : 5 ,\n \"ts\": \"t\", \"op\": \"SetNodeProperty\",\t\"data\": { \"id\": 7, \"key\": \"age\", "
       "\"value\": { \"Integer\": 36 } } }"),
  };
  for (const char* text : same) EXPECT_EQ(read(text), written) << text;
  // Limits of the number type: an id, and below it an lsn, of 2^64 - 1 must pass unchanged. The
  // empty time stamp leaves two spaces after the 0. The second record also shows that repeated
  // labels are kept.
  EXPECT_EQ(read(R"({"lsn":0,"ts":"","op":"DeleteNode","data":{"id":18446744073709551615},"more":true})"),
            "0  " + with_crc(R"({"lsn":0,"ts":"","op":"DeleteNode","data":{"id":18446744073709551615},"more":true)"));
  EXPECT_EQ(read(R"({"lsn":18446744073709551615,"ts":"t","op":"CreateNode","data":{"id":1,"labels":["A","A"],"properties":{}}})"),
            "18446744073709551615 t " +
                with_crc(R"({"lsn":18446744073709551615,"ts":"t","op":"CreateNode","data":{"id":1,"labels":["A","A"],"properties":{}})"));
}

TEST(WalRecord, ReaderErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1. An error in a record member points at that place: in the -1 case column
  // 9 is the last character of the number. Errors about the operation surface once the object is
  // complete and point at its closing brace, wherever the cause stood: the id -1 inside "data" is
  // reported at column 53, the length of that line.
  const Case cases[] = {
      // Syntax and the record object.
      {R"({"lsn":1)", "EOF while parsing an object at line 1 column 8"},
      {R"({"lsn":1,"ts":"t","op":"DeleteNode","data":{"id":1}} x)", "trailing characters at line 1 column 54"},
      {"[1]", "invalid type: sequence, expected struct WalEntry at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected struct WalEntry at line 1 column 1"},
      {R"({"lsn":-1,"ts":"t"})", "invalid value: integer `-1`, expected u64 at line 1 column 9"},
      {R"({"lsn":1.5,"ts":"t"})", "invalid type: floating point `1.5`, expected u64 at line 1 column 10"},
      {R"({"lsn":1,"ts":5})", "invalid type: integer `5`, expected a string at line 1 column 15"},
      {R"({"lsn":1,"lsn":2})", "duplicate field `lsn` at line 1 column 14"},
      {R"({"ts":"a","ts":"b"})", "duplicate field `ts` at line 1 column 14"},
      {R"({"ts":"t","op":"DeleteNode","data":{"id":1}})", "missing field `lsn` at line 1 column 44"},
      {R"({"lsn":1,"op":"DeleteNode","data":{"id":1}})", "missing field `ts` at line 1 column 43"},
      // The operation, decoded once the object has been read.
      {R"({"lsn":1,"ts":"t"})", "missing field `op` at line 1 column 18"},
      {R"({"lsn":1,"ts":"t","op":"DeleteNode"})", "missing field `data` at line 1 column 36"},
      {R"({"lsn":1,"ts":"t","data":{"id":1}})", "missing field `op` at line 1 column 34"},
      {R"({"lsn":1,"ts":"t","op":"DeleteNode","op":"DeleteNode","data":{"id":1}})",
       "duplicate field `op` at line 1 column 70"},
      {R"({"lsn":1,"ts":"t","data":{"id":1},"data":{"id":1},"op":"DeleteNode"})",
       "duplicate field `data` at line 1 column 68"},
      {R"({"lsn":1,"ts":"t","op":"DeleteNode","data":{"id":1},"op":"DeleteNode"})",
       "duplicate field `op` at line 1 column 70"},
      {R"({"lsn":1,"ts":"t","data":{"id":1},"op":"DeleteNode","data":{"id":1}})",
       "duplicate field `data` at line 1 column 68"},
      {R"({"lsn":1,"ts":"t","op":"createNode","data":{}})",
       "unknown variant `createNode`, expected one of `CreateNode`, `CreateRelationship`, `DeleteNode`, "
       "`DeleteRelationship`, `SetNodeProperty`, `SetEdgeProperty`, `RemoveNodeProperty`, "
       "`RemoveEdgeProperty`, `AddLabel`, `RemoveLabel` at line 1 column 46"},
      {R"({"lsn":1,"ts":"t","op":10,"data":{}})",
       "invalid value: integer `10`, expected variant index 0 <= i < 10 at line 1 column 36"},
      {R"({"lsn":1,"ts":"t","op":-1,"data":{}})",
       "invalid type: integer `-1`, expected variant identifier at line 1 column 36"},
      {R"({"lsn":1,"ts":"t","op":null,"data":{}})",
       "invalid type: null, expected variant identifier at line 1 column 38"},
      {R"({"lsn":1,"ts":"t","op":"DeleteNode","data":[1]})",
       "invalid type: sequence, expected struct variant WalOp::DeleteNode at line 1 column 47"},
      {R"({"lsn":1,"ts":"t","op":"CreateNode","data":{"id":1,"labels":[]}})",
       "missing field `properties` at line 1 column 64"},
      {R"({"lsn":1,"ts":"t","op":"CreateNode","data":{"id":1}})", "missing field `labels` at line 1 column 52"},
      {R"({"lsn":1,"ts":"t","op":"DeleteNode","data":{"id":1,"id":2}})", "duplicate field `id` at line 1 column 59"},
      {R"({"lsn":1,"ts":"t","op":"DeleteNode","data":{"id":-1}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 53"},
      {R"({"lsn":1,"ts":"t","op":"DeleteNode","data":{"id":1.0}})",
       "invalid type: floating point `1.0`, expected u64 at line 1 column 54"},
      {R"({"lsn":1,"ts":"t","op":"AddLabel","data":{"id":1,"label":2}})",
       "invalid type: integer `2`, expected a string at line 1 column 60"},
      {R"({"lsn":1,"ts":"t","op":"CreateNode","data":{"id":1,"labels":"A","properties":{}}})",
       "invalid type: string \"A\", expected a sequence at line 1 column 81"},
      {R"({"lsn":1,"ts":"t","op":"CreateRelationship","data":{"id":1,"src":1,"dst":2,"rel_type":"R","properties":[]}})",
       "invalid type: sequence, expected a map at line 1 column 107"},
      {R"({"lsn":1,"ts":"t","op":"SetNodeProperty","data":{"id":1,"key":"k","value":{"Nope":1}}})",
       "unknown variant `Nope`, expected one of `Null`, `Bool`, `Integer`, `Float`, `String`, `List`, `Map`, "
       "`Date`, `Time`, `LocalTime`, `DateTime`, `LocalDateTime`, `Duration`, `ExtendedDate`, "
       "`ExtendedLocalDateTime` at line 1 column 86"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), std::string("error: ") + c.error) << c.text;
}

// Nesting: the limit is the snapshot reader's, so every value a query can
// store reads back.
TEST(WalRecord, NestingLimit) {
  auto nested = [](std::size_t arrays) {
    // The record object is level 1; "x" holds `arrays` more levels.
    return R"({"lsn":1,"ts":"t","op":"DeleteNode","data":{"id":1},"x":)" + std::string(arrays, '[') +
           std::string(arrays, ']') + "}";
  };
  // With kJsonMaxDepth - 1 arrays inside the record object the depth is exactly kJsonMaxDepth and
  // still reads; one more array is refused.
  EXPECT_EQ(read(nested(kJsonMaxDepth - 1)).rfind("1 t ", 0), 0u);
  std::string deeper = read(nested(kJsonMaxDepth));
  EXPECT_EQ(deeper.rfind("error: recursion limit exceeded at line 1 column ", 0), 0u) << deeper;

  // The deepest list a property can hold.
  PropertyValue v = PropertyValue::integer(1);
  // Wraps the value in one more list until make_list refuses. v keeps the last accepted value, so
  // the loop finds the real limit instead of assuming it.
  for (;;) {
    auto next = PropertyValue::make_list({v});
    if (!next.ok()) break;
    v = std::move(next).value();
  }
  ASSERT_GE(v.depth(), kMaxValueDepth);
  auto back = deserialize_wal_entry(record(1, WalOp{WalOp::SetNodeProperty{1, "k", v}}));
  ASSERT_TRUE(back.ok()) << back.error().to_string();
}

// Reading (and dropping) the deepest record fits a small thread stack.
TEST(WalRecord, DeepRecordsOnASmallStack) {
  struct Job {
    std::vector<std::string> texts;
    std::vector<std::string> results;
  } job;
  // In the second and third text two objects surround these arrays, the record and its "data", so
  // the depth comes to kJsonMaxDepth - 1, just inside the limit.
  std::string deep = std::string(kJsonMaxDepth - 3, '[') + std::string(kJsonMaxDepth - 3, ']');
  // Three paths: an unknown member that is skipped, "data" that arrives before "op" and cannot be
  // decoded until the operation is known, and the same with an unknown operation, where the deep
  // data is dropped on the way out with an error.
  job.texts = {R"({"lsn":1,"ts":"t","op":"DeleteNode","data":{"id":1},"x":)" + deep + "}",
               R"({"data":{"id":1,"x":)" + deep + R"(},"lsn":1,"ts":"t","op":"DeleteNode"})",
               R"({"data":{"id":1,"x":)" + deep + R"(},"lsn":1,"ts":"t","op":"Nope"})"};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 32768 bytes instead of the far larger default. Recursion that needs more stack per level would
  // overflow it and crash the test process, not merely fail an expectation.
  pthread_attr_setstacksize(&attr, 32 * 1024);
  pthread_t t;
  // Captures nothing, so it converts to the plain function pointer pthread_create takes; the job
  // arrives through the void pointer. Results are collected here and compared on the main thread.
  auto run = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    for (const std::string& text : j->texts) {
      auto e = deserialize_wal_entry(text);
      // Twenty characters of the message reach as far as "unknown variant `Nop", enough to
      // identify the error without the list of names after it.
      j->results.push_back(e.ok() ? "ok" : e.error().message.substr(0, 20));
    }
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, run, &job), 0);
  // The thread writes into job, a local of this test, so it must be joined before the results are
  // read or job goes out of scope.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.results, (std::vector<std::string>{"ok", "ok", "unknown variant `Nop"}));
}

}  // namespace
}  // namespace quarl
