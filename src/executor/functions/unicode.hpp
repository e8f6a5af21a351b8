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
// Byte length of the mapping of s, computed without building it. Throws
// std::bad_alloc when the length overflows.
std::size_t case_mapped_size(std::string_view s, CaseMapping m);
// Writes the mapping of s to out, which holds case_mapped_size bytes.
void case_map_into(std::string_view s, CaseMapping m, char* out);

// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t cp);

// Length of the well-formed UTF-8 sequence at s[i] with its code point in
// cp; 0 (and cp unset) when the bytes there are not well-formed.
std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& cp);

inline bool utf8_is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// Number of characters of s.
std::size_t utf8_length(std::string_view s);
// Byte offset reached by skipping n characters from byte offset `from`
// (a character boundary); s.size() when fewer remain.
std::size_t utf8_skip(std::string_view s, std::size_t from, std::size_t n);
// Byte offset where the last n characters of s begin; 0 when s has fewer.
std::size_t utf8_skip_back(std::string_view s, std::size_t n);

}  // namespace quarl
