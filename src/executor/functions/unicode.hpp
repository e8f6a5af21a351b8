// Unicode case mapping for function names and the string functions: ICU's
// full mappings under the root locale (never the process default, so a
// Turkish locale cannot turn "i" into a dotless one), with ASCII fast paths.
#pragma once

#include <string>
#include <string_view>

namespace quarl {

// Full lower-case mapping of UTF-8 text (final sigma included).
std::string lower_case_full(std::string_view s);
// Full upper-case mapping of UTF-8 text (ß becomes SS).
std::string upper_case_full(std::string_view s);

}  // namespace quarl
