// Literal: the syntax tree's literal (Null, Boolean, Integer, Float, String).
// Lives here so that values can be turned back into literals without the
// value layer depending on the syntax tree; the syntax tree uses this type.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace quarl {

struct Literal {
  enum class Kind : std::uint8_t { Null = 0, Boolean, Integer, Float, String };

  std::variant<std::monostate, bool, std::int64_t, double, std::string> v;

  static Literal null() { return Literal{}; }
  static Literal boolean(bool b) { return Literal{b}; }
  static Literal integer(std::int64_t i) { return Literal{i}; }
  static Literal floating(double d) { return Literal{d}; }
  static Literal string(std::string s) { return Literal{std::move(s)}; }

  Kind kind() const { return static_cast<Kind>(v.index()); }
  bool is_null() const { return v.index() == 0; }
  bool as_bool() const { return std::get<1>(v); }
  std::int64_t as_int() const { return std::get<2>(v); }
  double as_float() const { return std::get<3>(v); }
  const std::string& as_string() const { return std::get<4>(v); }
};

}  // namespace quarl
