// Unicode helpers of the evaluator and the string functions: full case
// mapping, White_Space, and walking UTF-8 by characters (scalar values).
//
// Case mapping is ICU's full mapping under the root locale, never the
// process default, so a Turkish locale cannot turn "i" into a dotless one.
// ICU's UTF-8 API is slow for short strings, so each code point's full
// mapping is read from ICU once (per block of 256 code points, on first
// use) into a table, with a fast path for ASCII. The one context rule of
// the root locale, a capital sigma ending a word, is decided by ICU's own
// Cased and Case_Ignorable properties.
//
// Strings are valid UTF-8 wherever the engine makes them. Should a stray
// byte occur anyway, nothing breaks: counting and cutting treat every byte
// that is not a continuation byte as the start of a character, and case
// mapping copies an invalid byte unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarl {

// Full lower-case mapping of UTF-8 text (final sigma included).
std::string lower_case_full(std::string_view s);
// Full upper-case mapping of UTF-8 text (ß becomes SS).
std::string upper_case_full(std::string_view s);

enum class CaseMapping { Lower, Upper };
// A character's full mapping is at most three times its UTF-8 length.
inline constexpr std::size_t kCaseMapMaxGrowth = 3;
// Byte length of the mapping of s, computed without building it. Throws
// std::bad_alloc when the length overflows.
std::size_t case_mapped_size(std::string_view s, CaseMapping m);
// Writes the mapping of s to out, which holds case_mapped_size(s) bytes (or
// kCaseMapMaxGrowth * s.size()); returns the end of what was written.
char* case_map_into(std::string_view s, CaseMapping m, char* out);

bool is_ascii(std::string_view s);
// The mapping of ASCII text: same length, letters only.
void ascii_case_map_into(std::string_view s, CaseMapping m, char* out);

// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t cp);

// Length of the well-formed UTF-8 sequence at s[i] with its code point in
// cp; 0 (and cp unset) when the bytes there are not well-formed.
inline std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& cp) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  char32_t v, min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, v = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = v;
  return len;
}

inline bool utf8_is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// Number of characters of s.
std::size_t utf8_length(std::string_view s);
// Byte offset reached by skipping n characters from byte offset `from`
// (a character boundary); s.size() when fewer remain.
std::size_t utf8_skip(std::string_view s, std::size_t from, std::size_t n);
// Byte offset where the last n characters of s begin; 0 when s has fewer.
std::size_t utf8_skip_back(std::string_view s, std::size_t n);

}  // namespace quarl
