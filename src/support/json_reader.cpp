/*
 * Reads JSON from a text in memory or from a source that fills a buffer chunk by chunk; the
 * parsers see both as a window of bytes, and refill() brings the next chunk once the window is
 * consumed. A caller either builds or skips a whole value, both through parse_any(), or walks
 * containers with the begin, next and end calls, reading one value after each key or element
 * announced. Both ways share position, line count and depth, so they can be mixed. A failed read
 * looks like the end of input until an error is built or finish() runs, so finish() belongs last.
 */
#include "support/json_reader.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/json_writer.hpp"

namespace quarl {

std::string JsonError::to_string() const {
  if (!has_pos) return message;
  return message + " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

std::string describe_float(double v) {
  // NaN and the infinities get their names here, so json_float_text() is handed finite values
  // only.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return json_float_text(v);
}

std::string describe_json_number(const JsonNumber& n) {
  switch (n.kind) {
    case JsonValue::Kind::Int: return "integer `" + std::to_string(n.int_value) + "`";
    case JsonValue::Kind::UInt: return "integer `" + std::to_string(n.uint_value) + "`";
    default: return "floating point `" + describe_float(n.float_value) + "`";
  }
}

// Left to the members' own destructors, freeing would recurse once per nesting level and could
// exhaust the stack on deeply nested input.
JsonValue::~JsonValue() {
  // Scalars and emptied containers leave at once, which also keeps the destructor calls made from
  // the loop below from going deeper.
  if (items.empty() && members.empty()) return;
  // Containers nested below this one are moved to a flat list and released
  // one at a time; each then holds only emptied or scalar children.
  std::vector<JsonValue> pending;
  auto take_children = [&](JsonValue& v) {
    for (JsonValue& x : v.items)
      if (!x.items.empty() || !x.members.empty()) pending.push_back(std::move(x));
    for (JsonMember& m : v.members)
      if (!m.value.items.empty() || !m.value.members.empty()) pending.push_back(std::move(m.value));
  };
  take_children(*this);
  while (!pending.empty()) {
    // Moved out before pop_back(), because take_children() pushes to `pending` and may reallocate
    // it; a reference to its last element would dangle. When `v` dies at the end of the round its
    // nested containers have already been taken, so its destructor finds nothing more to collect.
    JsonValue v = std::move(pending.back());
    pending.pop_back();
    take_children(v);
  }
}

std::string describe_json_value(const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
    case JsonValue::Kind::Int: return "integer `" + std::to_string(v.int_value) + "`";
    case JsonValue::Kind::UInt: return "integer `" + std::to_string(v.uint_value) + "`";
    case JsonValue::Kind::Float: return "floating point `" + describe_float(v.float_value) + "`";
    // Strings are shown with their content, while arrays and objects are only named, so the size
    // of a container never swells the message.
    case JsonValue::Kind::String: {
      std::string s = "string ";
      append_json_string(s, v.text);
      return s;
    }
    case JsonValue::Kind::Array: return "sequence";
    case JsonValue::Kind::Object: return "map";
  }
  return "value";
}

// For the number 5 where a map is wanted: "invalid type: integer `5`, expected a map".
std::string invalid_type_message(std::string_view found, std::string_view expected) {
  std::string m = "invalid type: ";
  m.append(found);
  m.append(", expected ");
  m.append(expected);
  return m;
}

JsonError json_invalid_type(const JsonValue& v, std::string_view expected, bool positions) {
  std::string msg = invalid_type_message(describe_json_value(v), expected);
  if (!positions) return JsonError::plain(std::move(msg));
  // An array or object is reported where it starts, a scalar where it ends. The scalar case agrees
  // with JsonReader::invalid_type(), which has consumed the scalar by the time it builds its
  // error.
  bool container = v.kind == JsonValue::Kind::Array || v.kind == JsonValue::Kind::Object;
  return JsonError::at(std::move(msg), container ? v.first_byte() : v.end);
}

// ---- Input -----------------------------------------------------------------------

JsonReader::JsonReader(std::string_view text, uint32_t max_depth)
    : window_(text), eof_(true), max_depth_(max_depth) {}

// Nothing is read from the source yet; the first refill() does that. The source is held by
// pointer, so it must outlive the reader.
JsonReader::JsonReader(JsonSource& source, uint32_t max_depth)
    : source_(&source), buffer_(new char[kJsonBufferSize]), max_depth_(max_depth) {}

// Call this only when the window is used up: the read overwrites the buffer, so pointers and views
// into the old window go stale. False means no further byte will come, either at the end or after
// a failed read.
bool JsonReader::refill() {
  if (eof_) return false;
  // The window is all consumed; digested before the read overwrites it.
  if (digest_ != nullptr) {
    digest_state_ = digest_(window_.substr(digest_from_), digest_state_);
    // Marks the old window as digested even if the read below brings nothing; the window then
    // stays in place, and its bytes must not enter the digest twice.
    digest_from_ = window_.size();
  }
  auto r = source_->read(buffer_.get(), kJsonBufferSize);
  if (!r.ok()) {
    // The parsers take a failed read for the end of input. The saved text then replaces their "EOF
    // while parsing" message in error() and peek_error().
    io_error_ = std::move(r).error();
    eof_ = true;
    return false;
  }
  if (*r == 0) {
    eof_ = true;
    return false;
  }
  digest_from_ = 0;
  // `base_` is the input offset of the window's first byte, so the old window's length has to be
  // added before the window is replaced: a window of 10 bytes at offset 20 is followed by one at
  // offset 30.
  base_ += window_.size();
  window_ = std::string_view(buffer_.get(), *r);
  pos_ = 0;
  return true;
}

// Brings the digest up to, but not including, the byte at `pos_`. It calls `digest_`
// unconditionally, so the caller checks for null first.
void JsonReader::digest_to_here() {
  digest_state_ = digest_(window_.substr(digest_from_, pos_ - digest_from_), digest_state_);
  digest_from_ = pos_;
}

// Negative at the end of input, where nothing is consumed.
int JsonReader::next_byte() {
  int c = peek_byte();
  if (c >= 0) eat();
  return c;
}

namespace {

// Eight bytes at a time (SWAR): a word's bytes in memory order.
constexpr uint64_t kOnes = 0x0101010101010101ull;
// Multiplying kOnes by a byte repeats it in all eight places (kOnes * 0x20 is 0x2020202020202020),
// and kHighs selects the top bit of each byte.
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Needs eight readable bytes at `p`, at any alignment, which is why it goes through memcpy. The
// swap on big-endian machines puts the first byte in memory into the lowest bits, where
// first_marked_byte() looks for it.
inline uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Index of the first byte whose mark is non-zero (x != 0).
inline size_t first_marked_byte(uint64_t x) { return static_cast<size_t>(__builtin_ctzll(x)) / 8; }

// High bit set in (at least) the first byte that is zero; exact for the
// first one, which is all the callers use.
inline uint64_t zero_bytes(uint64_t x) { return (x - kOnes) & ~x & kHighs; }

// End of the run from `i` of bytes that a string holds as they are: not a
// quote, a backslash, a control character or a non-ASCII byte.
inline size_t plain_run_end(const char* data, size_t i, size_t n) {
  // The remaining length is compared, not `i + 8`, and it is unsigned, so `i` must not exceed `n`
  // on entry.
  while (n - i >= 8) {
    const uint64_t w = load8(data + i);
    // Each term marks one kind of special byte: quote, backslash, below 0x20, and 0x80 or above. A
    // subtraction borrows only out of a byte that is itself marked, so false marks can appear only
    // after a true one and the first mark is exact. For `ab"cdefg` the lowest mark is bit 23, and
    // 23 / 8 gives index 2.
    const uint64_t special = zero_bytes(w ^ (kOnes * '"')) | zero_bytes(w ^ (kOnes * '\\')) |
                             ((w - kOnes * 0x20) & ~w & kHighs) | (w & kHighs);
    if (special != 0) return i + first_marked_byte(special);
    i += 8;
  }
  // The last bytes, fewer than eight, get the same test one at a time.
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(data[i]);
    if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
    ++i;
  }
  return i;
}

}  // namespace

