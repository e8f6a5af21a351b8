/*
 * Checks JSON reading along two paths: parse_json, which builds a whole JsonValue tree, and
 * JsonReader, which a caller steps through value by value. ChunkSource feeds the reader the same
 * text in small pieces, so the tests can demand that values and errors do not depend on where the
 * input is cut. Most errors are compared as full strings including line and column, and columns
 * count bytes, not characters. In the stepwise tests, a true result from next_key or next_element
 * is followed by a read or a skip of that value before the next step.
 */
#include "support/json_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>

namespace quarl {
namespace {

// Hands out the text in pieces of `step` bytes.
class ChunkSource : public JsonSource {
 public:
  // With a non-empty fail, the source reports that error once the text has been handed out, in
  // place of a normal end of input. A step of 0 would look like the end of input while text
  // remains, so it has to be at least 1.
  ChunkSource(std::string text, size_t step, std::string fail = "")
      : text_(std::move(text)), step_(step), fail_(std::move(fail)) {}
  Result<size_t, std::string> read(char* buf, size_t cap) override {
    if (pos_ >= text_.size()) {
      if (!fail_.empty()) return err(fail_);
      return size_t{0};
    }
    // The smallest of three limits wins: the caller's buffer, the piece size and what is left.
    // With 5 bytes of text and a step of 2, the pieces are 2, 2 and 1 bytes, and the next call
    // reaches the end.
    size_t n = std::min({cap, step_, text_.size() - pos_});
    std::memcpy(buf, text_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string text_;
  size_t step_;
  std::string fail_;
  size_t pos_ = 0;
};

// Turns success into the string "ok", so that accepted and rejected texts can be checked with the
// same string comparison.
std::string parse_error(std::string_view text) {
  auto r = parse_json(text);
  return r.ok() ? "ok" : r.error().to_string();
}

TEST(JsonReader, SyntaxErrorsWithPositions) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[1] [2]", "trailing characters at line 1 column 5"},
      {"{}\n\n x", "trailing characters at line 3 column 2"},
  };
  for (auto c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonReader, ValuesAndNumbers) {
  auto v = parse_json(R"( {"a": [true, false, null, -5, 18446744073709551615, 18446744073709551616,
      1.5, 1e16, 1E+16, -0.0, 1e-400, "x\u00e9\ud83d\ude00\/"], "a": {}} )");
  ASSERT_TRUE(v.ok()) << v.error().to_string();
  ASSERT_EQ(v->kind, JsonValue::Kind::Object);
  ASSERT_EQ(v->members.size(), 2u);  // duplicates are kept for the caller to judge
  const auto& items = v->members[0].value.items;
  ASSERT_EQ(items.size(), 12u);
  EXPECT_TRUE(items[0].boolean);
  EXPECT_EQ(items[2].kind, JsonValue::Kind::Null);
  EXPECT_EQ(items[3].kind, JsonValue::Kind::Int);
  EXPECT_EQ(items[3].int_value, -5);
  EXPECT_EQ(items[4].kind, JsonValue::Kind::UInt);
  // The largest 64-bit unsigned value still stays an exact integer; the next element, larger by
  // one, no longer fits and becomes a Float.
  EXPECT_EQ(items[4].uint_value, UINT64_MAX);
  EXPECT_EQ(items[5].kind, JsonValue::Kind::Float);
  EXPECT_EQ(items[5].float_value, 18446744073709551616.0);
  EXPECT_EQ(items[6].float_value, 1.5);
  EXPECT_EQ(items[7].float_value, 1e16);
  EXPECT_EQ(items[8].float_value, 1e16);
  // The sign bit is tested because -0.0 == 0.0 holds, so an equality check would not notice a lost
  // minus sign.
  EXPECT_TRUE(std::signbit(items[9].float_value));
  // A number too small for a double becomes zero, whereas one too large, such as 1e400, is an
  // error.
  EXPECT_EQ(items[10].float_value, 0.0);
  EXPECT_EQ(items[11].text, "x\xc3\xa9\xf0\x9f\x98\x80/");
  // Positions: a scalar ends after its last byte, a container starts before '['.
  EXPECT_EQ(items[3].end, (JsonPos{1, 29}));
  // The '[' is at column 8, since the text starts with a space; begin holds 7, the bytes already
  // consumed on the line. Code that reports a container at its bracket has to add one to this.
  EXPECT_EQ(v->members[0].value.begin, (JsonPos{1, 7}));
  EXPECT_EQ(v->members[0].key_end, (JsonPos{1, 5}));
}

TEST(JsonReader, DescribesValuesForMessages) {
  auto v = parse_json(R"([null, true, 5, -5, 1.5, "a\"b", [], {}])");
  ASSERT_TRUE(v.ok());
  const char* want[] = {"null", "boolean `true`", "integer `5`", "integer `-5`",
                        "floating point `1.5`", "string \"a\\\"b\"", "sequence", "map"};
  // Scalars are described with their value, and a string is quoted with its inner quotes escaped;
  // containers give only their kind, never their contents.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(describe_json_value(v->items[i]), want[i]);
}

