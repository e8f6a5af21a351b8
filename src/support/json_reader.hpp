// Pull reader of JSON over chunked input (8192-byte buffer) or a text in
// memory, with serde-style messages ("expected `,` or `]` at line 1 column 7")
// and a nesting limit enforced without recursion. Also a parsed-value form
// (JsonValue) that keeps the positions its errors are reported at, and a
// running checksum of the input for documents that carry their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace quarl {

// Arrays and objects may nest this many levels (the outermost value is level
// 1); a deeper one fails with "recursion limit exceeded". Enough for any value
// the engine holds (1,000 levels at two JSON levels each) inside a document.
inline constexpr uint32_t kJsonMaxDepth = 2100;
inline constexpr size_t kJsonBufferSize = 8192;

// Line from 1; column = bytes of that line read when the reader stopped
// (the offending byte counted from 1; 0 on an empty first line).
struct JsonPos {
  uint64_t line = 1;
  uint64_t column = 0;
  friend bool operator==(const JsonPos&, const JsonPos&) = default;
};

struct JsonError {
  std::string message;
  bool has_pos = false;
  JsonPos pos;

  static JsonError at(std::string message, JsonPos pos) { return {std::move(message), true, pos}; }
  static JsonError plain(std::string message) { return {std::move(message), false, {}}; }
  // The message, then " at line {} column {}" when it has a position.
  std::string to_string() const;
};

// Chunked input. read() fills up to `cap` bytes and returns the count, 0 at
// the end; an error text (e.g. the system error) fails the read.
class JsonSource {
 public:
  virtual ~JsonSource() = default;
  virtual Result<size_t, std::string> read(char* buf, size_t cap) = 0;
};

// ---- Parsed values -----------------------------------------------------------

struct JsonMember;

struct JsonValue {
  enum class Kind : uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t int_value = 0;     // Kind::Int (negative integers)
  uint64_t uint_value = 0;   // Kind::UInt (non-negative integers)
  double float_value = 0;    // Kind::Float (numbers with fraction or exponent, or too large)
  std::string text;          // Kind::String
  std::vector<JsonValue> items;      // Kind::Array
  std::vector<JsonMember> members;   // Kind::Object, in order, duplicates kept
  // Where the value starts (bytes read before its first byte) and ends (bytes
  // read up to its last byte). Meaningless in values built by hand.
  JsonPos begin, end;

  JsonValue() = default;
  JsonValue(const JsonValue&) = default;
  JsonValue(JsonValue&&) noexcept = default;
  JsonValue& operator=(const JsonValue&) = default;
  JsonValue& operator=(JsonValue&&) noexcept = default;
  // Nested values are released in a loop, not by recursion, so a deeply
  // nested value cannot exhaust a small thread stack.
  ~JsonValue();

  // The position of the value's first byte, counted from 1 (where a value
  // of the wrong kind that is an array or object is reported).
  JsonPos first_byte() const { return {begin.line, begin.column + 1}; }
  bool is_integer() const { return kind == Kind::Int || kind == Kind::UInt; }
  bool is_number() const { return is_integer() || kind == Kind::Float; }
};

struct JsonMember {
  std::string key;
  JsonPos key_end;  // position just after the key
  JsonValue value;
};

// serde's description of a value in "invalid type" messages: "null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
std::string describe_json_value(const JsonValue& v);
// "invalid type: {found}, expected {expected}"
std::string invalid_type_message(std::string_view found, std::string_view expected);
// Error for a parsed value of the wrong kind: scalars are reported at their
// end (their last byte), arrays and objects at their opening bracket.
JsonError json_invalid_type(const JsonValue& v, std::string_view expected, bool positions);
// Floating point text used in messages.
std::string describe_float(double v);

// A number as read: negative integers, non-negative integers, or a double
// (a fraction or an exponent, or an integer too large for 64 bits).
struct JsonNumber {
  JsonValue::Kind kind = JsonValue::Kind::UInt;  // Int, UInt or Float
  int64_t int_value = 0;
  uint64_t uint_value = 0;
  double float_value = 0;
};

// "integer `5`" or "floating point `1.5`".
std::string describe_json_number(const JsonNumber& n);

// ---- Reader --------------------------------------------------------------------

class JsonReader {
 public:
  explicit JsonReader(std::string_view text, uint32_t max_depth = kJsonMaxDepth);
  explicit JsonReader(JsonSource& source, uint32_t max_depth = kJsonMaxDepth);
  explicit JsonReader(const char* text, uint32_t max_depth = kJsonMaxDepth)
      : JsonReader(std::string_view(text), max_depth) {}
  explicit JsonReader(const std::string& text, uint32_t max_depth = kJsonMaxDepth)
      : JsonReader(std::string_view(text), max_depth) {}
  // The text must outlive the reader.
  explicit JsonReader(std::string&&, uint32_t = kJsonMaxDepth) = delete;

  JsonPos position() const { return {line_, base_ + pos_ - line_start_}; }