// Returns the first byte that is not blank without consuming it, or -1 at the end. Control
// characters other than tab, line feed and carriage return count as not blank, so the parsers get
// to refuse them.
int JsonReader::skip_space() {
  for (;;) {
    // Taken anew in each round, since refill() replaces the window. `p` runs ahead of `pos_`,
    // which therefore has to be stored before every return.
    const char* const data = window_.data();
    const char* p = data + pos_;
    const char* const end = data + window_.size();
    while (p < end) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c > ' ') {
        pos_ = static_cast<size_t>(p - data);
        return c;
      }
      if (c == ' ') {
        // Indentation: eight blanks at a time.
        ++p;
        while (end - p >= 8) {
          // Blanks become zero bytes under the XOR, so the first non-zero byte is the first one
          // that is not a blank: with four blanks and then a quote, `p` moves on by 4. With fewer
          // than eight bytes left, the outer loop takes the blanks singly.
          const uint64_t x = load8(p) ^ kOnes * ' ';
          if (x != 0) {
            p += first_marked_byte(x);
            break;
          }
          p += 8;
        }
        continue;
      }
      if (c == '\n') {
        ++line_;
        // The offset in the whole input of the byte after the line feed, so it stays right when
        // the window changes. A carriage return does not start a line.
        line_start_ = base_ + static_cast<uint64_t>(p - data) + 1;
      } else if (c != '\t' && c != '\r') {
        pos_ = static_cast<size_t>(p - data);
        return c;
      }
      ++p;
    }
    // The window must count as consumed before refill(); at the end of input this also leaves the
    // position behind the last byte.
    pos_ = window_.size();
    if (!refill()) return -1;
  }
}

