// Argument errors shared by the scalar function files: the count error and
// the wrong-kind error whose text ends with the offending type name.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "result/error.hpp"
#include "result/value.hpp"
#include "support/result.hpp"

namespace quarl::args {

inline Err<ExecutorError> count_error(std::string_view text) {
  return err(ExecutorError::InvalidArgument(std::string(text)));
}

// Type error "<prefix><type name of v>", e.g. "abs() requires a number, got " + STRING.
inline Err<ExecutorError> kind_error(std::string_view prefix, const Value& v) {
  std::string text(prefix);
  text += type_name(v);
  return err(ExecutorError::Type(std::move(text)));
}

// Type error with a fixed text.
inline Err<ExecutorError> type_error(std::string_view text) {
  return err(ExecutorError::Type(std::string(text)));
}

inline bool any_null(std::span<const Value> vs) {
  for (const Value& v : vs)
    if (v.is_null()) return true;
  return false;
}

}  // namespace quarl::args