  // Skips whitespace and returns the next byte without consuming it, or -1
  // at the end of input.
  int peek_nonspace() {
    // In line: the next byte, or the one after a single blank (": " before
    // a member's value); indentation and line feeds go the long way.
    if (pos_ + 1 < window_.size()) {
      unsigned char c = static_cast<unsigned char>(window_[pos_]);
      if (c > ' ') return c;
      unsigned char d = static_cast<unsigned char>(window_[pos_ + 1]);
      if (c == ' ' && d > ' ') {
        ++pos_;
        return d;
      }
    }
    return skip_space();
  }

  // Whole values.
  Result<JsonValue, JsonError> read_value();   // depth-limited, no recursion
  Status<JsonError> skip_value();              // validated, no depth limit
  Status<JsonError> finish();                  // only whitespace may follow

  // Objects: begin_object, then next_key until it returns false (at the
  // closing brace, not yet consumed), then end_object.
  Status<JsonError> begin_object();
  Result<bool, JsonError> next_key(std::string& key);
  // Position just after the key last read by next_key (its closing quote
  // counted; before its colon). Duplicate fields are reported there.
  JsonPos key_end() const { return key_end_; }
  Status<JsonError> end_object();
  // Arrays: begin_array, next_element until false, end_array. end_array
  // called early reports "trailing characters" / "trailing comma".
  Status<JsonError> begin_array();
  Result<bool, JsonError> next_element();
  Status<JsonError> end_array();

  // Scalars; a value of another kind fails with the invalid-type message
  // naming `expected`.
  Result<std::string, JsonError> read_string(std::string_view expected = "a string");
  // The same into `out` (its old content replaced).
  Status<JsonError> read_string_into(std::string& out, std::string_view expected = "a string");
  // A JSON number; another kind fails with the invalid-type message.
  Result<JsonNumber, JsonError> read_number(std::string_view expected);
  // true or false; another kind fails with the invalid-type message.
  Result<bool, JsonError> read_bool(std::string_view expected);
  // null; another kind fails with the invalid-type message.
  Status<JsonError> read_null(std::string_view expected);
  // Unsigned integer with a maximum; negative or too large: invalid value.
  Result<uint64_t, JsonError> read_unsigned(uint64_t max, std::string_view expected);

  // A running checksum of the input, for a document that carries its own:
  // `fn(bytes, state)` is fed each stretch of input once, in order, as the
  // reader moves past it (a whole buffer when it is refilled), and returns
  // the new state, which starts at 0. Call before anything is read.
  using DigestFn = uint32_t (*)(std::string_view bytes, uint32_t state);
  void digest_with(DigestFn fn) {
    digest_ = fn;
    digest_from_ = pos_;
  }
  // The checksum of the input before the opening quote of the key last read
  // by next_key in the outermost object (0 before any).
  uint32_t key_digest() const { return key_digest_; }

  // Errors at the reader's position: after the bytes consumed, or including
  // the next byte (serde's peek position).
  JsonError error(std::string message) const;
  JsonError peek_error(std::string message);
  // Consumes the scalar ahead (if any) and reports it as the wrong kind.
  JsonError invalid_type(std::string_view expected);

 private:
  int skip_space();
  int peek_byte() {
    if (pos_ < window_.size()) return static_cast<unsigned char>(window_[pos_]);
    return refill() ? static_cast<unsigned char>(window_[pos_]) : -1;
  }
  // Consumes the byte just peeked.
  void eat() {
    if (window_[pos_] == '\n') {
      ++line_;
      line_start_ = base_ + pos_ + 1;
    }
    ++pos_;
  }
  int next_byte();
  bool refill();
  JsonError eof_error(std::string message);
  Status<JsonError> parse_ident(std::string_view rest);
  Status<JsonError> parse_string(std::string& out);
  Status<JsonError> parse_hex4(uint32_t& cp);
  Status<JsonError> parse_number(JsonNumber& out);
  bool parse_number_in_window(JsonNumber& out);
  Status<JsonError> parse_scalar(JsonValue* out, int c);
  Status<JsonError> parse_any(JsonValue* out, bool limit);
  Status<JsonError> enter();
  void digest_to_here();

  // The bytes at hand: the whole text, or the current chunk of the source.
  // Columns are derived from offsets counted from the start of the input:
  // base_ is the offset of window_[0], line_start_ that of the current
  // line's first byte.
  std::string_view window_;
  size_t pos_ = 0;
  uint64_t base_ = 0;
  uint64_t line_start_ = 0;
  JsonSource* source_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  bool eof_ = false;
  std::string io_error_;
  uint64_t line_ = 1;
  uint32_t max_depth_;
  uint32_t depth_ = 0;
  bool first_ = true;  // first member/element of the innermost open container
  std::vector<char> first_stack_;
  JsonPos key_end_;
  std::string scratch_;
  // digest_with: the state covers the input before window_[digest_from_].
  DigestFn digest_ = nullptr;
  size_t digest_from_ = 0;
  uint32_t digest_state_ = 0;
  uint32_t key_digest_ = 0;
};

// Parses one whole text as a single JSON value (trailing characters refused).
Result<JsonValue, JsonError> parse_json(std::string_view text, uint32_t max_depth = kJsonMaxDepth);

}  // namespace quarl