// For faults in bytes already consumed. A read failure takes precedence over the parser's message,
// which would merely describe its consequence.
JsonError JsonReader::error(std::string message) const {
  if (!io_error_.empty()) message = io_error_;
  return JsonError::at(std::move(message), position());
}

JsonError JsonReader::peek_error(std::string message) {
  JsonPos p = position();
  // The byte at fault has been peeked but not consumed, so the column moves one further to point
  // at it. At the end of input there is no such byte and the column stays.
  if (peek_byte() >= 0) ++p.column;
  if (!io_error_.empty()) message = io_error_;
  return JsonError::at(std::move(message), p);
}

JsonError JsonReader::eof_error(std::string message) { return peek_error(std::move(message)); }

// ---- Scalars ----------------------------------------------------------------------

Status<JsonError> JsonReader::parse_ident(std::string_view rest) {
  // The caller has consumed the first letter. If the word is cut by the window's end or does not
  // match, the loop below goes through it byte by byte and stops right after the wrong one. What
  // follows the word is not examined: in `nullx` the `x` is left for the next step to refuse.
  if (window_.size() - pos_ >= rest.size() &&
      std::memcmp(window_.data() + pos_, rest.data(), rest.size()) == 0) {
    pos_ += rest.size();  // no line feed among them
    return Unit{};
  }
  for (char want : rest) {
    int c = next_byte();
    if (c < 0) return err(error("EOF while parsing a value"));
    if (c != static_cast<unsigned char>(want)) return err(error("expected ident"));
  }
  return Unit{};
}

Status<JsonError> JsonReader::parse_hex4(uint32_t& cp) {
  cp = 0;
  for (int i = 0; i < 4; ++i) {
    int c = next_byte();
    if (c < 0) return err(error("EOF while parsing a string"));
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else return err(error("invalid escape"));
    cp = cp * 16 + d;
  }
  return Unit{};
}

// Expects a code point up to 0x10FFFF that is no surrogate; parse_string() has ruled those out.
// U+00E9 takes the two-byte form: 0xC0 | 3 is 0xC3, and 0x80 | 0x29 is 0xA9.
static void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// After the opening quote; consumes the closing quote.
Status<JsonError> JsonReader::parse_string(std::string& out) {
  // Most strings are plain and lie in the window whole.
  const size_t run_end = plain_run_end(window_.data(), pos_, window_.size());
  // Clearing keeps the capacity, so a string passed again and again seldom allocates. After an
  // error `out` holds whatever was decoded up to then.
  out.clear();
  out.append(window_.data() + pos_, run_end - pos_);
  pos_ = run_end;
  if (run_end < window_.size() && window_[run_end] == '"') {
    ++pos_;
    return Unit{};
  }
  for (;;) {
    // Plain ASCII runs go in one piece.
    size_t start = pos_;
    pos_ = plain_run_end(window_.data(), pos_, window_.size());
    out.append(window_.data() + start, pos_ - start);
    // The run has been copied by now, which matters because peeking may refill the buffer and
    // overwrite it.
    int c = peek_byte();
    if (c < 0) return err(error("EOF while parsing a string"));
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') continue;  // the run went on in a new chunk
    eat();
    if (c == '"') return Unit{};
    if (c < 0x20) return err(error("control character (\\u0000-\\u001F) found while parsing a string"));
    if (c == '\\') {
      int e = next_byte();
      if (e < 0) return err(error("EOF while parsing a string"));
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp;
          QUARL_CHECK(parse_hex4(cp));
          if (cp >= 0xDC00 && cp <= 0xDFFF) return err(error("lone leading surrogate in hex escape"));
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            int b1 = next_byte();
            if (b1 < 0) return err(error("EOF while parsing a string"));
            if (b1 != '\\') return err(error("unexpected end of hex escape"));
            int b2 = next_byte();
            if (b2 < 0) return err(error("EOF while parsing a string"));
            if (b2 != 'u') return err(error("unexpected end of hex escape"));
            uint32_t lo;
            QUARL_CHECK(parse_hex4(lo));
            if (lo < 0xDC00 || lo > 0xDFFF) return err(error("lone leading surrogate in hex escape"));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default: return err(error("invalid escape"));
      }
      continue;
    }
    // Non-ASCII: check one UTF-8 sequence.
    int need;
    uint32_t cp;
    // The lead byte tells how many continuation bytes follow and supplies the top bits of `cp`.
    // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 would exceed U+10FFFF,
    // so neither is accepted.
    if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = static_cast<uint32_t>(c & 0x1F); }
    else if (c >= 0xE0 && c <= 0xEF) { need = 2; cp = static_cast<uint32_t>(c & 0x0F); }
    else if (c >= 0xF0 && c <= 0xF4) { need = 3; cp = static_cast<uint32_t>(c & 0x07); }
    else return err(error("invalid unicode code point"));
    out.push_back(static_cast<char>(c));
    for (int i = 0; i < need; ++i) {
      int b = peek_byte();
      if (b < 0) return err(error("EOF while parsing a string"));
      // The offending byte is left unconsumed, so the error points at it.
      if ((b & 0xC0) != 0x80) return err(peek_error("invalid unicode code point"));
      eat();
      cp = (cp << 6) | static_cast<uint32_t>(b & 0x3F);
      out.push_back(static_cast<char>(b));
    }
    // Refuses what the lead byte alone cannot rule out: overlong forms (E0 80 80 gives 0),
    // surrogates (ED A0 80 gives 0xD800) and values beyond the range (F4 90 80 80 gives 0x110000).
    // Two-byte forms need no test, as 0xC2 already starts at 0x80.
    if ((need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return err(error("invalid unicode code point"));
  }
}