TEST(JsonReader, DepthLimitWithoutRecursion) {
  auto nested = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_EQ(parse_error(nested(kJsonMaxDepth)), "ok");
  // The error falls on the first bracket over the limit, which is at column kJsonMaxDepth + 1
  // because each bracket takes one column.
  EXPECT_EQ(parse_error(nested(kJsonMaxDepth + 1)),
            "recursion limit exceeded at line 1 column " + std::to_string(kJsonMaxDepth + 1));
  EXPECT_EQ(parse_error("[{\"a\":[]}]"), "ok");
  // Far beyond the limit: a clear error, no stack overflow.
  EXPECT_EQ(parse_error(std::string(1000000, '[')),
            "recursion limit exceeded at line 1 column " + std::to_string(kJsonMaxDepth + 1));
  // A custom limit counts the outermost value as level 1.
  EXPECT_TRUE(parse_json("[[[]]]", 3).ok());
  EXPECT_FALSE(parse_json("[[[[]]]]", 3).ok());
  // Skipped values may nest without limit.
  std::string deep = nested(100000);
  JsonReader r(deep);
  EXPECT_TRUE(r.skip_value().ok());
  // finish succeeds only if the skip consumed all 100000 closing brackets; any left over would be
  // trailing characters.
  EXPECT_TRUE(r.finish().ok());
}

TEST(JsonReader, ChunkedInputMatchesWholeText) {
  std::string text = "{\"k\": [";
  for (int i = 0; i < 3000; ++i) text += "\"caf\xc3\xa9 \\u00e9\\ud83d\\ude00\", 1.25e3, ";
  text += "null]}";
  auto whole = parse_json(text);
  ASSERT_TRUE(whole.ok());
  // The text is 108013 bytes long, so even the largest step needs more than one read. A step of 1
  // cuts inside the two-byte character, between the halves of the surrogate pair and inside
  // 1.25e3.
  for (size_t step : {1, 7, 8192, 100000}) {
    ChunkSource src(text, step);
    JsonReader r(src);
    auto v = r.read_value();
    ASSERT_TRUE(v.ok()) << v.error().to_string();
    ASSERT_TRUE(r.finish().ok());
    // Each round adds a string and a number, so 3000 rounds plus the null make 6001 elements; 5998
    // and 5999 are the last such pair, far from the first chunk.
    ASSERT_EQ(v->members[0].value.items.size(), whole->members[0].value.items.size());
    EXPECT_EQ(v->members[0].value.items[5998].text, "caf\xc3\xa9 \xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(v->members[0].value.items[5999].float_value, 1250.0);
  }
  // Errors report the same position whatever the chunking.
  std::string bad = text.substr(0, text.size() - 2) + ",]}";
  // The closing "]}" was replaced by ",]}", which leaves a trailing comma after the null. The
  // mistake sits at the very end, so a column miscounted at any earlier chunk boundary would show
  // up here.
  std::string want = parse_error(bad);
  for (size_t step : {1, 13, 8192}) {
    ChunkSource src(bad, step);
    JsonReader r(src);
    auto v = r.read_value();
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().to_string(), want);
  }
}

TEST(JsonReader, SourceErrorIsReported) {
  // The list is also unfinished, so the test shows that the source's own message wins over an "EOF
  // while parsing a list" error.
  ChunkSource src("[1, 2", 2, "Input/output error (os error 5)");
  JsonReader r(src);
  auto v = r.read_value();
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message, "Input/output error (os error 5)");
}

