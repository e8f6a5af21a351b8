// JSON writer to a sink that can fail: compact (no whitespace at all) or
// pretty (one member per line, two-space indentation, "{}"/"[]" when empty).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace quarl {

// An error of the sink (a full disk, a closed file), passed on unchanged.
struct WriteError {
  std::string message;
};

class JsonSink {
 public:
  virtual ~JsonSink() = default;
  virtual Status<WriteError> write(std::string_view bytes) = 0;
};

// Appends to a string; never fails.
class StringSink final : public JsonSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  Status<WriteError> write(std::string_view bytes) override {
    out_.append(bytes);
    return Unit{};
  }

 private:
  std::string& out_;
};

enum class JsonStyle { Compact, Pretty };

// JSON string escapes: \" \\ \b \f \n \r \t, other controls as \u00xx,
// everything else (slash, DEL, non-ASCII) as it is.
void append_json_string(std::string& out, std::string_view s);
// Float number text: "0.0", positional for decimal exponents -5..15 (always
// with a fractional part), else d.ddde+XX / d.ddde-XX. Finite values only.
void append_json_float(std::string& out, double v);
std::string json_float_text(double v);

// Token writer. The caller drives the structure (begin/end, key before each
// member value); the writer adds separators and, in pretty mode, layout.
// `depth` is the indentation depth of the line the first value starts on,
// so a value nested in an enclosing document continues its indentation.
class JsonWriter {
 public:
  JsonWriter(JsonSink& sink, JsonStyle style, int depth = 0)
      : sink_(sink), style_(style), depth_(depth) {}

  JsonStyle style() const { return style_; }

  Status<WriteError> begin_object();
  Status<WriteError> end_object();
  Status<WriteError> begin_array();
  Status<WriteError> end_array();
  Status<WriteError> key(std::string_view name);
  Status<WriteError> string(std::string_view s);
  Status<WriteError> integer(int64_t v);
  Status<WriteError> unsigned_integer(uint64_t v);
  Status<WriteError> floating(double v);  // finite only (callers encode others)
  Status<WriteError> boolean(bool v);
  Status<WriteError> null();

  // Writes the separator and indentation of the next member or element on
  // their own (the key or value that follows adds none), so that the bytes
  // before its first byte are all in the sink, e.g. for a checksum of them.
  Status<WriteError> separator();

  // Shorthand: key then string / integer value.
  Status<WriteError> member(std::string_view name, std::string_view s);
  Status<WriteError> member_int(std::string_view name, int64_t v);

 private:
  Status<WriteError> before_value();
  Status<WriteError> open(char c);
  Status<WriteError> close(char c);
  void indent(std::string& out, int depth) const;

  JsonSink& sink_;
  JsonStyle style_;
  int depth_;
  std::string scratch_;
  // One entry per open container: whether it has a member yet.
  std::vector<bool> has_members_;
  bool after_key_ = false;
  bool separated_ = false;  // separator() wrote the next one's separator
};

}  // namespace quarl
