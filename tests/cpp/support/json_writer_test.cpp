/*
 * Checks the JSON writer's number and string text, its document layout and the way its bytes reach
 * a sink. A test drives the writer call by call, and the sink is swapped to suit the question: one
 * collects whole documents, one keeps the writes apart and one runs out of room. Float text also
 * goes through the JSON reader, so both must agree on what counts as a float.
 */
#include "support/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/json_reader.hpp"

namespace quarl {
namespace {

// The rows expect plain decimals from 1e-5 up to 1e15 and exponent form at 1e-6 and 1e16. Whole
// numbers in plain form keep a trailing .0, and positive exponents carry a plus sign.
TEST(JsonWriter, FloatText) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {1234567.0, "1234567.0"},
      {12.34, "12.34"},
      {0.5, "0.5"},
      {0.00012, "0.00012"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {999999999999999.9, "999999999999999.9"},
      {1e16, "1e+16"},
      {-1e16, "-1e+16"},
      {2.5e300, "2.5e+300"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-12.5, "-12.5"},
  };
  for (auto c : cases) EXPECT_EQ(json_float_text(c.v), c.text) << c.v;
}

TEST(JsonWriter, FloatTextReadsBackExactly) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, 8);
    // Random bits also hit NaN and the infinities, which have no JSON number form.
    if (!std::isfinite(v)) continue;
    std::string text = json_float_text(v);
    auto r = parse_json(text);
    ASSERT_TRUE(r.ok()) << text;
    ASSERT_EQ(r->kind, JsonValue::Kind::Float) << text;
    uint64_t back;
    std::memcpy(&back, &r->float_value, 8);
    // Bits are compared, not doubles, because 0.0 == -0.0 would hide a lost sign.
    ASSERT_EQ(back, bits) << text;
  }
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  append_json_string(out, std::string("a\"b\\c/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9", 16) + std::string(1, '\0'));
  EXPECT_EQ(out, "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\\u0000\"");
}

// Writes the same structure in both styles.
void write_doc(JsonWriter& w) {
  // A failed ASSERT leaves only this helper, so the caller still goes on to compare the text
  // written so far.
  ASSERT_TRUE(w.begin_object().ok());
  ASSERT_TRUE(w.member_int("a", 1).ok());
  ASSERT_TRUE(w.key("list").ok());
  ASSERT_TRUE(w.begin_array().ok());
  ASSERT_TRUE(w.string("x").ok());
  ASSERT_TRUE(w.begin_object().ok());
  ASSERT_TRUE(w.end_object().ok());
  ASSERT_TRUE(w.begin_array().ok());
  ASSERT_TRUE(w.end_array().ok());
  ASSERT_TRUE(w.begin_object().ok());
  ASSERT_TRUE(w.key("k").ok());
  ASSERT_TRUE(w.null().ok());
  ASSERT_TRUE(w.end_object().ok());
  ASSERT_TRUE(w.end_array().ok());
  ASSERT_TRUE(w.key("f").ok());
  ASSERT_TRUE(w.floating(1e16).ok());
  ASSERT_TRUE(w.key("b").ok());
  ASSERT_TRUE(w.boolean(false).ok());
  ASSERT_TRUE(w.key("u").ok());
  ASSERT_TRUE(w.unsigned_integer(UINT64_MAX).ok());
  ASSERT_TRUE(w.end_object().ok());
}