namespace {

// False for the negative end marker too, so loops over digits stop at the end of input.
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Converts the text of a number already checked against the grammar.
bool convert_number(const char* b, const char* e, bool negative, bool is_float, JsonNumber& out) {
  // Int is produced for negative integers only and UInt for the others. An integer that fits
  // neither falls through to the conversion to double: 18446744073709551616, one more than a
  // uint64_t holds, becomes a Float.
  if (!is_float) {
    if (negative) {
      int64_t v;
      if (std::from_chars(b, e, v).ec == std::errc()) {
        out.kind = JsonValue::Kind::Int;
        out.int_value = v;
        return true;
      }
    } else if (e - b <= 19) {
      // At most 19 digits cannot overflow.
      uint64_t v = 0;
      for (const char* p = b; p < e; ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
      out.kind = JsonValue::Kind::UInt;
      out.uint_value = v;
      return true;
    } else {
      uint64_t v;
      if (std::from_chars(b, e, v).ec == std::errc()) {
        out.kind = JsonValue::Kind::UInt;
        out.uint_value = v;
        return true;
      }
    }
  }
  double d;
  auto r = std::from_chars(b, e, d);
  // from_chars reports overflow and underflow with the same code, so the choice between them is
  // left to parse_number().
  if (r.ec != std::errc() || r.ptr != e) return false;
  out.kind = JsonValue::Kind::Float;
  out.float_value = d;
  return true;
}

}  // namespace

// A number lying wholly in the window (and followed by a byte, or by the end
// of the input): read in place. false leaves everything unconsumed for the
// byte-by-byte reader, which also produces the error messages.
bool JsonReader::parse_number_in_window(JsonNumber& out) {
  // Works on local pointers; `pos_` moves only on success, so after false the slow reader starts
  // again at the number's first byte.
  const char* const b = window_.data() + pos_;
  const char* const e = window_.data() + window_.size();
  const char* p = b;
  bool negative = false;
  if (p < e && *p == '-') {
    negative = true;
    ++p;
  }
  if (p >= e) return false;
  const char* const digits = p;
  uint64_t whole = 0;  // the integer part, while it has at most 19 digits
  if (*p == '0') {
    ++p;
    // A zero may not be followed by another digit. The slow reader meets the same input and words
    // the error.
    if (p < e && is_digit(*p)) return false;
  } else if (is_digit(*p)) {
    while (p < e && is_digit(*p)) {
      // This may wrap around beyond 19 digits, which does no harm: `short_integer` is then false
      // and `whole` is not used.
      whole = whole * 10 + static_cast<uint64_t>(*p - '0');
      ++p;
    }
  } else {
    return false;
  }
  const bool short_integer = p - digits <= 19;
  bool is_float = false;
  if (p < e && *p == '.') {
    is_float = true;
    ++p;
    // Either the number is malformed or its next digit lies in the coming chunk; the slow reader
    // can tell which.
    if (p >= e || !is_digit(*p)) return false;
    while (p < e && is_digit(*p)) ++p;
  }
  if (p < e && (*p == 'e' || *p == 'E')) {
    is_float = true;
    ++p;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    if (p >= e || !is_digit(*p)) return false;
    while (p < e && is_digit(*p)) ++p;
  }
  if (p >= e && !eof_) return false;  // it may go on in the next chunk
  // The largest 19-digit number, 9999999999999999999, fits a uint64_t but not an int64_t, so
  // negatives need the second test. -9223372036854775808 fails it, since its magnitude is
  // INT64_MAX + 1, and convert_number() reads it as an Int instead.
  if (!is_float && short_integer && (!negative || whole <= static_cast<uint64_t>(INT64_MAX))) {
    if (negative) {
      out.kind = JsonValue::Kind::Int;
      out.int_value = -static_cast<int64_t>(whole);
    } else {
      out.kind = JsonValue::Kind::UInt;
      out.uint_value = whole;
    }
  } else if (!convert_number(b, p, negative, is_float, out)) {
    return false;  // out of range (or underflow): the slow path's strtod decides
  }
  // A number contains no line feed, so moving `pos_` is enough and the line count stays right.
  pos_ += static_cast<size_t>(p - b);
  return true;
}

Status<JsonError> JsonReader::parse_number(JsonNumber& out) {
  if (parse_number_in_window(out)) return Unit{};
  // The slow path gathers the text in `scratch_` because a refill in the middle of the number
  // would overwrite its first digits in the buffer. It checks the grammar while consuming, so each
  // error can point at the byte concerned.
  std::string& tok = scratch_;
  tok.clear();
  auto digit = [](int c) { return c >= '0' && c <= '9'; };
  bool negative = false;
  if (peek_byte() == '-') {
    negative = true;
    tok.push_back('-');
    eat();
  }
  int c = peek_byte();
  if (c < 0) return err(error("EOF while parsing a value"));
  if (!digit(c)) return err(peek_error("invalid number"));
  eat();
  tok.push_back(static_cast<char>(c));
  if (c == '0') {
    if (digit(peek_byte())) return err(peek_error("invalid number"));
  } else {
    while (digit(c = peek_byte())) {
      eat();
      tok.push_back(static_cast<char>(c));
    }
  }
  bool is_float = false;
  if (peek_byte() == '.') {
    is_float = true;
    eat();
    tok.push_back('.');
    c = peek_byte();
    if (c < 0) return err(error("EOF while parsing a value"));
    if (!digit(c)) return err(peek_error("invalid number"));
    while (digit(c = peek_byte())) {
      eat();
      tok.push_back(static_cast<char>(c));
    }
  }
  c = peek_byte();
  if (c == 'e' || c == 'E') {
    is_float = true;
    eat();
    tok.push_back('e');
    c = peek_byte();
    if (c == '+' || c == '-') {
      eat();
      tok.push_back(static_cast<char>(c));
      c = peek_byte();
    }
    if (c < 0) return err(error("EOF while parsing a value"));
    if (!digit(c)) return err(peek_error("invalid number"));
    while (digit(c = peek_byte())) {
      eat();
      tok.push_back(static_cast<char>(c));
    }
  }
  const char* b = tok.data();
  const char* e = tok.data() + tok.size();
  if (convert_number(b, e, negative, is_float, out)) return Unit{};
  // Overflow is an error; underflow reads as (signed) zero.
  double d = std::strtod(tok.c_str(), nullptr);
  // 1e400 turns into infinity here and is refused, while 1e-400 becomes 0 and is kept.
  if (std::isinf(d)) return err(error("number out of range"));
  out.kind = JsonValue::Kind::Float;
  out.float_value = d;
  return Unit{};
}

// Parses the scalar starting with byte c (already peeked, not consumed);
// out may be null when skipping.
Status<JsonError> JsonReader::parse_scalar(JsonValue* out, int c) {
  // When skipping, the scalar is still parsed in full into `tmp`, so malformed strings and numbers
  // are found in skipped values as well.
  JsonValue tmp;
  JsonValue& v = out ? *out : tmp;
  v.begin = position();
  switch (c) {
    case 'n':
      eat();
      QUARL_CHECK(parse_ident("ull"));
      v.kind = JsonValue::Kind::Null;
      break;
    case 't':
      eat();
      QUARL_CHECK(parse_ident("rue"));
      v.kind = JsonValue::Kind::Bool;
      v.boolean = true;
      break;
    case 'f':
      eat();
      QUARL_CHECK(parse_ident("alse"));
      v.kind = JsonValue::Kind::Bool;
      v.boolean = false;
      break;
    case '"':
      eat();
      QUARL_CHECK(parse_string(v.text));
      v.kind = JsonValue::Kind::String;
      break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        JsonNumber n;
        QUARL_CHECK(parse_number(n));
        // All three number fields are copied, but only the one that `kind` names carries the
        // value.
        v.kind = n.kind;
        v.int_value = n.int_value;
        v.uint_value = n.uint_value;
        v.float_value = n.float_value;
      } else {
        return err(peek_error("expected value"));
      }
  }
  v.end = position();
  return Unit{};
}

