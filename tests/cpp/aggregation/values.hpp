// Short builders of the values the aggregation tests feed and expect.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "result/value.hpp"

namespace quarl::test {

inline Value I(std::int64_t i) { return Value::integer(i); }
inline Value F(double d) { return Value::floating(d); }
inline Value S(const char* s) { return Value::string(s); }
inline Value L(std::vector<Value> xs) { return Value::make_list(std::move(xs)).value(); }

}  // namespace quarl::test