TEST(JsonReader, StructuredAccess) {
  // A record read member by member, the way the persistence readers do.
  JsonReader r(" {\"id\": 7, \"skip\": {\"deep\": [[1]]}, \"name\": \"x\", \"n\": -1}");
  ASSERT_TRUE(r.begin_object().ok());
  std::string key;
  std::vector<std::string> seen;
  for (;;) {
    // Three outcomes have to be told apart: an error, true with the member's name stored in key,
    // and false once there are no more members.
    auto more = r.next_key(key);
    ASSERT_TRUE(more.ok());
    if (!*more) break;
    seen.push_back(key);
    if (key == "id") {
      EXPECT_EQ(*r.read_unsigned(UINT64_MAX, "u64"), 7u);
    } else if (key == "name") {
      EXPECT_EQ(*r.read_string(), "x");
    } else if (key == "n") {
      // The value is an integer but out of range, so the text says "invalid value"; a value of
      // another kind gives "invalid type" instead. The column is that of the number's last digit.
      auto n = r.read_unsigned(UINT64_MAX, "u64");
      ASSERT_FALSE(n.ok());
      EXPECT_EQ(n.error().to_string(), "invalid value: integer `-1`, expected u64 at line 1 column 56");
      break;
    } else {
      ASSERT_TRUE(r.skip_value().ok());
    }
  }
  // "n" is recorded before its read fails, so it appears in the list although the loop stops
  // there.
  EXPECT_EQ(seen, (std::vector<std::string>{"id", "skip", "name", "n"}));

  // A missing member is reported at the closing brace.
  JsonReader m("{\"a\": 1,\n \"b\": 2\n}");
  ASSERT_TRUE(m.begin_object().ok());
  while (*m.next_key(key)) ASSERT_TRUE(m.skip_value().ok());
  ASSERT_TRUE(m.end_object().ok());
  EXPECT_EQ(m.error("missing field `c`").to_string(), "missing field `c` at line 3 column 1");
  EXPECT_TRUE(m.finish().ok());

  // Wrong kinds are reported with serde's descriptions.
  JsonReader t("[true, {}]");
  ASSERT_TRUE(t.begin_array().ok());
  ASSERT_TRUE(*t.next_element());
  EXPECT_EQ(t.read_unsigned(UINT32_MAX, "u32").error().to_string(),
            "invalid type: boolean `true`, expected u32 at line 1 column 5");
  // The failed read above still consumed the boolean, so the reader can go on to the next element.
  ASSERT_TRUE(*t.next_element());
  EXPECT_EQ(t.read_string().error().to_string(),
            "invalid type: map, expected a string at line 1 column 8");

  // An array form read with too many elements.
  JsonReader a("[1, 2, 3]");
  ASSERT_TRUE(a.begin_array().ok());
  ASSERT_TRUE(*a.next_element());
  ASSERT_TRUE(a.skip_value().ok());
  // Closing an array early looks past the comma to tell two mistakes apart: another value there
  // means trailing characters, while a ']' means a trailing comma, as in the next case.
  EXPECT_EQ(a.end_array().error().to_string(), "trailing characters at line 1 column 5");
  JsonReader tc("[1, ]");
  ASSERT_TRUE(tc.begin_array().ok());
  ASSERT_TRUE(*tc.next_element());
  ASSERT_TRUE(tc.skip_value().ok());
  EXPECT_EQ(tc.end_array().error().to_string(), "trailing comma at line 1 column 5");
}

TEST(JsonReader, WrongKindContainersAreReportedAtTheirBracket) {
  // The column of the '[' or '{' itself, counted from 1, at top level and
  // inside nested lists, whatever the chunking of the input.
  using Read = std::function<JsonError(JsonReader&)>;
  // Leaves the reader just before the first element of the innermost array entered, with that
  // element still unread. With 3 levels in "[ [ [ [] ] ] ]", the next read meets the bracket at
  // column 7.
  auto descend = [](JsonReader& r, int levels) {
    for (int i = 0; i < levels; ++i) {
      EXPECT_TRUE(r.begin_array().ok());
      EXPECT_TRUE(*r.next_element());
    }
  };
  struct Case {
    const char* text;
    int levels;  // arrays entered (first element) before the read
    // Returns only the error, so that reads with different result types fit in one table.
    Read read;
    const char* error;
  } cases[] = {
      {"{}", 0, [](JsonReader& r) { return r.read_string().error(); },
       "invalid type: map, expected a string at line 1 column 1"},
      {"  []", 0, [](JsonReader& r) { return r.read_unsigned(UINT64_MAX, "u64").error(); },
       "invalid type: sequence, expected u64 at line 1 column 3"},
      {"\n  {\"a\": 1}", 0, [](JsonReader& r) { return r.begin_array().error(); },
       "invalid type: map, expected a sequence at line 2 column 3"},
      {"[1]", 0, [](JsonReader& r) { return r.begin_object().error(); },
       "invalid type: sequence, expected a map at line 1 column 1"},
      {"[[\n    {}]]", 2, [](JsonReader& r) { return r.read_number("i64").error(); },
       "invalid type: map, expected i64 at line 2 column 5"},
      {"[ [ [ [] ] ] ]", 3, [](JsonReader& r) { return r.read_bool("a boolean").error(); },
       "invalid type: sequence, expected a boolean at line 1 column 7"},
      {"[{}]", 1, [](JsonReader& r) { return r.read_null("unit").error(); },
       "invalid type: map, expected unit at line 1 column 2"},
      {"[{\"k\": 1}]", 1, [](JsonReader& r) { return r.begin_array().error(); },
       "invalid type: map, expected a sequence at line 1 column 2"},
  };
  for (const Case& c : cases) {
    JsonReader whole(c.text);
    descend(whole, c.levels);
    EXPECT_EQ(c.read(whole).to_string(), c.error) << c.text;
    // Such small pieces separate leading spaces and newlines from the bracket, so its position
    // must be right even when it arrives in a later read.
    for (size_t step : {1, 2, 3}) {
      ChunkSource src(c.text, step);
      JsonReader r(src);
      descend(r, c.levels);
      EXPECT_EQ(c.read(r).to_string(), c.error) << c.text << " in pieces of " << step;
    }
  }
  // Parsed values report the same column.
  auto v = parse_json("[1,\n  [2], {}]");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(json_invalid_type(v->items[1], "a string", true).to_string(),
            "invalid type: sequence, expected a string at line 2 column 3");
  EXPECT_EQ(json_invalid_type(v->items[2], "u64", true).to_string(),
            "invalid type: map, expected u64 at line 2 column 8");
  EXPECT_EQ(json_invalid_type(v->items[0], "a string", true).to_string(),
            "invalid type: integer `1`, expected a string at line 1 column 2");
}