// Expects the opening bracket to be peeked, not consumed. The depth is tested before it is raised,
// so a refused container leaves it unchanged; with a limit of 2 the third nested container is
// refused.
Status<JsonError> JsonReader::enter() {
  if (depth_ >= max_depth_) return err(peek_error("recursion limit exceeded"));
  ++depth_;
  eat();
  return Unit{};
}

// Iterative parser of one value. With `limit` the depth budget applies
// (counted on top of the containers the caller has opened).
Status<JsonError> JsonReader::parse_any(JsonValue* out, bool limit) {
  // Open containers: whether each is an object (one bit per level, so even
  // a skipped value nested millions deep costs little), and, when building,
  // the value being filled.
  std::vector<bool> objects;
  // These pointers lead into the `items` and `members` vectors of the enclosing values. They stay
  // good because a container gets its next child only after the current one has been closed and
  // popped, so no vector on the path grows in the meantime.
  std::vector<JsonValue*> values;
  auto top = [&]() -> JsonValue* { return out ? values.back() : nullptr; };
  // Success brings the depth back by itself, one step per closed container. Error returns leave
  // containers open and must call restore_depth(), so that the caller's own level is kept.
  const uint32_t base_depth = depth_;
  JsonValue* target = out;
  std::string key_scratch;
  // Reads a member key and its colon; the key goes to a new member of the
  // innermost object (or is dropped when skipping).
  auto read_key = [&](JsonValue* fv) -> Status<JsonError> {
    eat();  // opening quote
    // A key being kept is moved into its member afterwards; that is fine for the next key, as
    // parse_string() clears the string first. Skipped keys share `scratch_`.
    std::string& k = fv ? key_scratch : scratch_;
    QUARL_CHECK(parse_string(k));
    JsonPos key_end = position();
    int c = peek_nonspace();
    if (c < 0) return err(peek_error("EOF while parsing an object"));
    if (c != ':') return err(peek_error("expected `:`"));
    eat();
    if (fv) {
      // Members are kept in input order and a repeated key is simply added again; nothing here
      // looks for duplicates.
      fv->members.push_back(JsonMember{std::move(k), key_end, JsonValue{}});
      target = &fv->members.back().value;
    } else {
      target = nullptr;
    }
    return Unit{};
  };
  auto restore_depth = [&] { depth_ = base_depth; };

  for (;;) {
    // A value is expected.
    int c = peek_nonspace();
    if (c < 0) {
      restore_depth();
      return err(peek_error("EOF while parsing a value"));
    }
    // Becomes true when an empty container has been read from bracket to bracket: that is a
    // complete value, so no scalar is parsed after it.
    bool opened = false;
    if (c == '[' || c == '{') {
      if (limit && depth_ >= max_depth_) {
        restore_depth();
        return err(peek_error("recursion limit exceeded"));
      }
      if (limit) ++depth_;
      if (target) {
        target->kind = c == '[' ? JsonValue::Kind::Array : JsonValue::Kind::Object;
        target->begin = position();
      }
      eat();
      objects.push_back(c == '{');
      if (out) values.push_back(target);
      JsonValue* fv = target;
      int d = peek_nonspace();
      if (c == '[') {
        if (d == ']') {
          eat();
        } else {
          // The element is added before its first byte is checked. In `[,` the next round then
          // finds the comma where a value should be and reports "expected value".
          target = fv ? &fv->items.emplace_back() : nullptr;
          if (d < 0) {
            restore_depth();
            return err(peek_error("EOF while parsing a list"));
          }
          continue;
        }
      } else {
        if (d == '}') {
          eat();
        } else if (d == '"') {
          auto k = read_key(fv);
          if (!k.ok()) {
            restore_depth();
            return err(std::move(k).error());
          }
          continue;
        } else {
          restore_depth();
          return err(peek_error(d < 0 ? "EOF while parsing an object" : "key must be a string"));
        }
      }
      // Empty container: closed right away.
      if (fv) fv->end = position();
      objects.pop_back();
      if (out) values.pop_back();
      if (limit) --depth_;
      opened = true;
    }
    if (!opened) {
      auto s = parse_scalar(target, c);
      if (!s.ok()) {
        restore_depth();
        return s;
      }
    }
    // After a value: separators and closing brackets.
    for (;;) {
      // The outermost value is complete. Whatever follows stays unconsumed, for finish() or for
      // the caller's next step.
      if (objects.empty()) return Unit{};
      const bool object = objects.back();
      JsonValue* fv = top();
      int d = peek_nonspace();
      if (d == ',') {
        eat();
        int n = peek_nonspace();
        // Looking past the comma gives `[1,]` its own message instead of a general "expected
        // value".
        if (n == (object ? '}' : ']')) {
          restore_depth();
          return err(peek_error("trailing comma"));
        }
        if (n < 0) {
          restore_depth();
          return err(peek_error("EOF while parsing a value"));
        }
        if (object) {
          if (n != '"') {
            restore_depth();
            return err(peek_error("key must be a string"));
          }
          auto k = read_key(fv);
          if (!k.ok()) {
            restore_depth();
            return err(std::move(k).error());
          }
        } else {
          target = fv ? &fv->items.emplace_back() : nullptr;
        }
        break;
      }
      if (d == (object ? '}' : ']')) {
        eat();
        if (fv) fv->end = position();
        objects.pop_back();
        if (out) values.pop_back();
        if (limit) --depth_;
        // A closed container is itself a value of its parent, so the parent's separator comes
        // next. In `[[1],2]` the first `]` pops the inner array, this loop then meets the comma,
        // adds an element and breaks out to read the 2; the last `]` empties the stack.
        continue;
      }
      restore_depth();
      if (d < 0) return err(peek_error(object ? "EOF while parsing an object" : "EOF while parsing a list"));
      return err(peek_error(object ? "expected `,` or `}`" : "expected `,` or `]`"));
    }
  }
}