TEST(JsonWriter, CompactAndPrettyLayout) {
  std::string compact, pretty, nested;
  {
    StringSink s(compact);
    JsonWriter w(s, JsonStyle::Compact);
    write_doc(w);
  }
  EXPECT_EQ(compact,
            R"({"a":1,"list":["x",{},[],{"k":null}],"f":1e+16,"b":false,"u":18446744073709551615})");
  {
    StringSink s(pretty);
    JsonWriter w(s, JsonStyle::Pretty);
    write_doc(w);
  }
  EXPECT_EQ(pretty,
            "{\n"
            "  \"a\": 1,\n"
            "  \"list\": [\n"
            "    \"x\",\n"
            "    {},\n"
            "    [],\n"
            "    {\n"
            "      \"k\": null\n"
            "    }\n"
            "  ],\n"
            "  \"f\": 1e+16,\n"
            "  \"b\": false,\n"
            "  \"u\": 18446744073709551615\n"
            "}");
  // A value written at depth 2 continues that indentation.
  {
    StringSink s(nested);
    // Depth 2 puts members at three levels, or 6 spaces, and the closing brace at 4. The opening
    // brace gets no indent, as the caller has already placed it.
    JsonWriter w(s, JsonStyle::Pretty, 2);
    ASSERT_TRUE(w.begin_object().ok());
    ASSERT_TRUE(w.member("String", "Ann").ok());
    ASSERT_TRUE(w.end_object().ok());
  }
  EXPECT_EQ(nested, "{\n      \"String\": \"Ann\"\n    }");
}

// Each write kept apart, to see where separator() ends one.
class PiecesSink : public JsonSink {
 public:
  Status<WriteError> write(std::string_view b) override {
    pieces.emplace_back(b);
    return Unit{};
  }
  std::vector<std::string> pieces;
};

TEST(JsonWriter, SeparatorWrittenOnItsOwn) {
  for (JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
    PiecesSink s;
    JsonWriter w(s, style);
    ASSERT_TRUE(w.begin_object().ok());
    ASSERT_TRUE(w.separator().ok());  // before the first member: no comma
    ASSERT_TRUE(w.member_int("a", 1).ok());
    ASSERT_TRUE(w.key("l").ok());
    ASSERT_TRUE(w.begin_array().ok());
    ASSERT_TRUE(w.null().ok());
    ASSERT_TRUE(w.separator().ok());
    ASSERT_TRUE(w.null().ok());
    ASSERT_TRUE(w.end_array().ok());
    ASSERT_TRUE(w.separator().ok());
    ASSERT_TRUE(w.member("k", "v").ok());
    ASSERT_TRUE(w.end_object().ok());
    std::string all;
    for (const std::string& p : s.pieces) all += p;
    bool pretty = style == JsonStyle::Pretty;
    EXPECT_EQ(all, pretty ? "{\n  \"a\": 1,\n  \"l\": [\n    null,\n    null\n  ],\n  \"k\": \"v\"\n}"
                          : R"({"a":1,"l":[null,null],"k":"v"})");
    EXPECT_EQ(s.pieces[1], pretty ? "\n  " : "");
    // The last four pieces are separator, key with its colon, value and closing brace. An explicit
    // separator() must therefore not be repeated by the member that follows.
    EXPECT_EQ(s.pieces[s.pieces.size() - 4], pretty ? ",\n  " : ",");
    EXPECT_EQ(s.pieces[s.pieces.size() - 3], pretty ? "\"k\": " : "\"k\":");
  }
}

// A sink that fails after a number of bytes.
class FailingSink : public JsonSink {
 public:
  explicit FailingSink(size_t budget) : budget_(budget) {}
  Status<WriteError> write(std::string_view b) override {
    // A write that does not fit is refused whole. Checking first also keeps the unsigned budget
    // from wrapping below zero.
    if (b.size() > budget_) return err(WriteError{"No space left on device (os error 28)"});
    budget_ -= b.size();
    return Unit{};
  }

 private:
  size_t budget_;
};

TEST(JsonWriter, SinkErrorPassedOn) {
  // The full text takes 50 bytes, 29 of them for the opening brackets. Budgets 0, 3 and 10 thus
  // fail in the first loop, and 40 fails in the second.
  for (size_t budget : {0, 3, 10, 40}) {
    FailingSink s(budget);
    JsonWriter w(s, JsonStyle::Pretty);
    Status<WriteError> st = Unit{};
    for (int i = 0; i < 5 && st.ok(); ++i) st = w.begin_array();
    for (int i = 0; i < 5 && st.ok(); ++i) st = w.end_array();
    ASSERT_FALSE(st.ok()) << budget;
    EXPECT_EQ(st.error().message, "No space left on device (os error 28)");
  }
}

}  // namespace
}  // namespace quarl