TEST(JsonReader, StringsWithSpecialBytesAtEveryOffset) {
  // Plain runs are scanned several bytes at a time: an escape, a non-ASCII
  // character, a control character or the closing quote at any offset.
  struct Special {
    const char* json;  // as written inside the string
    const char* text;  // as read, or the error's message
    bool ok;
  } specials[] = {
      {"\\n", "\n", true},
      {"\\\"", "\"", true},
      {"\xc3\xa9", "\xc3\xa9", true},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true},
      {"\x7f", "\x7f", true},
      {"\x01", "control character (\\u0000-\\u001F) found while parsing a string", false},
      {"\xff", "invalid unicode code point", false},
  };
  for (const Special& sp : specials) {
    // Moving the special bytes through 20 offsets places them at each position within a multi-byte
    // step, and the nine plain bytes after them check that scanning resumes correctly.
    for (size_t before = 0; before < 20; ++before) {
      std::string a(before, 'a');
      std::string doc = "\"" + a + sp.json + std::string(9, 'b') + "\"";
      auto v = parse_json(doc);
      if (sp.ok) {
        ASSERT_TRUE(v.ok()) << doc;
        EXPECT_EQ(v->text, a + sp.text + std::string(9, 'b'));
      } else {
        ASSERT_FALSE(v.ok()) << doc;
        EXPECT_EQ(v.error().message, sp.text);
        // The opening quote takes column 1 and the plain bytes come next, so with 3 of them the
        // bad byte is at column 5.
        EXPECT_EQ(v.error().pos.column, before + 2) << doc;
      }
    }
  }
  // Here the closing quote is what ends the run, with more text behind it that must not be taken
  // into the string. An empty string ends at column 3, after the bracket and both quotes.
  for (size_t len = 0; len < 20; ++len) {
    std::string doc = "[\"" + std::string(len, 'x') + "\", 1]";
    auto v = parse_json(doc);
    ASSERT_TRUE(v.ok()) << doc;
    EXPECT_EQ(v->items[0].text, std::string(len, 'x'));
    EXPECT_EQ(v->items[0].end, (JsonPos{1, len + 3}));
  }
}

TEST(JsonReader, NumbersAcrossChunkBoundaries) {
  // Every split of each number reads the same value (or the same error).
  const char* texts[] = {"[12345678901234567890, -9223372036854775808, 1.5e-7, 0, -0.0, 1E+16]",
                         "[18446744073709551616, 1e400]", "[1e-400, 123.]", "[-]", "[01]"};
  for (const char* text : texts) {
    auto whole = parse_json(text);
    std::string want = whole.ok() ? "" : whole.error().to_string();
    // The steps stay below the 20 characters of the longest numbers, so even the largest step cuts
    // through a number.
    for (size_t step = 1; step < 12; ++step) {
      ChunkSource src(text, step);
      JsonReader r(src);
      auto v = r.read_value();
      ASSERT_EQ(v.ok(), whole.ok()) << text << " " << step;
      if (!v.ok()) {
        EXPECT_EQ(v.error().to_string(), want) << text << " " << step;
        continue;
      }
      for (size_t i = 0; i < v->items.size(); ++i) {
        // The kind is compared separately because descriptions can hide a difference: signed and
        // unsigned integers are both described as "integer".
        EXPECT_EQ(v->items[i].kind, whole->items[i].kind) << text << " " << step << " " << i;
        EXPECT_EQ(describe_json_value(v->items[i]), describe_json_value(whole->items[i]));
      }
    }
  }
}

}  // namespace
}  // namespace quarl