// Builds the value under the depth limit, counting the containers already open. Input after the
// value is not looked at.
Result<JsonValue, JsonError> JsonReader::read_value() {
  JsonValue v;
  QUARL_CHECK(parse_any(&v, true));
  return v;
}

// Needs no depth limit, since nesting costs one bit per level here rather than stack. The syntax
// is still checked in full.
Status<JsonError> JsonReader::skip_value() { return parse_any(nullptr, false); }

Status<JsonError> JsonReader::finish() {
  if (peek_nonspace() >= 0) return err(peek_error("trailing characters"));
  // A read that fails among the trailing blanks looks like a clean end to peek_nonspace(), so the
  // saved error has to be asked for.
  if (!io_error_.empty()) return err(error(io_error_));
  return Unit{};
}

// ---- Structured access -------------------------------------------------------------

Status<JsonError> JsonReader::begin_object() {
  int c = peek_nonspace();
  if (c != '{') return err(invalid_type("a map"));
  QUARL_CHECK(enter());
  // One entry per container opened this way, true until its first member or element; it tells the
  // next calls whether a comma is due. Pushed only after enter() succeeds, so the stack and the
  // depth stay in step.
  first_stack_.push_back(true);
  return Unit{};
}

// Needs an open object. After true the caller must read or skip exactly one value before calling
// again; after false the closing brace is still there for end_object().
Result<bool, JsonError> JsonReader::next_key(std::string& key) {
  int c = peek_nonspace();
  char& first = first_stack_.back();
  if (c == '}') return false;
  if (c < 0) return err(peek_error("EOF while parsing an object"));
  if (!first) {
    if (c != ',') return err(peek_error("expected `,` or `}`"));
    eat();
    c = peek_nonspace();
    if (c == '}') return err(peek_error("trailing comma"));
    if (c < 0) return err(peek_error("EOF while parsing a value"));
  }
  first = false;
  if (c != '"') return err(peek_error("key must be a string"));
  if (digest_ != nullptr && depth_ == 1) [[unlikely]] {
    // The reader stands on the key's opening quote, so `key_digest_` covers the input before this
    // key, including the comma and blanks in front of it. Only keys of the outermost object are
    // treated so.
    digest_to_here();
    key_digest_ = digest_state_;
  }
  eat();
  QUARL_CHECK(parse_string(key));
  // Taken before the blanks and the colon, so it marks the end of the key itself.
  key_end_ = position();
  c = peek_nonspace();
  if (c < 0) return err(peek_error("EOF while parsing an object"));
  if (c != ':') return err(peek_error("expected `:`"));
  eat();
  return true;
}

