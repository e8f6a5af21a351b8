// Texts of the argument errors raised when a Python call's arguments do not
// fit a method's parameters. Kept free of Python so they can be tested alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarl {

// "Graph.execute()" for a method, "execute()" for a module function.
std::string callable_display_name(std::string_view class_name, std::string_view func_name);

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string quoted_name_list(const std::vector<std::string_view>& names);

// "{f} missing {n} required positional argument(s): {list}"
std::string missing_arguments_message(std::string_view f, const std::vector<std::string_view>& missing);

// "{f} takes {n} positional arguments but {m} were given", or with
// "from {required} to {n}" when some parameters are optional.
std::string too_many_positional_message(std::string_view f, size_t required, size_t total,
                                        size_t given);

// "{f} got an unexpected keyword argument '{keyword}'"
std::string unexpected_keyword_message(std::string_view f, std::string_view keyword);

// "{f} got multiple values for argument '{name}'"
std::string multiple_values_message(std::string_view f, std::string_view name);

}  // namespace quarl
