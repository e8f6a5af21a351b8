/*
 * Builds the texts of argument errors by plain appending; each function returns a finished string,
 * and the message builders take the callable's display name as `f`, so callable_display_name() is
 * meant to run first.
 */
#include "support/arg_messages.hpp"

namespace quarl {

std::string callable_display_name(std::string_view class_name, std::string_view func_name) {
  std::string out;
  // A module function has no class, so neither the name nor the dot is written.
  if (!class_name.empty()) {
    out.append(class_name);
    out.push_back('.');
  }
  out.append(func_name);
  out.append("()");
  return out;
}

std::string quoted_name_list(const std::vector<std::string_view>& names) {
  std::string out;
  const size_t n = names.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) {
      // Two names are joined by a bare "and"; from three on, a comma also stands before the last
      // one. An empty list gives an empty string.
      if (n == 2) {
        out.append(" and ");
      } else if (i + 1 == n) {
        out.append(", and ");
      } else {
        out.append(", ");
      }
    }
    out.push_back('\'');
    out.append(names[i]);
    out.push_back('\'');
  }
  return out;
}

std::string missing_arguments_message(std::string_view f,
                                      const std::vector<std::string_view>& missing) {
  std::string out(f);
  out.append(" missing ");
  out.append(std::to_string(missing.size()));
  // Only a count of exactly 1 takes the singular.
  out.append(missing.size() == 1 ? " required positional argument: "
                                 : " required positional arguments: ");
  out.append(quoted_name_list(missing));
  return out;
}

std::string too_many_positional_message(std::string_view f, size_t required, size_t total,
                                        size_t given) {
  std::string out(f);
  out.append(" takes ");
  // With required 1, total 3 and given 4 this reads "takes from 1 to 3 positional arguments but 4
  // were given"; when required equals total, the total stands alone.
  if (required != total) {
    out.append("from ");
    out.append(std::to_string(required));
    out.append(" to ");
  }
  out.append(std::to_string(total));
  out.append(" positional arguments but ");
  out.append(std::to_string(given));
  out.append(given == 1 ? " was given" : " were given");
  return out;
}

std::string unexpected_keyword_message(std::string_view f, std::string_view keyword) {
  std::string out(f);
  out.append(" got an unexpected keyword argument '");
  out.append(keyword);
  out.push_back('\'');
  return out;
}

std::string multiple_values_message(std::string_view f, std::string_view name) {
  std::string out(f);
  out.append(" got multiple values for argument '");
  out.append(name);
  out.push_back('\'');
  return out;
}

}  // namespace quarl