// Meant for the point where next_key() has returned false. With members left unread it reports an
// error and closes nothing.
Status<JsonError> JsonReader::end_object() {
  int c = peek_nonspace();
  if (c == '}') {
    eat();
    --depth_;
    first_stack_.pop_back();
    return Unit{};
  }
  if (c == ',') return err(peek_error("trailing comma"));
  if (c < 0) return err(peek_error("EOF while parsing an object"));
  return err(peek_error("trailing characters"));
}

Status<JsonError> JsonReader::begin_array() {
  int c = peek_nonspace();
  if (c != '[') return err(invalid_type("a sequence"));
  QUARL_CHECK(enter());
  first_stack_.push_back(true);
  return Unit{};
}

// Works like next_key() for arrays, but does not check that a value follows: true means only that
// the array does not end here, and the call that reads the element finds any fault.
Result<bool, JsonError> JsonReader::next_element() {
  int c = peek_nonspace();
  char& first = first_stack_.back();
  if (c == ']') return false;
  if (c < 0) return err(peek_error("EOF while parsing a list"));
  if (!first) {
    if (c != ',') return err(peek_error("expected `,` or `]`"));
    eat();
    c = peek_nonspace();
    if (c == ']') return err(peek_error("trailing comma"));
    if (c < 0) return err(peek_error("EOF while parsing a value"));
  }
  first = false;
  return true;
}

