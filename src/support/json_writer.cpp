/*
 * Turns a sequence of calls into JSON text, compact or indented, and passes it to a sink piece by
 * piece. Each call builds its piece in scratch_, with any comma and indentation in front, and
 * hands it over in one write. has_members_ holds one flag per open container, telling whether the
 * next entry needs a comma, while after_key_ and separated_ tell the next value that its prefix is
 * already written. Callers must close what they open and follow each key with one value; nothing
 * here checks that.
 */
#include "support/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quarl {

// Unescaped stretches are copied in one append. Bytes from 0x80 up pass unchanged, so UTF-8 text
// stays as it is.
void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run = 0;  // start of the pending unescaped run
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void append_json_float(std::string& out, double v) {
  // The sign bit, unlike v < 0, also catches negative zero, which comes out as -0.0.
  if (std::signbit(v)) out.push_back('-');
  v = std::fabs(v);
  if (v == 0) {
    out.append("0.0");
    return;
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e[+-]XX.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = sci.find('e');
  std::string digits;
  digits.push_back(sci[0]);
  // An 'e' beyond index 1 means a point sits at index 1; it is skipped, so 1.5e+00 leaves the
  // digits 15.
  if (e > 1) digits.append(sci.substr(2, e - 2));
  int exp = 0;
  // from_chars accepts a minus but no plus, so a plus is stepped over.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  int n = static_cast<int>(digits.size());
  // Plain notation runs from 1e-5 (0.00001) up to below 1e16. Thus 0.0015 has exponent -3 and gets
  // two zeros after the point.
  if (exp >= -5 && exp <= 15) {
    if (exp < 0) {
      out.append("0.");
      out.append(static_cast<size_t>(-exp - 1), '0');
      out.append(digits);
    } else if (n <= exp + 1) {
      out.append(digits);
      // 1500 has digits 15 and exponent 3, so two zeros are added; the ".0" keeps it a float when
      // read back.
      out.append(static_cast<size_t>(exp + 1 - n), '0');
      out.append(".0");
    } else {
      out.append(digits, 0, static_cast<size_t>(exp + 1));
      out.push_back('.');
      out.append(digits, static_cast<size_t>(exp + 1), std::string::npos);
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits, 1, std::string::npos);
  }
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  out.append(std::to_string(exp < 0 ? -exp : exp));
}

std::string json_float_text(double v) {
  std::string s;
  append_json_float(s, v);
  return s;
}

void JsonWriter::indent(std::string& out, int depth) const {
  out.push_back('\n');
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

// Writes what precedes a value: the separator and indentation of an array
// element (an object member's were written by key()).
Status<WriteError> JsonWriter::before_value() {
  scratch_.clear();
  if (after_key_ || separated_) {
    // Both flags are dropped so that just one value goes without a prefix.
    after_key_ = separated_ = false;
    return Unit{};
  }
  if (!has_members_.empty()) {
    if (has_members_.back()) scratch_.push_back(',');
    has_members_.back() = true;
    if (style_ == JsonStyle::Pretty) indent(scratch_, depth_);
  }
  return Unit{};
}

Status<WriteError> JsonWriter::open(char c) {
  QUARL_CHECK(before_value());
  scratch_.push_back(c);
  // Pushed after before_value(), which must mark the parent's entry and not this one.
  has_members_.push_back(false);
  ++depth_;
  return sink_.write(scratch_);
}

// Depth drops first so the bracket lines up with the parent's level; an empty container stays on
// one line, as [].
Status<WriteError> JsonWriter::close(char c) {
  scratch_.clear();
  --depth_;
  bool had = has_members_.back();
  has_members_.pop_back();
  if (had && style_ == JsonStyle::Pretty) indent(scratch_, depth_);
  scratch_.push_back(c);
  return sink_.write(scratch_);
}

Status<WriteError> JsonWriter::begin_object() { return open('{'); }
Status<WriteError> JsonWriter::end_object() { return close('}'); }
Status<WriteError> JsonWriter::begin_array() { return open('['); }
Status<WriteError> JsonWriter::end_array() { return close(']'); }

Status<WriteError> JsonWriter::key(std::string_view name) {
  // separated_ is left alone, so a key after separator() gets no second comma.
  after_key_ = false;
  QUARL_CHECK(before_value());
  append_json_string(scratch_, name);
  scratch_.append(style_ == JsonStyle::Pretty ? ": " : ":");
  after_key_ = true;
  return sink_.write(scratch_);
}

// Writes the next entry's comma and indentation ahead of time.
Status<WriteError> JsonWriter::separator() {
  after_key_ = false;
  QUARL_CHECK(before_value());
  separated_ = true;
  return sink_.write(scratch_);
}

Status<WriteError> JsonWriter::string(std::string_view s) {
  QUARL_CHECK(before_value());
  append_json_string(scratch_, s);
  return sink_.write(scratch_);
}

Status<WriteError> JsonWriter::integer(int64_t v) {
  QUARL_CHECK(before_value());
  // The longest 64-bit integer takes 20 characters.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  scratch_.append(buf, r.ptr);
  return sink_.write(scratch_);
}

Status<WriteError> JsonWriter::unsigned_integer(uint64_t v) {
  QUARL_CHECK(before_value());
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  scratch_.append(buf, r.ptr);
  return sink_.write(scratch_);
}

Status<WriteError> JsonWriter::floating(double v) {
  QUARL_CHECK(before_value());
  append_json_float(scratch_, v);
  return sink_.write(scratch_);
}

Status<WriteError> JsonWriter::boolean(bool v) {
  QUARL_CHECK(before_value());
  scratch_.append(v ? "true" : "false");
  return sink_.write(scratch_);
}

Status<WriteError> JsonWriter::null() {
  QUARL_CHECK(before_value());
  scratch_.append("null");
  return sink_.write(scratch_);
}

Status<WriteError> JsonWriter::member(std::string_view name, std::string_view s) {
  QUARL_CHECK(key(name));
  return string(s);
}

Status<WriteError> JsonWriter::member_int(std::string_view name, int64_t v) {
  QUARL_CHECK(key(name));
  return integer(v);
}

}  // namespace quarl
