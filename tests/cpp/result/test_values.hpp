// Short builders of the values, dates and times of day that several result
// tests write their cases with.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "result/civil.hpp"
#include "result/value.hpp"

namespace quarl::test {

inline Value I(std::int64_t i) { return Value::integer(i); }
inline Value F(double d) { return Value::floating(d); }
inline Value S(std::string s) { return Value::string(std::move(s)); }
inline Value L(std::vector<Value> items) { return Value::make_list(std::move(items)).value(); }
inline Value M(std::initializer_list<std::pair<std::string, Value>> entries) {
  ValueMap m;
  for (const auto& [k, v] : entries) m.insert_or_assign(k, v);
  return Value::make_map(std::move(m)).value();
}

inline TimeOfDay tod(uint32_t h, uint32_t m, uint32_t s, uint32_t ns = 0) {
  return TimeOfDay{h * 3600 + m * 60 + s, ns};
}
inline CivilDate ymd(int y, int m, int d) { return *make_civil_date(y, m, d); }

}  // namespace quarl::test