Status<JsonError> JsonReader::end_array() {
  int c = peek_nonspace();
  if (c == ']') {
    eat();
    --depth_;
    first_stack_.pop_back();
    return Unit{};
  }
  if (c == ',') {
    eat();
    // Separates `[1,]` from an array with more elements than the caller took: with `[1,2]` and a
    // caller that stops after one, the message is "trailing characters".
    if (peek_nonspace() == ']') return err(peek_error("trailing comma"));
    return err(peek_error("trailing characters"));
  }
  if (c < 0) return err(peek_error("EOF while parsing a list"));
  return err(peek_error("trailing characters"));
}

// Builds the error from whatever comes next in the input. A scalar has to be consumed to be
// described, so reading cannot resume at it afterwards; if it is malformed, its own syntax error
// is returned instead.
JsonError JsonReader::invalid_type(std::string_view expected) {
  int c = peek_nonspace();
  if (c < 0) return peek_error("EOF while parsing a value");
  // A container is reported at its opening bracket.
  if (c == '[') return peek_error(invalid_type_message("sequence", expected));
  if (c == '{') return peek_error(invalid_type_message("map", expected));
  JsonValue v;
  auto s = parse_scalar(&v, c);
  if (!s.ok()) return std::move(s).error();
  return error(invalid_type_message(describe_json_value(v), expected));
}

Result<std::string, JsonError> JsonReader::read_string(std::string_view expected) {
  std::string s;
  QUARL_CHECK(read_string_into(s, expected));
  return s;
}

// Lets a caller reuse one string's capacity over many reads; the former content is replaced once a
// string is found.
Status<JsonError> JsonReader::read_string_into(std::string& out, std::string_view expected) {
  int c = peek_nonspace();
  if (c != '"') return err(invalid_type(expected));
  eat();
  return parse_string(out);
}

Result<JsonNumber, JsonError> JsonReader::read_number(std::string_view expected) {
  int c = peek_nonspace();
  // The first byte decides, so anything that cannot start a number is described as a wrong type
  // rather than as a malformed number.
  if (c != '-' && !is_digit(c)) return err(invalid_type(expected));
  JsonNumber n;
  QUARL_CHECK(parse_number(n));
  return n;
}

Result<bool, JsonError> JsonReader::read_bool(std::string_view expected) {
  int c = peek_nonspace();
  if (c == 't') {
    eat();
    QUARL_CHECK(parse_ident("rue"));
    return true;
  }
  if (c == 'f') {
    eat();
    QUARL_CHECK(parse_ident("alse"));
    return false;
  }
  return err(invalid_type(expected));
}

Status<JsonError> JsonReader::read_null(std::string_view expected) {
  if (peek_nonspace() != 'n') return err(invalid_type(expected));
  eat();
  return parse_ident("ull");
}

Result<uint64_t, JsonError> JsonReader::read_unsigned(uint64_t max, std::string_view expected) {
  JsonNumber n = QUARL_TRY(read_number(expected));
  // 256 with a maximum of 255 is an "invalid value", and so is any negative integer, which arrives
  // as Int. A Float is an "invalid type" even when whole, like 1.0; that includes integers too
  // large for a uint64_t.
  if (n.kind == JsonValue::Kind::UInt && n.uint_value <= max) return n.uint_value;
  if (n.kind == JsonValue::Kind::Float)
    return err(error(invalid_type_message(describe_json_number(n), expected)));
  return err(error("invalid value: " + describe_json_number(n) + ", expected " + std::string(expected)));
}

// The text must hold exactly one value: `1 2` fails in finish() with "trailing characters".
Result<JsonValue, JsonError> parse_json(std::string_view text, uint32_t max_depth) {
  JsonReader r(text, max_depth);
  JsonValue v = QUARL_TRY(r.read_value());
  QUARL_CHECK(r.finish());
  return v;
}

}  // namespace quarl
